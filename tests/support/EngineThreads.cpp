#include "tests/support/EngineThreads.h"

#include "platform/core/Thread.h"

#include <QCoreApplication>
#include <QThread>

#include <thread>

bool WaitForEngineThreads(std::chrono::milliseconds limit) {
    const QCoreApplication* pApp = QCoreApplication::instance();
    const bool bHandleEvents = pApp != nullptr && QThread::currentThread() == pApp->thread();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (AfxRunningThreadCount() != 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        if (bHandleEvents) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
