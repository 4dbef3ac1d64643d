// Windows names, as the A functions give them, are the ANSI bytes already.
#include <windows.h>

#include "platform/codepage.h"

namespace platform {

std::optional<std::string> NativeToAnsi(std::string_view native) {
    if (native.find('?') != std::string_view::npos) return std::nullopt;
    return std::string(native);
}

std::string AnsiToNative(std::string_view ansi) { return std::string(ansi); }

std::u16string NativeToUtf16(std::string_view native) {
    if (native.empty()) return {};
    const int size = static_cast<int>(native.size());
    const int units = MultiByteToWideChar(CP_ACP, 0, native.data(), size, nullptr, 0);
    // Every byte of a single-byte code page converts; a failure leaves the
    // table's reading, which is the same for Windows-1252.
    if (units <= 0) return Cp1252ToUtf16(native);
    std::u16string text(static_cast<size_t>(units), u'\0');
    MultiByteToWideChar(CP_ACP, 0, native.data(), size, reinterpret_cast<wchar_t*>(text.data()),
                        units);
    return text;
}

}  // namespace platform
