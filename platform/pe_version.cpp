// Version resource of a PE image, read from the file's bytes alone.
#include <cstddef>
#include <cstdint>

#include "platform/version.h"

namespace platform {

namespace {

constexpr uint32_t kRtVersion = 16;
constexpr uint32_t kFixedSignature = 0xFEEF04BD;
constexpr size_t kFixedInfoSize = 52;
constexpr int kMaxDirectoryDepth = 8;  // the tree has three levels; more is hostile

// Bounds-checked little-endian reads; every accessor fails rather than read
// past the end.
class Bytes {
public:
    explicit Bytes(std::span<const uint8_t> data) : data_(data) {}
    size_t size() const { return data_.size(); }
    bool Has(uint64_t at, uint64_t n) const { return at <= data_.size() && n <= data_.size() - at; }
    std::optional<uint16_t> U16(uint64_t at) const {
        if (!Has(at, 2)) return std::nullopt;
        return static_cast<uint16_t>(data_[at] | data_[at + 1] << 8);
    }
    std::optional<uint32_t> U32(uint64_t at) const {
        if (!Has(at, 4)) return std::nullopt;
        return static_cast<uint32_t>(data_[at]) | static_cast<uint32_t>(data_[at + 1]) << 8 |
               static_cast<uint32_t>(data_[at + 2]) << 16 | static_cast<uint32_t>(data_[at + 3]) << 24;
    }

private:
    std::span<const uint8_t> data_;
};

struct Section {
    uint32_t virtualAddress = 0;
    uint32_t virtualSize = 0;
    uint32_t rawSize = 0;
    uint32_t rawOffset = 0;
};

struct Image {
    Bytes bytes;
    uint64_t sectionTable = 0;
    uint32_t sectionCount = 0;

    std::optional<Section> SectionAt(uint32_t index) const {
        const uint64_t at = sectionTable + uint64_t{index} * 40;
        const auto vsize = bytes.U32(at + 8), va = bytes.U32(at + 12), rsize = bytes.U32(at + 16),
                   roff = bytes.U32(at + 20);
        if (!vsize || !va || !rsize || !roff) return std::nullopt;
        return Section{*va, *vsize, *rsize, *roff};
    }

    // File offset of `n` bytes at `rva`, all inside one section's raw data
    // and inside the image.
    std::optional<uint64_t> OffsetOf(uint32_t rva, uint64_t n) const {
        for (uint32_t i = 0; i < sectionCount; ++i) {
            const auto s = SectionAt(i);
            if (!s) return std::nullopt;
            if (rva < s->virtualAddress) continue;
            const uint64_t delta = uint64_t{rva} - s->virtualAddress;
            const uint64_t extent = s->virtualSize ? s->virtualSize : s->rawSize;
            if (delta >= extent) continue;
            if (delta > s->rawSize || n > s->rawSize - delta) return std::nullopt;
            const uint64_t at = uint64_t{s->rawOffset} + delta;
            if (!bytes.Has(at, n)) return std::nullopt;
            return at;
        }
        return std::nullopt;
    }

    // Bytes from `rva` to the end of its section's raw data (inside the image).
    std::optional<std::pair<uint64_t, uint64_t>> RangeFrom(uint32_t rva) const {
        for (uint32_t i = 0; i < sectionCount; ++i) {
            const auto s = SectionAt(i);
            if (!s) return std::nullopt;
            if (rva < s->virtualAddress) continue;
            const uint64_t delta = uint64_t{rva} - s->virtualAddress;
            const uint64_t extent = s->virtualSize ? s->virtualSize : s->rawSize;
            if (delta >= extent || delta >= s->rawSize) continue;
            const uint64_t at = uint64_t{s->rawOffset} + delta;
            if (at >= bytes.size()) return std::nullopt;
            uint64_t length = uint64_t{s->rawSize} - delta;
            if (length > bytes.size() - at) length = bytes.size() - at;
            return std::make_pair(at, length);
        }
        return std::nullopt;
    }
};

// Entry `index` of the directory at `dir` (offsets relative to the resource
// root): name/ID and the offset word.
struct DirEntry {
    uint32_t name = 0;
    uint32_t target = 0;
};

std::optional<DirEntry> EntryAt(const Bytes& rsrc, uint64_t dir, uint32_t index) {
    const uint64_t at = dir + 16 + uint64_t{index} * 8;
    const auto name = rsrc.U32(at), target = rsrc.U32(at + 4);
    if (!name || !target) return std::nullopt;
    return DirEntry{*name, *target};
}

std::optional<uint32_t> EntryCount(const Bytes& rsrc, uint64_t dir) {
    const auto named = rsrc.U16(dir + 12), ids = rsrc.U16(dir + 14);
    if (!named || !ids) return std::nullopt;
    return uint32_t{*named} + *ids;
}

// Follows first entries down to a data entry, at most kMaxDirectoryDepth
// levels; a subdirectory pointing back up can therefore not loop.
std::optional<uint64_t> FirstDataEntry(const Bytes& rsrc, uint32_t target, int depth) {
    for (; depth < kMaxDirectoryDepth; ++depth) {
        if (!(target & 0x80000000u)) return target;
        const uint64_t dir = target & 0x7FFFFFFFu;
        const auto count = EntryCount(rsrc, dir);
        if (!count || *count == 0) return std::nullopt;
        const auto first = EntryAt(rsrc, dir, 0);
        if (!first) return std::nullopt;
        target = first->target;
    }
    return std::nullopt;
}

std::optional<FixedFileInfo> FixedInfoInBlock(Bytes block) {
    // VS_VERSIONINFO: length, value length, type, key, padding, value.
    static const char kKey[] = "VS_VERSION_INFO";
    const auto length = block.U16(0), valueLength = block.U16(2);
    if (!length || !valueLength || *length > block.size()) return std::nullopt;
    uint64_t at = 6;
    for (const char* k = kKey;; ++k, at += 2) {
        const auto c = block.U16(at);
        if (!c || *c != static_cast<uint8_t>(*k)) return std::nullopt;
        if (*k == '\0') break;
    }
    at += 2;
    at = (at + 3) & ~uint64_t{3};
    if (*valueLength < kFixedInfoSize || at + kFixedInfoSize > *length) return std::nullopt;
    const auto signature = block.U32(at);
    if (!signature || *signature != kFixedSignature) return std::nullopt;
    FixedFileInfo info;
    info.FileVersionMS = *block.U32(at + 8);
    info.FileVersionLS = *block.U32(at + 12);
    info.ProductVersionMS = *block.U32(at + 16);
    info.ProductVersionLS = *block.U32(at + 20);
    return info;
}

struct Headers {
    Image image;
    uint32_t resourceRva = 0;
};

// DOS header, PE signature, file and optional header (PE32 or PE32+), the
// resource data directory and the section table's place.
std::optional<Headers> ReadHeaders(const Bytes& bytes) {
    const auto mz = bytes.U16(0);
    const auto peOffset = bytes.U32(0x3C);
    if (!mz || *mz != 0x5A4D || !peOffset) return std::nullopt;
    const uint64_t pe = *peOffset;
    const auto signature = bytes.U32(pe);
    if (!signature || *signature != 0x00004550) return std::nullopt;
    const auto sectionCount = bytes.U16(pe + 6), optionalSize = bytes.U16(pe + 20);
    if (!sectionCount || !optionalSize) return std::nullopt;
    const uint64_t optional = pe + 24;
    const auto magic = bytes.U16(optional);
    if (!magic) return std::nullopt;
    uint64_t countAt, directories;
    if (*magic == 0x10B) {
        countAt = 92;
        directories = 96;
    } else if (*magic == 0x20B) {
        countAt = 108;
        directories = 112;
    } else {
        return std::nullopt;
    }
    const auto directoryCount = bytes.U32(optional + countAt);
    constexpr uint64_t kResourceDirectory = 2;
    const uint64_t resourceEntry = directories + kResourceDirectory * 8;
    if (!directoryCount || *directoryCount <= kResourceDirectory || resourceEntry + 8 > *optionalSize) {
        return std::nullopt;
    }
    const auto resourceRva = bytes.U32(optional + resourceEntry);
    if (!resourceRva || *resourceRva == 0) return std::nullopt;
    Headers headers{Image{bytes, optional + *optionalSize, *sectionCount}, *resourceRva};
    if (!bytes.Has(headers.image.sectionTable, uint64_t{headers.image.sectionCount} * 40)) return std::nullopt;
    return headers;
}

}  // namespace

std::optional<uint64_t> PeVersionExtent(std::span<const uint8_t> head) {
    const auto headers = ReadHeaders(Bytes(head));
    if (!headers) return std::nullopt;
    const Image& image = headers->image;
    for (uint32_t i = 0; i < image.sectionCount; ++i) {
        const auto s = image.SectionAt(i);
        if (!s) return std::nullopt;
        const uint64_t extent = s->virtualSize ? s->virtualSize : s->rawSize;
        if (headers->resourceRva >= s->virtualAddress && headers->resourceRva - s->virtualAddress < extent) {
            const uint64_t end = uint64_t{s->rawOffset} + s->rawSize;
            const uint64_t table = image.sectionTable + uint64_t{image.sectionCount} * 40;
            return end > table ? end : table;
        }
    }
    return std::nullopt;
}

std::optional<FixedFileInfo> ParsePeFixedFileInfo(std::span<const uint8_t> data) {
    const Bytes bytes(data);
    const auto headers = ReadHeaders(bytes);
    if (!headers) return std::nullopt;
    const Image& image = headers->image;
    const uint32_t resourceRva = headers->resourceRva;

    // All directory offsets are relative to the resource root and must stay
    // inside the section that holds it.
    const auto root = image.RangeFrom(resourceRva);
    if (!root) return std::nullopt;
    const Bytes rsrc(data.subspan(root->first, root->second));

    const auto typeCount = EntryCount(rsrc, 0);
    if (!typeCount) return std::nullopt;
    std::optional<uint32_t> versionDir;
    for (uint32_t i = 0; i < *typeCount; ++i) {
        const auto entry = EntryAt(rsrc, 0, i);
        if (!entry) return std::nullopt;
        if (entry->name == kRtVersion) {
            versionDir = entry->target;
            break;
        }
    }
    if (!versionDir || !(*versionDir & 0x80000000u)) return std::nullopt;
    const auto dataEntry = FirstDataEntry(rsrc, *versionDir, 1);
    if (!dataEntry) return std::nullopt;
    const auto dataRva = rsrc.U32(*dataEntry), dataSize = rsrc.U32(*dataEntry + 4);
    if (!dataRva || !dataSize) return std::nullopt;
    const auto dataAt = image.OffsetOf(*dataRva, *dataSize);
    if (!dataAt) return std::nullopt;
    return FixedInfoInBlock(Bytes(data.subspan(*dataAt, *dataSize)));
}

}  // namespace platform
