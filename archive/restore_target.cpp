#include "archive/restore_target.h"

#include <exception>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/format.h"
#include "platform/exception.h"
#include "platform/filesearch.h"
#include "platform/filesystem.h"
#include "platform/paths.h"

namespace archive {

namespace {

// Separators of this system's paths: "\" is an ordinary character of POSIX
// names.
bool IsNativeSeparator(char c) { return c == '/' || (platform::kPathDelim == '\\' && c == '\\'); }

std::vector<std::string_view> Segments(std::string_view path) {
    std::vector<std::string_view> segments;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !IsNativeSeparator(path[end])) ++end;
        segments.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return segments;
}

size_t LastSeparator(std::string_view path) {
    for (size_t i = path.size(); i > 0; --i)
        if (IsNativeSeparator(path[i - 1])) return i - 1;
    return std::string_view::npos;
}

std::string FolderOf(const std::string& path) {
    const size_t at = LastSeparator(path);
    return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

std::string NameOf(const std::string& path) {
    const size_t at = LastSeparator(path);
    return at == std::string::npos ? path : path.substr(at + 1);
}

// The part of `path` that the restore answers for: below the target folder
// when `path` lies in it, else below the root (an absolute path) or the
// current folder.
size_t BaseLength(std::string_view path, std::string_view folder) {
    if (!folder.empty() && path.starts_with(folder)) return folder.size();
    return platform::AbsoluteRootLength(path);
}

std::string AppendSegment(const std::string& path, std::string_view segment) {
    std::string joined = path;
    if (!joined.empty() && !IsNativeSeparator(joined.back())) joined += platform::kPathDelim;
    joined += segment;
    return joined;
}

}  // namespace

// A segment refused as a name; one that is only too long is skipped later
// (srNameTooLong), as a path too long is.
bool RefusedName(std::string_view name) {
    return !platform::IsValidFileName(name) && platform::FitsNameLength(name);
}

bool RefusedTarget(const std::string& targetPath, const std::string& targetFolder) {
    size_t base = targetFolder.size();
    if (targetFolder.empty()) {
        base = platform::AbsoluteRootLength(targetPath);
        if (base == 0) return true;
        for (const std::string_view segment : Segments(targetPath))
            if (segment == "..") return true;
    }
    const std::vector<std::string_view> segments =
        Segments(std::string_view(targetPath).substr(base));
    for (size_t i = 0; i + 1 < segments.size(); ++i) {
        const std::string_view folder = segments[i];
        if (!folder.empty() && folder != "." && RefusedName(folder)) return true;
    }
    return RefusedName(segments.back());
}

RestoreTargets::RestoreTargets(std::string archiveName, std::string targetFolder,
                               std::vector<std::string>& removedLeftovers)
    : archiveName_(std::move(archiveName)),
      folder_(std::move(targetFolder)),
      removedLeftovers_(removedLeftovers) {}

void RestoreTargets::NoteVolume(int volume) {
    auto note = [this](int number) {
        if (const auto identity = platform::IdentityOf(VolumePath(archiveName_, number)))
            volumes_.emplace(identity->device, identity->inode);
    };
    note(volume);
    // Earlier disks may be out of the drive; later volumes count while they
    // lie side by side.
    for (; volumesSeen_ < volume; ++volumesSeen_) note(volumesSeen_ + 1);
    while (volumesSeen_ < kMaxVolumes &&
           platform::FileExists(VolumePath(archiveName_, volumesSeen_ + 1))) {
        ++volumesSeen_;
        note(volumesSeen_);
    }
}

bool RestoreTargets::IsArchiveVolume(const std::string& path, int currentVolume,
                                     bool missing) const {
    if (!missing)
        if (const auto target = platform::IdentityOf(path))
            if (volumes_.contains({target->device, target->inode})) return true;
    // A later volume's name in the archive's folder: the request for that
    // volume would find the restored file.
    const std::string name = NameOf(path);
    const std::string ext = platform::ExtractFileExt(name);
    if (ext.size() != 4) return false;
    int number = 0;
    for (size_t i = 1; i < 4; ++i) {
        if (ext[i] < '0' || ext[i] > '9') return false;
        number = number * 10 + (ext[i] - '0');
    }
    if (number <= currentVolume) return false;
    if (!platform::SameText(name, NameOf(VolumePath(archiveName_, number)))) return false;
    const std::string folder = FolderOf(path), archiveFolder = FolderOf(archiveName_);
    const auto folderIdentity = platform::IdentityOf(folder.empty() ? "." : folder);
    return folderIdentity &&
           folderIdentity == platform::IdentityOf(archiveFolder.empty() ? "." : archiveFolder);
}

std::optional<TSkippedName> RestoreTargets::PlaceFolders(
    const std::string& path, std::optional<platform::EntryKind> atName) {
    placed_.reset();
    // Nothing is made for a path the system would not take in the end.
    if (!platform::FitsPathLength(path)) return TSkippedName{{}, srTooDeep, {}};
    const size_t baseLength = BaseLength(path, folder_);
    for (const std::string_view segment : Segments(std::string_view(path).substr(baseLength)))
        if (!platform::FitsNameLength(segment)) return TSkippedName{{}, srNameTooLong, {}};
    const std::string base = path.substr(0, baseLength);
    const size_t nameStart = LastSeparator(path) + 1;  // 0 without a separator
    std::vector<std::string_view> folders = Segments(std::string_view(path).substr(
        baseLength, nameStart > baseLength ? nameStart - baseLength : 0));
    std::erase_if(folders, [](std::string_view s) { return s.empty() || s == "."; });

    // The folders that exist must be folders, none of them a link.
    std::string at = base;
    size_t firstMissing = folders.size();
    for (size_t i = 0; i < folders.size(); ++i) {
        at = AppendSegment(at, folders[i]);
        const platform::EntryKind kind = platform::EntryKindOf(at);
        if (kind == platform::EntryKind::Folder) continue;
        if (kind == platform::EntryKind::Missing) {
            firstMissing = i;
            break;
        }
        return TSkippedName{
            {}, kind == platform::EntryKind::Link ? srFolderIsLink : srFolderIsFile, {}};
    }
    // Below a folder still to be made there is nothing at the name.
    platform::EntryKind kind = platform::EntryKind::Missing;
    if (firstMissing == folders.size()) {
        kind = atName ? *atName : platform::EntryKindOf(path);
        if (kind == platform::EntryKind::Folder || kind == platform::EntryKind::Other)
            return TSkippedName{{}, srNotAFile, {}};
    }
    // The base is one folder for the whole run, or a few: each is looked at
    // (and made) once.
    if (!base.empty() && base != placedBase_) {
        if (!platform::DirectoryExists(base) && !platform::ForceDirectories(base))
            return TSkippedName{{}, srFolderNotMade, {}};
        placedBase_ = base;
    }

    // The missing ones are made one by one; a failure takes back what was made.
    std::vector<std::string> made;
    at = base;
    for (size_t i = 0; i < folders.size(); ++i) {
        at = AppendSegment(at, folders[i]);
        if (i < firstMissing) continue;
        try {
            platform::MkDir(at);
        } catch (const platform::EInOutError& e) {
            for (auto it = made.rbegin(); it != made.rend(); ++it) platform::RemoveEmptyFolder(*it);
            return TSkippedName{{}, srFolderNotMade, e.Reason()};
        }
        made.push_back(at);
    }
    placed_ = Placed{path, kind};
    return std::nullopt;
}

namespace {

constexpr std::string_view kTemporaryPrefix = ".quimbar-";
constexpr std::string_view kTemporarySuffix = ".part";
constexpr size_t kTemporaryRandom = 8;
// Small letters and digits only: Windows compares names without regard to case.
constexpr std::string_view kTemporaryDigits = "0123456789abcdefghijklmnopqrstuvwxyz";

[[noreturn]] void ThrowCreate(const std::string& path, const std::string& reason, int code = 0) {
    const std::string full = platform::ExpandFileName(path);
    throw platform::EFCreateError("Cannot create file \"" + full + "\". " + reason, full, reason,
                                  code);
}

// Whether the entry at `path` is still the file `identity`, not something
// put at its name since.
bool StillTheFile(const std::string& path, const platform::FileIdentity& identity) {
    return platform::RegularFileIdentityAt(path) == identity;
}

std::string RandomTemporary(const std::string& folder) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    std::uniform_int_distribution<size_t> digit(0, kTemporaryDigits.size() - 1);
    std::string temporary = folder + std::string(kTemporaryPrefix);
    for (size_t i = 0; i < kTemporaryRandom; ++i) temporary += kTemporaryDigits[digit(random)];
    return temporary += kTemporarySuffix;
}

// A new temporary in `folder` for the file `path`, held exclusively.
platform::File CreateTemporary(const std::string& folder, const std::string& path) {
    for (int attempt = 0;; ++attempt) {
        const std::string temporary = RandomTemporary(folder);
        try {
            return platform::File::CreateNew(temporary);
        } catch (const platform::EFCreateError& e) {
            // A name taken (by a live run, say) tries another; anything else
            // is the folder's answer for every name.
            if (attempt >= 100 || platform::EntryKindOf(temporary) == platform::EntryKind::Missing)
                ThrowCreate(path, e.Reason(), e.Code());
        }
    }
}

// Gives the unnamed `file` a temporary name in `folder`, held exclusively
// as one that CreateNew made, and returns it. Throws EFCreateError naming
// `path`, the file restored.
std::string NameAsTemporary(platform::File& file, const std::string& folder,
                            const std::string& path) {
    for (int attempt = 0;; ++attempt) {
        std::string temporary = RandomTemporary(folder);
        std::string reason;
        switch (file.NameUnnamed(temporary, true, &reason)) {
            case platform::File::Naming::Named:
                return temporary;
            case platform::File::Naming::NameTaken:
                if (attempt < 100) continue;
                [[fallthrough]];
            case platform::File::Naming::Failed:
                ThrowCreate(path, reason);
        }
    }
}

}  // namespace

bool IsTemporaryName(std::string_view name) {
    if (name.size() != kTemporaryPrefix.size() + kTemporaryRandom + kTemporarySuffix.size() ||
        !name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix))
        return false;
    const std::string_view random = name.substr(kTemporaryPrefix.size(), kTemporaryRandom);
    return random.find_first_not_of(kTemporaryDigits) == std::string_view::npos;
}

namespace {

// CheckReplaceable for `kind`, what stands at `path`.
void CheckReplaceable(const std::string& path, platform::EntryKind kind) {
    if (kind != platform::EntryKind::File) return;
    try {
        platform::File::OpenWrite(path, platform::LinkPolicy::Refuse);
    } catch (const platform::EFOpenError& e) {
        ThrowCreate(path, e.Reason(), e.Code());
    }
}

}  // namespace

void CheckReplaceable(const std::string& path) {
    CheckReplaceable(path, platform::EntryKindOf(path));
}

PendingFile::PendingFile(platform::File file, std::string path, int32_t storedTime, Start start)
    : file_(std::move(file)), path_(std::move(path)), storedTime_(storedTime), start_(start) {
    if (start_ == Start::Unnamed) return;
    temporaryPath_ = file_.Path();
    identity_ = file_.Identity();
}

std::unique_ptr<PendingFile> PendingFile::MadeLater(std::string folder, std::string path,
                                                    int32_t storedTime) {
    auto file = std::make_unique<PendingFile>(platform::File(), std::move(path), storedTime,
                                              Start::Unnamed);
    file->madeIn_ = std::move(folder);
    file->toMake_ = true;
    return file;
}

void PendingFile::Make() {
    if (!std::exchange(toMake_, false)) return;
    if (auto file = platform::File::CreateUnnamed(madeIn_, path_)) {
        file_ = std::move(*file);
        return;
    }
    file_ = CreateTemporary(madeIn_, path_);
    start_ = Start::NameFree;
    temporaryPath_ = file_.Path();
    identity_ = file_.Identity();
}

PendingFile::~PendingFile() {
    if (committed_) return;
    // An unnamed file goes with its last descriptor.
    file_.Close();
    // Only the file this run made: someone may have put another at the name.
    if (!temporaryPath_.empty() && StillTheFile(temporaryPath_, identity_))
        platform::RemoveFile(temporaryPath_);
}

void PendingFile::Write(const uint8_t* data, size_t n) {
    Make();
    try {
        file_.Write(data, n);
    } catch (const platform::EWriteError& e) {
        // Named by the file restored: the temporary is no name of the user's.
        const std::string full = platform::ExpandFileName(path_);
        throw platform::EFWriteError("Cannot write file \"" + full + "\". " + e.Reason(), full,
                                     e.Reason(), e.Code());
    }
}

void PendingFile::Commit() {
    Make();
    // After the last write, so that it stays; a value that is no valid date
    // leaves the time of writing, which is no failure of the restore.
    if (storedTime_ != -1) static_cast<void>(file_.SetDosTime(storedTime_));
    if (start_ == Start::Unnamed) {
        // Nothing to replace: the name takes the file in one step, only
        // while it is still free.
        std::string reason;
        switch (file_.NameUnnamed(path_, false, &reason)) {
            case platform::File::Naming::Named:
                file_.Close();
                committed_ = true;
                return;
            case platform::File::Naming::Failed:
                ThrowCreate(path_, reason);
            case platform::File::Naming::NameTaken:
                break;
        }
        // Taken since: checked and replaced as any other file, from a
        // temporary name held as Begin holds one.
        temporaryPath_ = NameAsTemporary(file_, FolderOf(path_), path_);
        identity_ = file_.Identity();
    }
    // A name still free takes the file without a look at it: there is
    // nothing to replace. Taken since (or not renamed for another cause),
    // it is checked and replaced as any other.
    if (start_ == Start::NameFree && StillTheFile(temporaryPath_, identity_)) {
        file_.Close();
        if (platform::RenameToFreeName(temporaryPath_, path_)) {
            committed_ = true;
            return;
        }
    }
    CheckReplaceable(path_);
    if (!StillTheFile(temporaryPath_, identity_))
        ThrowCreate(path_,
                    "Its temporary file " + temporaryPath_ + " was replaced by someone else.");
    // Windows renames no file that is open without delete sharing.
    file_.Close();
    std::string reason;
    if (!platform::RenameReplacing(temporaryPath_, path_, &reason)) ThrowCreate(path_, reason);
    committed_ = true;
}

std::unique_ptr<PendingFile> RestoreTargets::Begin(const std::string& path, int32_t storedTime,
                                                   bool later) {
    // The name just placed was looked at there.
    const std::optional<Placed> placed = std::exchange(placed_, std::nullopt);
    const platform::EntryKind kind =
        placed && placed->path == path ? placed->kind : platform::EntryKindOf(path);
    CheckReplaceable(path, kind);
    const std::string folder = FolderOf(path);
    RemoveLeftovers(folder);
    const bool nameFree = kind == platform::EntryKind::Missing;
    if (nameFree && later) return PendingFile::MadeLater(folder, path, storedTime);
    // For a free name the data goes into a file without a name, where the
    // system makes one: no entry to make and rename away, and nothing left
    // behind when the file is not finished.
    if (nameFree)
        if (auto file = platform::File::CreateUnnamed(folder, path))
            return std::make_unique<PendingFile>(std::move(*file), path, storedTime,
                                                 PendingFile::Start::Unnamed);
    const auto start = nameFree ? PendingFile::Start::NameFree : PendingFile::Start::Named;
    return std::make_unique<PendingFile>(CreateTemporary(folder, path), path, storedTime, start);
}

void RestoreTargets::RemoveLeftovers(const std::string& folder) {
    if (!cleanedFolders_.insert(platform::ExpandFileName(folder.empty() ? "." : folder)).second)
        return;
    const std::string mask =
        folder + std::string(kTemporaryPrefix) + "*" + std::string(kTemporarySuffix);
    platform::FileSearch search(mask, platform::faHidden | platform::faSysFile);
    platform::SearchRec entry;
    while (search.Next(entry)) {
        if (!IsTemporaryName(entry.Name)) continue;
        // A live run holds its temporary open exclusively: that one stays.
        const std::string path = folder + entry.Name;
        if (platform::EntryKindOf(path) == platform::EntryKind::File && platform::RemoveFile(path))
            removedLeftovers_.push_back(platform::ExpandFileName(path));
    }
}

void RethrowAsCannotReadFile(const std::string& path) {
    const std::string full = platform::ExpandFileName(path);
    try {
        throw;
    } catch (const platform::EFWriteError&) {
        throw;
    } catch (const platform::Exception& e) {
        const bool other = !e.Path().empty() && e.Path() != full;
        const std::string reason = other || e.Reason().empty() ? std::string(e.what()) : e.Reason();
        std::throw_with_nested(platform::Exception("Cannot read file", full, reason));
    } catch (const std::exception& e) {
        std::throw_with_nested(platform::Exception("Cannot read file", full, e.what()));
    } catch (...) {
        throw platform::Exception("Cannot read file", full);
    }
}

}  // namespace archive
