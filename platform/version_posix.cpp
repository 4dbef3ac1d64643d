#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/fd_guard_posix.h"
#include "platform/version.h"

namespace platform {

namespace {

// Larger files are not looked at: no image that carries a version is.
constexpr uint64_t kMaxImageBytes = 256ull << 20;

using Descriptor = posix::FdGuard;

// Up to `n` bytes from `offset` on; false on a read error.
bool ReadAt(int fd, uint64_t offset, size_t n, std::vector<uint8_t>& buffer) {
    buffer.resize(n);
    size_t done = 0;
    while (done < n) {
        const ssize_t got =
            ::pread(fd, buffer.data() + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    buffer.resize(done);
    return true;
}

}  // namespace

std::optional<FixedFileInfo> ReadFixedFileInfo(const std::string& path) {
    if (path.empty()) return std::nullopt;
    // Non-blocking: a FIFO must not wait for a writer.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return std::nullopt;
    struct stat st {};
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (size > kMaxImageBytes) return std::nullopt;

    // The headers, then the resource section alone.
    std::vector<uint8_t> head;
    if (!ReadAt(fd.get(), 0, static_cast<size_t>(size < kPeHeadBytes ? size : kPeHeadBytes), head))
        return std::nullopt;
    const auto range = PeResourceRange(head);
    if (!range || range->offset >= size) return std::nullopt;
    const uint64_t left = size - range->offset;
    std::vector<uint8_t> resources;
    if (!ReadAt(fd.get(), range->offset,
                static_cast<size_t>(range->length < left ? range->length : left), resources)) {
        return std::nullopt;
    }
    return ParsePeFixedFileInfo(head, range->offset, resources);
}

}  // namespace platform
