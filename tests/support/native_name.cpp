#include "tests/support/native_name.h"

#ifdef _WIN32
#include "tests/support/win32.h"
#endif

namespace testsupport {

std::string NativeName(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::wstring& wide = path.native();
    if (wide.empty()) return std::string();
    const int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(), n,
                            nullptr, nullptr);
    return bytes;
#else
    return path.string();
#endif
}

}  // namespace testsupport
