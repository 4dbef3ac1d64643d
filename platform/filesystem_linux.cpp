#include <fcntl.h>
#include <limits.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>  // rename, renameat2
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/attributes_linux.h"
#include "platform/dostime.h"
#include "platform/exception.h"
#include "platform/filesystem.h"
#include "platform/paths.h"
#include "platform/sharing_linux.h"

namespace platform {

namespace {

bool StatOf(const std::string& path, struct stat& st) {
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

std::string WithoutTrailingDelimiters(std::string path) {
    while (path.size() > 1 && IsPathDelimiter(path.back())) path.pop_back();
    return path;
}

// Folder creation goes by the separator the system itself uses: a "\" in
// a POSIX name is an ordinary character.
std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string NativeParent(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return std::string();
    return slash == 0 ? std::string("/") : WithoutTrailingSlashes(path.substr(0, slash));
}

// True when someone holds the file open under a sharing rule (a lock of
// this layer): Windows does not delete a file that is open.
bool HeldOpen(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    const bool held = fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

}  // namespace

bool FileExists(const std::string& path) {
    struct stat st {};
    return StatOf(path, st) && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st {};
    return StatOf(path, st) && S_ISDIR(st.st_mode);
}

bool CreateDir(const std::string& path) { return !path.empty() && mkdir(path.c_str(), 0777) == 0; }

void MkDir(const std::string& path) {
    if (path.empty()) throw EInOutError(std::strerror(ENOENT), path, std::strerror(ENOENT), ENOENT);
    if (mkdir(path.c_str(), 0777) != 0) {
        const int error = errno;
        const std::string reason = std::strerror(error);
        throw EInOutError(reason, ExpandFileName(path), reason, error);
    }
}

bool RenameReplacing(const std::string& from, const std::string& to, std::string* reason) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    if (reason) *reason = std::strerror(errno);
    return false;
}

bool RenameToFreeName(const std::string& from, const std::string& to) {
    return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

std::string CreateFreshFolder(const std::string& parent, std::string_view prefix) {
    // mkdtemp makes the folder with mode 0700 and tries other names while
    // one is taken; mkdir never follows a link at the name.
    std::string path = parent.empty() || parent.back() == '/' ? parent : parent + "/";
    path += prefix;
    path += "XXXXXX";
    if (mkdtemp(path.data()) == nullptr) {
        const int error = errno;
        const std::string reason = std::strerror(error);
        throw EInOutError(reason, ExpandFileName(path), reason, error);
    }
    return path;
}

void MkPrivateDir(const std::string& path) {
    if (path.empty()) throw EInOutError(std::strerror(ENOENT), path, std::strerror(ENOENT), ENOENT);
    if (mkdir(path.c_str(), 0700) != 0) {
        const int error = errno;
        const std::string reason = std::strerror(error);
        throw EInOutError(reason, ExpandFileName(path), reason, error);
    }
}

bool ForceDirectories(const std::string& path) {
    const std::string dir = WithoutTrailingSlashes(path);
    if (dir.empty()) return false;
    if (DirectoryExists(dir)) return true;
    const std::string parent = NativeParent(dir);
    if (!parent.empty() && parent != dir && !ForceDirectories(parent)) return false;
    CreateDir(dir);  // may race with another creator; what counts is that it exists
    return DirectoryExists(dir);
}

bool RemoveFile(const std::string& path) {
    struct stat st {};
    if (path.empty() || lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    // Windows refuses to delete a read-only file, also for an administrator.
    if (S_ISREG(st.st_mode) && (!(st.st_mode & S_IWUSR) || HeldOpen(path))) return false;
    return unlink(path.c_str()) == 0;
}

EntryKind EntryKindOf(const std::string& path, std::optional<uint32_t>& bits) {
    struct stat st {};
    if (path.empty()) return EntryKind::Missing;
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? EntryKind::Missing : EntryKind::Other;
    if (S_ISLNK(st.st_mode)) return EntryKind::Link;
    if (S_ISREG(st.st_mode)) {
        // Not a link: what stat would follow to is this file.
        bits = static_cast<uint32_t>(st.st_mode & 0777);
        return EntryKind::File;
    }
    if (S_ISDIR(st.st_mode)) return EntryKind::Folder;
    return EntryKind::Other;
}

EntryKind EntryKindOf(const std::string& path) {
    std::optional<uint32_t> bits;
    return EntryKindOf(path, bits);
}

bool RemoveName(const std::string& path, std::string* reason) {
    auto refuse = [reason](const char* text) {
        if (reason) *reason = text;
        return false;
    };
    struct stat st {};
    if (path.empty()) return refuse(std::strerror(ENOENT));
    if (lstat(path.c_str(), &st) != 0) return refuse(std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return refuse(std::strerror(EISDIR));
    // What Windows cannot delete either: a read-only file, a held one, and
    // anything that is no file (it does not open them as files).
    if (S_ISREG(st.st_mode)) {
        if (!(st.st_mode & S_IWUSR)) return refuse(std::strerror(EACCES));
        if (HeldOpen(path)) return refuse(posix::kSharingViolation);
    } else if (!S_ISLNK(st.st_mode)) {
        return refuse(std::strerror(EACCES));
    }
    return unlink(path.c_str()) == 0 || refuse(std::strerror(errno));
}

bool RemoveEmptyFolder(const std::string& path) {
    return !path.empty() && rmdir(path.c_str()) == 0;
}

int32_t FileAge(const std::string& path) {
    struct stat st {};
    if (!StatOf(path, st) || !S_ISREG(st.st_mode)) return -1;
    return DosTimeFromUnix(st.st_mtim.tv_sec);
}

bool FileSetDate(const std::string& path, int32_t dos) {
    const int64_t seconds = UnixFromDosTime(dos);
    if (seconds < 0 || !FileExists(path)) return false;
    const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

std::optional<uint32_t> FileGetAttr(const std::string& path) {
    struct stat st {};
    if (!StatOf(path, st)) return std::nullopt;
    return posix::DosAttributes(path, ExtractFileName(WithoutTrailingDelimiters(path)), st);
}

bool ClearArchiveAttribute(const std::string& path) {
    return !path.empty() && posix::ClearArchive(path);
}

std::optional<uint32_t> PermissionBits(const std::string& path) {
    struct stat st {};
    if (!StatOf(path, st)) return std::nullopt;
    return static_cast<uint32_t>(st.st_mode & 0777);
}

bool SetPermissionBits(const std::string& path, uint32_t bits) {
    return !path.empty() && chmod(path.c_str(), static_cast<mode_t>(bits & 0777)) == 0;
}

std::optional<FileIdentity> IdentityOf(const std::string& path) {
    struct stat st {};
    if (!StatOf(path, st)) return std::nullopt;
    return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

std::optional<FileIdentity> RegularFileIdentityAt(const std::string& path) {
    struct stat st {};
    if (path.empty() || lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

std::optional<FileStatus> RegularFileStatusOf(const std::string& path) {
    struct stat st {};
    if (!StatOf(path, st) || !S_ISREG(st.st_mode)) return std::nullopt;
    return FileStatus{
        FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)},
        File::Stamp{st.st_size, int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec}};
}

int64_t DiskFree(const std::string& path) {
    struct statvfs vfs {};
    if (statvfs(path.empty() ? "." : path.c_str(), &vfs) != 0) return -1;
    const uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    const uint64_t blocks = vfs.f_bavail;
    if (unit != 0 && blocks > static_cast<uint64_t>(INT64_MAX) / unit) return INT64_MAX;
    return static_cast<int64_t>(blocks * unit);
}

std::string TempFolder() {
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string folder = tmpdir != nullptr && tmpdir[0] == '/' ? tmpdir : "/tmp";
    return IncludeTrailingPathDelimiter(folder);
}

std::string GetCurrentDir() {
    std::vector<char> buffer(PATH_MAX);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE || buffer.size() > (1u << 20)) return std::string();
        buffer.resize(buffer.size() * 2);
    }
    return WithoutTrailingDelimiters(buffer.data());
}

bool SetCurrentDir(const std::string& path) { return !path.empty() && chdir(path.c_str()) == 0; }

namespace {

// An absolute path with nothing to fold: no empty, "." or ".." segment
// (a trailing "/" aside).
bool IsFolded(std::string_view path) {
    if (path.empty() || path[0] != '/') return false;
    for (size_t at = 1; at <= path.size(); ++at) {
        const size_t end = std::min(path.find('/', at), path.size());
        const std::string_view segment = path.substr(at, end - at);
        if (segment == "." || segment == ".." || (segment.empty() && end != path.size()))
            return false;
        at = end;
    }
    return true;
}

}  // namespace

std::string ExpandFileName(const std::string& name) {
    if (name.empty()) return std::string();
    if (IsFolded(name)) return name;
    // Only "/" separates: "\" is an ordinary character of a POSIX name.
    std::string full = name;
    if (full[0] != '/') full = GetCurrentDir() + "/" + full;
    const bool trailing = full.back() == '/';
    // Fold "." and ".." segments and runs of separators.
    std::vector<std::string> segments;
    size_t at = 0;
    while (at <= full.size()) {
        size_t end = full.find('/', at);
        if (end == std::string::npos) end = full.size();
        const std::string segment = full.substr(at, end - at);
        if (segment == "..") {
            if (!segments.empty()) segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        at = end + 1;
    }
    std::string result;
    for (const std::string& segment : segments) result += "/" + segment;
    if (result.empty() || trailing) result += "/";
    return result;
}

size_t AbsoluteRootLength(std::string_view path) { return !path.empty() && path[0] == '/' ? 1 : 0; }

bool IsValidFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && FitsNameLength(name) &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

bool FitsNameLength(std::string_view name) { return name.size() <= NAME_MAX; }

bool FitsPathLength(const std::string& path) { return path.size() < PATH_MAX; }

namespace {

// The program file with every link resolved: the file that runs.
std::string RunningProgramFile() {
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return std::string();
        if (static_cast<size_t>(n) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(n));
        if (buffer.size() > (1u << 20)) return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

// The path the program was started by (the name handed to exec), made
// absolute against the working folder at start and not resolved through
// links: a program linked into a folder is a file of that folder. Empty
// when that name no longer leads to the running file (a descriptor path
// of fexecve, a file renamed or replaced since).
std::string StartedProgramFile() {
    const auto* started = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    if (started == nullptr || *started == '\0') return std::string();
    std::string path = started;
    if (path[0] != '/') {
        const std::string cwd = GetCurrentDir();
        if (cwd.empty()) return std::string();
        path = cwd + "/" + path;
    }
    path = ExpandFileName(path);
    struct stat named {
    }, running{};
    if (stat(path.c_str(), &named) != 0 || stat("/proc/self/exe", &running) != 0 ||
        named.st_dev != running.st_dev || named.st_ino != running.st_ino) {
        return std::string();
    }
    return path;
}

// Taken while the process loads, before anything can change the working
// folder that a relative start path is read against.
const std::string gStartedProgramFile = StartedProgramFile();

}  // namespace

std::string ProgramFileName() {
    return gStartedProgramFile.empty() ? RunningProgramFile() : gStartedProgramFile;
}

}  // namespace platform
