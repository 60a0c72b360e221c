#pragma once
// Owners of libcurl's easy handle and header list. libcurl's global set-up runs
// once, by static initialisation, before main and so before any thread starts.
#include <curl/curl.h>

class CurlHandle {
  public:
    // Null when libcurl could not be set up or the handle not be created.
    CurlHandle();
    CurlHandle(const CurlHandle&) = delete;
    CurlHandle& operator=(const CurlHandle&) = delete;
    ~CurlHandle();

    CURL* get() const { return m_p; }

  private:
    CURL* m_p = nullptr;
};

class CurlHeaderList {
  public:
    CurlHeaderList() = default;
    CurlHeaderList(const CurlHeaderList&) = delete;
    CurlHeaderList& operator=(const CurlHeaderList&) = delete;
    ~CurlHeaderList() { curl_slist_free_all(m_p); }

    // Appends one "Name: value" line; false when out of memory.
    bool Append(const char* pszLine);
    void Clear();
    curl_slist* get() const { return m_p; }

  private:
    curl_slist* m_p = nullptr;
};
