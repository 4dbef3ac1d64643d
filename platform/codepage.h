#pragma once
// Names in archives, update-list rows and list files are bytes of the
// Windows ANSI code page (Windows-1252 for this tool's users), because the
// distribution program on Windows reads them so. On Windows the system's
// names are those bytes already (the A functions pass them unchanged); on
// Linux they are UTF-8 and are converted where they cross into or out of
// that format.
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A name of this system as ANSI bytes. Linux: valid UTF-8 is converted to
// Windows-1252, nullopt when it holds a character Windows-1252 cannot hold;
// bytes that are not valid UTF-8 pass unchanged. Windows: unchanged.
std::optional<std::string> NativeToAnsi(std::string_view native);
// ANSI bytes as a name of this system. Linux: Windows-1252 to UTF-8.
// Windows: unchanged.
std::string AnsiToNative(std::string_view ansi);
// A name of this system as UTF-16, for ordering and display.
std::u16string NativeToUtf16(std::string_view native);

}  // namespace platform
