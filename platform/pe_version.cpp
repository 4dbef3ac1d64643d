// Version resource of a PE image, read from the file's bytes alone.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "platform/version.h"

namespace platform {

namespace {

constexpr uint32_t kRtVersion = 16;
constexpr uint32_t kFixedSignature = 0xFEEF04BD;
constexpr size_t kFixedInfoSize = 52;
constexpr uint64_t kSectionHeaderSize = 40;
constexpr uint64_t kResourceDirectoryIndex = 2;
constexpr int kMaxDirectoryDepth = 8;  // the tree has three levels; more is hostile

// Bounds-checked little-endian reads on a window of bytes.
class Bytes {
public:
    explicit Bytes(std::span<const uint8_t> data) : data_(data) {}
    size_t size() const { return data_.size(); }
    bool Has(uint64_t at, uint64_t n) const { return at <= data_.size() && n <= data_.size() - at; }
    std::span<const uint8_t> Sub(uint64_t at, uint64_t n) const {
        return data_.subspan(at, n);
    }  // after Has
    std::optional<uint16_t> U16(uint64_t at) const {
        if (!Has(at, 2)) return std::nullopt;
        return static_cast<uint16_t>(data_[at] | data_[at + 1] << 8);
    }
    std::optional<uint32_t> U32(uint64_t at) const {
        if (!Has(at, 4)) return std::nullopt;
        return static_cast<uint32_t>(data_[at]) | static_cast<uint32_t>(data_[at + 1]) << 8 |
               static_cast<uint32_t>(data_[at + 2]) << 16 |
               static_cast<uint32_t>(data_[at + 3]) << 24;
    }

private:
    std::span<const uint8_t> data_;
};

// The file as far as it was read: its head, and one more range at a file
// offset. A read must lie wholly inside one of the two.
class FileView {
public:
    FileView(std::span<const uint8_t> head, uint64_t rangeOffset, std::span<const uint8_t> range)
        : head_(head), rangeOffset_(rangeOffset), range_(range) {}

    // The bytes [at, at + n) as one window.
    std::optional<Bytes> Window(uint64_t at, uint64_t n) const {
        if (head_.Has(at, n)) return Bytes(head_.Sub(at, n));
        if (at >= rangeOffset_ && range_.Has(at - rangeOffset_, n))
            return Bytes(range_.Sub(at - rangeOffset_, n));
        return std::nullopt;
    }
    // From `at` on, at most `n` bytes, as far as the piece that holds most
    // of them goes (the head may hold the start of the range too).
    std::optional<Bytes> WindowUpTo(uint64_t at, uint64_t n) const {
        std::optional<Bytes> best;
        for (const auto& [piece, offset] :
             {std::pair(head_, uint64_t{0}), std::pair(range_, rangeOffset_)}) {
            if (at < offset || at - offset >= piece.size()) continue;
            const uint64_t inside = at - offset;
            const uint64_t left = piece.size() - inside;
            if (!best || (n < left ? n : left) > best->size())
                best = Bytes(piece.Sub(inside, n < left ? n : left));
        }
        return best;
    }

    const Bytes& head() const { return head_; }

private:
    Bytes head_;
    uint64_t rangeOffset_;
    Bytes range_;
};

struct Section {
    uint32_t virtualAddress = 0;
    uint32_t virtualSize = 0;
    uint32_t rawSize = 0;
    uint32_t rawOffset = 0;

    // Offset of `rva` inside this section's address range, if it lies there.
    std::optional<uint64_t> Delta(uint32_t rva) const {
        if (rva < virtualAddress) return std::nullopt;
        const uint64_t delta = uint64_t{rva} - virtualAddress;
        const uint64_t extent = virtualSize ? virtualSize : rawSize;
        if (delta >= extent) return std::nullopt;
        return delta;
    }
};

// DOS header, PE signature, file and optional header (PE32 or PE32+), the
// resource data directory and the section table, all read from the head.
struct Headers {
    uint32_t resourceRva = 0;
    uint64_t sectionTable = 0;
    uint32_t sectionCount = 0;

    std::optional<Section> SectionAt(const Bytes& head, uint32_t index) const {
        const uint64_t at = sectionTable + uint64_t{index} * kSectionHeaderSize;
        const auto vsize = head.U32(at + 8), va = head.U32(at + 12), rsize = head.U32(at + 16),
                   roff = head.U32(at + 20);
        if (!vsize || !va || !rsize || !roff) return std::nullopt;
        return Section{*va, *vsize, *rsize, *roff};
    }
    // The section whose address range holds `rva`.
    std::optional<Section> SectionOf(const Bytes& head, uint32_t rva) const {
        for (uint32_t i = 0; i < sectionCount; ++i) {
            const auto s = SectionAt(head, i);
            if (!s) return std::nullopt;
            if (s->Delta(rva)) return s;
        }
        return std::nullopt;
    }
};

std::optional<Headers> ReadHeaders(const Bytes& head) {
    const auto mz = head.U16(0);
    const auto peOffset = head.U32(0x3C);
    if (!mz || *mz != 0x5A4D || !peOffset) return std::nullopt;
    const uint64_t pe = *peOffset;
    const auto signature = head.U32(pe);
    if (!signature || *signature != 0x00004550) return std::nullopt;
    const auto sectionCount = head.U16(pe + 6), optionalSize = head.U16(pe + 20);
    if (!sectionCount || !optionalSize) return std::nullopt;
    const uint64_t optional = pe + 24;
    const auto magic = head.U16(optional);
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
    const auto directoryCount = head.U32(optional + countAt);
    const uint64_t resourceEntry = directories + kResourceDirectoryIndex * 8;
    if (!directoryCount || *directoryCount <= kResourceDirectoryIndex ||
        resourceEntry + 8 > *optionalSize) {
        return std::nullopt;
    }
    const auto resourceRva = head.U32(optional + resourceEntry);
    if (!resourceRva || *resourceRva == 0) return std::nullopt;
    Headers headers{*resourceRva, optional + *optionalSize, *sectionCount};
    if (!head.Has(headers.sectionTable, uint64_t{headers.sectionCount} * kSectionHeaderSize))
        return std::nullopt;
    return headers;
}

// Entry `index` of the resource directory at `dir` (offsets are relative to
// the resource root): its name or ID, and where it leads.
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

// Follows first entries (first name, first language) down to a data entry,
// at most kMaxDirectoryDepth levels: a directory that points back up
// therefore ends the search instead of looping.
std::optional<uint64_t> FirstDataEntry(const Bytes& rsrc, uint32_t target) {
    for (int depth = 1; depth < kMaxDirectoryDepth; ++depth) {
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

// VS_VERSIONINFO: length, value length, type, the key "VS_VERSION_INFO" in
// UTF-16, padding to 32 bits, then the VS_FIXEDFILEINFO value.
std::optional<FixedFileInfo> FixedInfoInBlock(const Bytes& block) {
    static const char kKey[] = "VS_VERSION_INFO";
    const auto length = block.U16(0), valueLength = block.U16(2);
    if (!length || !valueLength || *length > block.size()) return std::nullopt;
    uint64_t at = 6;
    for (const char* k = kKey;; ++k, at += 2) {
        const auto c = block.U16(at);
        if (!c || *c != static_cast<uint8_t>(*k)) return std::nullopt;
        if (*k == '\0') break;
    }
    at = (at + 2 + 3) & ~uint64_t{3};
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

std::optional<FixedFileInfo> Parse(const FileView& file) {
    const auto headers = ReadHeaders(file.head());
    if (!headers) return std::nullopt;

    // Directory offsets are relative to the resource root and stay inside
    // the raw data of the section that holds it.
    const auto section = headers->SectionOf(file.head(), headers->resourceRva);
    if (!section) return std::nullopt;
    const uint64_t delta = *section->Delta(headers->resourceRva);
    if (delta >= section->rawSize) return std::nullopt;
    const auto rsrc =
        file.WindowUpTo(uint64_t{section->rawOffset} + delta, section->rawSize - delta);
    if (!rsrc) return std::nullopt;

    const auto typeCount = EntryCount(*rsrc, 0);
    if (!typeCount) return std::nullopt;
    std::optional<uint32_t> versionDir;
    for (uint32_t i = 0; i < *typeCount && !versionDir; ++i) {
        const auto entry = EntryAt(*rsrc, 0, i);
        if (!entry) return std::nullopt;
        if (entry->name == kRtVersion) versionDir = entry->target;
    }
    if (!versionDir || !(*versionDir & 0x80000000u)) return std::nullopt;
    const auto dataEntry = FirstDataEntry(*rsrc, *versionDir);
    if (!dataEntry) return std::nullopt;
    const auto dataRva = rsrc->U32(*dataEntry), dataSize = rsrc->U32(*dataEntry + 4);
    if (!dataRva || !dataSize) return std::nullopt;

    // The version block lies wholly inside one section's raw data.
    const auto dataSection = headers->SectionOf(file.head(), *dataRva);
    if (!dataSection) return std::nullopt;
    const uint64_t dataDelta = *dataSection->Delta(*dataRva);
    if (dataDelta > dataSection->rawSize || *dataSize > dataSection->rawSize - dataDelta)
        return std::nullopt;
    const auto block = file.Window(uint64_t{dataSection->rawOffset} + dataDelta, *dataSize);
    if (!block) return std::nullopt;
    return FixedInfoInBlock(*block);
}

}  // namespace

std::optional<FixedFileInfo> ParsePeFixedFileInfo(std::span<const uint8_t> image) {
    return Parse(FileView(image, 0, {}));
}

std::optional<FixedFileInfo> ParsePeFixedFileInfo(std::span<const uint8_t> head,
                                                  uint64_t rangeOffset,
                                                  std::span<const uint8_t> range) {
    return Parse(FileView(head, rangeOffset, range));
}

std::optional<FileRange> PeResourceRange(std::span<const uint8_t> head) {
    const Bytes bytes(head);
    const auto headers = ReadHeaders(bytes);
    if (!headers) return std::nullopt;
    const auto section = headers->SectionOf(bytes, headers->resourceRva);
    if (!section) return std::nullopt;
    return FileRange{section->rawOffset, section->rawSize};
}

}  // namespace platform
