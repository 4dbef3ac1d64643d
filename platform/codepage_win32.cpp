// Windows names are UTF-8 inside the program (the backend speaks UTF-16 to
// the system); the format's names are Windows-1252.
#include "platform/codepage.h"

namespace platform {

std::optional<std::string> NativeToAnsi(std::string_view native) {
    // Bytes that are not UTF-8 came from no Windows name.
    std::string ansi;
    if (Utf8ToCp1252(native, ansi) != Utf8Conversion::Converted) return std::nullopt;
    return ansi;
}

std::string AnsiToNative(std::string_view ansi) { return Cp1252ToUtf8(ansi); }

std::u16string NativeToUtf16(std::string_view native) {
    if (std::optional<std::u16string> text = Utf8ToUtf16(native)) return *std::move(text);
    return Cp1252ToUtf16(native);
}

}  // namespace platform
