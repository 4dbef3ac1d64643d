#include <signal.h>

#include <atomic>

#include "platform/interrupt.h"

namespace platform {

namespace detail {
extern std::atomic<bool> gInterrupted;
}

namespace {

// A second request ends the program at once, as if no handler were there:
// for a run stuck where it cannot see the first.
extern "C" void OnSignal(int signal) {
    if (detail::gInterrupted.exchange(true, std::memory_order_relaxed)) {
        ::signal(signal, SIG_DFL);
        ::raise(signal);
    }
}

}  // namespace

void CatchInterrupts() {
    static std::atomic<bool> installed{false};
    if (installed.exchange(true)) return;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // Without SA_RESTART a blocking read (a disk request's prompt) returns
    // with EINTR, so the request is seen there too.
    action.sa_flags = 0;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

void InterruptHandled() {}

}  // namespace platform
