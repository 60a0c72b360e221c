#include "engine/HttpRequestSetup.h"

HRESULT CreateHttpRequest(IWinHttpRequestPtr& pHttpReq) {
    HRESULT hr = pHttpReq.CreateInstance(CLSID_WinHttpRequest, nullptr, CLSCTX_ALL);
#ifdef USE_LOCAL_PROXY
    if (SUCCEEDED(hr)) {
        try {
            pHttpReq->SetProxy(HTTPREQUEST_PROXYSETTING_PROXY, L"127.0.0.1:8888");
        } catch (const _com_error& e) {
            hr = e.Error();
        }
    }
#endif
    if (FAILED(hr)) {
        pHttpReq.Release();
    }
    return hr;
}
