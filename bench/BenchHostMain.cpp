// torvane-bench-host [--ca-file PEM] URL FOLDER THREADS
// Runs one download through the engine's controller exactly as the dialog starts it,
// without a window, and exits 0 only when the controller reported the whole file.
// --ca-file trusts that bundle alone for https, as the bench's own authority is trusted by
// no one else. The proxy build's host (torvane-bench-host-proxy) first brings up the
// program's own proxy, as the program does at start; run with --hold alone, it keeps that
// proxy up until its standard input closes, as an open dialog would.
#include "engine/ControlThread.h"
#include "engine/HeadlessHost.h"
#include "platform/core/DecimalText.h"
#include "platform/core/HttpTrustedCa.h"
#include "platform/core/MallocThreshold.h"
#include "platform/core/MessageBox.h"
#include "platform/core/TerminationSignals.h"
#include "platform/core/Thread.h"
#ifdef TORVANE_BENCH_LOCAL_PROXY
#include "platform/proxy/LocalProxy.h"
#endif

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unistd.h>

namespace {

constexpr UINT kMaxThreads = 10;
constexpr std::chrono::milliseconds kSignalLook{50};

// Set by the message-box presenter: the controller's only way to report a failed download.
std::atomic<bool> g_bErrorShown{false};

// The box as the dialog would show it, its reason included.
int RecordErrorMessage(const MessageBoxContent& content) {
    std::fprintf(stderr, "%s: %s %s\n", content.caption.ToUtf8().c_str(),
                 content.text.ToUtf8().c_str(), content.informativeText.ToUtf8().c_str());
    g_bErrorShown = true;
    return IDOK;
}

// The thread count as the dialog accepts it: a whole number from 1 to 10.
std::optional<UINT> ParseThreadCount(const char* pszText) {
    const std::optional<UINT> nCount = ParseDecimal(QString::fromLocal8Bit(pszText), kMaxThreads);
    return nCount != 0U ? nCount : std::nullopt;
}

#ifdef TORVANE_BENCH_LOCAL_PROXY
// Blocks until standard input ends.
void WaitForInputEnd() {
    char buffer[256];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
}
#endif

} // namespace

int main(int argc, char** argv) {
    // Before any thread: Ctrl-C or SIGTERM stops the download as a closed window does.
    BlockTerminationSignals();
    // A peer that closes a connection must end that request, not the process.
    std::signal(SIGPIPE, SIG_IGN);
    // As the program does.
    if (!FixMallocMmapThreshold()) {
        std::fprintf(stderr, "%s: glibc refused the mmap threshold\n", argv[0]);
    }
#ifdef TORVANE_BENCH_LOCAL_PROXY
    KeepLocalProxyServed();
    if (argc == 2 && std::strcmp(argv[1], "--hold") == 0) {
        WaitForInputEnd();
        return 0;
    }
#endif
    if (argc == 6 && std::strcmp(argv[1], "--ca-file") == 0) {
        SetHttpTrustedCaFileForTests(argv[2]);
        argv += 2;
        argc -= 2;
    }
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s [--ca-file PEM] URL FOLDER THREADS\n", argv[0]);
        return 2;
    }
    const std::optional<UINT> nThreads = ParseThreadCount(argv[3]);
    if (!nThreads) {
        std::fprintf(stderr, "%s: THREADS must be a whole number from 1 to %u\n", argv[0],
                     kMaxThreads);
        return 2;
    }

    SetDetailedMessageBoxPresenter(RecordErrorMessage);

    CHeadlessHost host(CString(QString::fromLocal8Bit(argv[1])),
                       CString(QString::fromLocal8Bit(argv[2])), *nThreads);
    if (AfxBeginThread(ControlThreadProc, &host) == nullptr) {
        std::fprintf(stderr, "%s: could not start the download thread\n", argv[0]);
        return 1;
    }
    // Until the controller has ended, looking for Ctrl-C or SIGTERM now and then; after one,
    // the controller stops the download as for a closed window.
    int nSignal = 0;
    while (nSignal == 0 && !host.WaitForEnableCall(kSignalLook)) {
        if ((nSignal = TakeTerminationSignal()) != 0) {
            host.Detach();
        }
    }
    // Then until every thread has returned, so the process ends with the file closed and no
    // thread touching the host.
    WaitForRunningThreads(0, std::chrono::milliseconds::max());
    if (nSignal != 0) {
        std::fprintf(stderr, "%s: stopped by signal %d; run it again to continue\n", argv[0],
                     nSignal);
        return 128 + nSignal;
    }

    if (g_bErrorShown) {
        return 1;
    }
    // Every failure the controller knows of shows the message; this catches anything else,
    // since only a finished download leaves the progress at 100%.
    if (host.GetProgress() != CString(L"下载进度: 100%")) {
        std::fprintf(stderr, "%s: the download did not finish (progress \"%s\", target \"%s\")\n",
                     argv[0], host.GetProgress().ToUtf8().c_str(),
                     host.m_strSavePath.ToUtf8().c_str());
        return 1;
    }
    return 0;
}
