// Linux names are UTF-8; the format's names are Windows-1252.
#include "platform/codepage.h"

namespace platform {

std::optional<std::string> NativeToAnsi(std::string_view native) {
    std::string ansi;
    switch (Utf8ToCp1252(native, ansi)) {
        case Utf8Conversion::Converted:
            return ansi;
        case Utf8Conversion::NotUtf8:
            return std::string(native);
        // The name is valid text with no ANSI form, so the caller gets nullopt rather than a name
        // with substituted characters.
        case Utf8Conversion::OutsideCp1252:
            break;
    }
    return std::nullopt;
}

std::string AnsiToNative(std::string_view ansi) { return Cp1252ToUtf8(ansi); }

std::u16string NativeToUtf16(std::string_view native) {
    // A lone byte E9 is not valid UTF-8, so it falls through to the table and becomes U+00E9.
    if (std::optional<std::u16string> text = Utf8ToUtf16(native)) return *std::move(text);
    return Cp1252ToUtf16(native);
}

}  // namespace platform
