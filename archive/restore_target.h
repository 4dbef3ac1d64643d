#pragma once
// The target side of Restore: whether a stored name may be written, the
// folders on its way, and the restored files themselves. A restore never
// writes through a link, over a volume of the archive it reads, or outside
// its target folder, and never leaves a file half-written under its name:
//   - a target path that cannot name a file, or that leads away from where
//     the restore writes, is refused (RefusedTarget), and so is a volume of
//     the archive (RestoreTargets::IsArchiveVolume);
//   - a folder on the way that is a link or a file, something other than a
//     file or a link at the name, or a path longer than the system takes,
//     skips the name before anything is made for it
//     (RestoreTargets::PlaceFolders);
//   - a file is written where no one else can reach it and takes its name
//     in one step only when complete (PendingFile::Commit): for a name that
//     is free, a file without a name in its folder where the system makes
//     one, which takes the name only while it is still free and is gone
//     when it is not finished; otherwise, or when the name was taken
//     meanwhile, a temporary name of its folder, made exclusively and held
//     open exclusively, that replaces the file or link at the name, the
//     old file staying as it is until then and a file not finished being
//     removed again.
// The checks look at the names as they are when the file is written; a
// folder swapped for a link between the check and the creation by someone
// else is beyond them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/run_types.h"
#include "platform/files.h"
#include "platform/filesystem.h"

namespace archive {

// Whether a target path (as RestoreTargetPath forms it, `targetFolder` as
// TargetFolderWithDelimiter gives it) is refused on top of RestoreTargetPath's
// own refusals:
//   - an empty target folder restores to the stored paths, but only to
//     absolute ones (platform::AbsoluteRootLength) without ".." segments;
//   - the file part must name a file (platform::IsValidFileName: not empty,
//     ".", ...), and so must each folder segment below the target folder
//     (empty and "." segments aside, which lead nowhere); a name only too
//     long is no refusal: PlaceFolders skips it (srNameTooLong).
bool RefusedTarget(const std::string& targetPath, const std::string& targetFolder);

// Whether `name` (a name without folder) is one that PendingFile gives its
// temporaries: ".quimbar-" + 8 small letters or digits + ".part".
bool IsTemporaryName(std::string_view name);

// A restored file while its data is written: without a name, or under a
// temporary name in the folder of its target path held open exclusively
// (so that no other run takes it for a leftover), until Commit gives it
// its name. Destroyed without Commit, it leaves no entry behind (it
// removes the temporary), and what stands at the name stays as it was.
class PendingFile {
public:
    enum class Start {
        Named,     // `file` is a temporary (CreateNew), something stood at `path`
        NameFree,  // the same, and nothing stood at `path`
        Unnamed,   // `file` has no name (CreateUnnamed), nothing stood at `path`
    };
    PendingFile(platform::File file, std::string path, int32_t storedTime, Start start);
    // For a free name: the file is made in `folder` by the first Write or
    // by Commit, unnamed where the system makes one, else as a temporary
    // (Start::NameFree); failing, they throw EFCreateError naming `path`.
    // Restore's write-behind threads make it so, off the run's thread.
    static std::unique_ptr<PendingFile> MadeLater(std::string folder, std::string path,
                                                  int32_t storedTime);
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile();

    // The target path the file takes.
    const std::string& Path() const { return path_; }
    // Throws EFWriteError naming Path() with the system's reason.
    void Write(const uint8_t* data, size_t n);
    // Sets the stored time stamp (-1: keeps the time of writing) and gives
    // the file its name, replacing the file or the link there. An unnamed
    // file whose name was taken meanwhile takes a temporary name first, so
    // that it is replaced as any other. Throws EFCreateError naming Path()
    // when the name cannot be replaced (see CheckReplaceable) or the
    // temporary is no longer the one written.
    void Commit();

private:
    void Make();

    platform::File file_;
    bool toMake_ = false;  // made by the first Write or Commit, in madeIn_
    std::string madeIn_;
    // Empty while the file has no name. An unnamed file needs neither the
    // hold nor the look-up that it is still the file made: no one else can
    // open it or put another in its place.
    std::string temporaryPath_;
    const std::string path_;
    const int32_t storedTime_;
    platform::FileIdentity identity_;  // of the temporary
    Start start_;
    bool committed_ = false;
};

// Throws EFCreateError naming `path` when a file there could not be
// replaced: one that is read-only, or held open by someone (on Windows by
// any other program, on Linux under this layer's sharing rules). Checked
// by opening it for exclusive writing, which changes nothing in it.
void CheckReplaceable(const std::string& path);

// The target side of one run.
class RestoreTargets {
public:
    // `removedLeftovers` receives the leftovers that Begin removes.
    RestoreTargets(std::string archiveName, std::string targetFolder,
                   std::vector<std::string>& removedLeftovers);

    // Takes note of volume `volume` of the archive, just opened, and of the
    // volumes that lie beside it up to there and after it: what
    // IsArchiveVolume compares against. Each volume is looked at once per
    // run, whatever the number of files.
    void NoteVolume(int volume);

    // True when `path` is the same file as a volume of the archive noted so
    // far; also when `path` is the name that a later volume not yet present
    // will have in the archive's folder (letter case ignored, as Windows
    // does). `missing`: nothing was found at `path` just now, so it is no
    // volume noted so far and is not looked at again.
    bool IsArchiveVolume(const std::string& path, int currentVolume, bool missing = false) const;

    // Makes the missing folders of the file `path`, below the target folder
    // when `path` lies in it (the target folder itself is made as it is
    // given, links in it followed), else below the root. Gives the reason
    // when the name cannot be placed: a folder on the way that is a link or
    // no folder, a folder, FIFO, socket or device at the name itself, a
    // path longer than the system takes, a folder that cannot be made.
    // Nothing is left made for a name that is skipped. Name and Detail of
    // the result are the caller's to fill, Detail except for a folder that
    // could not be made. The base (the target folder or the root) is looked
    // at once while it stays the same. `atName`: what EntryKindOf(path)
    // gave just now, when the caller looked; it is not looked at again.
    std::optional<TSkippedName> PlaceFolders(
        const std::string& path, std::optional<platform::EntryKind> atName = std::nullopt);

    // The file `path` begun: checks that the name can be replaced
    // (CheckReplaceable), removes the leftovers of runs killed outright from
    // its folder (once per folder and run: temporaries that no live run
    // holds), and makes a new file there: unnamed for a free name where the
    // system makes one, else a temporary. For the name that
    // PlaceFolders placed last, what it found at the name stands. Throws
    // EFCreateError naming `path` with the system's reason.
    // `later`: a file for a free name is made by the PendingFile itself
    // (PendingFile::MadeLater).
    std::unique_ptr<PendingFile> Begin(const std::string& path, int32_t storedTime,
                                       bool later = false);

private:
    void RemoveLeftovers(const std::string& folder);

    std::string archiveName_;
    std::string folder_;
    std::vector<std::string>& removedLeftovers_;
    std::set<std::pair<uint64_t, uint64_t>> volumes_;  // identities
    int volumesSeen_ = 0;                              // volumes looked at: 1..this
    std::set<std::string> cleanedFolders_;
    std::string placedBase_;  // the base PlaceFolders last found a folder
    struct Placed {
        std::string path;
        platform::EntryKind kind;  // what stood at the name
    };
    std::optional<Placed> placed_;  // the name PlaceFolders placed last
};

// Raises "Cannot read file" naming the file `path` (its full path) for the
// failure in flight while that file was begun, written or given its name,
// with the failure's reason (its whole message when it names another file,
// such as a volume), the failure nested. A write failure (EFWriteError)
// names the file itself and passes unchanged. Called from a catch block only.
[[noreturn]] void RethrowAsCannotReadFile(const std::string& path);

}  // namespace archive
