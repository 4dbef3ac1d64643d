#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "platform/attributes_linux.h"
#include "platform/dostime.h"
#include "platform/exception.h"
#include "platform/fd_guard_linux.h"
#include "platform/files.h"
#include "platform/filesystem.h"
#include "platform/sharing_linux.h"

namespace platform {

namespace {

using posix::kSharingViolation;

// A reason that has no errno of its own.
struct Refusal {
    int error = 0;  // errno; `text`, when set, is the reason shown
    const char* text = nullptr;
};

std::string ReasonText(const Refusal& r) { return r.text ? r.text : std::strerror(r.error); }

[[noreturn]] void ThrowOpen(const std::string& path, const Refusal& r) {
    const std::string full = ExpandFileName(path), reason = ReasonText(r);
    throw EFOpenError("Cannot open file \"" + full + "\". " + reason, full, reason, r.error);
}

[[noreturn]] void ThrowCreate(const std::string& path, const Refusal& r) {
    const std::string full = ExpandFileName(path), reason = ReasonText(r);
    throw EFCreateError("Cannot create file \"" + full + "\". " + reason, full, reason, r.error);
}

using posix::FdGuard;

[[noreturn]] void ThrowSeek(const std::string& path) {
    const int error = errno;
    throw Exception("Cannot seek in file \"" + path + "\". " + std::strerror(error),
                    ExpandFileName(path), std::strerror(error), error, Action::Read);
}

[[noreturn]] void ThrowSize(const std::string& path) {
    const int error = errno;
    throw Exception("Cannot read the size of file \"" + path + "\". " + std::strerror(error),
                    ExpandFileName(path), std::strerror(error), error, Action::Read);
}

// Whole-file open-file-description lock, never waiting. Descriptions of the
// same file conflict with each other also inside one process, which is what
// makes a second spelling or a hard link of an open file refuse as well.
// A file system without lock support is treated as unshared.
std::optional<Refusal> Lock(int fd, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return std::nullopt;
    if (errno == EAGAIN || errno == EACCES) return Refusal{EAGAIN, kSharingViolation};
    return std::nullopt;
}

// True when someone holds the file exclusively (a writer's lock).
bool HeldExclusively(int fd) {
    struct flock probe {};
    probe.l_type = F_RDLCK;
    probe.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_GETLK, &probe) != 0) return false;
    return probe.l_type != F_UNLCK;
}

File::Stamp StampOf(const struct stat& st) {
    return File::Stamp{st.st_size, int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec};
}

// Opens without blocking (a FIFO would wait for a writer), then insists on a
// regular file: Windows opens neither folders nor devices as files. The
// look at the file gives its stamp too, into `stamp` when there is one.
int OpenRegular(const std::string& path, int flags, Refusal& refusal, FileIdentity& identity,
                File::Stamp* stamp = nullptr) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        refusal = Refusal{errno, nullptr};
        return -1;
    }
    FdGuard guard(fd);
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        refusal = Refusal{errno, nullptr};
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        refusal = Refusal{S_ISDIR(st.st_mode) ? EISDIR : EACCES, nullptr};
        return -1;
    }
    // Windows does not write to a read-only file, whoever asks.
    if ((flags & O_ACCMODE) != O_RDONLY && !(st.st_mode & S_IWUSR)) {
        refusal = Refusal{EACCES, nullptr};
        return -1;
    }
    identity = FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    if (stamp) *stamp = StampOf(st);
    // O_NONBLOCK stays: reads and writes of a regular file ignore it.
    return guard.release();
}

}  // namespace

File File::OpenRead(const std::string& path, ShareMode share) {
    Stamp seen;
    return OpenRead(path, share, seen);
}

File File::OpenRead(const std::string& path, ShareMode share, Stamp& seen) {
    Refusal refusal;
    FileIdentity identity;
    FdGuard fd(OpenRegular(path, O_RDONLY, refusal, identity, &seen));
    if (fd.get() < 0) ThrowOpen(path, refusal);
    if (share == ShareMode::DenyWrite) {
        if (const auto conflict = Lock(fd.get(), F_RDLCK)) ThrowOpen(path, *conflict);
    } else if (HeldExclusively(fd.get())) {
        // Sharing with writers still cannot get past an exclusive holder.
        ThrowOpen(path, Refusal{EAGAIN, kSharingViolation});
    }
    return File(fd.release(), path, identity);
}

File File::Create(const std::string& path) {
    Refusal refusal;
    FileIdentity identity;
    // A file this call makes is empty and carries no cleared record: only
    // one that stood there needs emptying and marking. O_EXCL refuses a
    // link too, which the second open then follows.
    {
        FdGuard made(OpenRegular(path, O_RDWR | O_CREAT | O_EXCL, refusal, identity));
        if (made.get() >= 0) {
            if (const auto conflict = Lock(made.get(), F_WRLCK)) ThrowCreate(path, *conflict);
            File file(made.release(), path, identity);
            file.written_ = true;
            return file;
        }
        if (refusal.error != EEXIST) ThrowCreate(path, refusal);
    }
    // No O_TRUNC: the file is emptied only once it is ours alone.
    FdGuard fd(OpenRegular(path, O_RDWR | O_CREAT, refusal, identity));
    if (fd.get() < 0) ThrowCreate(path, refusal);
    if (const auto conflict = Lock(fd.get(), F_WRLCK)) ThrowCreate(path, *conflict);
    int rc;
    do {
        rc = ftruncate(fd.get(), 0);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) ThrowCreate(path, Refusal{errno, nullptr});
    posix::MarkArchive(fd.get());
    File file(fd.release(), path, identity);
    file.written_ = true;
    return file;
}

File File::CreateNew(const std::string& path) {
    // O_EXCL refuses any entry at the name, a dangling link included, and
    // O_NOFOLLOW says so once more: nothing is opened through a link.
    Refusal refusal;
    FileIdentity identity;
    FdGuard fd(OpenRegular(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, refusal, identity));
    if (fd.get() < 0) ThrowCreate(path, refusal);
    if (const auto conflict = Lock(fd.get(), F_WRLCK)) ThrowCreate(path, *conflict);
    // A file just made carries no cleared record: it is marked already.
    File file(fd.release(), path, identity);
    file.written_ = true;
    return file;
}

namespace {

std::atomic<UnnamedNaming> gForced{UnnamedNaming::Auto};
std::atomic<UnnamedNaming> gFound{UnnamedNaming::Auto};  // Auto: not decided yet

// Links the file `fd` to `to` the way `way`; 0 or the errno. A link at
// `to` is never followed: any entry there fails it with EEXIST. (The /proc
// way follows only the descriptor's own entry, which is the file itself.)
int LinkTo(UnnamedNaming way, int fd, const char* to) {
    int rc;
    if (way == UnnamedNaming::ByDescriptor) {
        rc = linkat(fd, "", AT_FDCWD, to, AT_EMPTY_PATH);
    } else {
        const std::string proc = "/proc/self/fd/" + std::to_string(fd);
        rc = linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, to, AT_SYMLINK_FOLLOW);
    }
    return rc == 0 ? 0 : errno;
}

// Whether `way` reaches the file `fd`: a link onto "/" gets as far as the
// name, which always exists, once the file is found, and is refused there.
bool Reaches(UnnamedNaming way, int fd) { return LinkTo(way, fd, "/") == EEXIST; }

// The way that names `fd` in this process: the descriptor needs a
// privilege before Linux 6.10, /proc a mounted /proc. Decided at the first
// file; both answers hold for the whole process. A forced way is looked at
// each time, and where it does not work here there is none.
UnnamedNaming NamingFor(int fd) {
    const UnnamedNaming forced = gForced.load(std::memory_order_relaxed);
    if (forced == UnnamedNaming::None) return forced;
    if (forced != UnnamedNaming::Auto) return Reaches(forced, fd) ? forced : UnnamedNaming::None;
    UnnamedNaming way = gFound.load(std::memory_order_relaxed);
    if (way != UnnamedNaming::Auto) return way;
    way = Reaches(UnnamedNaming::ByDescriptor, fd) ? UnnamedNaming::ByDescriptor
          : Reaches(UnnamedNaming::ByProcPath, fd) ? UnnamedNaming::ByProcPath
                                                   : UnnamedNaming::None;
    gFound.store(way, std::memory_order_relaxed);
    return way;
}

}  // namespace

void SetUnnamedNaming(UnnamedNaming way) { gForced.store(way, std::memory_order_relaxed); }

std::optional<File> File::CreateUnnamed(const std::string& folder, const std::string& path) {
    if (gForced.load(std::memory_order_relaxed) == UnnamedNaming::None) return std::nullopt;
    int fd;
    do {
        fd = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // A kernel without O_TMPFILE takes it for a folder opened for writing.
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return std::nullopt;
        ThrowCreate(path, Refusal{errno, nullptr});
    }
    FdGuard guard(fd);
    if (NamingFor(fd) == UnnamedNaming::None) return std::nullopt;
    // No lock: a file no one can open by name needs no hold against other
    // runs. A file just made carries no cleared record: it is marked already.
    File file(guard.release(), path);
    file.written_ = true;
    return file;
}

File::Naming File::NameUnnamed(const std::string& to, bool exclusive, std::string* reason) {
    const int fd = static_cast<int>(handle_);
    if (exclusive)
        if (const auto conflict = Lock(fd, F_WRLCK)) {
            if (reason) *reason = ReasonText(*conflict);
            return Naming::Failed;
        }
    const UnnamedNaming way = NamingFor(fd);
    const int error = way == UnnamedNaming::None ? EOPNOTSUPP : LinkTo(way, fd, to.c_str());
    if (error == 0) return Naming::Named;
    if (reason) *reason = std::strerror(error);
    return error == EEXIST ? Naming::NameTaken : Naming::Failed;
}

File File::OpenWrite(const std::string& path, LinkPolicy links) {
    Refusal refusal;
    FileIdentity identity;
    FdGuard fd(OpenRegular(path, O_WRONLY | (links == LinkPolicy::Refuse ? O_NOFOLLOW : 0), refusal,
                           identity));
    if (fd.get() < 0) ThrowOpen(path, refusal);
    if (const auto conflict = Lock(fd.get(), F_WRLCK)) ThrowOpen(path, *conflict);
    return File(fd.release(), path, identity);
}

namespace {

// Reads until `n` bytes or the end of the file; `step(out, count, done)` is
// one system call for the bytes from `done` on.
template <class Step>
size_t ReadAll(const std::string& path, void* buffer, size_t n, Step step) {
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < n) {
        const ssize_t got = step(out + done, n - done, done);
        if (got < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            throw EReadError("Stream read error", ExpandFileName(path), std::strerror(error),
                             error);
        }
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

}  // namespace

size_t File::Read(void* buffer, size_t n) {
    return ReadAll(path_, buffer, n, [this](uint8_t* out, size_t count, size_t) {
        return ::read(handle_, out, count);
    });
}

size_t File::ReadAt(int64_t offset, void* buffer, size_t n) const {
    return ReadAll(path_, buffer, n, [this, offset](uint8_t* out, size_t count, size_t done) {
        return ::pread(handle_, out, count,
                       static_cast<off_t>(offset + static_cast<int64_t>(done)));
    });
}

namespace {

// Writes all n bytes; `step(done)` is one system call for the bytes from
// `done` on. A write that takes nothing is a full disk.
template <class Step>
void WriteAll(const std::string& path, size_t n, Step step) {
    size_t done = 0;
    while (done < n) {
        const ssize_t put = step(done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            const int error = put < 0 ? errno : ENOSPC;
            throw EWriteError("Stream write error", ExpandFileName(path), std::strerror(error),
                              error);
        }
        done += static_cast<size_t>(put);
    }
}

}  // namespace

void File::Write(const void* buffer, size_t n) {
    const auto* in = static_cast<const uint8_t*>(buffer);
    WriteAll(path_, n, [&](size_t done) { return ::write(handle_, in + done, n - done); });
    if (n > 0 && !written_) {
        written_ = true;
        posix::MarkArchive(handle_);
    }
}

void File::WriteAt(int64_t offset, const void* buffer, size_t n) {
    const auto* in = static_cast<const uint8_t*>(buffer);
    WriteAll(path_, n, [&](size_t done) {
        return ::pwrite(handle_, in + done, n - done,
                        static_cast<off_t>(offset + static_cast<int64_t>(done)));
    });
    if (n > 0 && !std::atomic_ref<bool>(written_).exchange(true)) posix::MarkArchive(handle_);
}

void File::WriteAt(int64_t offset, const void* first, size_t firstN, const void* second,
                   size_t secondN) {
    const auto* one = static_cast<const uint8_t*>(first);
    const auto* two = static_cast<const uint8_t*>(second);
    const size_t n = firstN + secondN;
    WriteAll(path_, n, [&](size_t done) {
        // What is left of the two parts.
        struct iovec parts[2];
        int count = 0;
        if (done < firstN) parts[count++] = {const_cast<uint8_t*>(one + done), firstN - done};
        const size_t intoTwo = done < firstN ? 0 : done - firstN;
        parts[count++] = {const_cast<uint8_t*>(two + intoTwo), secondN - intoTwo};
        return ::pwritev(handle_, parts, count,
                         static_cast<off_t>(offset + static_cast<int64_t>(done)));
    });
    if (n > 0 && !std::atomic_ref<bool>(written_).exchange(true)) posix::MarkArchive(handle_);
}

int64_t File::Position() const {
    const off_t at = ::lseek(handle_, 0, SEEK_CUR);
    if (at < 0) ThrowSeek(path_);
    return at;
}

void File::Seek(int64_t position) {
    if (::lseek(handle_, static_cast<off_t>(position), SEEK_SET) < 0) {
        ThrowSeek(path_);
    }
}

void File::SeekEnd() {
    if (::lseek(handle_, 0, SEEK_END) < 0) ThrowSeek(path_);
}

int64_t File::Size() const {
    struct stat st {};
    if (fstat(handle_, &st) != 0) ThrowSize(path_);
    return st.st_size;
}

File::Stamp File::CurrentStamp() const {
    struct stat st {};
    if (fstat(handle_, &st) != 0) ThrowSize(path_);
    return StampOf(st);
}

int32_t File::DosTimeOf(const Stamp& stamp) {
    constexpr int64_t kNs = 1000000000;
    const int64_t seconds = stamp.lastWrite / kNs - (stamp.lastWrite % kNs < 0 ? 1 : 0);
    return DosTimeFromUnix(seconds);
}

int32_t File::GetDosTime() const {
    struct stat st {};
    if (handle_ < 0 || fstat(handle_, &st) != 0) return -1;
    return DosTimeFromUnix(st.st_mtim.tv_sec);
}

int64_t File::LastWriteTime() const {
    struct stat st {};
    if (handle_ < 0 || fstat(handle_, &st) != 0) return -1;
    return int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
}

bool File::SetDosTime(int32_t dos) {
    const int64_t seconds = UnixFromDosTime(dos);
    if (seconds < 0 || handle_ < 0) return false;
    const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
    return futimens(handle_, times) == 0;
}

FileIdentity File::Identity() const {
    struct stat st {};
    if (handle_ >= 0 && identityKnown_) return identity_;
    if (handle_ < 0 || fstat(handle_, &st) != 0) return FileIdentity{};
    return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

void File::Close() {
    if (handle_ >= 0) {
        ::close(handle_);
        handle_ = kNoHandle;
    }
}

// ThreadSanitizer keeps one descriptor table per process: the same number
// open in two tables at once would look like a race to it.
#if defined(__SANITIZE_THREAD__)
#define QUIMBAR_ONE_DESCRIPTOR_TABLE 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUIMBAR_ONE_DESCRIPTOR_TABLE 1
#endif
#endif

void UseOwnDescriptorTable() {
#ifndef QUIMBAR_ONE_DESCRIPTOR_TABLE
    // A copy of the table, taken now. Should the system refuse, the thread
    // shares the table as before, which is only slower.
    static_cast<void>(unshare(CLONE_FILES));
#endif
}

}  // namespace platform
