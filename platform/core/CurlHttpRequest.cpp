#include "platform/core/CurlHttpRequest.h"

#include "platform/core/CurlError.h"
#include "platform/core/CurlHandle.h"
#include "platform/core/HttpStallLimit.h"
#include "platform/core/HttpTrustedCa.h"

#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>

namespace {

using Clock = std::chrono::steady_clock;

constexpr long kMaxRedirects = 10;
constexpr long kConnectTimeoutSeconds = 60;
constexpr const char* kUserAgent = "Torvane/" TORVANE_VERSION_TEXT;
constexpr const char* kWebProtocols = "http,https";
// Larger reads than libcurl's 16 KiB default: fewer system calls for a body of megabytes.
constexpr long kReceiveBufferBytes = 512 * 1024;
// A body is an array with a 32-bit element count, and a segment never exceeds 2^31 - 1.
constexpr curl_off_t kMaxBodyBytes = std::numeric_limits<LONG>::max();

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

// The value of a header of the last response received so far; false when it has none.
bool FindHeader(CURL* pCurl, const char* pszName, CString& strValue) {
    curl_header* pHeader = nullptr;
    if (curl_easy_header(pCurl, pszName, 0, CURLH_HEADER, -1, &pHeader) != CURLHE_OK) {
        return false;
    }
    strValue = CString(QString::fromLatin1(pHeader->value));
    return true;
}

// A response whose headers have arrived, as a response check sees it.
class CurlResponseHead final : public IResponseHead {
  public:
    CurlResponseHead(CURL* pCurl, LONG nStatus) : m_pCurl(pCurl), m_nStatus(nStatus) {}

    LONG Status() const override { return m_nStatus; }
    bool Header(const char* pszName, CString& strValue) const override {
        return FindHeader(m_pCurl, pszName, strValue);
    }

  private:
    CURL* m_pCurl = nullptr;
    LONG m_nStatus = 0;
};

// An answer libcurl follows rather than returns: a redirect status with a place to go.
bool IsFollowedRedirect(CURL* pCurl, long nStatus) {
    const bool bRedirect =
        nStatus == 301 || nStatus == 302 || nStatus == 303 || nStatus == 307 || nStatus == 308;
    CString strLocation;
    return bRedirect && FindHeader(pCurl, "Location", strLocation);
}

bool IsWebUrl(const QString& strUrl) {
    return strUrl.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           strUrl.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

class CurlHttpRequest final : public IWinHttpRequest {
  public:
    bool IsUsable() const { return m_curl.get() != nullptr; }

    DWORD AddRef() override { return ++m_nRefs; }
    DWORD Release() override {
        const DWORD nRefs = --m_nRefs;
        if (nRefs == 0) {
            delete this;
        }
        return nRefs;
    }

    HRESULT raw_SetProxy(HTTPREQUEST_PROXY_SETTING setting, const _variant_t& varServer,
                         const _variant_t& varBypassList) override;
    HRESULT raw_Open(const _bstr_t& bstrVerb, const _bstr_t& bstrUrl,
                     const _variant_t& varAsync) override;
    HRESULT raw_SetRequestHeader(const _bstr_t& bstrHeader, const _bstr_t& bstrValue) override;
    HRESULT raw_SetResponseCheck(ResponseCheck check) override;
    HRESULT raw_Send(const _variant_t& varBody) override;
    HRESULT get_Status(LONG* pnStatus) override;
    HRESULT raw_GetResponseHeader(const _bstr_t& bstrHeader, _bstr_t* pbstrValue) override;
    HRESULT get_ResponseBody(_variant_t* pvarBody) override;
    CString ErrorDescription(HRESULT hr) const override;

  private:
    enum class State { Created, Opened, Sent };

    CURLcode ApplyOptions();
    HRESULT SendFailure(HRESULT hr, CURLcode code);
    bool AppendBody(const char* pData, size_t nBytes);
    bool JudgeAtHeaderEnd();
    bool JudgeFinalResponse(LONG nStatus);
    bool IsStalled();

    static size_t OnBody(char* pData, size_t nSize, size_t nCount, void* pUser);
    static size_t OnHeader(char* pData, size_t nSize, size_t nCount, void* pUser);
    static int OnRequestReady(void* pUser, char*, char*, int, int);
    static int OnProgress(void* pUser, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    std::atomic<DWORD> m_nRefs{1};
    CurlHandle m_curl;
    CurlHeaderList m_headers;
    State m_state = State::Created;
    std::string m_strProxy; // empty: connect directly
    std::string m_strVerb;
    std::string m_strUrl;
    std::shared_ptr<ByteArray> m_body = std::make_shared<ByteArray>();
    ResponseCheck m_check;
    curl_off_t m_nAllowedBytes = kMaxBodyBytes;
    bool m_bJudged = false;  // the check has seen the final response
    bool m_bRefused = false; // by the check, or for a body longer than it allowed
    LONG m_nStatus = 0;
    char m_szCurlError[CURL_ERROR_SIZE] = {};
    HRESULT m_hrSendFailure = S_OK;
    CString m_strSendFailure;
    std::chrono::milliseconds m_stallLimit{0};
    Clock::time_point m_lastByteTime;
    bool m_bRequestSent = false; // the stall watch starts once a request is on its way
};

HRESULT CurlHttpRequest::raw_SetProxy(HTTPREQUEST_PROXY_SETTING setting,
                                      const _variant_t& varServer,
                                      const _variant_t& varBypassList) {
    const CString* pServer = varServer.Text();
    if (setting != HTTPREQUEST_PROXYSETTING_PROXY || pServer == nullptr || pServer->IsEmpty() ||
        !varBypassList.IsMissing()) {
        return E_INVALIDARG;
    }
    // A plain HTTP proxy; HTTPS goes through it with CONNECT.
    m_strProxy = "http://" + pServer->ToUtf8();
    return S_OK;
}

HRESULT CurlHttpRequest::raw_Open(const _bstr_t& bstrVerb, const _bstr_t& bstrUrl,
                                  const _variant_t& varAsync) {
    const QString& strVerb = bstrVerb.ToQString();
    if ((strVerb != QLatin1String("GET") && strVerb != QLatin1String("HEAD")) ||
        !varAsync.IsMissing()) {
        return E_INVALIDARG;
    }
    if (!IsWebUrl(bstrUrl.ToQString())) {
        return HRESULT_FROM_WIN32(ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
    }
    m_strVerb = strVerb.toStdString();
    m_strUrl = bstrUrl.ToQString().toStdString();
    m_headers.Clear();
    m_check = nullptr;
    m_hrSendFailure = S_OK;
    m_state = State::Opened;
    return S_OK;
}

HRESULT CurlHttpRequest::raw_SetRequestHeader(const _bstr_t& bstrHeader, const _bstr_t& bstrValue) {
    if (m_state != State::Opened) {
        return HRESULT_FROM_WIN32(ERROR_WINHTTP_CANNOT_CALL_BEFORE_OPEN);
    }
    const QString& strName = bstrHeader.ToQString();
    const QString& strValue = bstrValue.ToQString();
    if (strName.isEmpty() || strName.contains(QLatin1Char(':')) ||
        (strName + strValue).contains(QLatin1Char('\n')) ||
        (strName + strValue).contains(QLatin1Char('\r'))) {
        return E_INVALIDARG;
    }
    const std::string strLine = (strName + QLatin1String(": ") + strValue).toStdString();
    return m_headers.Append(strLine.c_str()) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CurlHttpRequest::raw_SetResponseCheck(ResponseCheck check) {
    if (m_state != State::Opened) {
        return HRESULT_FROM_WIN32(ERROR_WINHTTP_CANNOT_CALL_BEFORE_OPEN);
    }
    m_check = std::move(check);
    return S_OK;
}

HRESULT CurlHttpRequest::raw_Send(const _variant_t& varBody) {
    if (m_state != State::Opened) {
        return HRESULT_FROM_WIN32(ERROR_WINHTTP_CANNOT_CALL_BEFORE_OPEN);
    }
    if (!varBody.IsMissing()) {
        return E_INVALIDARG;
    }
    m_body = std::make_shared<ByteArray>();
    m_nAllowedBytes = kMaxBodyBytes;
    m_bJudged = false;
    m_bRefused = false;
    m_nStatus = 0;
    m_szCurlError[0] = '\0';
    m_hrSendFailure = S_OK;
    m_stallLimit = HttpStallLimit();
    m_bRequestSent = false;
    m_state = State::Created; // a failed Send needs a new Open

    CURLcode code = ApplyOptions();
    if (code == CURLE_OK) {
        code = curl_easy_perform(m_curl.get());
    }
    long nStatus = 0;
    if (code == CURLE_OK) {
        code = curl_easy_getinfo(m_curl.get(), CURLINFO_RESPONSE_CODE, &nStatus);
    }
    if (m_bRefused || (code == CURLE_OK && m_check && !m_bJudged)) {
        return SendFailure(HRESULT_FROM_WIN32(ERROR_WINHTTP_INVALID_SERVER_RESPONSE), code);
    }
    if (code != CURLE_OK) {
        return SendFailure(HResultFromCurl(code), code);
    }
    m_nStatus = static_cast<LONG>(nStatus);
    m_state = State::Sent;
    return S_OK;
}

HRESULT CurlHttpRequest::SendFailure(HRESULT hr, CURLcode code) {
    m_hrSendFailure = hr;
    if (m_bRefused) {
        m_strSendFailure = CString(L"the response is not the one asked for");
    } else if (code == CURLE_ABORTED_BY_CALLBACK) { // libcurl would only say "Callback aborted"
        m_strSendFailure = CString(QStringLiteral("no byte arrived for %1 ms")
                                       .arg(static_cast<qlonglong>(m_stallLimit.count())));
    } else {
        m_strSendFailure = CString(
            QString::fromUtf8(m_szCurlError[0] != '\0' ? m_szCurlError : curl_easy_strerror(code)));
    }
    return hr;
}

CString CurlHttpRequest::ErrorDescription(HRESULT hr) const {
    return FAILED(hr) && hr == m_hrSendFailure ? m_strSendFailure : CString();
}

CURLcode CurlHttpRequest::ApplyOptions() {
    CURL* pCurl = m_curl.get();
    curl_easy_reset(pCurl);
    OptionSetter set(pCurl);
    set(CURLOPT_URL, m_strUrl.c_str())(CURLOPT_HTTPHEADER, m_headers.get());
    if (m_strVerb == "HEAD") {
        set(CURLOPT_NOBODY, 1L);
    } else {
        set(CURLOPT_HTTPGET, 1L);
    }
    set(CURLOPT_PROTOCOLS_STR, kWebProtocols)(CURLOPT_REDIR_PROTOCOLS_STR, kWebProtocols);
    set(CURLOPT_FOLLOWLOCATION, 1L)(CURLOPT_MAXREDIRS, kMaxRedirects);
    set(CURLOPT_SSL_VERIFYPEER, 1L)(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_PROXY_SSL_VERIFYPEER, 1L)(CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
    if (const std::string strCaFile = HttpTrustedCaFile(); !strCaFile.empty()) {
        set(CURLOPT_CAINFO, strCaFile.c_str()); // libcurl keeps its own copy
    }
    set(CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds)(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_USERAGENT, kUserAgent)(CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    // Only our own proxy setting counts: an empty proxy means none, whatever the
    // environment says, and an empty no-proxy list sends every host through a proxy.
    set(CURLOPT_PROXY, m_strProxy.c_str())(CURLOPT_NOPROXY, "");
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_WRITEFUNCTION, &CurlHttpRequest::OnBody)(CURLOPT_WRITEDATA, this);
    set(CURLOPT_HEADERFUNCTION, &CurlHttpRequest::OnHeader)(CURLOPT_HEADERDATA, this);
    set(CURLOPT_PREREQFUNCTION, &CurlHttpRequest::OnRequestReady)(CURLOPT_PREREQDATA, this);
    set(CURLOPT_XFERINFOFUNCTION, &CurlHttpRequest::OnProgress)(CURLOPT_XFERINFODATA, this);
    set(CURLOPT_NOPROGRESS, 0L)(CURLOPT_ERRORBUFFER, m_szCurlError);
    return set.Result();
}

HRESULT CurlHttpRequest::get_Status(LONG* pnStatus) {
    if (m_state != State::Sent) {
        return HRESULT_FROM_WIN32(ERROR_WINHTTP_CANNOT_CALL_BEFORE_SEND);
    }
    *pnStatus = m_nStatus;
    return S_OK;
}

HRESULT CurlHttpRequest::raw_GetResponseHeader(const _bstr_t& bstrHeader, _bstr_t* pbstrValue) {
    if (m_state != State::Sent) {
        return HRESULT_FROM_WIN32(ERROR_WINHTTP_CANNOT_CALL_BEFORE_SEND);
    }
    const std::string strName = bstrHeader.ToQString().toStdString();
    // After Send the last response is the one after every redirect.
    CString strValue;
    if (!FindHeader(m_curl.get(), strName.c_str(), strValue)) {
        return HRESULT_FROM_WIN32(ERROR_WINHTTP_HEADER_NOT_FOUND);
    }
    *pbstrValue = strValue;
    return S_OK;
}

HRESULT CurlHttpRequest::get_ResponseBody(_variant_t* pvarBody) {
    if (m_state != State::Sent) {
        return HRESULT_FROM_WIN32(ERROR_WINHTTP_CANNOT_CALL_BEFORE_SEND);
    }
    *pvarBody = _variant_t(std::shared_ptr<const ByteArray>(m_body));
    return S_OK;
}

bool CurlHttpRequest::AppendBody(const char* pData, size_t nBytes) {
    if (m_check && !m_bJudged) {
        m_bRefused = true; // no body byte is stored before the check has passed
        return false;
    }
    if (static_cast<curl_off_t>(m_body->size() + nBytes) > m_nAllowedBytes) {
        m_bRefused = m_bJudged;
        return false;
    }
    try {
        m_body->insert(m_body->end(), pData, pData + nBytes);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Ours, not CURLOPT_LOW_SPEED_TIME: that fails a live server sending under one byte a second.
bool CurlHttpRequest::IsStalled() {
    return m_bRequestSent && Clock::now() - m_lastByteTime > m_stallLimit;
}

size_t CurlHttpRequest::OnBody(char* pData, size_t nSize, size_t nCount, void* pUser) {
    auto* pThis = static_cast<CurlHttpRequest*>(pUser);
    pThis->m_lastByteTime = Clock::now();
    const size_t nBytes = nSize * nCount;
    return pThis->AppendBody(pData, nBytes) ? nBytes : 0;
}

// A blank line ends a response's header block: the moment to judge it, if it is final.
bool CurlHttpRequest::JudgeAtHeaderEnd() {
    long nStatus = 0;
    if (!m_check || m_bJudged ||
        curl_easy_getinfo(m_curl.get(), CURLINFO_RESPONSE_CODE, &nStatus) != CURLE_OK) {
        return !m_bRefused;
    }
    if (nStatus < 200 || IsFollowedRedirect(m_curl.get(), nStatus)) {
        return true; // an interim answer or a redirect: the final response is still to come
    }
    return JudgeFinalResponse(static_cast<LONG>(nStatus));
}

bool CurlHttpRequest::JudgeFinalResponse(LONG nStatus) {
    m_bJudged = true;
    try {
        const LONG nAllowed = m_check(CurlResponseHead(m_curl.get(), nStatus));
        m_bRefused = nAllowed < 0;
        if (!m_bRefused) {
            // The whole allowance at once, so the body is never moved as it grows.
            m_nAllowedBytes = nAllowed;
            m_body->reserve(static_cast<size_t>(nAllowed));
        }
    } catch (...) { // nothing may cross libcurl; an answer that cannot be judged is refused
        m_bRefused = true;
    }
    return !m_bRefused;
}

size_t CurlHttpRequest::OnHeader(char* pData, size_t nSize, size_t nCount, void* pUser) {
    auto* pThis = static_cast<CurlHttpRequest*>(pUser);
    pThis->m_lastByteTime = Clock::now();
    const size_t nBytes = nSize * nCount;
    const std::string_view line(pData, nBytes);
    if (line == "\r\n" || line == "\n") {
        return pThis->JudgeAtHeaderEnd() ? nBytes : 0;
    }
    return nBytes;
}

int CurlHttpRequest::OnRequestReady(void* pUser, char*, char*, int, int) {
    auto* pThis = static_cast<CurlHttpRequest*>(pUser);
    pThis->m_lastByteTime = Clock::now();
    pThis->m_bRequestSent = true;
    return CURL_PREREQFUNC_OK;
}

int CurlHttpRequest::OnProgress(void* pUser, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<CurlHttpRequest*>(pUser)->IsStalled() ? 1 : 0;
}

} // namespace

HRESULT CreateCurlHttpRequest(IWinHttpRequest** ppRequest) {
    *ppRequest = nullptr;
    std::unique_ptr<CurlHttpRequest> pRequest;
    try {
        pRequest = std::make_unique<CurlHttpRequest>();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (!pRequest->IsUsable()) {
        return E_OUTOFMEMORY;
    }
    *ppRequest = pRequest.release();
    return S_OK;
}
