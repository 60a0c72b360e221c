#include "platform/proxy/ListenerTrust.h"

#include "platform/proxy/LoopbackPeerOwner.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <pwd.h>
#include <set>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace {

constexpr uid_t kDefaultFirstLoginUid = 1000;
constexpr std::size_t kPasswdBufferBytes = 16384;
constexpr auto kOwnerLookupLimit = std::chrono::seconds(1);

// Each refusal is said once, not for every connection of every download.
void SayOnce(const std::string& text) {
    static std::mutex mutex;
    static std::set<std::string> said;
    std::lock_guard lock(mutex);
    if (said.insert(text).second) {
        std::fprintf(stderr, "torvane: %s\n", text.c_str());
    }
}

} // namespace

bool IsTrustedListenerOwner(uid_t owner, uid_t self, uid_t firstLoginUid) {
    return owner == self || owner == 0 || owner < firstLoginUid;
}

uid_t FirstLoginUid(const char* pszLoginDefs) {
    std::ifstream in(pszLoginDefs);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name;
        std::string value;
        fields >> name >> value;
        if (name != "UID_MIN") {
            continue;
        }
        char* end = nullptr;
        const unsigned long uid = std::strtoul(value.c_str(), &end, 10);
        if (!value.empty() && *end == '\0' && uid > 0 && uid < 0xffffffffUL) {
            return static_cast<uid_t>(uid);
        }
    }
    return kDefaultFirstLoginUid;
}

std::string DescribeUser(uid_t uid) {
    passwd entry{};
    passwd* pFound = nullptr;
    std::vector<char> buffer(kPasswdBufferBytes);
    const std::string number = "uid " + std::to_string(uid);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &pFound) == 0 &&
        pFound != nullptr) {
        return std::string(pFound->pw_name) + " (" + number + ")";
    }
    return number;
}

// The owner of a listener not to be used, or "" when every owner may be trusted.
std::string UntrustedPeerText(const std::vector<uid_t>& owners, const std::string& strWhere) {
    if (owners.empty()) {
        return "cannot tell who holds " + strWhere + "; nothing is sent there";
    }
    const uid_t self = ::getuid();
    const uid_t firstLoginUid = FirstLoginUid();
    for (const uid_t owner : owners) {
        if (!IsTrustedListenerOwner(owner, self, firstLoginUid)) {
            return strWhere + " is held by " + DescribeUser(owner) +
                   ", not by this user, root or a system account; nothing is sent there, and "
                   "downloads through it fail";
        }
    }
    return {};
}

std::string ReportUntrustedLoopbackPeer(int fd, const std::string& strWhere) {
    std::string why = UntrustedPeerText(LoopbackPeerOwners(fd, kOwnerLookupLimit), strWhere);
    if (!why.empty()) {
        SayOnce(why);
    }
    return why;
}
