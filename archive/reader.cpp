// Bounds-checked reading of volumes and sections, and the one walk over them.
#include "archive/reader.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "archive/LZRW1KH.h"
#include "platform/filesystem.h"

namespace archive {

namespace {

[[noreturn]] void ThrowEndsEarly(const std::string& path) {
    throw platform::EReadError("Stream read error", platform::ExpandFileName(path),
                               "the volume ends early");
}

}  // namespace

VolumeReader::VolumeReader(const std::string& path)
    : file_(platform::File::OpenRead(path, platform::ShareMode::DenyNone)),
      buffer_(std::make_unique_for_overwrite<uint8_t[]>(kFillBytes)) {
    size_ = file_.Size();
}

void VolumeReader::ReadAt(int64_t offset, uint8_t* dest, int32_t length) const {
    const auto n = static_cast<size_t>(length);
    if (n > 0 && file_.ReadAt(offset, dest, n) != n) ThrowEndsEarly(file_.Path());
}

// Counts from position_ to the buffer's end, or 0 when position_ lies outside it. With the buffer
// covering 100 to 149, position 120 gives 30 and position 150 gives 0.
int32_t VolumeReader::Buffered() const {
    const int64_t end = bufferStart_ + bufferLength_;
    return position_ >= bufferStart_ && position_ < end ? static_cast<int32_t>(end - position_) : 0;
}

// Replaces the buffer with bytes from offset on; most must not be below least. With 10 bytes of
// the volume left and least 4 it asks for 10; with 2 left it asks for 4, gets 2 and throws. Moving
// position_ is left to the caller.
void VolumeReader::Fill(int64_t offset, int32_t least, int32_t most) {
    // Up to the volume's size only, so that the read ends where the volume
    // does (no second call to learn that); a field that reaches beyond it
    // asks for itself and fails as a read of the field alone would.
    const auto want = static_cast<int32_t>(std::clamp<int64_t>(size_ - offset, least, most));
    bufferStart_ = offset;
    // Emptied before the read, so that a read that throws leaves Buffered() at 0, not counting
    // bytes that may be half overwritten.
    bufferLength_ = 0;
    const size_t got = file_.ReadAt(offset, buffer_.get(), static_cast<size_t>(want));
    bufferLength_ = static_cast<int32_t>(got);
    if (got < static_cast<size_t>(least)) ThrowEndsEarly(file_.Path());
}

// For 100 bytes with 30 buffered, 30 are copied, Fill loads from position_ + 30 and 70 more are
// copied; what the fill brought beyond them serves the next field. The buffered part must be
// copied before Fill overwrites it.
void VolumeReader::Take(uint8_t* dest, int32_t length) {
    const int32_t buffered = std::min(Buffered(), length);
    if (buffered > 0)
        std::memcpy(dest, buffer_.get() + (position_ - bufferStart_),
                    static_cast<size_t>(buffered));
    const int32_t rest = length - buffered;
    const int64_t restAt = position_ + buffered;
    if (rest > kFillBytes) {
        // A long field goes straight to its destination.
        ReadAt(restAt, dest + buffered, rest);
    } else if (rest > 0) {
        Fill(restAt, rest);
        std::memcpy(dest + buffered, buffer_.get(), static_cast<size_t>(rest));
    }
    // Moved only once the bytes are there: a failed read leaves the field unread.
    position_ += length;
}

int32_t VolumeReader::ReadInt32(int32_t fill) {
    // With 1 to 3 bytes still buffered the refill starts at position_ again, so that the four
    // bytes lie together in the buffer.
    if (Buffered() < 4) Fill(position_, 4, fill);
    const int32_t value = GetInt32(buffer_.get() + (position_ - bufferStart_));
    position_ += 4;
    return value;
}

void VolumeReader::CheckLength(int32_t length, int64_t fieldOffset) const {
    if (length < 0) throw EInvalidArchive("negative length " + std::to_string(length), fieldOffset);
    if (length > Remaining())
        throw EInvalidArchive("length " + std::to_string(length) + " beyond the end of the volume",
                              fieldOffset);
}

std::string VolumeReader::ReadText(int32_t length, int64_t fieldOffset) {
    // Checked before the string is made: a negative length cast to size_t would ask for a huge
    // one.
    CheckLength(length, fieldOffset);
    std::string text(static_cast<size_t>(length), '\0');
    Take(reinterpret_cast<uint8_t*>(text.data()), length);
    return text;
}

void VolumeReader::Skip(int32_t length, int64_t fieldOffset) {
    CheckLength(length, fieldOffset);
    position_ += length;
}

void VolumeReader::ReadBytes(uint8_t* dest, int32_t length, int64_t fieldOffset) {
    CheckLength(length, fieldOffset);
    Take(dest, length);
}

SectionReader::SectionReader(VolumeReader& volume) : volume_(volume) {
    const int64_t magicOffset = volume.Position();
    // A fixed-size field: a volume that ends before it is the file layer's
    // read failure. Taken as text up to the first zero byte, so only
    // "ECS\0" passes.
    if (volume.ReadInt32() != GetInt32(reinterpret_cast<const uint8_t*>(kSectionMagic)))
        throw EInvalidArchive("no section magic", magicOffset);
    const int64_t lengthOffset = volume.Position();
    length_ = volume.ReadInt32();
    if (length_ < 0 || length_ > volume.Remaining())
        throw EInvalidArchive("section length " + std::to_string(length_) + " out of range",
                              lengthOffset);
    // The section length does not include the 8 bytes of magic and length just read. A length of 0
    // is accepted and gives no chunks.
    left_ = length_;
}

// A chunk is a 4-byte length and its block, and both come off left_: a section of 20 bytes with
// two blocks of 6 goes 20, 10, 0, and the third call returns false. A null block passes the chunk
// over; otherwise it needs room for kBufferSize bytes. A block length of 0 passes here, and
// DecodeBlock calls it malformed.
bool SectionReader::NextChunk(uint8_t* block, int32_t& blockLength) {
    if (left_ <= 0) return false;
    chunkOffset_ = volume_.Position();
    if (left_ < 4) throw EInvalidArchive("section ends inside a chunk length", chunkOffset_);
    // A block passed over, with more of the section than a fill behind it:
    // the fill would copy bytes of the block only, so it takes the length.
    const bool passedOver = !block && left_ > VolumeReader::kFillBytes;
    blockLength = volume_.ReadInt32(passedOver ? 4 : VolumeReader::kFillBytes);
    left_ -= 4;
    if (blockLength < 0 || blockLength > kBufferSize)
        throw EInvalidArchive("chunk length " + std::to_string(blockLength) + " out of range",
                              chunkOffset_);
    // The volume's own check would let this through when more data follows the section, and the
    // block would take in bytes beyond it.
    if (blockLength > left_)
        throw EInvalidArchive("chunk crosses the end of its section", chunkOffset_);
    if (block)
        volume_.ReadBytes(block, blockLength, chunkOffset_);
    else
        volume_.Skip(blockLength, chunkOffset_);
    left_ -= blockLength;
    return true;
}

void SectionReader::SkipRest() {
    volume_.Skip(left_, volume_.Position());
    left_ = 0;
}

// The result points into block for a stored chunk and else to data, so both buffers must outlive
// its use. Damage is reported through malformed. A first byte of 0x80 marks stored data: a block
// of 101 bytes gives size 100 from block + 1, a block of that byte alone gives size 0 and is not
// malformed.
const uint8_t* DecodeBlock(const uint8_t* block, int32_t blockLength, uint8_t* data, int32_t& size,
                           bool& malformed) {
    if (blockLength <= 0) {
        size = 0;
        malformed = true;
        return data;
    }
    if (block[0] == 0x80) {
        size = blockLength - 1;
        malformed = size > kChunkSize;
        if (malformed) size = kChunkSize;
        return block + 1;
    }
    lzrw1kh::DecodeStatus status = lzrw1kh::DecodeStatus::Ok;
    size = lzrw1kh::DecompressBlock(block, data, static_cast<uint16_t>(blockLength),
                                    static_cast<size_t>(kChunkSize), &status);
    malformed = status != lzrw1kh::DecodeStatus::Ok;
    return data;
}

// Takes three digits after the prefix and ignores what follows: "012" runs 0, 1, 12. Numbers must
// rise, though they may leave gaps; a record naming the current or an earlier volume could send
// the walk round in circles.
int ContinuationVolume(const std::string& recordText, int currentVolume, int64_t recordOffset) {
    const size_t digitsAt = kContinuationPrefix.size();
    if (recordText.size() < digitsAt + 3)
        throw EInvalidArchive("continuation record too short", recordOffset);
    int volume = 0;
    for (size_t i = digitsAt; i < digitsAt + 3; ++i) {
        const char c = recordText[i];
        if (c < '0' || c > '9')
            throw EInvalidArchive("continuation record without a volume number", recordOffset);
        volume = volume * 10 + (c - '0');
    }
    if (volume <= currentVolume)
        throw EInvalidArchive("continuation to volume " + std::to_string(volume) + " from volume " +
                                  std::to_string(currentVolume),
                              recordOffset);
    return volume;
}

ArchiveCursor::ArchiveCursor(std::string archivePath, VolumeRequest request)
    : archivePath_(std::move(archivePath)), request_(std::move(request)) {}

ArchiveHeader ArchiveCursor::ReadHeader(bool keepTitle) {
    if (state_ != State::Header) throw std::logic_error("the header is read once, first");
    // Set before anything can fail: after a failed header, Next throws instead of using a volume
    // that is not open.
    state_ = State::Stopped;
    static const std::string cannotRead = "Cannot read archive";
    if (!platform::FileExists(archivePath_))
        throw platform::Exception(cannotRead, platform::ExpandFileName(archivePath_),
                                  "file not found");
    ArchiveHeader header;
    try {
        volume_.emplace(archivePath_);
        const int64_t titleOffset = volume_->Position();
        const int32_t titleLength = volume_->ReadInt32();
        // A negative title length gives kept 0, so ReadText passes and the Skip below raises the
        // error. For a long title that Skip covers what was not kept.
        const int32_t kept = keepTitle ? std::clamp(titleLength, 0, kMaxKeptTitle) : 0;
        header.Title = volume_->ReadText(kept, titleOffset);
        volume_->Skip(titleLength - kept, titleOffset);
        header.TotalSize = volume_->ReadInt32();
        header.FileCount = volume_->ReadInt32();
    } catch (const std::exception&) {
        volume_.reset();
        platform::RethrowAs(cannotRead, platform::ExpandFileName(archivePath_));
    }
    state_ = State::Records;
    return header;
}

// The rest of the last file's section is skipped first, since the record starts where it ends. A
// continuation leaves name_ and time_ as they were, because the next volume opens with more of
// that file's data.
ArchiveCursor::Item ArchiveCursor::Next() {
    if (state_ != State::Records) throw std::logic_error("no record is due");
    EndSection();
    recordOffset_ = volume_->Position();
    const int32_t length = volume_->ReadInt32();
    if (length == 0) {
        recordText_.clear();
        state_ = State::Stopped;
        return Item::End;
    }
    if (length < 0) throw EInvalidArchive("negative name length", recordOffset_);
    if (length > kMaxNameLength)
        throw EInvalidArchive("name length " + std::to_string(length) + " too long", recordOffset_);
    recordText_ = volume_->ReadText(length, recordOffset_);
    if (IsContinuation(recordText_)) {
        nextVolume_ = ContinuationVolume(recordText_, volumeNumber_, recordOffset_);
        state_ = State::Continuation;
        return Item::Continuation;
    }
    name_ = recordText_;
    time_ = volume_->ReadInt32();
    hasFile_ = true;
    sectionDue_ = true;
    return Item::File;
}

bool ArchiveCursor::NextVolume() {
    if (state_ != State::Continuation) throw std::logic_error("no continuation record was read");
    const std::string path = VolumePath(archivePath_, nextVolume_);
    // The volume is closed before the request: its disk may be taken out.
    earlierVolumes_ += volume_->Size();
    volume_.reset();
    state_ = State::Stopped;
    // Without a request function the file's presence decides at once. With one, the request is
    // repeated until the file is there or the answer is false, which leaves the cursor Stopped
    // with no volume open.
    for (;;) {
        const bool goOn = request_ ? request_(nextVolume_, path) : platform::FileExists(path);
        if (!goOn) return false;
        if (platform::FileExists(path)) break;
    }
    volume_.emplace(path);
    volumeNumber_ = nextVolume_;
    state_ = State::Records;
    // A continued volume has neither header nor record in front: its first bytes are taken as a
    // section.
    sectionDue_ = true;
    return true;
}

// section_ refers to the volume, so it goes first. With sectionDue_ left set, a later chunk call
// would open a section on no volume.
void ArchiveCursor::Close() {
    section_.reset();
    sectionDue_ = false;
    volume_.reset();
    state_ = State::Stopped;
}

SectionReader& ArchiveCursor::Section() {
    if (!section_) {
        sectionDue_ = false;
        section_.emplace(*volume_);
        sectionLength_ = section_->Length();
    }
    return *section_;
}

bool ArchiveCursor::NextChunk() { return ChunkInto(buffers_->block.data()); }

bool ArchiveCursor::NextChunkInPlace() { return ChunkInto(nullptr); }

bool ArchiveCursor::ChunkInto(uint8_t* block) {
    if (!section_ && !sectionDue_) return false;
    if (Section().NextChunk(block, blockLength_)) return true;
    section_.reset();
    return false;
}

// A section not yet opened is opened here for its length, so its magic and length are still
// checked; its chunks are jumped in one move.
void ArchiveCursor::EndSection() {
    if (!section_ && !sectionDue_) return;
    Section().SkipRest();
    section_.reset();
}

// Needs a chunk from NextChunk: NextChunkInPlace sets blockLength_ but leaves earlier bytes in the
// block buffer. The result may point into that buffer, which the next NextChunk overwrites.
const uint8_t* ArchiveCursor::Decode(int32_t& size, bool& malformed) {
    return DecodeBlock(buffers_->block.data(), blockLength_, buffers_->data.data(), size,
                       malformed);
}

}  // namespace archive
