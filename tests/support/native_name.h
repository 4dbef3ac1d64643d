#pragma once
// Paths from std::filesystem as the product's interfaces spell them. On
// Windows std::filesystem speaks UTF-16 and gives narrow names in UTF-8,
// while the product passes the bytes of the ANSI code page.
#include <filesystem>
#include <string>

namespace testsupport {

// Linux: the bytes as they are. Windows: the ANSI code page's bytes.
std::string NativeName(const std::filesystem::path& path);

}  // namespace testsupport
