#pragma once
// The pure rules of Restore: which files a restore mode writes and where a
// stored name goes. No file-system access; TBackupFile::Restore applies them,
// to stored names already made this system's (platform::AnsiToNative); the
// rules look at ASCII bytes only, which that leaves as they are.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "archive/run_types.h"

namespace archive {

// Whether `mode` writes a file. `exists`: a regular file is at the target
// path; `existingTime` its MS-DOS time (-1 none); `storedTime` the archive's.
// Times compare as signed 32-bit integers, so equal ones are not "newer".
//   rmAll: always            rmNoOverwrite: not exists
//   rmNewer: not exists, or existing older
//   rmExisting: exists       rmExistingNewer: exists and existing older
bool RestoreDecision(TRestoreMode mode, bool exists, int32_t existingTime, int32_t storedTime);

// The caller's target folder, a path of this system, with a trailing
// separator of this system unless it ends in one ("" stays "").
std::string TargetFolderWithDelimiter(std::string_view targetFolder);

// A stored path with "\" turned into this system's separator.
std::string NativeSeparators(std::string_view storedName);

// The stored path without its root: "C:\data\a.txt" gives "data\a.txt",
// "\\srv\share\a.txt" gives "srv\share\a.txt", "/home/u/a.txt" gives
// "home/u/a.txt", "C:a.txt" gives "a.txt". Separators are kept as stored.
std::string WithoutRoot(std::string_view storedName);

// Target path of a stored name (`targetFolder` as TargetFolderWithDelimiter
// gives it):
//   - empty folder: the stored path itself (that is the job);
//   - fullPath false: folder + the name after the last "\", "/" or ":";
//   - fullPath true: folder + the stored path without its root.
// nullopt when the result would leave the target folder: a ".." segment, a
// root left after stripping, or a zero byte (no real path holds one, and
// the file layer would cut the name there). With an empty folder only the
// zero byte is refused here; Restore refuses more (RefusedTarget in
// archive/restore_target.h), such as relative stored paths.
std::optional<std::string> RestoreTargetPath(std::string_view storedName,
                                             std::string_view targetFolder, bool fullPath);

}  // namespace archive
