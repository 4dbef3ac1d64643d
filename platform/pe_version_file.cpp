// The version resource of an image file read by the own PE reader: the
// headers first, then the resource section alone, never the whole file.
#include <vector>

#include "platform/exception.h"
#include "platform/files.h"
#include "platform/version.h"

namespace platform {

namespace {

// Larger files are not looked at: no image that carries a version is.
constexpr uint64_t kMaxImageBytes = 256ull << 20;

// Up to `n` bytes from `offset` on (fewer at the end of the file).
std::vector<uint8_t> ReadAt(File& file, uint64_t offset, size_t n) {
    std::vector<uint8_t> buffer(n);
    file.Seek(static_cast<int64_t>(offset));
    buffer.resize(file.Read(buffer.data(), n));
    return buffer;
}

}  // namespace

std::optional<FixedFileInfo> ReadPeFileFixedFileInfo(const std::string& path) {
    if (path.empty()) return std::nullopt;
    try {
        // Shares writing like the system's own version reader: a file open
        // for writing elsewhere still shows its version.
        File file = File::OpenRead(path, ShareMode::DenyNone);
        const uint64_t size = static_cast<uint64_t>(file.Size());
        if (size > kMaxImageBytes) return std::nullopt;
        const std::vector<uint8_t> head =
            ReadAt(file, 0, static_cast<size_t>(size < kPeHeadBytes ? size : kPeHeadBytes));
        const auto range = PeResourceRange(head);
        if (!range || range->offset >= size) return std::nullopt;
        const uint64_t left = size - range->offset;
        const std::vector<uint8_t> resources = ReadAt(
            file, range->offset, static_cast<size_t>(range->length < left ? range->length : left));
        return ParsePeFixedFileInfo(head, range->offset, resources);
    } catch (const Exception&) {
        // Missing, unreadable, a folder or held by a writer: no version, as
        // the contract says; the reason is of no use to the caller.
        return std::nullopt;
    }
}

}  // namespace platform
