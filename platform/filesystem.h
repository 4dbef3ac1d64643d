#pragma once
// File-system services beyond open files: existence, folders, deletion,
// time stamps, attributes, free space, the current directory and the
// program's own path. None throws unless it says so.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/exception.h"
#include "platform/files.h"

namespace platform {

bool FileExists(const std::string& path);  // a regular file (a folder counts as missing)
bool DirectoryExists(const std::string& path);
bool CreateDir(const std::string& path);  // one level
// One level, raising EInOutError with the system's reason when it fails.
void MkDir(const std::string& path);
// With all missing parents; true when it exists after.
bool ForceDirectories(const std::string& path);
// False for a read-only file (also for root) and for a file that is held
// open: on Windows by anyone not sharing deletion, on Linux by this layer
// under a sharing rule.
bool RemoveFile(const std::string& path);
// What stands at a name, looked at without following a link. On Windows a
// reparse point that stands for another name (symbolic link, junction,
// mount point) is a link; one that only keeps the data elsewhere (a cloud
// placeholder) is the file or folder it is.
// Other: a FIFO, a socket or a device, and an entry that cannot be looked at.
enum class EntryKind { Missing, File, Folder, Link, Other };
EntryKind EntryKindOf(const std::string& path);
// Removes the file or the link at `path` itself; a link's target stays as
// it is. Refused as RemoveFile refuses (a read-only file, a held one), and
// for a folder and any other kind of entry. On failure gives false and,
// when asked, the system's reason.
bool RemoveName(const std::string& path, std::string* reason = nullptr);
// Removes an empty folder (not a link to one); false otherwise.
bool RemoveEmptyFolder(const std::string& path);
// Renames `from` to `to`, replacing an existing `to` in one step, so that a
// reader sees either the old or the new file. A link at `to` is itself
// replaced, never followed; a folder there makes it fail. On failure gives
// false and, when asked, the system's reason.
bool RenameReplacing(const std::string& from, const std::string& to, std::string* reason = nullptr);
// Renames `from` to `to` in one step only while nothing stands at `to` (a
// link that leads nowhere counts). False when it did not: the name is taken,
// or the file system cannot rename that way, or any failure; nothing is
// changed then, and RenameReplacing gives the reason where there is one.
bool RenameToFreeName(const std::string& from, const std::string& to);
// Makes a new, empty folder in `parent` named `prefix` followed by a unique
// suffix of letters and digits, and gives its path (without trailing
// separator). Made exclusively: an entry already at a name (a link too) is
// never used or followed, another name is tried. On Linux only the user may
// enter or change it (mode 0700). Raises EInOutError with the system's
// reason and the folder tried as Path() when it cannot be made (a missing or
// read-only parent).
std::string CreateFreshFolder(const std::string& parent, std::string_view prefix);
// Makes the folder `path` (one level) exclusively: any entry at the name, a
// link too, fails it and is left as it is. On Linux only the user may enter
// or change it (mode 0700). Raises EInOutError with the system's reason and
// the folder as Path().
void MkPrivateDir(const std::string& path);

// Last-write time of a regular file as MS-DOS local time, -1 when missing.
int32_t FileAge(const std::string& path);
bool FileSetDate(const std::string& path, int32_t dos);

// DOS attributes of an entry (DosAttribute bits), nullopt when it cannot be read.
std::optional<uint32_t> FileGetAttr(const std::string& path);
// Clears the archive attribute; other attributes stay. False when nothing changed.
bool ClearArchiveAttribute(const std::string& path);

// Who may read, write and run a file: the POSIX permission bits (0777 of the
// mode) of the file at `path`, a link followed; nullopt when it cannot be
// read. Windows has no such bits, and a file takes its folder's access rules
// (ACL) when it is made, so there it is always nullopt and setting them does
// nothing (true).
std::optional<uint32_t> PermissionBits(const std::string& path);
bool SetPermissionBits(const std::string& path, uint32_t bits);
// EntryKindOf, and for a File the PermissionBits it has then, in one
// look-up (`bits` left as it is for any other kind).
EntryKind EntryKindOf(const std::string& path, std::optional<uint32_t>& bits);

std::optional<FileIdentity> IdentityOf(const std::string& path);
// The identity of the regular file at `path` itself, a link not followed;
// nullopt for a link, a folder, any other entry or nothing. One look-up
// where EntryKindOf and IdentityOf take two.
std::optional<FileIdentity> RegularFileIdentityAt(const std::string& path);
// The identity, size and last-write time (as File::CurrentStamp gives them)
// of the regular file at `path`, in one look-up; nullopt when there is none
// (nothing, a folder, a device).
struct FileStatus {
    FileIdentity identity;
    File::Stamp stamp;
};
std::optional<FileStatus> RegularFileStatusOf(const std::string& path);

// Bytes free to the user on the file system that holds `path`, -1 when unknown.
int64_t DiskFree(const std::string& path);

std::string GetCurrentDir();  // without trailing separator
// The system's folder for temporary files, full path with trailing
// separator: Linux $TMPDIR when it is an absolute path, else /tmp; Windows
// GetTempPath. Empty when the system gives none.
std::string TempFolder();
bool SetCurrentDir(const std::string& path);
// Full path of a name relative to the current directory; "." and ".."
// segments are folded, the name is not looked up. On Windows "/" counts as
// "\"; on POSIX only "/" separates and "\" is part of a name.
std::string ExpandFileName(const std::string& name);

// The length of the root of an absolute path: "/" on Linux; "C:\" or
// "\\server\share\" on Windows, where "/" counts as "\". 0 when `path` is
// not absolute in this system's terms: a relative path, and on Windows also
// "\x", "C:x" and the device namespaces "\\.\" and "\\?\".
size_t AbsoluteRootLength(std::string_view path);
// Whether `name` can be one segment of a path here: not empty, not "." or
// "..", FitsNameLength, no zero byte and no separator; on Windows also no
// character the system refuses in names (control characters and <>:"|?*),
// no trailing dot or space (the system would drop them) and no device name
// (CON, PRN, AUX, NUL, COM1..COM9, LPT1..LPT9, also with an extension).
bool IsValidFileName(std::string_view name);
// Whether the system takes `name` as one segment in length: Linux at most
// 255 bytes, Windows at most 255 UTF-16 units.
bool FitsNameLength(std::string_view name);
// Whether the system takes `path` for a file in length, with the folders
// above it: on Linux shorter than PATH_MAX; on Windows the full path, in
// UTF-16 behind the "\\?\" prefix that the backend adds to long paths,
// shorter than 32767 units.
bool FitsPathLength(const std::string& path);

// Full path of the program file. On Windows the module's file name; on
// Linux the path the program was started by, made absolute against the
// working folder at start and not resolved through links (a program linked
// into a folder is a file of that folder), and only when that path no
// longer leads to the running file, the file itself with links resolved.
std::string ProgramFileName();

}  // namespace platform
