/*
 * Writes files under temporary names and renames them to their final names once they are complete.
 * For a single file, WriteFileWhole makes a StagingFolder, whose WriteFile creates the file there,
 * lets the callback fill it, closes it and hands one move to PublishFiles. An archive instead gets
 * its name from TemporaryArchivePath, its cleanup from PendingArchive and its list of renames from
 * ArchiveVolumeMoves. Failures to create or rename leave through ThrowCreateError, so they name
 * the final path and not the temporary one.
 */
#include "app/delivery.h"

#include <chrono>
#include <cstdint>
#include <random>

#include "archive/format.h"
#include "platform/exception.h"
#include "platform/filesearch.h"
#include "platform/filesystem.h"
#include "platform/paths.h"

namespace quimbar {

namespace {

constexpr std::string_view kStagingPrefix = ".quimbar-";

std::string RandomSuffix() {
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    // Each thread seeds its own generator once, at its first call, so no lock is needed. The
    // random device fills the upper 32 bits and the clock is mixed in over the whole value.
    thread_local std::mt19937_64 random(
        (uint64_t{std::random_device{}()} << 32) ^
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::string suffix;
    // sizeof counts the terminating zero, so the modulus is 37 - 1 = 36 and the index stays within
    // 0 to 35.
    for (int i = 0; i < 8; ++i) suffix += kDigits[random() % (sizeof kDigits - 1)];
    return suffix;
}

// A name that some entry holds; one that cannot be looked at counts as free,
// and writing there reports why.
bool Taken(const std::string& path) {
    const platform::EntryKind kind = platform::EntryKindOf(path);
    return kind != platform::EntryKind::Missing && kind != platform::EntryKind::Other;
}

}  // namespace

void ThrowCreateError(const std::string& path, const std::string& reason) {
    const std::string full = platform::ExpandFileName(path);
    throw platform::EFCreateError("Cannot create file \"" + full + "\". " + reason, full, reason);
}

void PublishFiles(const std::vector<Move>& moves) {
    for (const Move& move : moves) {
        if (platform::EntryKindOf(move.to) != platform::EntryKind::File) continue;
        // Opened as its creation would open it, and let go at once: Windows
        // renames over a file only when no handle to it is open.
        try {
            platform::File::OpenWrite(move.to, platform::LinkPolicy::Refuse).Close();
        } catch (const platform::EFOpenError& e) {
            ThrowCreateError(move.to, e.Reason());
        }
    }
    // Starts only after every target has passed the first loop, so a read-only second target is
    // reported before the first one is replaced.
    for (const Move& move : moves) {
        std::string reason;
        if (!platform::RenameReplacing(move.from, move.to, &reason))
            ThrowCreateError(move.to, reason);
    }
}

std::vector<Move> ArchiveVolumeMoves(const std::string& staged, const std::string& final) {
    std::vector<Move> moves;
    // With volumes 2 and 3 staged and no 4, the result is the moves of 2, 3 and then 1. A gap ends
    // the list, so a volume 5 after a missing 4 is not moved.
    for (int volume = 2; volume <= archive::kMaxVolumes; ++volume) {
        const std::string path = archive::VolumePath(staged, volume);
        if (platform::EntryKindOf(path) != platform::EntryKind::File) break;
        moves.push_back({path, archive::VolumePath(final, volume)});
    }
    moves.push_back({staged, final});
    return moves;
}

PendingArchive::~PendingArchive() {
    // Release empties the path, which is what turns this cleanup off.
    if (path_.empty()) return;
    platform::RemoveName(path_);
    for (int volume = 2; volume <= archive::kMaxVolumes; ++volume) {
        const std::string path = archive::VolumePath(path_, volume);
        if (platform::EntryKindOf(path) == platform::EntryKind::Missing) break;
        platform::RemoveName(path);
    }
}

std::string TemporaryArchivePath(const std::string& final) {
    const std::string prefix =
        platform::ExtractFilePath(final) + "." + platform::ExtractFileName(final) + ".";
    std::string path;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // For "out/a.bkp" this gives a name such as "out/.a.bkp.k3v9x0qz.tmp", in the same folder
        // as the final file.
        path = prefix + RandomSuffix() + ".tmp";
        if (!Taken(path) && !Taken(archive::VolumePath(path, 2))) break;
    }
    return path;
}

StagingFolder::~StagingFolder() {
    if (path_.empty()) return;
    Clear();
    // The delimiter that Path() appended is cut off, so that the folder itself is named.
    platform::RemoveEmptyFolder(path_.substr(0, path_.size() - 1));
}

const std::string& StagingFolder::Path() {
    if (path_.empty()) {
        path_ = platform::IncludeTrailingPathDelimiter(
            platform::CreateFreshFolder(folder_, kStagingPrefix));
    }
    return path_;
}

void StagingFolder::Clear() {
    if (path_.empty()) return;
    platform::FileSearch search(path_ + "*", platform::faAnyFile);
    platform::SearchRec found;
    while (search.Next(found)) {
        if (!(found.Attr & platform::faDirectory)) platform::RemoveName(path_ + found.Name);
    }
}

void StagingFolder::WriteFile(const std::string& name,
                              const std::function<void(platform::File&)>& write) {
    const std::string final = folder_ + name;
    std::string staged;
    try {
        // The first call makes the folder, so its failure surfaces here and is turned into the
        // create error for the final path.
        staged = Path() + name;
    } catch (const platform::EInOutError& e) {
        ThrowCreateError(final, e.Reason());
    }
    // Declared before the file, so that the file is closed when it is removed.
    struct RemoveUnlessPublished {
        const std::string& path;
        bool published = false;
        ~RemoveUnlessPublished() {
            if (!published) platform::RemoveName(path);
        }
    } staging{staged};
    platform::File out;
    try {
        out = platform::File::CreateNew(staged);
    } catch (const platform::EFCreateError& e) {
        staging.published = true;  // whatever stands there is not ours
        ThrowCreateError(final, e.Reason());
    }
    try {
        write(out);
    } catch (const platform::EWriteError& e) {
        // The file being delivered is the one the caller knows.
        throw platform::EWriteError(e.what(), platform::ExpandFileName(final), e.Reason());
    }
    // Closed before the rename, since an open handle on the source can block it on Windows.
    out.Close();
    PublishFiles({{staged, final}});
    // Reached only when the rename succeeded. If PublishFiles throws, the flag is still false and
    // the staged file is removed.
    staging.published = true;
}

void WriteFileWhole(const std::string& path,
                    const std::function<void(platform::File&)>& write) {
    // Goes out of scope after the rename or while an exception unwinds, and takes its folder with
    // it either way.
    StagingFolder staging(platform::ExtractFilePath(path));
    staging.WriteFile(platform::ExtractFileName(path), write);
}

}  // namespace quimbar
