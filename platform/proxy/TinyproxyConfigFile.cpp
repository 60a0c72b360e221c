/*
 * Writes a copy of the base configuration, with the caller's lines added, into a new folder of its
 * own, and removes both when the object goes. The constructor gathers the text and Write stores
 * it; the path is set only after the file has been closed without error, and each failure leaves
 * its reason in m_strProblem instead. RemoveLeftovers clears folders whose object never got to its
 * destructor.
 */
#include "platform/proxy/TinyproxyConfigFile.h"

#include "platform/proxy/ProxyRuntimeDir.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kFileName[] = "tinyproxy.conf";

// mkdtemp needs these six characters at the end of its template and replaces them.
constexpr char kRandomPart[] = "XXXXXX";

// The start of the names of the private folders for the proxy on port.
std::string CopyPrefix(std::uint16_t port) {
    return "torvane-proxy-" + std::to_string(port) + "-";
}

// The file goes first, since rmdir removes only an empty folder.
void RemoveCopyFolder(const std::string& dir) {
    // Nothing to do about a failure here: the folder is the user's alone either way.
    ::unlink((dir + "/" + kFileName).c_str());
    ::rmdir(dir.c_str());
}

bool ReadWhole(const std::string& path, std::string& text) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    text = contents.str();
    // A file that did not open is neither good nor at its end, so this is false. An empty one sets
    // the fail bit on contents alone and still counts as read.
    return file.good() || file.eof();
}

} // namespace

TinyproxyConfigFile::TinyproxyConfigFile(const std::string& strBaseConfig,
                                         const std::vector<std::string>& lines,
                                         std::uint16_t port) {
    std::string text;
    if (!ReadWhole(strBaseConfig, text)) {
        m_strProblem = "cannot read " + strBaseConfig + ": " + std::strerror(errno);
        return;
    }
    // Without this, a last line lacking its newline would run into the text added below.
    if (!text.empty() && text.back() != '\n') {
        text += '\n';
    }
    text += "# Added at start: the secret asked for, and the proxy the user's environment names\n";
    for (const std::string& line : lines) {
        text += line + '\n';
    }
    Write(strBaseConfig, text, port);
}

// Nothing here tells a folder in use from a stale one, so call it only while no copy for this port
// is needed.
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
        // For port 8888 the prefix has 19 characters, so only names of 25 match; its closing dash
        // keeps port 888 from matching 8888.
        if (name.starts_with(prefix) && name.size() == prefix.size() + sizeof kRandomPart - 1 &&
            WhyFolderUnfit(dir, ::getuid()).empty()) {
            RemoveCopyFolder(dir);
        }
    }
}

void TinyproxyConfigFile::Write(const std::string& strBaseConfig, const std::string& text,
                                std::uint16_t port) {
    const std::optional<std::string> runtimeDir = ProxyRuntimeDir(m_strProblem);
    if (!runtimeDir) {
        return;
    }
    std::string dir = *runtimeDir + "/" + CopyPrefix(port) + kRandomPart;
    if (::mkdtemp(dir.data()) == nullptr) {
        m_strProblem = "cannot make a private directory for a copy of " + strBaseConfig + ": " +
                       std::strerror(errno);
        return;
    }
    // Set as soon as the folder exists, so that the destructor also removes it after a failure
    // further down.
    m_strDir = dir;
    // Made 0700 less what the umask takes away; the user must be able to write in it.
    if (::chmod(dir.c_str(), S_IRWXU) != 0) {
        m_strProblem = "cannot make " + dir + " the user's alone: " + std::strerror(errno);
        return;
    }
    const std::string path = dir + "/" + kFileName;
    // A new file of ours alone: never one that is there already, never through a link.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd < 0) {
        m_strProblem = "cannot create " + path + ": " + std::strerror(errno);
        return;
    }
    // The mode asked for at creation loses what the umask takes away; tinyproxy must read it.
    const bool bPrivate = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    std::FILE* const pFile = ::fdopen(fd, "w");
    // Once fdopen succeeds, fclose closes fd too; only when it fails is fd still ours to close.
    if (pFile == nullptr) {
        ::close(fd);
    }
    const bool bWritten = pFile != nullptr && bPrivate &&
                          std::fwrite(text.data(), 1, text.size(), pFile) == text.size();
    const int writeErrno = errno;
    // fclose is called even after a failed write, and may itself be what reports a full disk, as
    // the text can still be buffered. It may also change errno, hence the saved value.
    if ((pFile != nullptr && std::fclose(pFile) != 0) || !bWritten) {
        if (!bWritten) {
            errno = writeErrno;
        }
        m_strProblem = "cannot write " + path + ": " + std::strerror(errno);
        return;
    }
    m_strPath = path;
}

TinyproxyConfigFile::~TinyproxyConfigFile() {
    if (m_strDir.empty()) {
        return;
    }
    RemoveCopyFolder(m_strDir);
}
