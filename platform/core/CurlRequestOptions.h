#pragma once
// The libcurl options of one exchange: what the request asks for, how it travels (proxy,
// TLS checks, time-outs, user agent) and where libcurl hands back what arrives.
#include <curl/curl.h>

#include <string>

// Where libcurl reports an exchange's progress; every callback gets pUser.
struct CurlCallbacks {
    curl_write_callback pOnBody = nullptr;
    curl_write_callback pOnHeader = nullptr;
    curl_prereq_callback pOnRequestReady = nullptr;
    curl_xferinfo_callback pOnProgress = nullptr;
    // Every connection to a proxy set on the exchange is opened here, and told connected when
    // it is: no byte goes to a proxy but through these.
    curl_opensocket_callback pOnOpenProxySocket = nullptr;
    curl_sockopt_callback pOnProxySocketOptions = nullptr;
    void* pUser = nullptr;
};

// One exchange as the request object recorded it.
struct CurlExchange {
    const std::string& strVerb; // "GET" or "HEAD"
    const std::string& strUrl;
    const std::string& strProxy;     // empty: as the environment's proxy variables say
    const std::string& strProxyAuth; // "user:password" the proxy asks for; empty: none
    curl_slist* pHeaders = nullptr;
    char* pszErrorBuffer = nullptr; // CURL_ERROR_SIZE bytes
    CURLSH* pShare = nullptr;       // TLS sessions and names shared with other handles; null: none
};

// Resets the handle and sets every option of the exchange; the first option that libcurl
// refuses is the result.
CURLcode ApplyCurlOptions(CURL* pCurl, const CurlExchange& exchange,
                          const CurlCallbacks& callbacks);
