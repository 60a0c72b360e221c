// The proxy hooks of the request object (platform/core/ProxyHooks.h), as this layer fills them.
#include "platform/core/ProxyHooks.h"
#include "platform/proxy/LocalProxy.h"
#include "platform/proxy/ProxySocket.h"
#include "platform/proxy/ProxyUse.h"

#include <atomic>

namespace {

std::atomic<ProxyUse*> g_pProxyUse{nullptr};

// The program's own proxy is brought back when it has gone; another gets no credentials.
std::string BeforeRequest(const std::string& strServer) {
    ProxyUse* const pProxyUse = g_pProxyUse.load();
    if (pProxyUse == nullptr || strServer != LocalProxyAddress(pProxyUse->Port())) {
        return {};
    }
    pProxyUse->EnsureServed();
    return pProxyUse->Credentials();
}

} // namespace

void InstallProxyPolicy() {
    ProxyHooks hooks;
    hooks.pBeforeRequest = &BeforeRequest;
    hooks.pOpenSocket = &OpenProxySocket;
    hooks.pSocketOptions = &ProxySocketOptions;
    hooks.pTakeRefusal = &TakeProxySocketRefusal;
    SetProxyHooks(hooks);
}

void InstallProxyPolicyFor(ProxyUse* pProxyUse) {
    g_pProxyUse = pProxyUse;
    InstallProxyPolicy();
}

void KeepLocalProxyServed() {
    // Never destroyed: download threads may ask it until the process has gone, and the
    // kernel then closes its connection to the keeper.
    static ProxyUse* const proxyUse = new ProxyUse;
    InstallProxyPolicyFor(proxyUse);
}
