#pragma once
// Internal to the Win32 backend: handle ownership, the system's error texts
// and the conversions between FILETIME and MS-DOS local time.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <string>

namespace platform::win32 {

// Owns a handle that `Close` releases; INVALID_HANDLE_VALUE means none, as
// both CreateFileW and FindFirstFileW report failure with it.
template <typename Close>
class Owned {
public:
    explicit Owned(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
    ~Owned() {
        if (valid()) Close{}(h_);
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;

    bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    HANDLE get() const { return h_; }
    // Hands the handle over; the owner no longer closes it.
    HANDLE release() {
        const HANDLE h = h_;
        h_ = INVALID_HANDLE_VALUE;
        return h;
    }

private:
    HANDLE h_;
};

struct CloseHandleFn {
    void operator()(HANDLE h) const { ::CloseHandle(h); }
};
struct FindCloseFn {
    void operator()(HANDLE h) const { ::FindClose(h); }
};
using OwnedHandle = Owned<CloseHandleFn>;
using OwnedFind = Owned<FindCloseFn>;

// The system's text for an error code, without the trailing line break.
std::string SystemMessage(DWORD code);
inline std::string LastErrorText() { return SystemMessage(::GetLastError()); }

// A UTC file time as MS-DOS local time; -1 outside 1980..2107.
int32_t DosTimeFromFileTime(const FILETIME& utc);
// MS-DOS local time as a UTC file time; false for a value that is no valid
// date and time.
bool FileTimeFromDosTime(int32_t dos, FILETIME& utc);

}  // namespace platform::win32
