// The parts of File that every backend shares.
#include "platform/files.h"

#include <utility>

#include "platform/exception.h"
#include "platform/filesystem.h"

namespace platform {

File::File(File&& other) noexcept
    : handle_(other.handle_),
      path_(std::move(other.path_)),
      written_(other.written_),
      identity_(other.identity_),
      identityKnown_(other.identityKnown_) {
    // The source's destructor then closes nothing; otherwise both objects would close the same
    // handle.
    other.handle_ = kNoHandle;
}

File& File::operator=(File&& other) noexcept {
    // On self-assignment Close() would drop the very handle about to be kept.
    if (this != &other) {
        Close();
        handle_ = other.handle_;
        path_ = std::move(other.path_);
        written_ = other.written_;
        identity_ = other.identity_;
        identityKnown_ = other.identityKnown_;
        other.handle_ = kNoHandle;
    }
    return *this;
}

File::~File() { Close(); }

void File::ReadExact(void* buffer, size_t n) {
    // Read loops over short counts, so fewer bytes mean the end of the file; by then the buffer
    // holds what was left and the position has moved.
    if (Read(buffer, n) != n)
        throw EReadError("Stream read error", ExpandFileName(path_), "the file ends early");
}

}  // namespace platform
