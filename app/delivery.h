#pragma once
// Deliveries that a reader of the folder sees whole or not at all: a file is
// written under a temporary name on the same file system and renamed over
// its final name only once complete; on failure or cancel the temporary
// file goes. What stands at a final name is replaced, never written
// through: a link there is replaced itself, and the other names of a hard
// link keep the old bytes.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"

namespace quimbar {

// Raises platform::EFCreateError `Cannot create file "<full path>". <reason>`.
[[noreturn]] void ThrowCreateError(const std::string& path, const std::string& reason);

struct Move {
    std::string from;  // the complete file under its temporary name
    std::string to;    // its final name
};

// Renames each file over its final name, in the given order. Every final
// name is checked first: a file there must be one this process may replace,
// as creating it would (not read-only, not held by another program),
// otherwise the create error names it and nothing is renamed. A folder at a
// final name fails its rename, with the create error and the system's reason.
void PublishFiles(const std::vector<Move>& moves);

// The volumes of an archive written at `staged` as moves to the same
// volumes of `final` (archive::VolumePath): its continuation volumes, as
// long as they follow each other, then volume 1, which so reaches its name
// last, when every volume it leads to is in place.
std::vector<Move> ArchiveVolumeMoves(const std::string& staged, const std::string& final);

// An archive being written under a temporary name: when it goes it is
// removed with its continuation volumes, unless it was released once
// published.
class PendingArchive {
public:
    explicit PendingArchive(std::string path) : path_(std::move(path)) {}
    ~PendingArchive();
    PendingArchive(const PendingArchive&) = delete;
    PendingArchive& operator=(const PendingArchive&) = delete;
    const std::string& Path() const { return path_; }
    void Release() { path_.clear(); }

private:
    std::string path_;
};

// A path beside the archive `final` for writing it under a temporary name:
// "." + its name + "." + a random suffix + ".tmp", where nothing stands, nor
// at its second volume.
std::string TemporaryArchivePath(const std::string& final);

// One run's files in progress, in a folder made for it inside the folder it
// delivers into (platform::CreateFreshFolder: made exclusively under a
// unique name, never through a link, on Linux private to the user). It is
// made at the first use, so a run that delivers nothing makes none; when it
// goes, whatever is left in it is removed, then the folder itself. The
// archive component may write into it under the final names, with the
// volumes and lists beside them, since nobody else writes there.
class StagingFolder {
public:
    // `folder` with trailing separator.
    explicit StagingFolder(std::string folder) : folder_(std::move(folder)) {}
    ~StagingFolder();
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    const std::string& Folder() const { return folder_; }
    // The staging folder with trailing separator; raises EInOutError when it
    // cannot be made (a missing or read-only folder).
    const std::string& Path();
    // Delivers Folder() + name whole: `write` fills a file made exclusively
    // as `name` in the staging folder, which is then published over its
    // final name. The failures of making it, and of publishing it, are the
    // create error naming the final path; those of `write` pass unchanged.
    void WriteFile(const std::string& name, const std::function<void(platform::File&)>& write);
    // Removes everything in the staging folder.
    void Clear();

private:
    std::string folder_;
    std::string path_;  // "" until made
};

// Writes `path` whole, through a staging folder of its own beside it.
void WriteFileWhole(const std::string& path, const std::function<void(platform::File&)>& write);

}  // namespace quimbar
