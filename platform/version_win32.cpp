// The file version as the system's version service reads it.
#include <vector>

#include "platform/handle_win32.h"
#include "platform/version.h"
#include "platform/wide_win32.h"

namespace platform {

// Asks for the resource's size, loads it into a block of that size and looks up the fixed part
// inside it. Each failing step gives nullopt.
std::optional<FixedFileInfo> ReadFixedFileInfo(const std::string& path) {
    if (path.empty()) return std::nullopt;
    // A path that is not UTF-8 becomes an empty name here, and the size query then fails.
    const std::wstring file = win32::SystemPath(path);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0) return std::nullopt;
    std::vector<uint8_t> block(size);
    if (!GetFileVersionInfoW(file.c_str(), 0, size, block.data())) return std::nullopt;
    void* value = nullptr;
    UINT length = 0;
    // VerQueryValueW takes a non-const sub-block name.
    wchar_t root[] = L"\\";
    // The root block holds the fixed info. `value` points into `block`, so the numbers are copied
    // out before the block is freed.
    if (!VerQueryValueW(block.data(), root, &value, &length) || value == nullptr ||
        length < sizeof(VS_FIXEDFILEINFO)) {
        return std::nullopt;
    }
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    if (fixed->dwSignature != 0xFEEF04BD) return std::nullopt;
    return FixedFileInfo{fixed->dwFileVersionMS, fixed->dwFileVersionLS, fixed->dwProductVersionMS,
                         fixed->dwProductVersionLS};
}

}  // namespace platform
