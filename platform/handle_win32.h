#pragma once
// Internal to the Win32 backend: <windows.h> without its min/max macros, and
// the ownership of handles.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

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

}  // namespace platform::win32
