/*
 * Settles which configuration file tinyproxy is given: the base file itself when there are no
 * lines to add, otherwise a private copy with the lines appended. ForUserProxies takes the lines
 * from the environment and passes them to WithLines, which reads the base and has WritePrivateCopy
 * write the result. Failures are kept as text in the object rather than thrown. The object owns
 * the copy and its directory and removes both when destroyed, so it must live until the copy has
 * been read.
 */
#include "platform/core/TinyproxyConfigFile.h"

#include "platform/core/ProxyEnvironment.h"
#include "platform/core/TinyproxyUpstream.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr char kFileName[] = "tinyproxy.conf";

// Where the private directory goes: the user's runtime directory, private to the user and
// cleared at log-out, when there is one.
std::string PrivateDirTemplate() {
    for (const char* pszName : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char* pszDir = std::getenv(pszName);
        // An unset, empty or relative value is passed over and the next name tried; mkdtemp later
        // replaces the six X's.
        if (pszDir != nullptr && pszDir[0] == '/') {
            return std::string(pszDir) + "/torvane-proxy-XXXXXX";
        }
    }
    return "/tmp/torvane-proxy-XXXXXX";
}

bool ReadWhole(const std::string& path, std::string& text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char buffer[4096];
    ssize_t n = 0;
    // An interrupted read gives n = -1: the loop goes on, and max turns the count into 0 so
    // nothing is appended. Afterwards n is 0 at end of file and -1 on a real error.
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        text.append(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    }
    // close may change errno, which the caller still needs for its message.
    const int readErrno = errno;
    ::close(fd);
    errno = readErrno;
    return n == 0;
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        // A write may take only part: if 4096 of 10000 bytes go out, the next call starts at
        // offset 4096 with 5904 left.
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads errno, so it must run before another call can change it.
std::string Failed(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

} // namespace

TinyproxyConfigFile TinyproxyConfigFile::ForUserProxies(const std::string& strBaseConfig) {
    const UpstreamLines upstream = TinyproxyUpstreamLines(ReadProxyEnvironment());
    if (!upstream.problem.empty()) {
        TinyproxyConfigFile config;
        config.m_strProblem = upstream.problem;
        return config;
    }
    return WithLines(strBaseConfig, upstream.lines);
}

TinyproxyConfigFile TinyproxyConfigFile::WithLines(const std::string& strBaseConfig,
                                                   const std::vector<std::string>& lines) {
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
    // Without this, a last line lacking its newline would run into the comment appended next.
    if (!text.empty() && text.back() != '\n') {
        text += '\n';
    }
    text += "# Forwarding through the proxy the user's environment names\n";
    for (const std::string& line : lines) {
        text += line + '\n';
    }
    config.WritePrivateCopy(strBaseConfig, text);
    return config;
}

void TinyproxyConfigFile::WritePrivateCopy(const std::string& strBaseConfig,
                                           const std::string& text) {
    std::string dir = PrivateDirTemplate();
    if (::mkdtemp(dir.data()) == nullptr) {
        m_strProblem = Failed("cannot make a private directory for a copy of " + strBaseConfig);
        return;
    }
    // Recorded before the steps that can still fail, so that the destructor removes the directory
    // after a failure too.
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
    const bool bWritten = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && WriteAll(fd, text);
    const int writeErrno = errno;
    // close is checked as well, since a write error may surface only there. When the writing
    // itself failed, its errno is put back over whatever close left.
    if (::close(fd) != 0 || !bWritten) {
        if (!bWritten) {
            errno = writeErrno;
        }
        m_strProblem = Failed("cannot write " + path);
        return;
    }
    // Set last, so a path is never given for a copy that is incomplete.
    m_strPath = path;
}

// exchange leaves the source's strings empty, which a plain move does not promise; its destructor
// then finds no directory and leaves the files to the new owner.
TinyproxyConfigFile::TinyproxyConfigFile(TinyproxyConfigFile&& other) noexcept
    : m_strPath(std::exchange(other.m_strPath, {})), m_strDir(std::exchange(other.m_strDir, {})),
      m_strProblem(std::exchange(other.m_strProblem, {})) {}

TinyproxyConfigFile::~TinyproxyConfigFile() {
    // Empty when the base file is used directly, so that file is never deleted.
    if (m_strDir.empty()) {
        return;
    }
    // Nothing to do about a failure here: the directory is the user's alone either way.
    ::unlink((m_strDir + "/" + kFileName).c_str());
    ::rmdir(m_strDir.c_str());
}
