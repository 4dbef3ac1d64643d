#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>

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

// A console takes the text itself, so every name shows whatever the
// console's code page; Windows-1252 bytes would show in that page. Under
// Wine the console made here answers only on a Wine server started on a
// display (QUIMBAR_WINE_DISPLAY, set by win32_on_display.sh), where the
// test must run.
TEST(TerminalWin32, AConsoleShowsEveryName) {
    const bool mustRun = std::getenv("QUIMBAR_WINE_DISPLAY") != nullptr;
    FreeConsole();
    if (!AllocConsole()) {
        const DWORD error = GetLastError();
        ASSERT_FALSE(mustRun) << "no console can be made: error " << error;
        GTEST_SKIP() << "no console can be made here: error " << error;
    }
    const HANDLE screen =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(screen, INVALID_HANDLE_VALUE);
    DWORD mode = 0;
    if (!GetConsoleMode(screen, &mode)) {
        const DWORD error = GetLastError();
        ASSERT_FALSE(mustRun) << "the console answers no mode: error " << error;
        GTEST_SKIP() << "the console made here answers no mode (under Wine: a server started "
                        "without a display): error "
                     << error;
    }
    SetStdHandle(STD_OUTPUT_HANDLE, screen);
    ASSERT_TRUE(platform::IsTerminal(platform::StdStream::Output));
    platform::TextStream(platform::StdStream::Output)
        << "\xCE\xA9rel \xE2\x82\xACuro.dll a\xC3\xA7\xC3\xA3o.txt" << std::flush;
    const std::wstring expected = L"\x03A9rel \x20ACuro.dll a\xE7\xE3o.txt";
    std::wstring shown(expected.size(), L'\0');
    DWORD read = 0;
    ASSERT_TRUE(ReadConsoleOutputCharacterW(screen, shown.data(), static_cast<DWORD>(shown.size()),
                                            COORD{0, 0}, &read));
    shown.resize(read);
    EXPECT_EQ(shown, expected);
}

}  // namespace
