/*
 * Implements the HTTP request object over a libcurl easy handle. Open fixes the verb and URL, the
 * setters that follow add headers and callbacks, and Send runs the exchange, after which the
 * getters read its result. While Send runs, libcurl calls the static callbacks, which find the
 * object through their user pointer, feed the stall watch, have the judge examine headers and body
 * size, and pass the body to memory or to a sink. A callback can only stop the transfer, so the
 * reason stays in members that Send and SendFailure read afterwards.
 */
#include "platform/core/CurlHttpRequest.h"

#include "platform/core/CurlError.h"
#include "platform/core/CurlHandle.h"
#include "platform/core/CurlRequestOptions.h"
#include "platform/core/CurlResponseJudge.h"
#include "platform/core/CurlShare.h"
#include "platform/core/CurlTransfer.h"
#include "platform/core/HttpStallWatch.h"
#include "platform/core/ProxyHooks.h"
#include "platform/core/UrlEscape.h"

#include <atomic>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <sys/socket.h>

namespace {

bool IsWebUrl(const QString& strUrl) {
    return strUrl.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           strUrl.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// Lives by its reference count. Failures of an exchange are kept here as a result code with a
// text, which ErrorDescription hands out.
class CurlHttpRequest final : public IWinHttpRequest {
  public:
    bool IsUsable() const { return m_curl.get() != nullptr && CurlTransfer::IsUsable(); }

    DWORD AddRef() override { return ++m_nRefs; }
    DWORD Release() override {
        // The new count is kept in a local, since no member may be read once the object is
        // deleted.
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
    HRESULT raw_SetBodySink(BodySink sink) override;
    HRESULT raw_SetAbortCheck(AbortCheck check) override;
    HRESULT raw_Send(const _variant_t& varBody) override;
    HRESULT get_Status(LONG* pnStatus) override;
    HRESULT get_StatusText(_bstr_t* pbstrText) override;
    HRESULT raw_GetResponseHeader(const _bstr_t& bstrHeader, _bstr_t* pbstrValue) override;
    HRESULT get_ResponseBody(_variant_t* pvarBody) override;
    HRESULT get_Option(WinHttpRequestOption option, _variant_t* pvarValue) override;
    CString ErrorDescription(HRESULT hr) const override;

  private:
    // Created wants an Open, and is also the state during Send and after a failed one. Opened
    // admits the setters and Send; Sent admits the getters of the result.
    enum class State { Created, Opened, Sent };

    CURLcode ApplyOptions();
    HRESULT SendFailure(HRESULT hr, CURLcode code);
    bool AppendBody(const char* pData, size_t nBytes);
    bool PassToSink(const BYTE* pData, size_t nBytes);

    static size_t OnBody(char* pData, size_t nSize, size_t nCount, void* pUser);
    static size_t OnHeader(char* pData, size_t nSize, size_t nCount, void* pUser);
    static int OnRequestReady(void* pUser, char*, char*, int, int);
    static int OnProgress(void* pUser, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    static curl_socket_t OnOpenProxySocket(void* pUser, curlsocktype purpose,
                                           curl_sockaddr* pAddress);
    static int OnProxySocketOptions(void* pUser, curl_socket_t fd, curlsocktype);

    // Starts at 1, the reference that CreateCurlHttpRequest hands to its caller.
    std::atomic<DWORD> m_nRefs{1};
    // Before the handle, which must go first: the TLS sessions and names of the objects
    // alive with this one (null: none shared).
    const std::shared_ptr<CurlShare> m_pShare = CurlShare::Acquire();
    CurlHandle m_curl;
    CurlTransfer m_transfer;
    CurlHeaderList m_headers;
    State m_state = State::Created;
    std::string m_strProxy;       // empty: as the environment says (no SetProxy)
    std::string m_strProxyServer; // the same without its scheme: "127.0.0.1:8888"
    ProxyHooks m_hooks;           // the proxy's policy, as SetProxy found it
    std::string m_strProxyAuth;   // "user:secret" for the program's own proxy; else empty
    std::string m_strRefusal;     // why a connection to the proxy was refused this exchange
    std::string m_strVerb;
    std::string m_strUrl;
    std::string m_strEffectiveUrl; // where the last Send's redirects ended
    // Shared with the variants that get_ResponseBody gives out.
    std::shared_ptr<ByteArray> m_body = std::make_shared<ByteArray>();
    CurlResponseJudge m_judge;
    BodySink m_sink; // null: the body is kept for ResponseBody
    // Bytes accepted in this exchange, counted apart from m_body because a sink leaves that
    // without them.
    std::size_t m_nBodyBytes = 0;
    bool m_bSinkFailed = false;
    HttpStallWatch m_stallWatch;
    LONG m_nStatus = 0;
    CString m_strStatusText; // of the last status line received
    char m_szCurlError[CURL_ERROR_SIZE] = {};
    // S_OK unless the last Send failed; m_strSendFailure belongs to this code.
    HRESULT m_hrSendFailure = S_OK;
    CString m_strSendFailure;
};

HRESULT CurlHttpRequest::raw_SetProxy(HTTPREQUEST_PROXY_SETTING setting,
                                      const _variant_t& varServer,
                                      const _variant_t& varBypassList) {
    const CString* pServer = varServer.Text();
    // One named proxy is the only setting taken. A refused call returns before any member changes,
    // so the earlier proxy stays in force.
    if (setting != HTTPREQUEST_PROXYSETTING_PROXY || pServer == nullptr || pServer->IsEmpty() ||
        !varBypassList.IsMissing()) {
        return E_INVALIDARG;
    }
    // A plain HTTP proxy; HTTPS goes through it with CONNECT. The proxy's policy may have to
    // bring it back first.
    m_hooks = CurrentProxyHooks();
    m_strProxyServer = pServer->ToUtf8();
    m_strProxy = "http://" + m_strProxyServer;
    // The policy's hook runs here and not in Send, so a later exchange without a new SetProxy uses
    // the credentials obtained now. Without a hook there are none.
    m_strProxyAuth =
        m_hooks.pBeforeRequest ? m_hooks.pBeforeRequest(m_hooks.pContext, m_strProxyServer) : "";
    return S_OK;
}

// Checks everything before it changes anything, so a refused Open leaves the previous response
// readable. A successful one drops the headers, checks and sink of the request before, which is
// why they must be set after Open; the proxy setting stays.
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
    // libcurl refuses a raw space, so a URL as pasted goes out escaped, as on Windows.
    std::optional<std::string> strUrl = EscapedUrl(bstrUrl.ToQString());
    if (!strUrl) {
        return HRESULT_FROM_WIN32(ERROR_WINHTTP_INVALID_URL);
    }
    m_strVerb = strVerb.toStdString();
    m_strUrl = std::move(*strUrl);
    // Lets the URL option be read before Send; a successful Send replaces it with the address
    // where the redirects ended.
    m_strEffectiveUrl = m_strUrl;
    m_headers.Clear();
    m_judge.SetCheck(nullptr);
    m_sink = nullptr;
    m_transfer.SetAbortCheck(nullptr);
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
    // A line break in either part would start another header line, and a colon in the name would
    // end the name early: "A:B" with value "1" would go out as header "A" with value "B: 1".
    if (strName.isEmpty() || strName.contains(QLatin1Char(':')) ||
        (strName + strValue).contains(QLatin1Char('\n')) ||
        (strName + strValue).contains(QLatin1Char('\r'))) {
        return E_INVALIDARG;
    }
    const std::string strLine = (strName + QLatin1String(": ") + strValue).toStdString();
    // curl_slist_append copies the line, so the local string may go.
    return m_headers.Append(strLine.c_str()) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CurlHttpRequest::raw_SetResponseCheck(ResponseCheck check) {
    if (m_state != State::Opened) {
        return HRESULT_FROM_WIN32(ERROR_WINHTTP_CANNOT_CALL_BEFORE_OPEN);
    }
    m_judge.SetCheck(std::move(check));
    return S_OK;
}

HRESULT CurlHttpRequest::raw_SetBodySink(BodySink sink) {
    if (m_state != State::Opened) {
        return HRESULT_FROM_WIN32(ERROR_WINHTTP_CANNOT_CALL_BEFORE_OPEN);
    }
    m_sink = std::move(sink);
    return S_OK;
}

HRESULT CurlHttpRequest::raw_SetAbortCheck(AbortCheck check) {
    if (m_state != State::Opened) {
        return HRESULT_FROM_WIN32(ERROR_WINHTTP_CANNOT_CALL_BEFORE_OPEN);
    }
    m_transfer.SetAbortCheck(std::move(check));
    return S_OK;
}

// Clears what the last exchange left, runs the new one to its end and then settles the outcome.
// Only the path through every check reaches State::Sent; each failure goes through SendFailure,
// which records the text for it.
HRESULT CurlHttpRequest::raw_Send(const _variant_t& varBody) {
    if (m_state != State::Opened) {
        return HRESULT_FROM_WIN32(ERROR_WINHTTP_CANNOT_CALL_BEFORE_OPEN);
    }
    if (!varBody.IsMissing()) {
        return E_INVALIDARG;
    }
    // A new array rather than an emptied one, because a caller may still hold the previous body
    // through get_ResponseBody.
    m_body = std::make_shared<ByteArray>();
    m_nBodyBytes = 0;
    m_bSinkFailed = false;
    m_judge.Restart(m_sink == nullptr);
    m_nStatus = 0;
    m_strStatusText = CString();
    m_szCurlError[0] = '\0';
    m_hrSendFailure = S_OK;
    m_strRefusal.clear();
    m_stallWatch.Restart();
    m_state = State::Created; // a failed Send needs a new Open

    // Each following step runs only while code is CURLE_OK, so code keeps the first error.
    CURLcode code = ApplyOptions();
    if (code == CURLE_OK) {
        code = m_transfer.Perform(m_curl.get());
    }
    long nStatus = 0;
    if (code == CURLE_OK) {
        code = curl_easy_getinfo(m_curl.get(), CURLINFO_RESPONSE_CODE, &nStatus);
    }
    // The text belongs to the libcurl handle, so it is copied into m_strEffectiveUrl below.
    char* pszEffectiveUrl = nullptr;
    if (code == CURLE_OK) {
        code = curl_easy_getinfo(m_curl.get(), CURLINFO_EFFECTIVE_URL, &pszEffectiveUrl);
    }
    // The object's own reasons are asked before libcurl's code. A callback that stops the transfer
    // shows up there only as a general error: a body block turned away after an abort, for
    // instance, comes back as CURLE_WRITE_ERROR, the same as a failed sink.
    if (m_transfer.WasAborted()) {
        return SendFailure(HRESULT_FROM_WIN32(ERROR_WINHTTP_OPERATION_CANCELLED), code);
    }
    if (m_bSinkFailed) {
        return SendFailure(HRESULT_FROM_WIN32(ERROR_WRITE_FAULT), code);
    }
    // A missing final response counts only when libcurl reports success; otherwise its own error
    // says more.
    if (m_judge.Refused() || (code == CURLE_OK && m_judge.MissedFinalResponse())) {
        return SendFailure(HRESULT_FROM_WIN32(ERROR_WINHTTP_INVALID_SERVER_RESPONSE), code);
    }
    if (code != CURLE_OK) {
        return SendFailure(HResultFromCurl(code), code);
    }
    m_nStatus = static_cast<LONG>(nStatus);
    m_strEffectiveUrl = pszEffectiveUrl != nullptr ? pszEffectiveUrl : m_strUrl;
    m_state = State::Sent;
    return S_OK;
}

// Records the failure for ErrorDescription and returns hr, so that Send can pass it straight on.
// The reasons are tried from the most specific to libcurl's own text, abort and sink first as in
// Send.
HRESULT CurlHttpRequest::SendFailure(HRESULT hr, CURLcode code) {
    m_hrSendFailure = hr;
    // Swapping with an empty array also gives the memory back, which clear() need not do. Bytes
    // that a sink has already taken stay with it.
    ByteArray().swap(*m_body); // nothing of a failed exchange is kept
    if (m_transfer.WasAborted()) {
        m_strSendFailure = CString(L"the request was called off");
    } else if (m_bSinkFailed) {
        m_strSendFailure = CString(L"the body could not be stored");
    } else if (m_judge.Overran()) {
        m_strSendFailure = CString(QStringLiteral("the body went past the %1 bytes expected")
                                       .arg(static_cast<qulonglong>(m_judge.AllowedBytes())));
    } else if (m_judge.Refused()) {
        // An abort was ruled out above, so this code comes from OnProgress, which stops a stalled
        // transfer.
        m_strSendFailure = CString(L"the response is not the one asked for");
    } else if (code == CURLE_ABORTED_BY_CALLBACK) { // libcurl would only say "Callback aborted"
        m_strSendFailure = CString(QStringLiteral("no byte arrived for %1 ms")
                                       .arg(static_cast<qlonglong>(m_stallWatch.Limit().count())));
    } else if (!m_strRefusal.empty()) { // libcurl would only say "Couldn't connect"
        m_strSendFailure = CString(QString::fromStdString(m_strRefusal));
    } else {
        // The error buffer holds the detailed message when libcurl wrote one. Send empties it
        // first, so a text from an earlier exchange cannot appear here.
        m_strSendFailure = CString(
            QString::fromUtf8(m_szCurlError[0] != '\0' ? m_szCurlError : curl_easy_strerror(code)));
    }
    return hr;
}

CString CurlHttpRequest::ErrorDescription(HRESULT hr) const {
    // The text is given only for the code it was recorded with, so an E_INVALIDARG from a setter
    // does not get the account of an earlier Send. The FAILED test is needed because
    // m_hrSendFailure is S_OK when nothing failed.
    return FAILED(hr) && hr == m_hrSendFailure ? m_strSendFailure : CString();
}

CURLcode CurlHttpRequest::ApplyOptions() {
    const CurlExchange exchange{m_strVerb,
                                m_strUrl,
                                m_strProxy,
                                m_strProxyAuth,
                                m_headers.get(),
                                m_szCurlError,
                                m_pShare ? m_pShare->get() : nullptr};
    // The last entry is the pointer that the callbacks receive as pUser and cast back to this
    // class.
    const CurlCallbacks callbacks{&CurlHttpRequest::OnBody,
                                  &CurlHttpRequest::OnHeader,
                                  &CurlHttpRequest::OnRequestReady,
                                  &CurlHttpRequest::OnProgress,
                                  &CurlHttpRequest::OnOpenProxySocket,
                                  &CurlHttpRequest::OnProxySocketOptions,
                                  this};
    return ApplyCurlOptions(m_curl.get(), exchange, callbacks);
}

HRESULT CurlHttpRequest::get_Status(LONG* pnStatus) {
    if (m_state != State::Sent) {
        return HRESULT_FROM_WIN32(ERROR_WINHTTP_CANNOT_CALL_BEFORE_SEND);
    }
    *pnStatus = m_nStatus;
    return S_OK;
}

HRESULT CurlHttpRequest::get_StatusText(_bstr_t* pbstrText) {
    if (m_state != State::Sent) {
        return HRESULT_FROM_WIN32(ERROR_WINHTTP_CANNOT_CALL_BEFORE_SEND);
    }
    *pbstrText = m_strStatusText;
    return S_OK;
}

HRESULT CurlHttpRequest::raw_GetResponseHeader(const _bstr_t& bstrHeader, _bstr_t* pbstrValue) {
    if (m_state != State::Sent) {
        return HRESULT_FROM_WIN32(ERROR_WINHTTP_CANNOT_CALL_BEFORE_SEND);
    }
    const std::string strName = bstrHeader.ToQString().toStdString();
    // After Send the last response is the one after every redirect.
    CString strValue;
    // The headers are looked up in the libcurl handle itself, not in a copy, so the state check
    // above matters: after a new Open they can no longer be asked for.
    if (!FindCurlHeader(m_curl.get(), strName.c_str(), strValue)) {
        return HRESULT_FROM_WIN32(ERROR_WINHTTP_HEADER_NOT_FOUND);
    }
    *pbstrValue = strValue;
    return S_OK;
}

// Hands out the array itself, read-only, without copying it. When a sink is set, AppendBody puts
// nothing in it.
HRESULT CurlHttpRequest::get_ResponseBody(_variant_t* pvarBody) {
    if (m_state != State::Sent) {
        return HRESULT_FROM_WIN32(ERROR_WINHTTP_CANNOT_CALL_BEFORE_SEND);
    }
    *pvarBody = _variant_t(std::shared_ptr<const ByteArray>(m_body));
    return S_OK;
}

HRESULT CurlHttpRequest::get_Option(WinHttpRequestOption option, _variant_t* pvarValue) {
    // Opened is enough here, unlike for the other getters: before Send the value is the escaped
    // URL given to Open.
    if (m_state == State::Created) {
        return HRESULT_FROM_WIN32(ERROR_WINHTTP_CANNOT_CALL_BEFORE_OPEN);
    }
    if (option != WinHttpRequestOption_URL) {
        return E_INVALIDARG;
    }
    *pvarValue = _variant_t(CString(QString::fromStdString(m_strEffectiveUrl)));
    return S_OK;
}

bool CurlHttpRequest::AppendBody(const char* pData, size_t nBytes) {
    // The judge is asked about the total including this block, before any of it is stored: after
    // 90 bytes, a block of 20 asks about 110. A refused block is dropped whole.
    if (!m_judge.AllowsBody(m_nBodyBytes + nBytes)) {
        return false;
    }
    m_nBodyBytes += nBytes;
    if (m_sink) {
        return PassToSink(reinterpret_cast<const BYTE*>(pData), nBytes);
    }
    try {
        m_body->insert(m_body->end(), pData, pData + nBytes);
    } catch (const std::bad_alloc&) {
        // An exception must not pass through libcurl's C code, so lack of memory ends the transfer
        // as a refused block.
        return false;
    }
    return true;
}

bool CurlHttpRequest::PassToSink(const BYTE* pData, size_t nBytes) {
    try {
        // Set anew for each block, yet a failure is not overwritten: returning false ends the
        // transfer, so no further block comes.
        m_bSinkFailed = !m_sink(pData, nBytes);
    } catch (...) { // nothing may cross libcurl; a sink that cannot take the bytes failed
        m_bSinkFailed = true;
    }
    return !m_bSinkFailed;
}

size_t CurlHttpRequest::OnBody(char* pData, size_t nSize, size_t nCount, void* pUser) {
    auto* pThis = static_cast<CurlHttpRequest*>(pUser);
    // Told before the block is judged, so that arriving bytes count against a stall even if they
    // are then refused.
    pThis->m_stallWatch.OnBytesArrived();
    const size_t nBytes = nSize * nCount;
    if (pThis->m_transfer.IsAborted()) {
        return 0; // the bytes of work no longer wanted are not stored
    }
    // Any count other than nBytes makes libcurl end the transfer with CURLE_WRITE_ERROR.
    return pThis->AppendBody(pData, nBytes) ? nBytes : 0;
}

// A blank line ends a response's header block: the moment to judge it, if it is final.
size_t CurlHttpRequest::OnHeader(char* pData, size_t nSize, size_t nCount, void* pUser) {
    auto* pThis = static_cast<CurlHttpRequest*>(pUser);
    pThis->m_stallWatch.OnBytesArrived();
    const size_t nBytes = nSize * nCount;
    // libcurl passes one header line at a time without a terminating null, so the length has to
    // come with it.
    const std::string_view line(pData, nBytes);
    if (line == "\r\n" || line == "\n") {
        // The status line came earlier in the block, so the judge gets the reason phrase of the
        // response that just ended. Returning 0 stops the transfer before its body is read.
        return pThis->m_judge.AtHeaderEnd(pThis->m_curl.get(), pThis->m_strStatusText,
                                          *pThis->m_body)
                   ? nBytes
                   : 0;
    }
    // Every response in a chain of redirects has a status line, and each replaces the text before
    // it, so the last one remains.
    if (IsStatusLine(line)) {
        pThis->m_strStatusText = ReasonPhrase(line);
    }
    return nBytes;
}

// libcurl calls this once a connection is ready and just before the request goes out, again for
// each redirect it follows.
int CurlHttpRequest::OnRequestReady(void* pUser, char*, char*, int, int) {
    static_cast<CurlHttpRequest*>(pUser)->m_stallWatch.OnRequestSent();
    return CURL_PREREQFUNC_OK;
}

int CurlHttpRequest::OnProgress(void* pUser, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // libcurl calls this while nothing arrives too, which is what lets a silent server be noticed.
    // A nonzero result ends the transfer with CURLE_ABORTED_BY_CALLBACK.
    return static_cast<CurlHttpRequest*>(pUser)->m_stallWatch.IsStalled() ? 1 : 0;
}

// No byte goes to a proxy whose listener no policy checks: a program that forgot to install
// the check fails here, saying so, instead of trusting whoever listens there.
curl_socket_t CurlHttpRequest::OnOpenProxySocket(void* pUser, curlsocktype purpose,
                                                 curl_sockaddr* pAddress) {
    auto* pThis = static_cast<CurlHttpRequest*>(pUser);
    if (pThis->m_hooks.pOpenSocket == nullptr) {
        pThis->m_strRefusal = "the check of who listens on " + pThis->m_strProxyServer +
                              " is missing; nothing is sent there";
        // libcurl then gives up the connection, and SendFailure reports the text set above in
        // place of its general message.
        return CURL_SOCKET_BAD;
    }
    // The policy opens the socket itself and writes its reason into m_strRefusal when it refuses.
    return pThis->m_hooks.pOpenSocket(pThis->m_hooks.pContext, purpose, pAddress,
                                      pThis->m_strRefusal);
}

// A socket the policy connected to check its peer must not be connected again.
int CurlHttpRequest::OnProxySocketOptions(void*, curl_socket_t fd, curlsocktype) {
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    // getpeername succeeds only on a connected socket, so its result alone answers the question;
    // the address is not used.
    return ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0
               ? CURL_SOCKOPT_ALREADY_CONNECTED
               : CURL_SOCKOPT_OK;
}

} // namespace

// On success the caller owns the one reference and gives it back with Release. On failure
// *ppRequest stays null.
HRESULT CreateCurlHttpRequest(IWinHttpRequest** ppRequest) {
    *ppRequest = nullptr;
    std::unique_ptr<CurlHttpRequest> pRequest;
    try {
        pRequest = std::make_unique<CurlHttpRequest>();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // The constructor cannot report that libcurl gave no handle, so it is asked here; the
    // unique_ptr then deletes the object, which nobody else holds yet.
    if (!pRequest->IsUsable()) {
        return E_OUTOFMEMORY;
    }
    *ppRequest = pRequest.release();
    return S_OK;
}
