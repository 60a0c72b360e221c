// The program's entry point, as the class library provides it: the application object's
// InitInstance runs the program.
#include "platform/core/MallocThreshold.h"
#include "platform/gui/CWinApp.h"
#include "platform/gui/GuiStartup.h"

#include <QApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    // A peer that closes a connection must end that request, not the process.
    std::signal(SIGPIPE, SIG_IGN);
    if (!FixMallocMmapThreshold()) {
        std::fputs("torvane: memory of finished downloads may stay with the process\n", stderr);
    }
    QApplication app(argc, argv);
    StartGuiLayer(app);
    if (AfxGetApp()->InitInstance() == FALSE) {
        // Download threads may still run and use process-wide objects: end here, without
        // waiting for them and without running destructors under them.
        std::fflush(nullptr);
        std::_Exit(EXIT_SUCCESS);
    }
    return QApplication::exec();
}
