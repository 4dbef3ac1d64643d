#include <gtest/gtest.h>

#include "platform/terminal.h"
#include "tests/support/win32.h"

namespace {

// NUL is a character device, which the C library's _isatty takes for a
// terminal; the command line must not prompt into it.
TEST(TerminalWin32, NulIsNoTerminal) {
    const HANDLE nul =
        CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(nul, INVALID_HANDLE_VALUE);
    const HANDLE savedIn = GetStdHandle(STD_INPUT_HANDLE);
    const HANDLE savedErr = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_INPUT_HANDLE, nul);
    SetStdHandle(STD_ERROR_HANDLE, nul);
    const bool input = platform::IsTerminal(platform::StdStream::Input);
    const bool error = platform::IsTerminal(platform::StdStream::Error);
    SetStdHandle(STD_INPUT_HANDLE, savedIn);
    SetStdHandle(STD_ERROR_HANDLE, savedErr);
    CloseHandle(nul);
    EXPECT_FALSE(input);
    EXPECT_FALSE(error);
}

}  // namespace
