// File-system services on the W functions: names are UTF-8 here and UTF-16,
// behind "\\?\" where a path is long, at the system (wide_win32.h).
#include <cstdint>
#include <random>
#include <vector>

#include "platform/error_text_win32.h"
#include "platform/exception.h"
#include "platform/filesearch.h"
#include "platform/filesystem.h"
#include "platform/filetime_win32.h"
#include "platform/handle_win32.h"
#include "platform/paths.h"
#include "platform/wide_win32.h"

namespace platform {

namespace {

constexpr DWORD kNoAttributes = INVALID_FILE_ATTRIBUTES;

DWORD AttributesOf(const std::string& path) {
    return path.empty() ? kNoAttributes : GetFileAttributesW(win32::SystemPath(path).c_str());
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The length of the root at the start of `path` ("C:\", "\", "C:"), 0 when
// the path is relative to the current folder.
size_t RootLength(const std::string& path) {
    if (path.size() >= 2 && path[1] == ':') return path.size() >= 3 && IsSeparator(path[2]) ? 3 : 2;
    return !path.empty() && IsSeparator(path[0]) ? 1 : 0;
}

std::string WithoutTrailingSeparators(std::string path) {
    const size_t root = RootLength(path);
    while (path.size() > root && path.size() > 1 && IsSeparator(path.back())) path.pop_back();
    return path;
}

// The folder that holds `path` (without trailing separator, except a root),
// "" when `path` has no folder part.
std::string Parent(const std::string& path) {
    const size_t at = path.find_last_of("\\/");
    if (at == std::string::npos) return std::string();
    const size_t root = RootLength(path);
    if (at < root) return path.substr(0, root);
    return WithoutTrailingSeparators(path.substr(0, at));
}

// A string that the W function `query` fills in: it takes a size and a
// buffer and gives the length written, or the size needed when the buffer
// is too small, 0 on failure.
template <typename Query>
std::wstring QueryString(Query query) {
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (int tries = 0; tries < 4; ++tries) {
        const DWORD n = query(static_cast<DWORD>(buffer.size()), buffer.data());
        if (n == 0) return std::wstring();
        if (n < buffer.size()) return std::wstring(buffer.data(), n);
        buffer.resize(static_cast<size_t>(n) + 1);
    }
    return std::wstring();
}

}  // namespace

bool FileExists(const std::string& path) {
    const DWORD attr = AttributesOf(path);
    return attr != kNoAttributes && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::string& path) {
    const DWORD attr = AttributesOf(path);
    return attr != kNoAttributes && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

bool CreateDir(const std::string& path) {
    return !path.empty() && CreateDirectoryW(win32::SystemPath(path).c_str(), nullptr) != 0;
}

void MkDir(const std::string& path) {
    if (!CreateDirectoryW(win32::SystemPath(path).c_str(), nullptr)) {
        const DWORD error = GetLastError();
        const std::string reason = win32::SystemMessage(error);
        throw EInOutError(reason, ExpandFileName(path), reason, static_cast<int>(error));
    }
}

bool ForceDirectories(const std::string& path) {
    const std::string dir = WithoutTrailingSeparators(path);
    if (dir.empty()) return false;
    if (DirectoryExists(dir)) return true;
    const std::string parent = Parent(dir);
    if (!parent.empty() && parent != dir && !ForceDirectories(parent)) return false;
    CreateDir(dir);  // may race with another creator; what counts is that it exists
    return DirectoryExists(dir);
}

bool RemoveFile(const std::string& path) {
    // The system refuses read-only files and files open without delete
    // sharing by itself.
    return !path.empty() && DeleteFileW(win32::SystemPath(path).c_str()) != 0;
}

namespace {

// A reparse point that stands for another name (symbolic link, junction,
// mount point), as opposed to one that only keeps its data elsewhere (a
// cloud placeholder, a deduplicated file), which is the file or folder it
// says it is.
bool IsNameSurrogate(const std::string& path) {
    WIN32_FIND_DATAW found;
    const win32::OwnedFind find(FindFirstFileW(win32::SystemPath(path).c_str(), &found));
    // A reparse point that cannot be asked counts as a link.
    return !find.valid() || !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
           IsReparseTagNameSurrogate(found.dwReserved0);
}

}  // namespace

EntryKind EntryKindOf(const std::string& path) {
    // The attributes of a reparse point are its own; the system does not
    // follow it for them.
    const DWORD attr = AttributesOf(path);
    if (attr == kNoAttributes) {
        const DWORD error = GetLastError();
        return path.empty() || error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                   ? EntryKind::Missing
                   : EntryKind::Other;
    }
    if ((attr & FILE_ATTRIBUTE_REPARSE_POINT) && IsNameSurrogate(path)) return EntryKind::Link;
    if (attr & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::Folder;
    if (attr & FILE_ATTRIBUTE_DEVICE) return EntryKind::Other;
    return EntryKind::File;
}

bool RemoveName(const std::string& path, std::string* reason) {
    const DWORD attr = AttributesOf(path);
    // A link to a folder goes as a folder does; removing it leaves the
    // folder it leads to untouched. A plain folder is refused.
    const bool folderLink = attr != kNoAttributes && (attr & FILE_ATTRIBUTE_DIRECTORY) &&
                            (attr & FILE_ATTRIBUTE_REPARSE_POINT);
    if (attr != kNoAttributes && (attr & FILE_ATTRIBUTE_DIRECTORY) && !folderLink) {
        if (reason) *reason = win32::SystemMessage(ERROR_ACCESS_DENIED);
        return false;
    }
    const BOOL removed = folderLink ? RemoveDirectoryW(win32::SystemPath(path).c_str())
                                    : DeleteFileW(win32::SystemPath(path).c_str());
    if (!removed && reason) *reason = win32::LastErrorText();
    return removed != 0;
}

bool RemoveEmptyFolder(const std::string& path) {
    const DWORD attr = AttributesOf(path);
    return attr != kNoAttributes && (attr & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attr & FILE_ATTRIBUTE_REPARSE_POINT) &&
           RemoveDirectoryW(win32::SystemPath(path).c_str()) != 0;
}

bool RenameReplacing(const std::string& from, const std::string& to, std::string* reason) {
    if (MoveFileExW(win32::SystemPath(from).c_str(), win32::SystemPath(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    if (reason) *reason = win32::LastErrorText();
    return false;
}

bool RenameToFreeName(const std::string& from, const std::string& to) {
    // Without MOVEFILE_REPLACE_EXISTING any entry at `to` fails the move.
    return MoveFileExW(win32::SystemPath(from).c_str(), win32::SystemPath(to).c_str(),
                       MOVEFILE_WRITE_THROUGH) != 0;
}

std::string CreateFreshFolder(const std::string& parent, std::string_view prefix) {
    // CreateDirectoryW fails on any entry at the name, a reparse point too;
    // then another suffix is tried. Names are compared without regard to
    // case here, so the suffix takes small letters and digits only.
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::random_device seed;
    std::mt19937_64 random((uint64_t{seed()} << 32 | seed()) ^ GetTickCount64() ^
                           (uint64_t{GetCurrentProcessId()} << 16));
    const std::string base =
        (parent.empty() || IsSeparator(parent.back()) ? parent : parent + "\\") +
        std::string(prefix);
    std::string path;
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = base;
        for (int i = 0; i < 8; ++i) path += kDigits[random() % (sizeof kDigits - 1)];
        if (CreateDirectoryW(win32::SystemPath(path).c_str(), nullptr)) return path;
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    const DWORD error = GetLastError();
    const std::string reason = win32::SystemMessage(error);
    throw EInOutError(reason, ExpandFileName(path), reason, static_cast<int>(error));
}

void MkPrivateDir(const std::string& path) {
    // CreateDirectoryW fails on any entry at the name, a reparse point too;
    // the folder takes its parent's access rules.
    if (!path.empty() && CreateDirectoryW(win32::SystemPath(path).c_str(), nullptr)) return;
    const DWORD error = path.empty() ? ERROR_PATH_NOT_FOUND : GetLastError();
    const std::string reason = win32::SystemMessage(error);
    throw EInOutError(reason, ExpandFileName(path), reason, static_cast<int>(error));
}

std::optional<uint32_t> PermissionBits(const std::string&) { return std::nullopt; }

bool SetPermissionBits(const std::string&, uint32_t) { return true; }

EntryKind EntryKindOf(const std::string& path, std::optional<uint32_t>&) {
    return EntryKindOf(path);
}

int32_t FileAge(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (path.empty() ||
        !GetFileAttributesExW(win32::SystemPath(path).c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return -1;
    }
    return win32::DosTimeFromFileTime(data.ftLastWriteTime);
}

bool FileSetDate(const std::string& path, int32_t dos) {
    FILETIME utc;
    if (!win32::FileTimeFromDosTime(dos, utc) || !FileExists(path)) return false;
    // Attribute access only: open readers and writers do not stand in the
    // way, and a read-only file takes a new time too.
    win32::OwnedHandle h(CreateFileW(win32::SystemPath(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return h.valid() && SetFileTime(h.get(), nullptr, nullptr, &utc) != 0;
}

std::optional<uint32_t> FileGetAttr(const std::string& path) {
    const DWORD attr = AttributesOf(path);
    if (attr == kNoAttributes) return std::nullopt;
    return attr & faAnyFile;
}

bool ClearArchiveAttribute(const std::string& path) {
    const DWORD attr = AttributesOf(path);
    if (attr == kNoAttributes || (attr & FILE_ATTRIBUTE_DIRECTORY) ||
        !(attr & FILE_ATTRIBUTE_ARCHIVE)) {
        return false;
    }
    // Only the attributes that SetFileAttributesW takes; none left is "normal".
    constexpr DWORD kSettable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_TEMPORARY |
                                FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    const DWORD rest = attr & kSettable;
    return SetFileAttributesW(win32::SystemPath(path).c_str(),
                              rest ? rest : FILE_ATTRIBUTE_NORMAL) != 0;
}

std::optional<FileIdentity> IdentityOf(const std::string& path) {
    if (path.empty()) return std::nullopt;
    // No data access: nobody's sharing rules apply; folders open too.
    win32::OwnedHandle h(CreateFileW(win32::SystemPath(path).c_str(), 0,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!h.valid() || !GetFileInformationByHandle(h.get(), &info)) return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber,
                        uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow};
}

std::optional<FileIdentity> RegularFileIdentityAt(const std::string& path) {
    // A reparse point's attributes are its own: a link is told before the
    // open, which would follow it.
    if (EntryKindOf(path) != EntryKind::File) return std::nullopt;
    return IdentityOf(path);
}

std::optional<FileStatus> RegularFileStatusOf(const std::string& path) {
    if (path.empty()) return std::nullopt;
    win32::OwnedHandle h(CreateFileW(win32::SystemPath(path).c_str(), 0,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, 0, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!h.valid() || GetFileType(h.get()) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(h.get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::nullopt;
    const FILETIME& written = info.ftLastWriteTime;
    return FileStatus{
        FileIdentity{info.dwVolumeSerialNumber,
                     uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow},
        File::Stamp{
            static_cast<int64_t>(uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow),
            static_cast<int64_t>(uint64_t{written.dwHighDateTime} << 32 | written.dwLowDateTime)}};
}

namespace {

// The system asks a folder; a file is asked through the folder that holds it.
std::string FolderOf(const std::string& path) {
    if (path.empty()) return ".";
    if (!FileExists(path)) return path;
    const std::string parent = Parent(path);
    return parent.empty() ? "." : parent;
}

}  // namespace

int64_t DiskFree(const std::string& path) {
    ULARGE_INTEGER freeToCaller;
    if (!GetDiskFreeSpaceExW(win32::SystemPath(FolderOf(path)).c_str(), &freeToCaller, nullptr,
                             nullptr))
        return -1;
    return freeToCaller.QuadPart > static_cast<ULONGLONG>(INT64_MAX)
               ? INT64_MAX
               : static_cast<int64_t>(freeToCaller.QuadPart);
}

std::string TempFolder() {
    // The system gives the trailing separator.
    return win32::ToUtf8(
        QueryString([](DWORD size, wchar_t* buffer) { return GetTempPathW(size, buffer); }));
}

std::string GetCurrentDir() {
    // The system gives no trailing separator except at a root ("C:\").
    return win32::ToUtf8(win32::WithoutLongPrefix(QueryString(
        [](DWORD size, wchar_t* buffer) { return GetCurrentDirectoryW(size, buffer); })));
}

bool SetCurrentDir(const std::string& path) {
    return !path.empty() && SetCurrentDirectoryW(win32::SystemPath(path).c_str()) != 0;
}

std::string ExpandFileName(const std::string& name) {
    if (name.empty()) return std::string();
    const std::wstring wide = win32::ToWide(name);
    // A path given with "\\?\" comes back in the form without it, which
    // names the same file; the backend adds it again where it is needed.
    return win32::ToUtf8(win32::WithoutLongPrefix(QueryString([&](DWORD size, wchar_t* buffer) {
        return GetFullPathNameW(wide.c_str(), size, buffer, nullptr);
    })));
}

size_t AbsoluteRootLength(std::string_view path) {
    auto separator = [&](size_t i) { return i < path.size() && IsSeparator(path[i]); };
    if (path.size() >= 3 && path[1] == ':' && separator(2)) {
        const char c = path[0];
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? 3 : 0;
    }
    // \\server\share\: both names present; "\\.\" and "\\?\" are the
    // device namespaces, not shares.
    if (!separator(0) || !separator(1)) return 0;
    const size_t server = path.find_first_of("\\/", 2);
    if (server == std::string_view::npos || server == 2) return 0;
    const std::string_view serverName = path.substr(2, server - 2);
    if (serverName == "." || serverName == "?") return 0;
    const size_t share = path.find_first_of("\\/", server + 1);
    if (share == std::string_view::npos || share == server + 1) return 0;
    return share + 1;
}

namespace {

// The device names that every folder holds, whatever the extension.
bool IsDeviceName(std::string_view name) {
    const std::string base = AsciiUpper(name.substr(0, name.find('.')));
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
    return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) &&
           base[3] >= '1' && base[3] <= '9';
}

}  // namespace

bool FitsNameLength(std::string_view name) { return win32::ToWide(name).size() <= 255; }

bool IsValidFileName(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || !FitsNameLength(name)) return false;
    if (name.back() == '.' || name.back() == ' ') return false;
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 32 ||
            std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos)
            return false;
    }
    return !IsDeviceName(name);
}

bool FitsPathLength(const std::string& path) {
    // Behind "\\?\" the system takes a path of up to 32767 UTF-16 units.
    constexpr size_t kLongest = 32767;
    const std::wstring full = win32::SystemPath(ExpandFileName(path));
    return !full.empty() && full.size() < kLongest;
}

std::string ProgramFileName() {
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    while (buffer.size() <= (1u << 16)) {
        const DWORD n =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return std::string();
        // A name that fills the buffer may have been cut.
        if (n < buffer.size())
            return win32::ToUtf8(win32::WithoutLongPrefix(std::wstring(buffer.data(), n)));
        buffer.resize(buffer.size() * 2);
    }
    return std::string();
}

}  // namespace platform
