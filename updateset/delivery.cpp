#include "updateset/delivery.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <random>

#include "archive/format.h"
#include "platform/exception.h"
#include "platform/filesearch.h"
#include "platform/filesystem.h"
#include "platform/paths.h"

namespace quimbar {

namespace {

// What marks this program's temporaries: the staging folder
// ".quimbar-XXXXXXXX", a temporary archive ".<name>.quimbar-XXXXXXXX.tmp".
constexpr std::string_view kMark = ".quimbar-";
constexpr std::string_view kLockExt = ".lock";
constexpr std::string_view kTemporaryExt = ".tmp";
constexpr size_t kSuffixLength = 8;
// The component's message when it cannot make volume 1.
constexpr const char* kCannotWriteArchive = "Cannot write to archive";

// Small letters and digits only: Windows compares names without regard to case.
std::string RandomSuffix() {
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    thread_local std::mt19937_64 random(
        (uint64_t{std::random_device{}()} << 32) ^
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::string suffix;
    for (size_t i = 0; i < kSuffixLength; ++i) suffix += kDigits[random() % (sizeof kDigits - 1)];
    return suffix;
}

// A name that some entry holds; one that cannot be looked at counts as free,
// and writing there reports why.
bool Taken(const std::string& path) {
    const platform::EntryKind kind = platform::EntryKindOf(path);
    return kind != platform::EntryKind::Missing && kind != platform::EntryKind::Other;
}

std::string LockPathOf(const std::string& temporaryArchive) {
    return platform::ChangeFileExt(temporaryArchive, std::string(kLockExt));
}

// The archive a temporary archive path stands for: "/d/.set.bkp.quimbar-x.tmp"
// -> "/d/set.bkp"; the path itself when it has another form.
std::string FinalOfTemporary(const std::string& path) {
    const std::string folder = platform::ExtractFilePath(path);
    const std::string name = platform::ExtractFileName(path);
    const size_t mark = name.rfind(kMark);
    if (name.size() < 2 || name[0] != '.' || mark == std::string::npos || mark < 2) return path;
    return folder + name.substr(1, mark - 1);
}

bool IsSuffix(std::string_view text, size_t minLength) {
    return text.size() >= minLength && text.size() <= kSuffixLength &&
           std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
           });
}

// The name of the run a folder entry belongs to (what its lock is named
// after, without ".lock"), "" for an entry that is no temporary of this
// program. Staging folders of earlier versions have six-letter suffixes.
std::string RunStem(const std::string& name, platform::EntryKind kind) {
    const size_t dot = name.rfind('.');
    const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
    if (name.starts_with(kMark)) {
        const bool lock = ext == kLockExt && kind == platform::EntryKind::File;
        const std::string stem = lock ? name.substr(0, dot) : name;
        const bool folder = !lock && kind == platform::EntryKind::Folder;
        if ((lock || folder) && IsSuffix(std::string_view(stem).substr(kMark.size()), 6))
            return stem;
    }
    if (kind != platform::EntryKind::File || name.size() < 2 || name[0] != '.' || dot == 0)
        return {};
    const std::string stem = name.substr(0, dot);
    const size_t mark = stem.rfind(kMark);
    if (mark == std::string::npos || mark < 2 ||
        !IsSuffix(std::string_view(stem).substr(mark + kMark.size()), kSuffixLength))
        return {};
    const bool volume = ext.size() == 4 && std::all_of(ext.begin() + 1, ext.end(),
                                                       [](char c) { return c >= '0' && c <= '9'; });
    return ext == kTemporaryExt || ext == kLockExt || volume ? stem : std::string();
}

// Removes what is in a staging folder, then the folder; true when it went.
bool RemoveStagingFolder(const std::string& folder) {
    const std::string inside = platform::IncludeTrailingPathDelimiter(folder);
    platform::FileSearch search(inside + "*", platform::faAnyFile);
    platform::SearchRec found;
    while (search.Next(found)) {
        if (!(found.Attr & platform::faDirectory)) platform::RemoveName(inside + found.Name);
    }
    return platform::RemoveEmptyFolder(folder);
}

}  // namespace

void ThrowCreateError(const std::string& path, const std::string& reason, int code) {
    const std::string full = platform::ExpandFileName(path);
    throw platform::EFCreateError("Cannot create file \"" + full + "\". " + reason, full, reason,
                                  code);
}

void PublishFiles(const std::vector<Move>& moves) {
    for (const Move& move : moves) {
        if (platform::EntryKindOf(move.to) != platform::EntryKind::File) continue;
        // Told by the attribute, not by the system's refusal: Windows renames
        // over a read-only file when an administrator asks (and Wine lets
        // root open one for writing).
        const std::optional<uint32_t> attr = platform::FileGetAttr(move.to);
        if (attr && (*attr & platform::faReadOnly)) ThrowCreateError(move.to, kReadOnlyReason);
        // Opened as its creation would open it, and let go at once: Windows
        // renames over a file only when no handle to it is open.
        try {
            platform::File::OpenWrite(move.to, platform::LinkPolicy::Refuse).Close();
        } catch (const platform::EFOpenError& e) {
            ThrowCreateError(move.to, e.Reason(), e.Code());
        }
    }
    for (const Move& move : moves) {
        std::string reason;
        if (!platform::RenameReplacing(move.from, move.to, &reason))
            ThrowCreateError(move.to, reason);
    }
}

std::vector<Move> ArchiveVolumeMoves(const std::string& staged, const std::string& final) {
    std::vector<Move> moves;
    for (int volume = 2; volume <= archive::kMaxVolumes; ++volume) {
        const std::string path = archive::VolumePath(staged, volume);
        if (platform::EntryKindOf(path) != platform::EntryKind::File) break;
        moves.push_back({path, archive::VolumePath(final, volume)});
    }
    moves.push_back({staged, final});
    return moves;
}

std::vector<Move> ArchiveVolumeMoves(const std::string& staged, const std::string& final,
                                     int volumes) {
    std::vector<Move> moves;
    for (int volume = 2; volume <= volumes; ++volume)
        moves.push_back({archive::VolumePath(staged, volume), archive::VolumePath(final, volume)});
    moves.push_back({staged, final});
    return moves;
}

RunLock::RunLock(std::string path)
    : path_(std::move(path)), file_(platform::File::CreateNew(path_)) {}

RunLock::RunLock(RunLock&& other) noexcept
    : path_(std::exchange(other.path_, {})), file_(std::move(other.file_)) {}

RunLock& RunLock::operator=(RunLock&& other) noexcept {
    if (this != &other) {
        Drop();
        path_ = std::exchange(other.path_, {});
        file_ = std::move(other.file_);
    }
    return *this;
}

RunLock::~RunLock() { Drop(); }

bool RunLock::Holds() const {
    const std::optional<platform::FileIdentity> id = platform::IdentityOf(path_);
    return file_.IsOpen() && platform::EntryKindOf(path_) == platform::EntryKind::File && id &&
           *id == file_.Identity();
}

void RunLock::Drop() noexcept {
    if (path_.empty()) return;
    // Closed first: a held file cannot be removed. A lock that is no longer
    // at its name (a sweep took it) leaves whatever stands there now.
    const bool held = Holds();
    file_ = platform::File();
    if (held) platform::RemoveName(path_);
    path_.clear();
}

PendingArchive::PendingArchive(std::string path) : path_(std::move(path)) {
    // Retried while a sweep takes the lock before it is held (its
    // creation and its locking are two steps on Linux).
    for (int attempt = 0;; ++attempt) {
        try {
            lock_ = RunLock(LockPathOf(path_));
        } catch (const platform::Exception& e) {
            throw platform::Exception(kCannotWriteArchive, FinalOfTemporary(path_), e.Reason(),
                                      e.Code(), platform::Action::Create);
        }
        if (lock_.Holds() || attempt == 10) break;
    }
}

PendingArchive::~PendingArchive() {
    if (path_.empty()) return;
    platform::RemoveName(path_);
    for (int volume = 2; volume <= archive::kMaxVolumes; ++volume) {
        const std::string path = archive::VolumePath(path_, volume);
        if (platform::EntryKindOf(path) == platform::EntryKind::Missing) break;
        platform::RemoveName(path);
    }
}

std::string TemporaryArchivePath(const std::string& final) {
    const std::string prefix = platform::ExtractFilePath(final) + "." +
                               platform::ExtractFileName(final) + std::string(kMark);
    std::string path;
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = prefix + RandomSuffix() + std::string(kTemporaryExt);
        if (!Taken(path) && !Taken(archive::VolumePath(path, 2)) && !Taken(LockPathOf(path))) break;
    }
    return path;
}

std::vector<std::string> RemoveLeftovers(const std::string& folder) {
    const std::string dir = platform::IncludeTrailingPathDelimiter(folder);
    // Each run's entries, by the name of its lock.
    std::map<std::string, std::vector<std::string>> runs;
    {
        platform::FileSearch search(dir + "*", platform::faAnyFile);
        platform::SearchRec found;
        while (search.Next(found)) {
            if (found.Name == "." || found.Name == "..") continue;
            const std::string stem = RunStem(found.Name, platform::EntryKindOf(dir + found.Name));
            if (!stem.empty()) runs[stem].push_back(found.Name);
        }
    }
    std::vector<std::string> removed;
    for (auto& [stem, names] : runs) {
        // The lock decides: a run that holds it is alive. Taken first, so
        // that two sweeps never both go on, and so that a run starting under
        // that name finds it taken.
        const std::string lock = dir + stem + std::string(kLockExt);
        const platform::EntryKind kind = platform::EntryKindOf(lock);
        if (kind == platform::EntryKind::File) {
            if (!platform::RemoveName(lock)) continue;
            removed.push_back(lock);
        } else if (kind != platform::EntryKind::Missing) {
            continue;  // not a lock of ours
        }
        // Volume 1 last, as published: what is left of a run stays one.
        std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
            return a.ends_with(kTemporaryExt) < b.ends_with(kTemporaryExt) ||
                   (a.ends_with(kTemporaryExt) == b.ends_with(kTemporaryExt) && a < b);
        });
        for (const std::string& name : names) {
            const std::string path = dir + name;
            if (path == lock) continue;
            const bool gone = platform::EntryKindOf(path) == platform::EntryKind::Folder
                                  ? RemoveStagingFolder(path)
                                  : platform::RemoveName(path);
            if (gone) removed.push_back(path);
        }
    }
    return removed;
}

StagingFolder::~StagingFolder() {
    if (path_.empty()) return;
    Clear();
    platform::RemoveEmptyFolder(path_.substr(0, path_.size() - 1));
}

const std::string& StagingFolder::Path() {
    if (!path_.empty()) return path_;
    // The lock first, then the folder it guards, under one random name.
    std::string path;
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = folder_ + std::string(kMark) + RandomSuffix();
        RunLock lock;
        try {
            lock = RunLock(path + std::string(kLockExt));
        } catch (const platform::EFCreateError& e) {
            if (Taken(path + std::string(kLockExt))) continue;
            throw platform::EInOutError(e.Reason(), e.Path(), e.Reason(), e.Code());
        }
        try {
            platform::MkPrivateDir(path);
        } catch (const platform::EInOutError&) {
            if (Taken(path)) continue;
            throw;
        }
        if (!lock.Holds()) {
            // A sweep took the lock before it was held: the folder would
            // look dead to the next one.
            platform::RemoveEmptyFolder(path);
            continue;
        }
        lock_ = std::move(lock);
        path_ = platform::IncludeTrailingPathDelimiter(path);
        return path_;
    }
    const std::string reason = "No free name for the staging folder";
    throw platform::EInOutError(reason, platform::ExpandFileName(path), reason);
}

void StagingFolder::Clear() {
    if (path_.empty()) return;
    platform::FileSearch search(path_ + "*", platform::faAnyFile);
    platform::SearchRec found;
    while (search.Next(found)) {
        if (!(found.Attr & platform::faDirectory)) platform::RemoveName(path_ + found.Name);
    }
}

bool StagingFolder::WriteFile(const std::string& name,
                              const std::function<bool(platform::File&)>& write,
                              std::optional<uint32_t> permissions) {
    const std::string final = folder_ + name;
    std::string staged;
    try {
        staged = Path() + name;
    } catch (const platform::EInOutError& e) {
        ThrowCreateError(final, e.Reason(), e.Code());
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
        ThrowCreateError(final, e.Reason(), e.Code());
    }
    try {
        if (!write(out)) return false;
    } catch (const platform::EWriteError& e) {
        // The file being delivered is the one the caller knows.
        throw platform::EWriteError(e.what(), platform::ExpandFileName(final), e.Reason(),
                                    e.Code());
    }
    out.Close();
    if (permissions && !platform::SetPermissionBits(staged, *permissions))
        ThrowCreateError(final, "Its permissions could not be set");
    PublishFiles({{staged, final}});
    staging.published = true;
    return true;
}

void WriteFileWhole(const std::string& path, const std::function<void(platform::File&)>& write) {
    StagingFolder staging(platform::ExtractFilePath(path));
    staging.WriteFile(platform::ExtractFileName(path), [&write](platform::File& out) {
        write(out);
        return true;
    });
}

}  // namespace quimbar
