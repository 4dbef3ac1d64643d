#include <windows.h>

#include <atomic>

#include "platform/interrupt.h"

namespace platform {

namespace detail {
extern std::atomic<bool> gInterrupted;
}

namespace {

// Signalled by InterruptHandled: the close events' handler waits for it.
HANDLE gHandled = nullptr;

// Runs on a thread of its own that the system starts.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    detail::gInterrupted.store(true, std::memory_order_relaxed);
    switch (event) {
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            // The process ends when this returns: give the command the
            // time the system allows to remove its temporary files.
            if (gHandled) WaitForSingleObject(gHandled, 4500);
            return TRUE;
        default:
            return TRUE;
    }
}

}  // namespace

void CatchInterrupts() {
    static std::atomic<bool> installed{false};
    if (installed.exchange(true)) return;
    gHandled = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void InterruptHandled() {
    if (gHandled) SetEvent(gHandled);
}

}  // namespace platform
