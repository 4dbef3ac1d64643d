// A console answers GetConsoleMode; a file, a pipe or NUL does not (the C
// library's _isatty says yes for NUL, a character device).
#include "platform/handle_win32.h"
#include "platform/terminal.h"

namespace platform {

bool IsTerminal(StdStream stream) {
    const HANDLE h = GetStdHandle(stream == StdStream::Input ? STD_INPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode = 0;
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

}  // namespace platform
