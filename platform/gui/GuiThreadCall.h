#pragma once
// Carrying calls to the GUI thread, the only thread that may touch widgets. Nothing here
// blocks the GUI thread, and no call waits on a GUI thread that has stopped serving.
#include <functional>
#include <optional>

class QObject;

// Runs fn on pContext's thread: at once when called there, otherwise queued without
// waiting. A queued call is dropped when pContext is destroyed first; the caller keeps
// pContext alive for the duration of this call.
void PostToGuiThread(QObject* pContext, std::function<void()> fn);

// Runs fn on the GUI thread and returns its result; from another thread the call is
// queued and awaited. Returns nothing, without running fn, once EndGuiThreadCalls() has
// been called or when the application goes away before serving the call.
std::optional<int> CallOnGuiThread(std::function<int()> fn);

// The GUI is ending: calls still waiting and later ones return at once without running.
void EndGuiThreadCalls();
