// Bounds-checked reading of volumes and sections.
#include "archive/reader.h"

#include <algorithm>
#include <string>

#include "archive/LZRW1KH.h"

namespace archive {

VolumeReader::VolumeReader(const std::string& path)
    : file_(platform::File::OpenRead(path, platform::ShareMode::DenyNone)) {
    size_ = file_.Size();
}

int32_t VolumeReader::ReadInt32() {
    uint8_t bytes[4];
    file_.ReadExact(bytes, sizeof bytes);
    position_ += 4;
    return GetInt32(bytes);
}

void VolumeReader::CheckLength(int32_t length, int64_t fieldOffset) const {
    if (length < 0) throw EInvalidArchive("negative length " + std::to_string(length), fieldOffset);
    if (length > Remaining())
        throw EInvalidArchive("length " + std::to_string(length) + " beyond the end of the volume",
                              fieldOffset);
}

std::string VolumeReader::ReadText(int32_t length, int64_t fieldOffset) {
    CheckLength(length, fieldOffset);
    std::string text(static_cast<size_t>(length), '\0');
    if (length > 0) file_.ReadExact(text.data(), text.size());
    position_ += length;
    return text;
}

void VolumeReader::Skip(int32_t length, int64_t fieldOffset) {
    CheckLength(length, fieldOffset);
    position_ += length;
    file_.Seek(position_);
}

void VolumeReader::ReadBytes(uint8_t* dest, int32_t length, int64_t fieldOffset) {
    CheckLength(length, fieldOffset);
    if (length > 0) file_.ReadExact(dest, static_cast<size_t>(length));
    position_ += length;
}

ArchiveHeader ReadArchiveHeader(VolumeReader& volume, bool keepTitle) {
    ArchiveHeader header;
    const int64_t titleOffset = volume.Position();
    const int32_t titleLength = volume.ReadInt32();
    const int32_t kept = keepTitle ? std::clamp(titleLength, 0, kMaxKeptTitle) : 0;
    header.Title = volume.ReadText(kept, titleOffset);
    volume.Skip(titleLength - kept, titleOffset);
    header.TotalSize = volume.ReadInt32();
    header.FileCount = volume.ReadInt32();
    return header;
}

std::string ReadRecordText(VolumeReader& volume, int32_t length, int64_t fieldOffset) {
    if (length < 0) throw EInvalidArchive("negative name length", fieldOffset);
    if (length > kMaxNameLength)
        throw EInvalidArchive("name length " + std::to_string(length) + " too long", fieldOffset);
    return volume.ReadText(length, fieldOffset);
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
    left_ = length_;
}

bool SectionReader::NextChunk(uint8_t* block, int32_t& blockLength) {
    if (left_ <= 0) return false;
    chunkOffset_ = volume_.Position();
    if (left_ < 4) throw EInvalidArchive("section ends inside a chunk length", chunkOffset_);
    blockLength = volume_.ReadInt32();
    left_ -= 4;
    if (blockLength < 0 || blockLength > kBufferSize)
        throw EInvalidArchive("chunk length " + std::to_string(blockLength) + " out of range",
                              chunkOffset_);
    if (blockLength > left_)
        throw EInvalidArchive("chunk crosses the end of its section", chunkOffset_);
    volume_.ReadBytes(block, blockLength, chunkOffset_);
    left_ -= blockLength;
    return true;
}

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

}  // namespace archive
