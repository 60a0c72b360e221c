/*
 * Creates request objects and, when USE_LOCAL_PROXY is defined, points each at the local proxy.
 * The test override is a global under a mutex, read at each creation.
 */
#include "engine/HttpRequestSetup.h"

#include "platform/core/LocalProxyAddress.h"

#include <mutex>

namespace {
std::mutex g_proxyMutex;
std::wstring g_strTestProxy;
} // namespace

std::wstring LocalProxyServer() {
    std::lock_guard lock(g_proxyMutex);
    if (!g_strTestProxy.empty()) {
        return g_strTestProxy;
    }
    const std::string address = LocalProxyAddress(); // ASCII
    return std::wstring(address.begin(), address.end());
}

void SetLocalProxyServerForTests(std::wstring server) {
    std::lock_guard lock(g_proxyMutex);
    g_strTestProxy = std::move(server);
}

HRESULT CreateHttpRequest(IWinHttpRequestPtr& pHttpReq) {
    HRESULT hr = pHttpReq.CreateInstance(CLSID_WinHttpRequest, nullptr, CLSCTX_ALL);
#ifdef USE_LOCAL_PROXY
    if (SUCCEEDED(hr)) {
        try {
            // A throw here becomes a result code, so callers have one way to see failure.
            pHttpReq->SetProxy(HTTPREQUEST_PROXYSETTING_PROXY, LocalProxyServer().c_str());
        } catch (const _com_error& e) {
            hr = e.Error();
        }
    }
#endif
    // Also drops an object that was created but refused the proxy, so none goes out unproxied.
    if (FAILED(hr)) {
        pHttpReq.Release();
    }
    return hr;
}
