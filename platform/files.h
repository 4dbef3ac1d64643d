#pragma once
// Open files with Windows sharing rules (the Linux backend emulates them
// with open-file-description locks, so that cooperating openers, this
// process included, see the conflicts Windows reports):
//   - OpenRead(DenyWrite) fails while a writer holds the file, and keeps
//     writers out while it is open;
//   - Create/OpenWrite are exclusive: they fail while anyone holds the file;
//   - OpenRead(DenyNone) fails while a writer holds the file exclusively,
//     as Windows refuses any opener then. On Linux it takes no lock, so this
//     layer's writers do not see it; on Windows it keeps them out, since
//     they share nothing.
// The same file under another spelling or a hard link is the same file. A
// conflict's reason is the system's text for a sharing violation (on Linux
// "The process cannot access the file because it is being used by another
// process."). Only regular files open: a folder fails ("Is a directory" on
// Linux, the system's access-denied text on Windows), and so does a device
// such as NUL. A read-only file (no owner write permission on Linux) is never
// opened for writing, also not for root or an administrator.
// Reads and writes retry on interruption and loop over short counts.
// Every failure is an exception from platform/exception.h.
//
// Links: Create and OpenWrite follow a symbolic link at the name, as the
// system does; CreateNew and OpenWrite(LinkPolicy::Refuse) never open a file
// through one (on Windows any reparse point counts as a link).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace platform {

enum class ShareMode {
    DenyWrite,  // others may read, nobody may write
    DenyNone,   // others may read and write
};

enum class LinkPolicy {
    Follow,  // a link at the name leads to its target
    Refuse,  // a link at the name fails the open
};

// Identity of a file on its file system: device and inode on Linux; volume
// serial number and file index on Windows.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

class File {
public:
    // Existing file for reading. Throws EFOpenError.
    static File OpenRead(const std::string& path, ShareMode share = ShareMode::DenyWrite);
    struct Stamp;
    // As OpenRead, and the size and last-write time that the opening saw
    // (what CurrentStamp gives then) in `seen`, without another look.
    // Throws EFOpenError, or as CurrentStamp where that look is one of its
    // own.
    static File OpenRead(const std::string& path, ShareMode share, Stamp& seen);
    // New file, or an existing one emptied, for exclusive reading and
    // writing. Throws EFCreateError; an existing file is left unchanged
    // when it cannot be had exclusively.
    static File Create(const std::string& path);
    // A new file for exclusive reading and writing, made only when nothing
    // is at `path`: a file, a folder, a link (also one that leads nowhere),
    // a FIFO or a device there make it fail with EFCreateError and the
    // system's reason ("File exists" on Linux, "The file exists." on
    // Windows), and leave that entry as it is.
    static File CreateNew(const std::string& path);
    // Existing file for exclusive writing, positioned at its start. With
    // LinkPolicy::Refuse a link at the name fails (Linux "Too many levels of
    // symbolic links", Windows that of ERROR_CANT_RESOLVE_FILENAME) and is
    // not opened. Throws EFOpenError.
    static File OpenWrite(const std::string& path, LinkPolicy links = LinkPolicy::Follow);
    // A new file without a name in the folder `folder` ("" the current
    // one), for reading and writing: no one else can open it, and closed
    // before NameUnnamed it is gone. It gets the permissions a file made
    // by name gets (the umask applies) and is marked for backup as
    // CreateNew marks it. `path` is the name it is meant for: what Path()
    // and failures give. nullopt where the file system or this process
    // cannot make one or name it later (Windows always): the caller makes
    // a named one. Other failures throw EFCreateError with the system's
    // reason, as CreateNew in that folder would.
    static std::optional<File> CreateUnnamed(const std::string& folder, const std::string& path);

    File() = default;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    bool IsOpen() const { return handle_ != kNoHandle; }
    const std::string& Path() const { return path_; }

    // Up to n bytes; 0 only at the end of the file. Throws EReadError.
    size_t Read(void* buffer, size_t n);
    // Exactly n bytes or EReadError("Stream read error").
    void ReadExact(void* buffer, size_t n);
    // Up to n bytes from `offset`; fewer only at the end of the file. Calls
    // on one file may run on several threads at once. Where the file
    // position is afterwards is the system's (Windows moves it, POSIX does
    // not): a file read this way is read only this way. Throws EReadError.
    size_t ReadAt(int64_t offset, void* buffer, size_t n) const;
    // All n bytes at `offset`, as Write (the same failure, and the first
    // write marks the file for backup). Calls on one file may run on
    // several threads at once, though not beside Write, Seek or Position:
    // where the file position is afterwards is the system's, as ReadAt's.
    void WriteAt(int64_t offset, const void* buffer, size_t n);
    // The `firstN` bytes of `first`, then the `secondN` of `second`, from
    // `offset` on, in one system call where the system has one.
    void WriteAt(int64_t offset, const void* first, size_t firstN, const void* second,
                 size_t secondN);
    // All n bytes or EWriteError("Stream write error") with the file's full
    // path and the system's reason (a write that takes nothing: a full disk).
    void Write(const void* buffer, size_t n);

    int64_t Position() const;
    void Seek(int64_t position);  // from the start
    void SeekEnd();
    int64_t Size() const;

    // Last-write time as MS-DOS date and time in local time, -1 on failure.
    int32_t GetDosTime() const;
    // Sets the last-write time of the open file; false on failure or when
    // closed. Set after the last write, it stays when the file is closed.
    bool SetDosTime(int32_t dos);
    // Last-write time in the finest steps the system keeps (Linux
    // nanoseconds, Windows 100-nanosecond ticks), to tell whether the file
    // changed while it was open; -1 on failure or when closed.
    int64_t LastWriteTime() const;

    // Size and last-write time (as LastWriteTime) read in one call: what
    // tells whether an open file changed. Throws as Size does.
    struct Stamp {
        int64_t size = 0;
        int64_t lastWrite = -1;
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };
    Stamp CurrentStamp() const;
    // The last-write time of a stamp as an MS-DOS time, as GetDosTime gives
    // it for the file then: one look-up serves both.
    static int32_t DosTimeOf(const Stamp& stamp);

    FileIdentity Identity() const;
    void Close();

    // Gives a file from CreateUnnamed the name `path` in one step, only
    // while nothing stands there: any entry at the name, a link included
    // (also one that leads nowhere), gives NameTaken and stays as it is;
    // nothing is followed at the name. `exclusive`: first takes the hold
    // that CreateNew takes, so that under its name the file is kept from
    // others as one CreateNew made. Failed: any other failure, with the
    // system's reason when asked.
    enum class Naming { Named, NameTaken, Failed };
    Naming NameUnnamed(const std::string& path, bool exclusive = false,
                       std::string* reason = nullptr);

    // The backend's handle (a descriptor or a HANDLE), kNoHandle when closed.
    using NativeHandle = intptr_t;
    static constexpr NativeHandle kNoHandle = -1;

private:
    File(NativeHandle handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    File(NativeHandle handle, std::string path, FileIdentity identity)
        : handle_(handle), path_(std::move(path)), identity_(identity), identityKnown_(true) {}
    NativeHandle handle_ = kNoHandle;
    std::string path_;
    // The first write marks the file for backup; WriteAt's calls set it
    // through an atomic_ref.
    alignas(std::atomic_ref<bool>::required_alignment) bool written_ = false;
    // As the open saw it, where the backend keeps it: Identity() asks no more.
    FileIdentity identity_;
    bool identityKnown_ = false;
};

// For a thread of its own that opens and closes many files while other
// threads do the same: gives the calling thread a descriptor table of its
// own (Linux), so that its openings and closings do not queue behind the
// others' on the process's one table. The thread then hands no open File
// to another thread and takes none that another opened after the call;
// what it leaves open is closed when it ends. Best effort: where the
// system gains nothing (Windows) or cannot, the thread goes on as before.
void UseOwnDescriptorTable();

// How unnamed files (File::CreateUnnamed) get their name: chosen once per
// process, by what works. For tests, a way can be forced: where it does
// not work, and with None, CreateUnnamed acts as on a system without
// unnamed files.
enum class UnnamedNaming {
    Auto,          // the first that works of the two below
    ByDescriptor,  // the open file itself (needs a privilege on older Linux kernels)
    ByProcPath,    // the file's entry in /proc/self/fd
    None,
};
void SetUnnamedNaming(UnnamedNaming way);

}  // namespace platform
