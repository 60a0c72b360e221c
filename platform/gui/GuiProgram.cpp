#include "platform/gui/GuiProgram.h"

#include "platform/core/MallocThreshold.h"
#include "platform/core/StandardStreams.h"
#include "platform/core/TerminationSignals.h"
#include "platform/core/Thread.h"
#include "platform/gui/CWinApp.h"
#include "platform/gui/CommandLine.h"
#include "platform/gui/GuiStartup.h"
#include "platform/proxy/LocalProxy.h"

#include <QApplication>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr std::chrono::seconds kDownloadStopGrace{3};
// How often a termination signal is looked for: soon enough for a person.
constexpr int kSignalWatchMs = 100;

} // namespace

int RunGuiProgram(int argc, char* argv[], bool bLocalProxy) {
    // Before any thread: Ctrl-C, SIGTERM or SIGHUP closes the window, as the user can.
    BlockTerminationSignals();
    // Help, version and misuse end here, before the proxy or any window.
    if (const std::optional<int> nStatus = TakeCommandLine(argc, argv)) {
        return *nStatus;
    }
    // Before the proxy's socket or the display's could take a closed one's number.
    if (!OpenClosedStandardStreams()) {
        return EXIT_FAILURE;
    }
    // A peer that closes a connection must end that request, not the process.
    std::signal(SIGPIPE, SIG_IGN);
    if (!FixMallocMmapThreshold()) {
        std::fputs("torvane: memory of finished downloads may stay with the process\n", stderr);
    }
    if (bLocalProxy) {
        KeepLocalProxyServed();
    }
    QApplication app(argc, argv);
    StartGuiLayer(app);
    QTimer signalWatch;
    QObject::connect(&signalWatch, &QTimer::timeout, [] {
        if (TakeTerminationSignal() != 0) {
            QApplication::closeAllWindows();
        }
    });
    signalWatch.start(kSignalWatchMs);
    if (AfxGetApp()->InitInstance() == FALSE) {
        // A download the closed window stopped ends within moments, its part file recorded
        // and kept or removed: it is given that long. Threads that still run then may use
        // process-wide objects: end here without running destructors under them. The
        // proxy's keeper sees this copy gone.
        WaitForRunningThreads(0, kDownloadStopGrace);
        std::fflush(nullptr);
        std::_Exit(EXIT_SUCCESS);
    }
    return QApplication::exec();
}
