/*
 * Waits through WaitForRunningThreads, processing Qt events meanwhile only when called on the
 * application's own thread.
 */
#include "tests/support/EngineThreads.h"

#include "platform/core/Thread.h"

#include <QCoreApplication>
#include <QThread>

bool WaitForEngineThreads(std::chrono::milliseconds limit, int nAtMost) {
    const QCoreApplication* pApp = QCoreApplication::instance();
    if (pApp == nullptr || QThread::currentThread() != pApp->thread()) {
        return WaitForRunningThreads(nAtMost, limit);
    }
    // A thread whose end needs an event handled here could not finish if this thread merely
    // blocked.
    return WaitForRunningThreads(nAtMost, limit,
                                 [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); });
}
