// Open files on the W functions: the sharing rules are the system's own.
#include <string>

#include "platform/error_text_win32.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/filesystem.h"
#include "platform/filetime_win32.h"
#include "platform/handle_win32.h"
#include "platform/wide_win32.h"

namespace platform {

namespace {

using win32::OwnedHandle;

HANDLE H(File::NativeHandle handle) { return reinterpret_cast<HANDLE>(handle); }

[[noreturn]] void ThrowOpen(const std::string& path, DWORD error) {
    const std::string full = ExpandFileName(path), reason = win32::SystemMessage(error);
    throw EFOpenError("Cannot open file \"" + full + "\". " + reason, full, reason,
                      static_cast<int>(error));
}

[[noreturn]] void ThrowCreate(const std::string& path, DWORD error) {
    const std::string full = ExpandFileName(path), reason = win32::SystemMessage(error);
    throw EFCreateError("Cannot create file \"" + full + "\". " + reason, full, reason,
                        static_cast<int>(error));
}

// Opens `path` as a file on a disk, or gives INVALID_HANDLE_VALUE and the
// error. A folder does not open without backup semantics; a device (NUL,
// COM1, a pipe) opens but is refused here. With `links` Refuse a reparse
// point at the name is opened as itself, not followed, and then refused.
HANDLE OpenRegular(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                   DWORD& error, LinkPolicy links = LinkPolicy::Follow) {
    const DWORD flags =
        FILE_ATTRIBUTE_NORMAL | (links == LinkPolicy::Refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    OwnedHandle h(CreateFileW(win32::SystemPath(path).c_str(), access, share, nullptr, disposition,
                              flags, nullptr));
    if (!h.valid()) {
        error = GetLastError();
        return INVALID_HANDLE_VALUE;
    }
    if (GetFileType(h.get()) != FILE_TYPE_DISK) {
        error = ERROR_ACCESS_DENIED;
        return INVALID_HANDLE_VALUE;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool writing = (access & GENERIC_WRITE) != 0;
    if ((links == LinkPolicy::Refuse || writing) && GetFileInformationByHandle(h.get(), &info)) {
        if (links == LinkPolicy::Refuse && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            error = ERROR_CANT_RESOLVE_FILENAME;
            return INVALID_HANDLE_VALUE;
        }
        // The system refuses this itself, but Wine run as root does not.
        if (writing && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
            error = ERROR_ACCESS_DENIED;
            return INVALID_HANDLE_VALUE;
        }
    }
    return h.release();
}

File::NativeHandle Native(OwnedHandle& h) {
    return reinterpret_cast<File::NativeHandle>(h.release());
}

// Splits a byte count into the DWORD-sized pieces that ReadFile and
// WriteFile take.
DWORD Piece(size_t left) {
    constexpr size_t kMax = size_t{1} << 30;
    return static_cast<DWORD>(left < kMax ? left : kMax);
}

// On a handle opened for synchronous use the offset in OVERLAPPED makes a
// read or write positional; the system orders calls on one handle.
OVERLAPPED At(int64_t offset, size_t done) {
    const auto at = static_cast<uint64_t>(offset) + done;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    return where;
}

// Writes all n bytes, from `offset` on when there is one, else at the file
// position. A write that takes nothing is a full disk.
void WriteAll(HANDLE handle, const std::string& path, const void* buffer, size_t n,
              const int64_t* offset) {
    const auto* in = static_cast<const uint8_t*>(buffer);
    size_t done = 0;
    while (done < n) {
        OVERLAPPED where = At(offset ? *offset : 0, done);
        DWORD put = 0;
        const BOOL ok =
            WriteFile(handle, in + done, Piece(n - done), &put, offset ? &where : nullptr);
        if (!ok || put == 0) {
            const DWORD error = ok ? ERROR_DISK_FULL : GetLastError();
            throw EWriteError("Stream write error", ExpandFileName(path),
                              win32::SystemMessage(error), static_cast<int>(error));
        }
        done += put;
    }
}

[[noreturn]] void ThrowSeek(const std::string& path) {
    const DWORD error = GetLastError();
    const std::string reason = win32::SystemMessage(error);
    throw Exception("Cannot seek in file \"" + path + "\". " + reason, ExpandFileName(path), reason,
                    static_cast<int>(error), Action::Read);
}

[[noreturn]] void ThrowSize(const std::string& path) {
    const DWORD error = GetLastError();
    const std::string reason = win32::SystemMessage(error);
    throw Exception("Cannot read the size of file \"" + path + "\". " + reason,
                    ExpandFileName(path), reason, static_cast<int>(error), Action::Read);
}

File::Stamp StampOf(const BY_HANDLE_FILE_INFORMATION& info) {
    const FILETIME& written = info.ftLastWriteTime;
    return File::Stamp{
        static_cast<int64_t>(uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow),
        static_cast<int64_t>(uint64_t{written.dwHighDateTime} << 32 | written.dwLowDateTime)};
}

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
    return FileIdentity{info.dwVolumeSerialNumber,
                        uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow};
}

[[noreturn]] void ThrowRead(const std::string& path) {
    const DWORD error = GetLastError();
    throw EReadError("Stream read error", ExpandFileName(path), win32::SystemMessage(error),
                     static_cast<int>(error));
}

}  // namespace

File File::OpenRead(const std::string& path, ShareMode share) {
    const DWORD shareFlags =
        share == ShareMode::DenyWrite ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
    DWORD error = 0;
    OwnedHandle h(OpenRegular(path, GENERIC_READ, shareFlags, OPEN_EXISTING, error));
    if (!h.valid()) ThrowOpen(path, error);
    return File(Native(h), path);
}

File File::OpenRead(const std::string& path, ShareMode share, Stamp& seen) {
    File file = OpenRead(path, share);
    // One look gives the stamp and the identity, which the file keeps.
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(H(file.handle_), &info)) ThrowSize(path);
    seen = StampOf(info);
    file.identity_ = IdentityOf(info);
    file.identityKnown_ = true;
    return file;
}

File File::Create(const std::string& path) {
    // Opened without truncation and emptied once it is ours alone, so a file
    // that someone else holds stays as it is.
    DWORD error = 0;
    OwnedHandle h(OpenRegular(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS, error));
    if (!h.valid()) ThrowCreate(path, error);
    if (!SetEndOfFile(h.get())) ThrowCreate(path, GetLastError());
    return File(Native(h), path);
}

File File::CreateNew(const std::string& path) {
    // CREATE_NEW fails on any name that exists, a link included.
    DWORD error = 0;
    OwnedHandle h(
        OpenRegular(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW, error, LinkPolicy::Refuse));
    if (!h.valid()) ThrowCreate(path, error);
    return File(Native(h), path);
}

// Windows makes no file without a name: a restore writes under a
// temporary name there.
std::optional<File> File::CreateUnnamed(const std::string&, const std::string&) {
    return std::nullopt;
}

File::Naming File::NameUnnamed(const std::string&, bool, std::string* reason) {
    if (reason) *reason = win32::SystemMessage(ERROR_NOT_SUPPORTED);
    return Naming::Failed;
}

void SetUnnamedNaming(UnnamedNaming) {}

File File::OpenWrite(const std::string& path, LinkPolicy links) {
    DWORD error = 0;
    OwnedHandle h(OpenRegular(path, GENERIC_WRITE, 0, OPEN_EXISTING, error, links));
    if (!h.valid()) ThrowOpen(path, error);
    return File(Native(h), path);
}

size_t File::Read(void* buffer, size_t n) {
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < n) {
        DWORD got = 0;
        if (!ReadFile(H(handle_), out + done, Piece(n - done), &got, nullptr)) ThrowRead(path_);
        if (got == 0) break;
        done += got;
    }
    return done;
}

size_t File::ReadAt(int64_t offset, void* buffer, size_t n) const {
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < n) {
        OVERLAPPED where = At(offset, done);
        DWORD got = 0;
        if (!ReadFile(H(handle_), out + done, Piece(n - done), &got, &where)) {
            if (GetLastError() == ERROR_HANDLE_EOF) break;
            ThrowRead(path_);
        }
        if (got == 0) break;
        done += got;
    }
    return done;
}

void File::Write(const void* buffer, size_t n) { WriteAll(H(handle_), path_, buffer, n, nullptr); }

// The system marks a written file for backup itself.
void File::WriteAt(int64_t offset, const void* buffer, size_t n) {
    WriteAll(H(handle_), path_, buffer, n, &offset);
}

void File::WriteAt(int64_t offset, const void* first, size_t firstN, const void* second,
                   size_t secondN) {
    // A gathering write needs unbuffered handles here: two writes.
    WriteAt(offset, first, firstN);
    WriteAt(offset + static_cast<int64_t>(firstN), second, secondN);
}

int64_t File::Position() const {
    LARGE_INTEGER at;
    if (!SetFilePointerEx(H(handle_), LARGE_INTEGER{}, &at, FILE_CURRENT)) ThrowSeek(path_);
    return at.QuadPart;
}

void File::Seek(int64_t position) {
    LARGE_INTEGER to;
    to.QuadPart = position;
    if (!SetFilePointerEx(H(handle_), to, nullptr, FILE_BEGIN)) ThrowSeek(path_);
}

void File::SeekEnd() {
    if (!SetFilePointerEx(H(handle_), LARGE_INTEGER{}, nullptr, FILE_END)) ThrowSeek(path_);
}

int64_t File::Size() const {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(H(handle_), &size)) {
        ThrowSize(path_);
    }
    return size.QuadPart;
}

File::Stamp File::CurrentStamp() const {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(H(handle_), &info)) {
        ThrowSize(path_);
    }
    return StampOf(info);
}

int32_t File::DosTimeOf(const Stamp& stamp) {
    const auto ticks = static_cast<uint64_t>(stamp.lastWrite);
    FILETIME written;
    written.dwLowDateTime = static_cast<DWORD>(ticks);
    written.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return win32::DosTimeFromFileTime(written);
}

int32_t File::GetDosTime() const {
    FILETIME written;
    if (!IsOpen() || !GetFileTime(H(handle_), nullptr, nullptr, &written)) return -1;
    return win32::DosTimeFromFileTime(written);
}

int64_t File::LastWriteTime() const {
    FILETIME written;
    if (!IsOpen() || !GetFileTime(H(handle_), nullptr, nullptr, &written)) return -1;
    return static_cast<int64_t>(uint64_t{written.dwHighDateTime} << 32 | written.dwLowDateTime);
}

bool File::SetDosTime(int32_t dos) {
    FILETIME utc;
    if (!IsOpen() || !win32::FileTimeFromDosTime(dos, utc)) return false;
    // A time set on the handle also stops the system from stamping the
    // file again when the handle is closed.
    return SetFileTime(H(handle_), nullptr, nullptr, &utc) != 0;
}

FileIdentity File::Identity() const {
    if (IsOpen() && identityKnown_) return identity_;
    BY_HANDLE_FILE_INFORMATION info;
    if (!IsOpen() || !GetFileInformationByHandle(H(handle_), &info)) return FileIdentity{};
    return IdentityOf(info);
}

void File::Close() {
    if (IsOpen()) {
        CloseHandle(H(handle_));
        handle_ = kNoHandle;
    }
}

// Windows keeps one handle table per process; nothing to change here.
void UseOwnDescriptorTable() {}

}  // namespace platform
