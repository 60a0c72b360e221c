#include "platform/proxy/TinyproxyConfigFile.h"

#include "platform/proxy/ProxyEnvironment.h"
#include "platform/proxy/ProxyRuntimeDir.h"
#include "platform/proxy/TinyproxyUpstream.h"
#include "platform/proxy/WriteWhole.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr char kFileName[] = "tinyproxy.conf";

constexpr char kRandomPart[] = "XXXXXX";

// The start of the names of the private folders for the proxy on port.
std::string CopyPrefix(std::uint16_t port) {
    return "torvane-proxy-" + std::to_string(port) + "-";
}

void RemoveCopyFolder(const std::string& dir) {
    // Nothing to do about a failure here: the folder is the user's alone either way.
    ::unlink((dir + "/" + kFileName).c_str());
    ::rmdir(dir.c_str());
}

bool ReadWhole(const std::string& path, std::string& text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        text.append(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    }
    const int readErrno = errno;
    ::close(fd);
    errno = readErrno;
    return n == 0;
}

std::string Failed(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

} // namespace

TinyproxyConfigFile TinyproxyConfigFile::ForUserProxies(const std::string& strBaseConfig,
                                                        std::vector<std::string> ownLines,
                                                        std::uint16_t port) {
    const UpstreamLines upstream = TinyproxyUpstreamLines(ReadProxyEnvironment());
    if (!upstream.problem.empty()) {
        TinyproxyConfigFile config;
        config.m_strProblem = upstream.problem;
        return config;
    }
    ownLines.insert(ownLines.end(), upstream.lines.begin(), upstream.lines.end());
    return WithLines(strBaseConfig, ownLines, port);
}

TinyproxyConfigFile TinyproxyConfigFile::WithLines(const std::string& strBaseConfig,
                                                   const std::vector<std::string>& lines,
                                                   std::uint16_t port) {
    TinyproxyConfigFile config;
    if (lines.empty()) {
        config.m_strPath = strBaseConfig;
        return config;
    }
    std::string text;
    if (!ReadWhole(strBaseConfig, text)) {
        config.m_strProblem = Failed("cannot read " + strBaseConfig);
        return config;
    }
    if (!text.empty() && text.back() != '\n') {
        text += '\n';
    }
    text += "# Added at start: the secret asked for, and the proxy the user's environment names\n";
    for (const std::string& line : lines) {
        text += line + '\n';
    }
    config.WritePrivateCopy(strBaseConfig, text, port);
    return config;
}

void TinyproxyConfigFile::RemoveLeftovers(std::uint16_t port) {
    std::string strError;
    const std::optional<std::string> runtimeDir = ProxyRuntimeDir(strError);
    const std::unique_ptr<DIR, int (*)(DIR*)> entries(
        runtimeDir ? ::opendir(runtimeDir->c_str()) : nullptr, ::closedir);
    const std::string prefix = CopyPrefix(port);
    while (entries) {
        const dirent* entry = ::readdir(entries.get());
        if (entry == nullptr) {
            return;
        }
        const std::string name = entry->d_name;
        const std::string dir = *runtimeDir + "/" + name;
        if (name.starts_with(prefix) && name.size() == prefix.size() + sizeof kRandomPart - 1 &&
            WhyFolderUnfit(dir, ::getuid()).empty()) {
            RemoveCopyFolder(dir);
        }
    }
}

void TinyproxyConfigFile::WritePrivateCopy(const std::string& strBaseConfig,
                                           const std::string& text, std::uint16_t port) {
    const std::optional<std::string> runtimeDir = ProxyRuntimeDir(m_strProblem);
    if (!runtimeDir) {
        return;
    }
    std::string dir = *runtimeDir + "/" + CopyPrefix(port) + kRandomPart;
    if (::mkdtemp(dir.data()) == nullptr) {
        m_strProblem = Failed("cannot make a private directory for a copy of " + strBaseConfig);
        return;
    }
    m_strDir = dir;
    // Made 0700 less what the umask takes away; the user must be able to write in it.
    if (::chmod(dir.c_str(), S_IRWXU) != 0) {
        m_strProblem = Failed("cannot make " + dir + " the user's alone");
        return;
    }
    const std::string path = dir + "/" + kFileName;
    // A new file of ours alone: never one that is there already, never through a link.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd < 0) {
        m_strProblem = Failed("cannot create " + path);
        return;
    }
    // The mode asked for at creation loses what the umask takes away; tinyproxy must read it.
    const bool bWritten = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && WriteWhole(fd, text);
    const int writeErrno = errno;
    if (::close(fd) != 0 || !bWritten) {
        if (!bWritten) {
            errno = writeErrno;
        }
        m_strProblem = Failed("cannot write " + path);
        return;
    }
    m_strPath = path;
}

TinyproxyConfigFile::TinyproxyConfigFile(TinyproxyConfigFile&& other) noexcept
    : m_strPath(std::exchange(other.m_strPath, {})), m_strDir(std::exchange(other.m_strDir, {})),
      m_strProblem(std::exchange(other.m_strProblem, {})) {}

TinyproxyConfigFile::~TinyproxyConfigFile() {
    if (m_strDir.empty()) {
        return;
    }
    RemoveCopyFolder(m_strDir);
}
