#pragma once
// Paths between std::filesystem and the product's interfaces. Both speak
// UTF-8 in narrow strings: on Windows std::filesystem holds UTF-16 and the
// product converts its UTF-8 names at the system's W functions.
#include <filesystem>
#include <string>
#include <string_view>

namespace testsupport {

// The path as the product's interfaces spell it. Linux: the bytes as they
// are. Windows: UTF-8.
std::string NativeName(const std::filesystem::path& path);
// A name of the product's as std::filesystem takes it.
std::filesystem::path FsPath(std::string_view native);

}  // namespace testsupport
