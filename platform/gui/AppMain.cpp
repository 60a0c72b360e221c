// The program's entry point, as the class library provides it: the application object's
// InitInstance runs the program.
#include "platform/gui/CWinApp.h"
#include "platform/gui/GuiStartup.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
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
