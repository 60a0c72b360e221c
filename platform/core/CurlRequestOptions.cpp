#include "platform/core/CurlRequestOptions.h"

#include "platform/core/HttpTrustedCa.h"

namespace {

constexpr long kMaxRedirects = 10;
constexpr long kConnectTimeoutSeconds = 60;
constexpr const char* kUserAgent = "Torvane/" TORVANE_VERSION_TEXT;
constexpr const char* kWebProtocols = "http,https";
// Larger reads than libcurl's 16 KiB default: fewer system calls for a body of megabytes.
constexpr long kReceiveBufferBytes = 512 * 1024;

// Sets options until one fails, keeping that first failure.
class OptionSetter {
  public:
    explicit OptionSetter(CURL* pCurl) : m_pCurl(pCurl) {}

    template <typename T> OptionSetter& operator()(CURLoption option, T value) {
        if (m_code == CURLE_OK) {
            m_code = curl_easy_setopt(m_pCurl, option, value);
        }
        return *this;
    }
    CURLcode Result() const { return m_code; }

  private:
    CURL* m_pCurl = nullptr;
    CURLcode m_code = CURLE_OK;
};

// The proxy's policy decides which connections to it may be used.
void SetProxySockets(OptionSetter& set, const CurlCallbacks& callbacks) {
    set(CURLOPT_OPENSOCKETFUNCTION, callbacks.pOnOpenProxySocket)(CURLOPT_OPENSOCKETDATA,
                                                                  callbacks.pUser);
    set(CURLOPT_SOCKOPTFUNCTION, callbacks.pOnProxySocketOptions)(CURLOPT_SOCKOPTDATA,
                                                                  callbacks.pUser);
}

void SetTransport(OptionSetter& set, const CurlExchange& exchange, const CurlCallbacks& callbacks) {
    set(CURLOPT_PROTOCOLS_STR, kWebProtocols)(CURLOPT_REDIR_PROTOCOLS_STR, kWebProtocols);
    set(CURLOPT_FOLLOWLOCATION, 1L)(CURLOPT_MAXREDIRS, kMaxRedirects);
    set(CURLOPT_SSL_VERIFYPEER, 1L)(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_PROXY_SSL_VERIFYPEER, 1L)(CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
    if (const std::string strCaFile = HttpTrustedCaFile(); !strCaFile.empty()) {
        set(CURLOPT_CAINFO, strCaFile.c_str()); // libcurl keeps its own copy
    }
    set(CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds)(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_USERAGENT, kUserAgent)(CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    // A proxy set on the object takes every host, whatever the environment says (an empty
    // no-proxy list). Without one, libcurl reads http_proxy, https_proxy, all_proxy and
    // no_proxy (upper-case forms but HTTP_PROXY too) as curl does, so a network that lets
    // only its proxy out works.
    if (!exchange.strProxy.empty()) {
        set(CURLOPT_PROXY, exchange.strProxy.c_str())(CURLOPT_NOPROXY, "");
        SetProxySockets(set, callbacks);
        if (!exchange.strProxyAuth.empty()) {
            set(CURLOPT_PROXYUSERPWD, exchange.strProxyAuth.c_str());
        }
    }
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (exchange.pShare != nullptr) {
        set(CURLOPT_SHARE, exchange.pShare);
    }
}

void SetCallbacks(OptionSetter& set, const CurlCallbacks& callbacks) {
    set(CURLOPT_WRITEFUNCTION, callbacks.pOnBody)(CURLOPT_WRITEDATA, callbacks.pUser);
    set(CURLOPT_HEADERFUNCTION, callbacks.pOnHeader)(CURLOPT_HEADERDATA, callbacks.pUser);
    set(CURLOPT_PREREQFUNCTION, callbacks.pOnRequestReady)(CURLOPT_PREREQDATA, callbacks.pUser);
    set(CURLOPT_XFERINFOFUNCTION, callbacks.pOnProgress)(CURLOPT_XFERINFODATA, callbacks.pUser);
    set(CURLOPT_NOPROGRESS, 0L);
}

} // namespace

CURLcode ApplyCurlOptions(CURL* pCurl, const CurlExchange& exchange,
                          const CurlCallbacks& callbacks) {
    curl_easy_reset(pCurl);
    OptionSetter set(pCurl);
    set(CURLOPT_URL, exchange.strUrl.c_str())(CURLOPT_HTTPHEADER, exchange.pHeaders);
    if (exchange.strVerb == "HEAD") {
        set(CURLOPT_NOBODY, 1L);
    } else {
        set(CURLOPT_HTTPGET, 1L);
    }
    SetTransport(set, exchange, callbacks);
    SetCallbacks(set, callbacks);
    set(CURLOPT_ERRORBUFFER, exchange.pszErrorBuffer);
    return set.Result();
}
