#pragma once
// Names in archives, update-list rows and list files are bytes of the
// Windows ANSI code page (Windows-1252 for this tool's users), because the
// distribution program on Windows reads them so. This system's names are
// UTF-8 on both systems (the Windows backend speaks UTF-16 to the system)
// and are converted where they cross into or out of that format.
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// --- Per system.

// A name of this system as ANSI bytes; nullopt when it holds a character the
// code page cannot hold.
// Valid UTF-8 is converted to Windows-1252. Bytes that are not valid UTF-8
// pass unchanged on Linux (there is no text to convert) and give nullopt on
// Windows, where they come from no name of the system.
std::optional<std::string> NativeToAnsi(std::string_view native);
// ANSI bytes as a name of this system: Windows-1252 to UTF-8 (every byte
// has a character, so this never fails; a Linux name that passed
// NativeToAnsi as invalid UTF-8 comes back as its bytes read as
// Windows-1252).
std::string AnsiToNative(std::string_view ansi);
// A name of this system as UTF-16, for ordering and display: UTF-8, and
// bytes that are not valid UTF-8 read as Windows-1252.
std::u16string NativeToUtf16(std::string_view native);

// --- The same on every system: the Windows-1252 table.
//
// Bytes 00..7F are ASCII and A0..FF are U+00A0..U+00FF. Bytes 80..9F carry
// the typographic characters of the code page (80 is the euro sign, 8A Š,
// 8C Œ, 8E Ž, 9A š, 9C œ, 9E ž, 9F Ÿ...); the five bytes it leaves undefined,
// 81 8D 8F 90 9D, stand for U+0081 U+008D U+008F U+0090 U+009D, as Windows
// converts them, so every byte string has a text and converts back to itself.

char16_t Cp1252ToUnicode(unsigned char byte);
// The byte of a code point; nullopt for code points the table does not hold.
std::optional<unsigned char> UnicodeToCp1252(char32_t codePoint);

// Windows-1252 bytes as UTF-8 and as UTF-16.
std::string Cp1252ToUtf8(std::string_view bytes);
std::u16string Cp1252ToUtf16(std::string_view bytes);

enum class Utf8Conversion {
    Converted,      // valid UTF-8, every character in Windows-1252
    NotUtf8,        // not valid UTF-8 (overlong forms, surrogates and codes past U+10FFFF included)
    OutsideCp1252,  // valid UTF-8 holding a character Windows-1252 cannot hold
};
// UTF-8 to Windows-1252; `out` holds the bytes only when Converted.
Utf8Conversion Utf8ToCp1252(std::string_view utf8, std::string& out);
// Valid UTF-8 as UTF-16 (surrogate pairs above U+FFFF); nullopt when the
// bytes are not valid UTF-8.
std::optional<std::u16string> Utf8ToUtf16(std::string_view utf8);

}  // namespace platform
