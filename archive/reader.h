#pragma once
// Bounds-checked streaming reader of archive volumes and their ECS
// sections, shared by Restore, the listing and the test. An archive is
// outside input: every length read here is checked against what is left of
// the volume (and of the section, and of the buffers) before it is used, so
// a hostile volume gives EInvalidArchive, never a large allocation, an
// overflow or a read past a buffer.
//
// Short reads where a fixed-size field is due (a length, a time stamp, the
// magic) are the file layer's read failure (platform::EReadError), which is
// also how an archive from a cancelled backup ends.
#include <array>
#include <cstdint>
#include <string>

#include "archive/format.h"
#include "platform/exception.h"
#include "platform/files.h"

namespace archive {

// A structural fault of an archive. The message is always "Invalid archive
// type"; `Offset()` is where in its volume the faulty field begins and
// `Detail()` says what is wrong (for the listing and the test).
class EInvalidArchive : public platform::Exception {
public:
    EInvalidArchive(std::string detail, int64_t offset)
        : platform::Exception("Invalid archive type"),
          detail_(std::move(detail)),
          offset_(offset) {}
    const std::string& Detail() const { return detail_; }
    int64_t Offset() const { return offset_; }

private:
    std::string detail_;
    int64_t offset_;
};

// One open volume, read front to back. Opened for shared reading (others
// may read and write it); its size is taken once, at opening.
class VolumeReader {
public:
    // Throws the file layer's EFOpenError.
    explicit VolumeReader(const std::string& path);

    const std::string& Path() const { return file_.Path(); }
    int64_t Position() const { return position_; }
    int64_t Size() const { return size_; }
    int64_t Remaining() const { return size_ - position_; }

    // Exactly 4 bytes, little-endian; EReadError at the end of the volume.
    int32_t ReadInt32();
    // `length` bytes announced by a length field that began at `fieldOffset`:
    // EInvalidArchive when negative or more than what is left.
    std::string ReadText(int32_t length, int64_t fieldOffset);
    void Skip(int32_t length, int64_t fieldOffset);
    void ReadBytes(uint8_t* dest, int32_t length, int64_t fieldOffset);

    void Close() { file_.Close(); }

private:
    void CheckLength(int32_t length, int64_t fieldOffset) const;

    platform::File file_;
    int64_t size_ = 0;
    int64_t position_ = 0;
};

// The compressed and the decoded side of one chunk. 2 x 32783 bytes; hold
// one per run (not on the stack of a hot loop, not per chunk).
struct ChunkBuffers {
    std::array<uint8_t, kBufferSize> block;
    std::array<uint8_t, kBufferSize> data;
};

// Longest record text taken: no file system holds a longer path (Windows
// paths stop at 32767 characters, POSIX ones far sooner), so a longer name
// length is a fault, not an allocation.
inline constexpr int32_t kMaxNameLength = 32767;
// Longest title kept by ReadArchiveHeader; the rest is passed over.
inline constexpr int32_t kMaxKeptTitle = 65536;

// The archive header as read from volume 1.
struct ArchiveHeader {
    std::string Title;
    int32_t TotalSize = 0;
    int32_t FileCount = 0;
};
// Reads the header; `keepTitle` false passes over the title without
// holding it, true keeps its first kMaxKeptTitle bytes. Failures as
// VolumeReader's.
ArchiveHeader ReadArchiveHeader(VolumeReader& volume, bool keepTitle);

// The text of a file or continuation record whose length field (already
// read, at `fieldOffset`) says `length`: EInvalidArchive when it is negative,
// above kMaxNameLength or beyond the volume. 0 is the end marker and is not
// passed here.
std::string ReadRecordText(VolumeReader& volume, int32_t length, int64_t fieldOffset);

// One ECS section, chunk by chunk. The constructor reads and checks the
// magic ("ECS" and a zero byte) and the section length (0..what is left of
// the volume); NextChunk reads the next chunk's block into `block`:
//   - chunk length 0..kBufferSize, and within what is left of the section
//     (a chunk length field needs 4 bytes of the section too);
//   - false once the section is exhausted.
// Every fault is EInvalidArchive.
class SectionReader {
public:
    explicit SectionReader(VolumeReader& volume);

    int32_t Length() const { return length_; }
    bool NextChunk(uint8_t* block, int32_t& blockLength);
    // Offset in the volume of the last chunk's length field.
    int64_t ChunkOffset() const { return chunkOffset_; }

private:
    VolumeReader& volume_;
    int32_t length_ = 0;
    int32_t left_ = 0;
    int64_t chunkOffset_ = 0;
};

// Decodes one block and returns where its data lies: block + 1 for a
// stored block (no copy), else `data` (kBufferSize bytes). `size` is the
// decoded size, at most kChunkSize. `malformed` tells whether the block is
// not one the codec accepts (length 0, a cut-off item, a copy before the
// start, more than kChunkSize bytes); `size` is then what was decoded.
const uint8_t* DecodeBlock(const uint8_t* block, int32_t blockLength, uint8_t* data, int32_t& size,
                           bool& malformed);

// The number of the next volume in a continuation record: its three
// characters after "NEXT:DISK", which must be decimal digits and name a
// volume after `currentVolume` (so a chain of volumes always ends).
// EInvalidArchive otherwise, at `recordOffset`.
int ContinuationVolume(const std::string& recordText, int currentVolume, int64_t recordOffset);

}  // namespace archive
