#pragma once
// What the request objects alive at the same time share through libcurl's share interface:
// the TLS sessions, so a connection after the first resumes its session with an abbreviated
// handshake, and the resolved host names. The objects of one download live together, so
// one share serves a download; it goes when the last object holding it does.
#include <curl/curl.h>

#include <memory>
#include <mutex>

class CurlShare {
  public:
    // The share of the objects alive now, or a new one; null when libcurl cannot make one.
    static std::shared_ptr<CurlShare> Acquire();

    CurlShare(const CurlShare&) = delete;
    CurlShare& operator=(const CurlShare&) = delete;
    ~CurlShare();

    CURLSH* get() const { return m_p; }

  private:
    CurlShare();

    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* pUser);
    static void Unlock(CURL*, curl_lock_data data, void* pUser);
    std::mutex& MutexOf(curl_lock_data data);

    CURLSH* m_p = nullptr;
    std::mutex m_sessions;
    std::mutex m_names;
    std::mutex m_other; // anything else libcurl may lock on a share (its own bookkeeping)
};
