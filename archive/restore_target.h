#pragma once
// The target side of Restore: whether a stored name may be written, the
// folders on its way, and the restored files themselves. A restore never
// writes through a link, over a volume of the archive it reads, or outside
// its target folder:
//   - a target path that cannot name a file, or that leads away from where
//     the restore writes, is refused (RefusedTarget), and so is a volume of
//     the archive (RestoreTargets::IsArchiveVolume);
//   - a folder on the way that is a link or a file, or a path longer than
//     the system takes, skips the name before anything is made for it
//     (RestoreTargets::PlaceFolders);
//   - a file is made afresh: the entry at its name (a file, or a link, which
//     is not followed) is removed and a new file created exclusively; a
//     continuation is appended only to the file this run made, checked by
//     its identity.
// The checks look at the names as they are when the file is written; a
// folder swapped for a link between the check and the creation by someone
// else is beyond them.
#include <optional>
#include <string>

#include "archive/backup.h"
#include "platform/files.h"

namespace archive {

// Whether a target path (as RestoreTargetPath forms it, `targetFolder` as
// TargetFolderWithDelimiter gives it) is refused on top of RestoreTargetPath's
// own refusals:
//   - an empty target folder restores to the stored paths, but only to
//     absolute ones (platform::AbsoluteRootLength) without ".." segments;
//   - the file part must name a file (platform::IsValidFileName: not empty,
//     ".", too long, ...), and so must each folder segment below the target
//     folder (empty and "." segments aside, which lead nowhere).
bool RefusedTarget(const std::string& targetPath, const std::string& targetFolder);

// The target side of one run.
class RestoreTargets {
public:
    RestoreTargets(std::string archiveName, std::string targetFolder);

    // True when `path` is the same file as a volume of the archive: one up to
    // `currentVolume` that is present, or a later one that lies beside it;
    // also when `path` is the name that a later volume not yet present will
    // have in the archive's folder (letter case ignored, as Windows does).
    bool IsArchiveVolume(const std::string& path, int currentVolume) const;

    // Makes the missing folders of the file `path`, below the target folder
    // when `path` lies in it (the target folder itself is made as it is
    // given, links in it followed), else below the root. Gives the reason
    // when the name cannot be placed: a folder on the way that is a link or
    // no folder, a path longer than the system takes, a folder that cannot
    // be made. Nothing is left made for a name that is skipped. Name and
    // Detail of the result are the caller's to fill, Detail except for a
    // folder that could not be made.
    std::optional<TSkippedName> PlaceFolders(const std::string& path) const;

    // The file at `path` made afresh for writing: a file or a link at the
    // name is removed first (a link's target stays as it is, and so does
    // every other name of a hard-linked file); anything else there fails.
    // Throws the file layer's EFCreateError with the path and the reason.
    platform::File Create(const std::string& path);

    // Holds the file that Create made, once it is closed, open for reading
    // until it is appended to, the next Create or the end of the run: while
    // it is held, no other file takes its identity (on Windows nobody
    // deletes it either). A file at `path` that is no longer the one made is
    // not held, and nothing will be appended to it.
    void Hold(const std::string& path);

    // The file that Create made last, opened at its end to append a
    // continuation; not through a link, and only when `path` still is that
    // file. Throws EFOpenError with the path and the reason.
    platform::File OpenToAppend(const std::string& path);

private:
    std::string archiveName_;
    std::string folder_;
    std::optional<platform::FileIdentity> created_;
    platform::File held_;
};

// Raises "Cannot read file" for the failure in flight while a target file
// was made or written; Path() and Reason() are the failure's own, so a file
// that cannot be made or written is named with the system's reason, while a
// fault of the archive names none. Called from a catch block only.
[[noreturn]] void RethrowAsCannotReadFile();

}  // namespace archive
