#pragma once
// Fixed paths of the hidden developer commands ("b" and "r"), in a
// development folder of this system.
#include <string_view>

namespace quimbar {

#ifdef _WIN32
inline constexpr std::string_view kDevTestFile = "C:\\quimbar-dev\\QUIMBAR.EXE";
inline constexpr std::string_view kDevTestArchive = "C:\\quimbar-dev\\teste\\quimbar.bkp";
// Named like the per-file archive of the test file, in the upload folder.
inline constexpr std::string_view kDevRestoreArchive = "C:\\quimbar-dev\\TempUpload\\quimbar.bkp";
inline constexpr std::string_view kDevRestoreTarget = "C:\\quimbar-dev\\teste\\";
#else
inline constexpr std::string_view kDevTestFile = "/opt/quimbar-dev/quimbar";
inline constexpr std::string_view kDevTestArchive = "/opt/quimbar-dev/teste/quimbar.bkp";
// Named like the per-file archive of the test file, in the upload folder.
inline constexpr std::string_view kDevRestoreArchive = "/opt/quimbar-dev/TempUpload/quimbar.bkp";
inline constexpr std::string_view kDevRestoreTarget = "/opt/quimbar-dev/teste/";
#endif

}  // namespace quimbar
