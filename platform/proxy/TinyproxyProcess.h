#pragma once
// tinyproxy run in the foreground as a child of this process and tied to its main thread:
// the kernel kills it when that thread ends (PR_SET_PDEATHSIG), so it cannot outlive the
// process that started it however that process ends, SIGKILL and crashes included. Stop, or
// the destructor, ends it with SIGTERM (SIGKILL when that has not ended it within 2 s) and
// reaps it.
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

class TinyproxyProcess {
  public:
    TinyproxyProcess() = default;
    TinyproxyProcess(const TinyproxyProcess&) = delete;
    TinyproxyProcess& operator=(const TinyproxyProcess&) = delete;
    ~TinyproxyProcess() { Stop(); }

    // The installed tinyproxy executable, or null when there is none.
    static const char* FindExecutable();

    // Starts the executable with the configuration file, its standard output and error going
    // to outputFd and its standard input reading nothing. Must run on the main thread, whose
    // end ends the child. Empty on success, else why not.
    std::string Start(const char* pszExecutable, const std::string& strConfig, int outputFd);
    // True once the child has exited, as tinyproxy does when it cannot start; it is reaped.
    bool HasExited();
    void Stop();

    // The child's process id; -1 when none runs.
    pid_t Pid() const { return m_pid; }

  private:
    pid_t m_pid = -1;
};

// Those of pids that hold a listening TCP socket that takes connections to 127.0.0.1:port
// (bound there, or to a wildcard address of either family), from the kernel's socket table,
// read once, and each process's descriptors: "is that listener my child's?", which a
// connection to the port cannot answer. Only processes of this user (or any, for root) can be
// seen.
std::vector<pid_t> LoopbackListenersAmong(const std::vector<pid_t>& pids, std::uint16_t port);
