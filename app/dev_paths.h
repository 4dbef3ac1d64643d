#pragma once
// Fixed paths of the hidden developer commands ("b" and "r"), in a
// development folder of this system (C:\quimbar-dev\ on Windows,
// /opt/quimbar-dev/ elsewhere).
#include <string>

#include "platform/paths.h"

namespace quimbar {

inline std::string DevFolder() {
    return std::string(platform::kSoftwareRoot) + "quimbar-dev" + platform::kPathDelim;
}
// The program file to back up.
inline std::string DevTestFile() {
    return DevFolder() + (platform::kProgramExtension.empty() ? "quimbar" : "QUIMBAR.EXE");
}
inline std::string DevTestArchive() {
    return DevFolder() + "teste" + platform::kPathDelim + "quimbar.bkp";
}
// Named like the per-file archive of the test file, in the upload folder.
inline std::string DevRestoreArchive() {
    return DevFolder() + "TempUpload" + platform::kPathDelim + "quimbar.bkp";
}
inline std::string DevRestoreTarget() { return DevFolder() + "teste" + platform::kPathDelim; }

}  // namespace quimbar
