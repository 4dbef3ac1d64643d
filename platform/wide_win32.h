#pragma once
// Internal to the Win32 backend and the Windows entries: names are UTF-8
// inside the program, as on Linux, and UTF-16 at the system's W functions.
#include <string>
#include <string_view>

namespace platform::win32 {

// UTF-8 as UTF-16. An invalid sequence gives U+FFFD, which names no file
// this program was given by the system.
std::wstring ToWide(std::string_view utf8);
// UTF-16 as UTF-8; an unpaired surrogate gives U+FFFD.
std::string ToUtf8(std::wstring_view wide);

// A path as the W functions take it: unchanged while its full form is
// short enough for every function, otherwise that full form behind the
// "\\?\" prefix, which lifts the limit of MAX_PATH. A path given with the
// prefix already passes unchanged. Bytes that are not UTF-8 give "", which
// the system finds nothing at.
std::wstring SystemPath(std::string_view path);

// "\\?\C:\x" as "C:\x" and "\\?\UNC\srv\share" as "\\srv\share": the
// form a user reads and the archive stores.
std::wstring WithoutLongPrefix(std::wstring path);

}  // namespace platform::win32
