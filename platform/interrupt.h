#pragma once
// Requests from outside to stop the program: SIGINT, SIGTERM and SIGHUP on
// POSIX; the console's Ctrl-C, Ctrl-Break and close, logoff and shutdown
// events on Windows. Once caught, a request only raises a flag: the running
// command sees it at its next step, ends as a cancel would (removing its
// temporary files) and the program exits with kInterruptedExit. On POSIX a
// second signal ends the program at once.
namespace platform {

inline constexpr int kInterruptedExit = 130;

// Installs the handlers; a second call does nothing.
void CatchInterrupts();

// True once a request came (or RequestInterrupt was called).
bool Interrupted();

// Raises the flag as a caught request would: for tests, and for callers
// that stop for the same reason.
void RequestInterrupt();

// Clears the flag (tests).
void ClearInterrupt();

// Windows ends a process soon after its close event's handler returns, so
// that handler waits until this is called (at most a few seconds): called
// once the command has cleaned up. Does nothing on POSIX.
void InterruptHandled();

}  // namespace platform
