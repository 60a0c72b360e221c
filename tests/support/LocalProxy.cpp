#include "tests/support/LocalProxy.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

constexpr auto kStartLimit = std::chrono::seconds(10);

const char* FindTinyproxy() {
    for (const char* path : {"/usr/bin/tinyproxy", "/usr/sbin/tinyproxy"}) {
        if (::access(path, X_OK) == 0) {
            return path;
        }
    }
    return nullptr;
}

// True when something accepts TCP connections on 127.0.0.1:port.
bool IsListening(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error(std::string("LocalProxy: socket: ") + std::strerror(errno));
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bConnected =
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bConnected;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteConfig(const std::string& path) {
    std::ofstream out(path);
    out << "Port " << LocalProxy::kPort << "\n"
        << "Listen 127.0.0.1\nAllow 127.0.0.1\nTimeout 60\nMaxClients 100\n"
        << "DisableViaHeader Yes\nXTinyproxy Yes\nLogLevel Warning\n";
    if (!out) {
        throw std::runtime_error("LocalProxy: cannot write " + path);
    }
}

} // namespace

LocalProxy::LocalProxy() {
    const char* pszTinyproxy = FindTinyproxy();
    if (pszTinyproxy == nullptr) {
        throw std::runtime_error(
            "LocalProxy: tinyproxy is not installed (apt-get install tinyproxy)");
    }
    if (IsListening(kPort)) {
        throw std::runtime_error("LocalProxy: 127.0.0.1:8888 is already taken by another "
                                 "program; stop it so the tests can start their own proxy");
    }
    char szTemplate[] = "/tmp/torvane-proxy-XXXXXX";
    if (::mkdtemp(szTemplate) == nullptr) {
        throw std::runtime_error(std::string("LocalProxy: mkdtemp: ") + std::strerror(errno));
    }
    m_strDir = szTemplate;
    try {
        Start(pszTinyproxy);
    } catch (...) {
        Stop();
        throw;
    }
}

void LocalProxy::Start(const char* pszTinyproxy) {
    const std::string strConfig = m_strDir + "/tinyproxy.conf";
    const std::string strLog = m_strDir + "/tinyproxy.log";
    WriteConfig(strConfig);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, strLog.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const char* argv[] = {pszTinyproxy, "-d", "-c", strConfig.c_str(), nullptr};
    const int spawnError =
        ::posix_spawn(&m_pid, pszTinyproxy, &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawnError != 0) {
        m_pid = -1;
        throw std::runtime_error(std::string("LocalProxy: cannot start tinyproxy: ") +
                                 std::strerror(spawnError));
    }

    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (!IsListening(kPort)) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            throw std::runtime_error("LocalProxy: tinyproxy exited at start: " + ReadFile(strLog));
        }
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("LocalProxy: tinyproxy did not listen on 127.0.0.1:8888 "
                                     "within 10 s: " +
                                     ReadFile(strLog));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

LocalProxy::~LocalProxy() {
    Stop();
}

void LocalProxy::Stop() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
    }
    if (!m_strDir.empty()) {
        std::remove((m_strDir + "/tinyproxy.conf").c_str());
        std::remove((m_strDir + "/tinyproxy.log").c_str());
        ::rmdir(m_strDir.c_str());
        m_strDir.clear();
    }
}
