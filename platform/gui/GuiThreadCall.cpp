#include "platform/gui/GuiThreadCall.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

namespace {

// How long a waiting thread sleeps between looks at whether the GUI is ending.
constexpr std::chrono::milliseconds kWaitSlice{50};

std::atomic<bool> g_bEnded{false};

bool OnThreadOf(const QObject* pObject) {
    return QThread::currentThread() == pObject->thread();
}

} // namespace

void PostToGuiThread(QObject* pContext, std::function<void()> fn) {
    if (OnThreadOf(pContext)) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(pContext, std::move(fn), Qt::QueuedConnection);
}

std::optional<int> CallOnGuiThread(std::function<int()> fn) {
    QCoreApplication* pApp = QCoreApplication::instance();
    if (pApp == nullptr || g_bEnded) {
        return std::nullopt;
    }
    if (OnThreadOf(pApp)) {
        return fn();
    }
    // The promise lives in the queued call only: if Qt drops the call, the future breaks.
    auto pPromise = std::make_shared<std::promise<std::optional<int>>>();
    std::future<std::optional<int>> result = pPromise->get_future();
    QMetaObject::invokeMethod(
        pApp,
        [pPromise = std::move(pPromise), fn = std::move(fn)] {
            pPromise->set_value(g_bEnded ? std::nullopt : std::optional<int>(fn()));
        },
        Qt::QueuedConnection);
    while (result.wait_for(kWaitSlice) != std::future_status::ready) {
        if (g_bEnded) {
            return std::nullopt;
        }
    }
    try {
        return result.get();
    } catch (const std::future_error&) {
        return std::nullopt;
    }
}

void EndGuiThreadCalls() {
    g_bEnded = true;
}
