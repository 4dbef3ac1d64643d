#pragma once
// Helpers of the platform tests: the reason texts each system gives, and
// file set-up done the same way on both systems.
#include <filesystem>
#include <string>

#include "tests/support/pe_writer.h"
#include "tests/support/temp_dir.h"

namespace platformtest {

using testsupport::TempDir;

// Failures whose reason the tests compare; the texts are the system's own.
enum class Reason {
    NoSuchFile,     // open of a missing file
    NoSuchPath,     // create in a missing folder
    FolderAsFile,   // a folder opened as a file
    InUse,          // a sharing conflict
    AlreadyExists,  // a folder made where the name exists
    FileExists,     // a file made exclusively where the name exists
};
std::string ReasonText(Reason reason);
// The system's error code of that reason (errno, GetLastError).
int ReasonCode(Reason reason);

// Marks `path` hidden the system's way (Linux: the leading dot of its name
// does it already).
void MarkHidden(const std::string& path);

// Read-only for everyone (POSIX write permission, the Windows attribute).
inline void SetReadOnly(const std::string& path, bool readOnly) {
    using std::filesystem::perms;
    std::filesystem::permissions(
        path, perms::owner_write | perms::group_write | perms::others_write,
        readOnly ? std::filesystem::perm_options::remove : std::filesystem::perm_options::add);
}

inline std::string ReadText(const std::string& path) {
    const auto bytes = testsupport::ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace platformtest
