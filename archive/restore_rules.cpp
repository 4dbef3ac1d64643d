// The pure rules of Restore: the restore modes and the target paths.
#include "archive/restore_rules.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "platform/paths.h"

namespace archive {

bool RestoreDecision(TRestoreMode mode, bool exists, int32_t existingTime, int32_t storedTime) {
    const bool older = existingTime < storedTime;
    switch (mode) {
        case rmAll:
            return true;
        case rmNoOverwrite:
            return !exists;
        case rmNewer:
            return !exists || older;
        case rmExisting:
            return exists;
        case rmExistingNewer:
            return exists && older;
    }
    return true;  // a mode value outside the enumeration behaves as rmAll
}

namespace {

// Stored names come from either system: both separators part their folders.
bool IsStoredSeparator(char c) { return c == '\\' || c == '/'; }

bool HasDrivePrefix(std::string_view path) {
    if (path.size() < 2 || path[1] != ':') return false;
    const char c = path[0];
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A relative path that stays below the folder it is appended to.
bool StaysInside(std::string_view relative) {
    if (!relative.empty() && IsStoredSeparator(relative.front())) return false;
    if (HasDrivePrefix(relative)) return false;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = start;
        while (end < relative.size() && !IsStoredSeparator(relative[end])) ++end;
        if (relative.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

std::string NativeSeparators(std::string_view storedName) {
    std::string path(storedName);
    if constexpr (platform::kPathDelim == '/') std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::string TargetFolderWithDelimiter(std::string_view targetFolder) {
    // A real path of this system: on POSIX a "\" in it is part of a name.
    std::string folder(targetFolder);
    if (!folder.empty() && folder.back() != '/' && folder.back() != platform::kPathDelim)
        folder += platform::kPathDelim;
    return folder;
}

std::string WithoutRoot(std::string_view storedName) {
    size_t i = 0;
    if (HasDrivePrefix(storedName)) i = 2;
    while (i < storedName.size() && IsStoredSeparator(storedName[i])) ++i;
    return std::string(storedName.substr(i));
}

std::optional<std::string> RestoreTargetPath(std::string_view storedName,
                                             std::string_view targetFolder, bool fullPath) {
    if (storedName.find('\0') != std::string_view::npos) return std::nullopt;
    if (targetFolder.empty()) return NativeSeparators(storedName);
    const std::string relative =
        fullPath ? WithoutRoot(storedName) : platform::ExtractFileName(storedName);
    if (!StaysInside(relative)) return std::nullopt;
    return std::string(targetFolder) + NativeSeparators(relative);
}

}  // namespace archive
