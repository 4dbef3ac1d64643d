#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/version.h"

namespace platform {

namespace {

// Larger files are not read for their version: nobody ships such an image.
constexpr uint64_t kMaxImageBytes = 256ull << 20;

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Reads up to `n` bytes from offset 0 on; false on a read error.
bool ReadPrefix(int fd, std::vector<uint8_t>& buffer, size_t n) {
    buffer.resize(n);
    size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd, buffer.data() + done, n - done, static_cast<off_t>(done));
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
    // Non-blocking open: a FIFO must not wait for a writer.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return std::nullopt;
    struct stat st {};
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (size > kMaxImageBytes) return std::nullopt;

    // Headers first; then only as far as the resource section reaches.
    std::vector<uint8_t> bytes;
    if (!ReadPrefix(fd.get(), bytes, static_cast<size_t>(size < kPeHeadBytes ? size : kPeHeadBytes))) return std::nullopt;
    const auto extent = PeVersionExtent(bytes);
    if (!extent) return std::nullopt;
    const uint64_t wanted = *extent < size ? *extent : size;
    if (wanted > bytes.size() && !ReadPrefix(fd.get(), bytes, static_cast<size_t>(wanted))) return std::nullopt;
    return ParsePeFixedFileInfo(bytes);
}

}  // namespace platform
