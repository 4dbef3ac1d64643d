#pragma once
// The one walk through an archive, shared by Restore, the listing, the test
// and the tests' reader: ArchiveCursor yields volume 1's header, then each
// record in order (file records, continuation records, the end marker), the
// chunks of each section, and the change to each continuation volume, which
// it asks for through one callback. An archive is outside input: every
// length read here is checked against what is left of the volume (and of
// the section, and of the buffers) before it is used, so a hostile volume
// gives EInvalidArchive, never a large allocation, an overflow or a read
// past a buffer.
//
// Short reads where a fixed-size field is due (a length, a time stamp, the
// magic) are the file layer's read failure (platform::EReadError), which is
// also how an archive from a cancelled backup ends.
//
//   ArchiveCursor cursor(path, request);
//   cursor.ReadHeader(false);
//   for (;;) switch (cursor.Next()) {
//       case Item::File:          while (cursor.NextChunk()) ...; break;
//       case Item::Continuation:  if (!cursor.NextVolume()) stop;
//                                 while (cursor.NextChunk()) ...; break;
//       case Item::End:           stop;
//   }
// A call out of this order (a record before the header, or after a
// Continuation before NextVolume) is a std::logic_error; NextChunk without
// a section gives false.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "archive/format.h"
#include "platform/exception.h"
#include "platform/files.h"

namespace archive {

// A structural fault of an archive. The message is always "Invalid archive
// type"; `Offset()` is where in its volume the faulty field begins and
// `Detail()` says what is wrong (for the listing and the test). Once the
// volume is known (Located), the path is the volume's and the reason says
// "volume N, offset O: <detail>".
class EInvalidArchive : public platform::Exception {
public:
    EInvalidArchive(std::string detail, int64_t offset, std::string volumePath = {}, int volume = 0)
        : platform::Exception("Invalid archive type", std::move(volumePath),
                              volume > 0 ? "volume " + std::to_string(volume) + ", offset " +
                                               std::to_string(offset) + ": " + detail
                                         : std::string()),
          detail_(std::move(detail)),
          offset_(offset) {}
    const std::string& Detail() const { return detail_; }
    int64_t Offset() const { return offset_; }
    EInvalidArchive Located(const std::string& volumePath, int volume) const {
        return EInvalidArchive(detail_, offset_, volumePath, volume);
    }

private:
    std::string detail_;
    int64_t offset_;
};

// Longest record text taken: no file system holds a longer path (Windows
// paths stop at 32767 characters, POSIX ones far sooner), so a longer name
// length is a fault, not an allocation.
inline constexpr int32_t kMaxNameLength = 32767;
// Longest title kept by ReadHeader; the rest is passed over.
inline constexpr int32_t kMaxKeptTitle = 65536;

// The archive header as read from volume 1.
struct ArchiveHeader {
    std::string Title;
    int32_t TotalSize = 0;
    int32_t FileCount = 0;
};

// Asked when a continuation record sends the walk to volume `volume` at
// `path` (archive::VolumePath of the archive), before that volume is
// opened: true to go on, false to stop the walk there. Asked again while
// no regular file is at `path` and the answer is true. Whether to ask a
// person, and when, is the callback's business: the component's disk
// request asks every time, the command line only for a missing volume.
using VolumeRequest = std::function<bool(int volume, const std::string& path)>;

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

// --- The cursor's parts: one open volume and one section on it.

// One open volume, read front to back. Opened for shared reading (others
// may read and write it); its size is taken once, at opening. The fields
// come out of a buffer that one read fills with the next bytes of the
// volume (never past its size unless a field asks for more), so a record
// and its chunk lengths cost one system call; a long field is read into
// its destination directly. Passing over bytes costs no system call, and
// ReadAt, positional and beside the buffer, may run on other threads
// meanwhile.
class VolumeReader {
public:
    // Bytes one fill of the buffer asks for: a record, its section header
    // and the start of a small block, without copying much of a large
    // block that is passed over.
    static constexpr int32_t kFillBytes = 8192;

    // Throws the file layer's EFOpenError.
    explicit VolumeReader(const std::string& path);

    const std::string& Path() const { return file_.Path(); }
    int64_t Position() const { return position_; }
    int64_t Size() const { return size_; }
    int64_t Remaining() const { return size_ - position_; }

    // Exactly 4 bytes, little-endian; EReadError at the end of the volume.
    // A fill for them asks for up to `fill` bytes (4..kFillBytes).
    int32_t ReadInt32(int32_t fill = kFillBytes);
    // `length` bytes announced by a length field that began at `fieldOffset`:
    // EInvalidArchive when negative or more than what is left.
    std::string ReadText(int32_t length, int64_t fieldOffset);
    void Skip(int32_t length, int64_t fieldOffset);
    void ReadBytes(uint8_t* dest, int32_t length, int64_t fieldOffset);
    // Exactly `length` bytes at `offset`, the position left as it is;
    // EReadError when the volume holds fewer there.
    void ReadAt(int64_t offset, uint8_t* dest, int32_t length) const;

private:
    void CheckLength(int32_t length, int64_t fieldOffset) const;
    // Bytes buffered from position_ on.
    int32_t Buffered() const;
    // Fills the buffer from `offset` with at least `least` bytes (at most
    // `most`); EReadError when the volume holds fewer.
    void Fill(int64_t offset, int32_t least, int32_t most = kFillBytes);
    // `length` bytes from position_ into `dest`, position_ moved past them.
    void Take(uint8_t* dest, int32_t length);

    platform::File file_;
    int64_t size_ = 0;
    int64_t position_ = 0;
    std::unique_ptr<uint8_t[]> buffer_;
    int64_t bufferStart_ = 0;  // volume offset of buffer_[0]
    int32_t bufferLength_ = 0;
};

// One ECS section, chunk by chunk. The constructor reads and checks the
// magic ("ECS" and a zero byte) and the section length (0..what is left of
// the volume); NextChunk reads the next chunk's block into `block` (passes
// over it when `block` is null):
//   - chunk length 0..kBufferSize, and within what is left of the section
//     (a chunk length field needs 4 bytes of the section too);
//   - false once the section is exhausted.
// Every fault is EInvalidArchive.
class SectionReader {
public:
    explicit SectionReader(VolumeReader& volume);

    int32_t Length() const { return length_; }
    bool NextChunk(uint8_t* block, int32_t& blockLength);
    // Passes over the chunks not yet read.
    void SkipRest();
    // Offset in the volume of the last chunk's length field.
    int64_t ChunkOffset() const { return chunkOffset_; }

private:
    VolumeReader& volume_;
    int32_t length_ = 0;
    int32_t left_ = 0;
    int64_t chunkOffset_ = 0;
};

// --- The walk.

class ArchiveCursor {
public:
    enum class Item {
        File,          // a file record: Name(), Time(); its section follows
        Continuation,  // a continuation record ends this volume: NextVolume()
        End,           // the end marker
    };

    // Nothing is opened yet. `request` empty: a continuation volume is
    // opened when it is there, and the walk stops when it is not.
    ArchiveCursor(std::string archivePath, VolumeRequest request);
    ArchiveCursor(const ArchiveCursor&) = delete;
    ArchiveCursor& operator=(const ArchiveCursor&) = delete;

    // Opens volume 1 and reads its header; first call of a walk. Every
    // failure of this step (no regular file there, the volume cannot be
    // opened or is too short for the header) is replaced by "Cannot read
    // archive". `keepTitle` false passes over the title without holding
    // it, true keeps its first kMaxKeptTitle bytes.
    ArchiveHeader ReadHeader(bool keepTitle);

    // The next record. The chunks of the current section not yet read are
    // passed over first (their lengths checked, their blocks not decoded).
    // A volume that ends here is the file layer's read failure: ask
    // AtVolumeEnd() before to tell an archive without end marker. After a
    // Continuation, NextVolume() must come before the next call.
    Item Next();
    // The volume ends where a record is due: the archive ends without its
    // end marker, as one from a cancelled backup does.
    bool AtVolumeEnd() const { return volume_ && volume_->Remaining() == 0; }

    // After Next() gave Continuation: closes this volume, asks the request
    // for the next one until it is there (or the answer is false) and
    // opens it. True when the walk goes on there; the continuation's
    // section (of the file last named, if any) follows. False ends the walk.
    // An open failure is the file layer's, unreplaced.
    bool NextVolume();

    // Closes the open volume; the walk ends.
    void Close();

    // The next chunk of the current section: true with Block() and
    // BlockLength() set, false when the section has no more chunks. The
    // section's magic and length are read at the first call, so a caller
    // decides what to do with a file before its section is touched.
    bool NextChunk();
    // As NextChunk, with the block left where it lies, at ChunkOffset() + 4
    // in the current volume (the same checks, no read of it): ReadBlock
    // reads it. Block() and Decode() do not refer to it.
    bool NextChunkInPlace();
    // `length` bytes at `offset` of the current volume (VolumeReader::ReadAt);
    // may run on other threads while the walk goes on in this volume.
    void ReadBlock(int64_t offset, uint8_t* dest, int32_t length) const {
        volume_->ReadAt(offset, dest, length);
    }
    const uint8_t* Block() const { return buffers_->block.data(); }
    int32_t BlockLength() const { return blockLength_; }
    // Length field of the section last begun (by NextChunk).
    int32_t SectionLength() const { return sectionLength_; }
    // Offset in its volume of the current chunk's length field.
    int64_t ChunkOffset() const { return section_ ? section_->ChunkOffset() : 0; }
    // Decodes the current chunk into the cursor's buffer (DecodeBlock).
    const uint8_t* Decode(int32_t& size, bool& malformed);

    // The last file record of the walk; HasFile() false before the first.
    // A continuation's section carries on that file.
    bool HasFile() const { return hasFile_; }
    const std::string& Name() const { return name_; }
    int32_t Time() const { return time_; }

    // The last record read: where its length field lies in its volume, and
    // its text (the stored name or the continuation record's text).
    int64_t RecordOffset() const { return recordOffset_; }
    const std::string& RecordText() const { return recordText_; }
    // The volume a Continuation sends the walk to.
    int NextVolumeNumber() const { return nextVolume_; }

    int Volume() const { return volumeNumber_; }  // number of the current volume
    const std::string& ArchivePath() const { return archivePath_; }
    // In the current volume (0 between volumes).
    int64_t Position() const { return volume_ ? volume_->Position() : 0; }
    int64_t Remaining() const { return volume_ ? volume_->Remaining() : 0; }
    // Bytes of the archive read so far, earlier volumes included.
    int64_t BytesRead() const { return earlierVolumes_ + Position(); }

private:
    // The current section, begun when it has not been yet.
    SectionReader& Section();
    void EndSection();
    bool ChunkInto(uint8_t* block);

    // The chunk sides of one run: 2 x 32783 bytes, held once per walk.
    struct ChunkBuffers {
        std::array<uint8_t, kBufferSize> block;
        std::array<uint8_t, kBufferSize> data;
    };

    enum class State { Header, Records, Continuation, Stopped };

    const std::string archivePath_;
    const VolumeRequest request_;
    std::unique_ptr<ChunkBuffers> buffers_ = std::make_unique<ChunkBuffers>();
    std::optional<VolumeReader> volume_;
    std::optional<SectionReader> section_;  // refers to *volume_
    State state_ = State::Header;
    bool sectionDue_ = false;  // a section follows and has not been begun
    int volumeNumber_ = 1;
    int nextVolume_ = 0;
    int64_t earlierVolumes_ = 0;
    int64_t recordOffset_ = 0;
    std::string recordText_;
    bool hasFile_ = false;
    std::string name_;
    int32_t time_ = -1;
    int32_t sectionLength_ = 0;
    int32_t blockLength_ = 0;
};

}  // namespace archive
