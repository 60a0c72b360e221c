/*
 * Guards the path with a mutex and returns a copy, which a later change does not touch.
 */
#include "platform/core/HttpTrustedCa.h"

#include <mutex>

namespace {
std::mutex g_mutex;
std::string g_strCaFile;
} // namespace

std::string HttpTrustedCaFile() {
    std::lock_guard lock(g_mutex);
    return g_strCaFile;
}

void SetHttpTrustedCaFileForTests(std::string path) {
    std::lock_guard lock(g_mutex);
    g_strCaFile = std::move(path);
}
