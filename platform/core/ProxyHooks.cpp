/*
 * Holds one process-wide hook table; the mutex makes each replacement or copy of it whole.
 */
#include "platform/core/ProxyHooks.h"

#include <mutex>

namespace {

std::mutex g_hooksMutex;
ProxyHooks g_hooks;

} // namespace

void SetProxyHooks(const ProxyHooks& hooks) {
    std::lock_guard lock(g_hooksMutex);
    g_hooks = hooks;
}

ProxyHooks CurrentProxyHooks() {
    std::lock_guard lock(g_hooksMutex);
    return g_hooks;
}
