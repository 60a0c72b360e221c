#include "platform/core/TerminationSignals.h"

#include <csignal>
#include <ctime>
#include <initializer_list>

namespace {

sigset_t TerminationSet() {
    sigset_t setOfSignals;
    sigemptyset(&setOfSignals);
    for (const int nSignal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&setOfSignals, nSignal);
    }
    return setOfSignals;
}

} // namespace

void BlockTerminationSignals() {
    const sigset_t setOfSignals = TerminationSet();
    pthread_sigmask(SIG_BLOCK, &setOfSignals, nullptr);
}

int TakeTerminationSignal() {
    const sigset_t setOfSignals = TerminationSet();
    const timespec now{};
    const int nSignal = sigtimedwait(&setOfSignals, nullptr, &now);
    if (nSignal <= 0) {
        return 0;
    }
    // The other threads still block them, so the next one comes to this thread, unblocked.
    pthread_sigmask(SIG_UNBLOCK, &setOfSignals, nullptr);
    return nSignal;
}
