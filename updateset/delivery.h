#pragma once
// Deliveries that a reader of the folder sees whole or not at all: a file is
// written under a temporary name on the same file system and renamed over
// its final name only once complete; on failure or cancel the temporary
// file goes. What stands at a final name is replaced, never written
// through: a link there is replaced itself, and the other names of a hard
// link keep the old bytes.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"

namespace quimbar {

// Raises platform::EFCreateError `Cannot create file "<full path>". <reason>`.
[[noreturn]] void ThrowCreateError(const std::string& path, const std::string& reason,
                                   int code = 0);
// The reason of that error for a read-only file at a final name.
inline constexpr const char* kReadOnlyReason = "The file is read-only.";

struct Move {
    std::string from;  // the complete file under its temporary name
    std::string to;    // its final name
};

// Renames each file over its final name, in the given order. Every final
// name is checked first: a file there must be one this process may replace,
// as creating it would (not read-only by its attribute, whoever runs this,
// also where the system would let the rename through; not held by another
// program), otherwise the create error names it and nothing is renamed. A folder at a
// final name fails its rename, with the create error and the system's reason.
void PublishFiles(const std::vector<Move>& moves);

// The volumes of an archive written at `staged` as moves to the same
// volumes of `final` (archive::VolumePath): its continuation volumes, as
// long as they follow each other, then volume 1, which so reaches its name
// last, when every volume it leads to is in place.
std::vector<Move> ArchiveVolumeMoves(const std::string& staged, const std::string& final);
// The same for an archive known to have `volumes` volumes, without
// looking for them.
std::vector<Move> ArchiveVolumeMoves(const std::string& staged, const std::string& final,
                                     int volumes);

// A lock file that a run holds open for its life, beside what it guards
// (its staging folder, its temporary archive): a run killed outright loses
// it with its process, so RemoveLeftovers tells a dead run's leftovers from
// those of a live one. Made exclusively before what it guards, removed after
// it, so that a run that is starting never looks dead.
class RunLock {
public:
    RunLock() = default;
    // Creates `path` exclusively and holds it; raises EFCreateError.
    explicit RunLock(std::string path);
    RunLock(RunLock&& other) noexcept;
    RunLock& operator=(RunLock&& other) noexcept;
    ~RunLock();  // lets go of the lock and removes it
    const std::string& Path() const { return path_; }
    // The file at the lock's name is still the one held: a sweep may have
    // removed it in the moment between its creation and its locking.
    bool Holds() const;

private:
    void Drop() noexcept;
    std::string path_;
    platform::File file_;
};

// An archive being written under a temporary name: when it goes it is
// removed with its continuation volumes, unless it was released once
// published. It holds the lock of the temporary archive (its name with the
// extension ".lock") for its life; one that cannot be made raises
// "Cannot write to archive" with the archive's final name (as written by
// TemporaryArchivePath) and the system's reason.
class PendingArchive {
public:
    explicit PendingArchive(std::string path);
    ~PendingArchive();
    PendingArchive(const PendingArchive&) = delete;
    PendingArchive& operator=(const PendingArchive&) = delete;
    // An archive written in a staging folder, which holds the lock itself.
    static PendingArchive InStagingFolder(std::string path) {
        return PendingArchive(std::move(path), Unlocked{});
    }
    const std::string& Path() const { return path_; }
    void Release() { path_.clear(); }

private:
    struct Unlocked {};
    PendingArchive(std::string path, Unlocked) : path_(std::move(path)) {}
    RunLock lock_;
    std::string path_;
};

// A path beside the archive `final` for writing it under a temporary name
// that says whose it is: "." + its name + ".quimbar-" + a random suffix +
// ".tmp", its continuation volumes ".002", ... and its lock ".lock" beside
// it, where nothing stands at any of them.
std::string TemporaryArchivePath(const std::string& final);

// Removes from `folder` what runs of this program killed outright left
// there: staging folders (".quimbar-XXXXXXXX") and temporary archives
// (TemporaryArchivePath, with their volumes) together with their locks,
// unless a live run holds the lock. Gives the full paths removed, a staging
// folder as one path; what cannot be removed stays and is not given.
std::vector<std::string> RemoveLeftovers(const std::string& folder);

// One run's files in progress, in a folder made for it inside the folder it
// delivers into (".quimbar-XXXXXXXX", platform::MkPrivateDir: made
// exclusively under a unique name, never through a link, on Linux private
// to the user), guarded by its RunLock ".quimbar-XXXXXXXX.lock" beside it.
// It is made at the first use, so a run that delivers nothing makes none;
// when it goes, whatever is left in it is removed, then the folder itself,
// then the lock. The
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
    // `write` false (a cancel) removes the file and publishes nothing;
    // WriteFile then gives false. `permissions` (platform::PermissionBits)
    // are given to the file before it is published.
    bool WriteFile(const std::string& name, const std::function<bool(platform::File&)>& write,
                   std::optional<uint32_t> permissions = std::nullopt);
    // Removes everything in the staging folder.
    void Clear();

private:
    std::string folder_;
    RunLock lock_;
    std::string path_;  // "" until made
};

// Writes `path` whole, through a staging folder of its own beside it.
void WriteFileWhole(const std::string& path, const std::function<void(platform::File&)>& write);

}  // namespace quimbar
