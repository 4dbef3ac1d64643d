/*
 * Asks Windows for an error's text as UTF-16 and hands it on as UTF-8.
 */
#include "platform/error_text_win32.h"

#include "platform/wide_win32.h"

namespace platform::win32 {

std::string SystemMessage(DWORD code) {
    wchar_t buffer[512];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, 0, buffer, sizeof buffer / sizeof buffer[0], nullptr);
    while (n > 0 && (buffer[n - 1] == L'\r' || buffer[n - 1] == L'\n')) --n;
    // Zero means the lookup failed or left only line breaks; code 5 would then give "System error
    // 5".
    if (n == 0) return "System error " + std::to_string(code);
    return ToUtf8(std::wstring_view(buffer, n));
}

}  // namespace platform::win32
