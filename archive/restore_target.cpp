#include "archive/restore_target.h"

#include <string_view>
#include <utility>
#include <vector>

#include "archive/format.h"
#include "platform/exception.h"
#include "platform/filesystem.h"
#include "platform/paths.h"

namespace archive {

namespace {

// Separators of this system's paths: "\" is an ordinary character of POSIX
// names.
bool IsSeparator(char c) { return c == '/' || (platform::kPathDelim == '\\' && c == '\\'); }

std::vector<std::string_view> Segments(std::string_view path) {
    std::vector<std::string_view> segments;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !IsSeparator(path[end])) ++end;
        segments.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return segments;
}

size_t LastSeparator(std::string_view path) {
    for (size_t i = path.size(); i > 0; --i)
        if (IsSeparator(path[i - 1])) return i - 1;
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
    if (!joined.empty() && !IsSeparator(joined.back())) joined += platform::kPathDelim;
    joined += segment;
    return joined;
}

}  // namespace

std::string SkipReasonText(TSkipReason reason) {
    switch (reason) {
        case srFolderIsLink:
            return "a folder on the way is a link";
        case srFolderIsFile:
            return "a folder on the way is a file";
        case srTooDeep:
            return "the path is longer than the system takes";
        case srFolderNotMade:
            break;
    }
    return "a folder on the way cannot be made";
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
        if (!folder.empty() && folder != "." && !platform::IsValidFileName(folder)) return true;
    }
    return !platform::IsValidFileName(segments.back());
}

RestoreTargets::RestoreTargets(std::string archiveName, std::string targetFolder)
    : archiveName_(std::move(archiveName)), folder_(std::move(targetFolder)) {}

bool RestoreTargets::IsArchiveVolume(const std::string& path, int currentVolume) const {
    if (const auto target = platform::IdentityOf(path)) {
        for (int volume = 1; volume <= kMaxVolumes; ++volume) {
            const std::string volumePath = VolumePath(archiveName_, volume);
            // Earlier disks may be out of the drive; later volumes count
            // while they lie side by side.
            if (!platform::FileExists(volumePath)) {
                if (volume > currentVolume) break;
                continue;
            }
            if (platform::IdentityOf(volumePath) == target) return true;
        }
    }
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

std::optional<TSkippedName> RestoreTargets::PlaceFolders(const std::string& path) const {
    // Nothing is made for a path the system would not take in the end.
    if (!platform::FitsPathLength(path)) return TSkippedName{{}, srTooDeep, {}};
    const size_t baseLength = BaseLength(path, folder_);
    const std::string base = path.substr(0, baseLength);
    const size_t nameStart = LastSeparator(path) + 1;  // 0 without a separator
    std::vector<std::string_view> folders = Segments(
        std::string_view(path).substr(baseLength, nameStart > baseLength ? nameStart - baseLength : 0));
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
        return TSkippedName{{}, kind == platform::EntryKind::Link ? srFolderIsLink : srFolderIsFile,
                            {}};
    }
    if (!base.empty() && !platform::DirectoryExists(base) && !platform::ForceDirectories(base))
        return TSkippedName{{}, srFolderNotMade, {}};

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
    return std::nullopt;
}

platform::File RestoreTargets::Create(const std::string& path) {
    // The file held before may be the one at this name.
    held_.Close();
    created_.reset();
    std::string reason;
    if (platform::EntryKindOf(path) != platform::EntryKind::Missing &&
        !platform::RemoveName(path, &reason)) {
        const std::string full = platform::ExpandFileName(path);
        throw platform::EFCreateError("Cannot create file \"" + full + "\". " + reason, full,
                                      reason);
    }
    platform::File file = platform::File::CreateNew(path);
    created_ = file.Identity();
    return file;
}

void RestoreTargets::Hold(const std::string& path) {
    if (!created_) return;
    held_ = platform::File::OpenRead(path, platform::ShareMode::DenyNone);
    if (held_.Identity() != *created_) {
        held_.Close();
        created_.reset();
    }
}

platform::File RestoreTargets::OpenToAppend(const std::string& path) {
    // The hold ends first: on Windows it would keep the writer out.
    held_.Close();
    platform::File file = platform::File::OpenWrite(path, platform::LinkPolicy::Refuse);
    if (!created_ || file.Identity() != *created_) {
        const std::string full = platform::ExpandFileName(path);
        const std::string reason = "It is not the file this restore made.";
        throw platform::EFOpenError("Cannot open file \"" + full + "\". " + reason, full, reason);
    }
    file.SeekEnd();
    return file;
}

void RethrowAsCannotReadFile() { platform::RethrowAs("Cannot read file"); }

}  // namespace archive
