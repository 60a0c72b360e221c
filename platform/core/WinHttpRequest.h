#pragma once
// The HTTP request object's interface, its identifiers, and IWinHttpRequestPtr, the
// reference-counting pointer whose calls throw _com_error on a failing result.
#include "platform/core/BStr.h"
#include "platform/core/Com.h"
#include "platform/core/ComError.h"
#include "platform/core/Variant.h"

#include <cstddef>
#include <functional>
#include <utility>

// {2087C2F4-2CEF-4953-A8AB-66779B670495}
constexpr CLSID CLSID_WinHttpRequest = {
    0x2087C2F4, 0x2CEF, 0x4953, {0xA8, 0xAB, 0x66, 0x77, 0x9B, 0x67, 0x04, 0x95}};
// {016FE2EC-B2C8-45F2-B23B-39E53A75396B}
constexpr IID IID_IWinHttpRequest = {
    0x016FE2EC, 0xB2C8, 0x45F2, {0xB2, 0x3B, 0x39, 0xE5, 0x3A, 0x75, 0x39, 0x6B}};

enum HTTPREQUEST_PROXY_SETTING : LONG { HTTPREQUEST_PROXYSETTING_PROXY = 2 };

enum WinHttpRequestOption : LONG { WinHttpRequestOption_URL = 1 };

// What a response check sees of the final response before any of its body is stored.
class IResponseHead {
  public:
    virtual LONG Status() const = 0;
    // The reason phrase of the status line ("Not Found"); empty when it had none (HTTP/2).
    virtual CString StatusText() const { return {}; }
    // False when the response lacks the header. The first line of a header sent on several.
    virtual bool Header(const char* pszName, CString& strValue) const = 0;
    // Every line of a list header, joined by ", " as RFC 9110 combines them; false when the
    // response lacks it.
    virtual bool HeaderLines(const char* pszName, CString& strValue) const {
        return Header(pszName, strValue);
    }
    // The URL the response came from, after the redirects followed; empty when unknown.
    virtual CString Url() const { return {}; }

  protected:
    ~IResponseHead() = default;
};

// Judges the final response at its headers: the number of body bytes that may be stored,
// or -1 to refuse the response.
using ResponseCheck = std::function<LONGLONG(const IResponseHead&)>;

// Asked while a Send runs, also while nothing arrives: true calls the exchange off.
using AbortCheck = std::function<bool()>;

// Takes a piece of the final response's body as it arrives: false stops the exchange.
using BodySink = std::function<bool(const BYTE* pData, std::size_t nBytes)>;

// One HTTP exchange at a time: Open, optional headers, a synchronous Send, then the
// results of the final response. The raw_/get_ calls report failure by their result;
// the wrappers without prefix throw it.
class IWinHttpRequest {
  public:
    virtual DWORD AddRef() = 0;
    virtual DWORD Release() = 0;

    virtual HRESULT raw_SetProxy(HTTPREQUEST_PROXY_SETTING setting, const _variant_t& varServer,
                                 const _variant_t& varBypassList) = 0;
    // Characters a URL may not carry raw (a space, say) go out percent-escaped; a URL holding
    // a control character fails with ERROR_WINHTTP_INVALID_URL.
    virtual HRESULT raw_Open(const _bstr_t& bstrVerb, const _bstr_t& bstrUrl,
                             const _variant_t& varAsync) = 0;
    virtual HRESULT raw_SetRequestHeader(const _bstr_t& bstrHeader, const _bstr_t& bstrValue) = 0;
    // Sets the check the next Send runs once on the final response's headers (not on
    // interim 1xx answers, nor on redirects it follows). Send then fails with
    // ERROR_WINHTTP_INVALID_SERVER_RESPONSE when the check refuses the response or more body
    // bytes arrive than it allowed, and the body buffer is reserved from the allowed count.
    // Without a check every body up to 2^31 - 1 bytes is taken. Open clears it.
    virtual HRESULT raw_SetResponseCheck(ResponseCheck check) = 0;
    // Sets where the next Send hands the final response's body, piece by piece as it arrives
    // and only once the response check has passed, instead of keeping it: ResponseBody is
    // then empty, and no body buffer is reserved. When the sink answers false (or throws),
    // the connection is closed and Send fails with ERROR_WRITE_FAULT. Open clears it.
    virtual HRESULT raw_SetBodySink(BodySink sink) = 0;
    // Sets the check the next Send asks, before each piece of body is stored and at least
    // every 50 ms, whether the work is still wanted. Once it answers true (or throws), no
    // more body is stored, the connection is closed, the body freed, and Send fails with
    // ERROR_WINHTTP_OPERATION_CANCELLED. Open clears it.
    virtual HRESULT raw_SetAbortCheck(AbortCheck check) = 0;
    virtual HRESULT raw_Send(const _variant_t& varBody) = 0;
    virtual HRESULT get_Status(LONG* pnStatus) = 0;
    // The reason phrase of the final response's status line; empty when it had none.
    virtual HRESULT get_StatusText(_bstr_t* pbstrText) = 0;
    // Fails with ERROR_WINHTTP_HEADER_NOT_FOUND when the final response lacks the header.
    virtual HRESULT raw_GetResponseHeader(const _bstr_t& bstrHeader, _bstr_t* pbstrValue) = 0;
    virtual HRESULT get_ResponseBody(_variant_t* pvarBody) = 0;
    // WinHttpRequestOption_URL, a text: the URL given to Open as it goes out (escaped, its
    // host in ASCII), and after a Send the one its redirects ended at. Other options fail
    // with E_INVALIDARG.
    virtual HRESULT get_Option(WinHttpRequestOption option, _variant_t* pvarValue) = 0;
    // What went wrong, when hr is what the last Send failed with (libcurl's own words);
    // empty otherwise.
    virtual CString ErrorDescription(HRESULT hr) const = 0;

    HRESULT SetProxy(HTTPREQUEST_PROXY_SETTING setting, const _variant_t& varServer,
                     const _variant_t& varBypassList = vtMissing) {
        return Check(raw_SetProxy(setting, varServer, varBypassList));
    }
    HRESULT Open(const _bstr_t& bstrVerb, const _bstr_t& bstrUrl,
                 const _variant_t& varAsync = vtMissing) {
        return Check(raw_Open(bstrVerb, bstrUrl, varAsync));
    }
    HRESULT SetRequestHeader(const _bstr_t& bstrHeader, const _bstr_t& bstrValue) {
        return Check(raw_SetRequestHeader(bstrHeader, bstrValue));
    }
    HRESULT SetResponseCheck(ResponseCheck check) {
        return Check(raw_SetResponseCheck(std::move(check)));
    }
    HRESULT SetBodySink(BodySink sink) { return Check(raw_SetBodySink(std::move(sink))); }
    HRESULT SetAbortCheck(AbortCheck check) { return Check(raw_SetAbortCheck(std::move(check))); }
    HRESULT Send(const _variant_t& varBody = vtMissing) { return Check(raw_Send(varBody)); }
    LONG GetStatus() {
        LONG nStatus = 0;
        Check(get_Status(&nStatus));
        return nStatus;
    }
    _bstr_t GetStatusText() {
        _bstr_t bstrText;
        Check(get_StatusText(&bstrText));
        return bstrText;
    }
    _bstr_t GetResponseHeader(const _bstr_t& bstrHeader) {
        _bstr_t bstrValue;
        Check(raw_GetResponseHeader(bstrHeader, &bstrValue));
        return bstrValue;
    }
    _variant_t GetResponseBody() {
        _variant_t varBody;
        Check(get_ResponseBody(&varBody));
        return varBody;
    }
    _variant_t GetOption(WinHttpRequestOption option) {
        _variant_t varValue;
        Check(get_Option(option, &varValue));
        return varValue;
    }

  protected:
    virtual ~IWinHttpRequest() = default;

  private:
    HRESULT Check(HRESULT hr) const {
        if (FAILED(hr)) {
            throw _com_error(hr, ErrorDescription(hr));
        }
        return hr;
    }
};

class IWinHttpRequestPtr {
  public:
    IWinHttpRequestPtr() = default;
    IWinHttpRequestPtr(const IWinHttpRequestPtr& other) : m_p(other.m_p) { AddRefHeld(); }
    IWinHttpRequestPtr(IWinHttpRequestPtr&& other) noexcept
        : m_p(std::exchange(other.m_p, nullptr)) {}
    IWinHttpRequestPtr& operator=(IWinHttpRequestPtr other) noexcept {
        std::swap(m_p, other.m_p);
        return *this;
    }
    ~IWinHttpRequestPtr() { Release(); }

    // Creates a new request object in place of the one held (CoCreateInstance).
    HRESULT CreateInstance(const CLSID& rclsid, void* pUnkOuter = nullptr,
                           DWORD dwClsContext = CLSCTX_ALL) {
        Release();
        LPVOID pv = nullptr;
        const HRESULT hr =
            CoCreateInstance(rclsid, pUnkOuter, dwClsContext, IID_IWinHttpRequest, &pv);
        m_p = static_cast<IWinHttpRequest*>(pv);
        return hr;
    }

    // Drops the reference held, if any.
    void Release() {
        if (m_p != nullptr) {
            std::exchange(m_p, nullptr)->Release();
        }
    }

    // Throws _com_error(E_POINTER) when no object is held.
    IWinHttpRequest* operator->() const {
        if (m_p == nullptr) {
            throw _com_error(E_POINTER);
        }
        return m_p;
    }
    explicit operator bool() const { return m_p != nullptr; }

  private:
    void AddRefHeld() {
        if (m_p != nullptr) {
            m_p->AddRef();
        }
    }

    IWinHttpRequest* m_p = nullptr;
};
