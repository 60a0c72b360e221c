/*
 * Shares the check by pointer, so a thread running it keeps it alive after a replacement. The lock
 * is released before the call, so a slow check does not hold up other threads, and credentials are
 * looked up afterwards.
 */
#include "platform/core/ProxyCheck.h"

#include "platform/core/ProxySecret.h"

#include <memory>
#include <mutex>

namespace {

using ProxyCheckFunction = std::function<void(const std::string&)>;

std::mutex g_checkMutex;
std::shared_ptr<const ProxyCheckFunction> g_check;

} // namespace

void SetProxyCheck(ProxyCheckFunction check) {
    auto shared = check ? std::make_shared<const ProxyCheckFunction>(std::move(check)) : nullptr;
    std::lock_guard lock(g_checkMutex);
    g_check = std::move(shared);
}

std::string CheckProxyBeforeUse(const std::string& strServer) {
    std::shared_ptr<const ProxyCheckFunction> check;
    {
        std::lock_guard lock(g_checkMutex);
        check = g_check;
    }
    if (check) {
        (*check)(strServer);
    }
    return LocalProxyCredentials(strServer);
}
