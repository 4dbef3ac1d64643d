/*
 * Converts between filesystem paths and narrow names; on Windows both directions go through
 * char8_t strings, because plain narrow strings there follow the active code page.
 */
#include "tests/support/native_name.h"

namespace testsupport {

std::string NativeName(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
#else
    return path.string();
#endif
}

std::filesystem::path FsPath(std::string_view native) {
#ifdef _WIN32
    return std::filesystem::path(std::u8string(native.begin(), native.end()));
#else
    return std::filesystem::path(native);
#endif
}

}  // namespace testsupport
