/*
 * Lays out archive volumes as counted texts, 32-bit fields and length-framed chunks, and derives
 * volume names and the lines of the file ID lists. Records go either straight to a platform::File
 * or through VolumeWriter, which gathers small writes in a buffer and tracks in base_ where that
 * buffer belongs in the file. A section's length is not known at its start, so BeginSection writes
 * a zero and returns its position for EndSection to fill in. Buffered chunks are built in place:
 * BeginChunk, the block itself, then EndChunk, with no other call on the writer between them.
 */
#include "archive/format.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/exception.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace archive {

// Keeps the last three characters of the padded number: 7 becomes "007", and 12 goes through
// "0012" to "012". Results are distinct for volumes 1 to 999.
std::string VolumeDigits(int volume) {
    const std::string s = "00" + std::to_string(volume);
    return s.substr(s.size() - 3);
}

std::string VolumePath(const std::string& archivePath, int volume) {
    if (volume == 1) return archivePath;
    return platform::ChangeFileExt(archivePath, "." + VolumeDigits(volume));
}

std::string ContinuationText(int nextVolume) {
    return std::string(kContinuationPrefix) + VolumeDigits(nextVolume);
}

// substr clamps to the text's length, so a text shorter than the prefix compares unequal instead
// of throwing. The digits after the prefix are not checked.
bool IsContinuation(std::string_view recordText) {
    return recordText.substr(0, kContinuationPrefix.size()) == kContinuationPrefix;
}

std::string FileIdListName(int volume) { return "FILE" + VolumeDigits(volume) + ".ID"; }

// Short names are padded so that the sizes line up; a longer name is kept whole and pushes its
// size to the right.
std::string FileIdLine(std::string_view name, int64_t size) {
    std::string line(name);
    if (line.size() < static_cast<size_t>(kFileIdNameWidth)) line.resize(kFileIdNameWidth, ' ');
    line += ' ';
    line += std::to_string(size);
    return line;
}

void WriteInt32(platform::File& f, int32_t v) {
    uint8_t b[4];
    PutInt32(b, v);
    f.Write(b, 4);
}

// An empty text is just a zero count, the same four bytes as WriteEndMarker writes.
void WriteCountedText(platform::File& f, std::string_view text) {
    WriteInt32(f, static_cast<int32_t>(text.size()));
    if (!text.empty()) f.Write(text.data(), text.size());
}

void WriteHeader(platform::File& f, std::string_view title, int32_t totalSize, int32_t fileCount) {
    WriteCountedText(f, title);
    WriteInt32(f, totalSize);
    WriteInt32(f, fileCount);
}

void WriteFileRecord(platform::File& f, std::string_view name, int32_t dosTime) {
    WriteCountedText(f, name);
    WriteInt32(f, dosTime);
}

int64_t BeginSection(platform::File& f) {
    f.Write(kSectionMagic, sizeof kSectionMagic);
    const int64_t lengthPosition = f.Position();
    WriteInt32(f, 0);
    return lengthPosition;
}

void EndSection(platform::File& f, int64_t lengthPosition, int32_t sectionLength) {
    const int64_t end = f.Position();
    f.Seek(lengthPosition);
    WriteInt32(f, sectionLength);
    // Back to the end, or the next record would overwrite what follows the length field.
    f.Seek(end);
}

void WriteChunk(platform::File& f, const uint8_t* block, int32_t length) {
    WriteInt32(f, length);
    f.Write(block, static_cast<size_t>(length));
}

void WriteContinuation(platform::File& f, int nextVolume) {
    WriteCountedText(f, ContinuationText(nextVolume));
}

void WriteEndMarker(platform::File& f) { WriteInt32(f, 0); }

void BeginFileIdList(std::string& listText, int volume, std::string_view date,
                     std::string_view time) {
    listText.clear();
    AddFileIdLine(listText, "DISK:" + std::to_string(volume));
    AddFileIdLine(listText, "DATE:" + std::string(date));
    AddFileIdLine(listText, "TIME:" + std::string(time));
}

void AddFileIdLine(std::string& listText, std::string_view line) {
    listText += line;
    listText += "\r\n";
}

VolumeWriter::VolumeWriter() : buffer_(std::make_unique<uint8_t[]>(kVolumeBufferSize)) {}

// Writing starts at the file's current position, and whatever the buffer still held is forgotten,
// so the previous volume must be closed first.
void VolumeWriter::Open(platform::File file) {
    file_ = std::move(file);
    base_ = file_.Position();
    used_ = 0;
    lentSize_ = 0;
    ahead_.position = -1;
    failure_ = nullptr;
    failedAt_ = -1;
}

void VolumeWriter::Write(const void* data, size_t n) {
    if (n == 0) return;
    // Lent bytes belong behind the buffered ones in the file, so nothing may join the buffer until
    // both are written.
    if (lentSize_ > 0 || n > kVolumeBufferSize - used_) {
        Flush();
        if (n > kVolumeBufferSize) {
            file_.WriteAt(base_, data, n);
            base_ += static_cast<int64_t>(n);
            return;
        }
    }
    std::memcpy(buffer_.get() + used_, data, n);
    used_ += n;
}

// Only a field lying wholly in the buffer is changed there. With base_ 1000 and used_ 50, position
// 1046 qualifies; 1047 would reach past 1050, so everything is flushed first and the field is
// rewritten in the file.
void VolumeWriter::Patch(int32_t value, int64_t position) {
    if (position >= base_ && position + 4 <= base_ + static_cast<int64_t>(used_)) {
        PutInt32(buffer_.get() + (position - base_), value);
        return;
    }
    Flush();
    uint8_t b[4];
    PutInt32(b, value);
    file_.WriteAt(position, b, 4);
}

// Sets the field before its bytes reach the file and keeps the old ones, so that a failing Flush
// can put them back. One patch is remembered at a time; false means nothing was changed.
bool VolumeWriter::PatchAhead(int32_t value, int64_t position) {
    if (position < base_ || position + 4 > base_ + static_cast<int64_t>(used_)) return false;
    uint8_t* field = buffer_.get() + (position - base_);
    std::memcpy(ahead_.before, field, 4);
    ahead_.position = position;
    PutInt32(field, value);
    return true;
}

// The room is not counted as used yet, and the pointer holds only until the next flush. n must not
// exceed kVolumeBufferSize, since a flush can free no more than that.
uint8_t* VolumeWriter::Reserve(size_t n) {
    if (lentSize_ > 0 || n > kVolumeBufferSize - used_) Flush();
    return buffer_.get() + used_;
}

// The data is not copied: it must stay valid and unchanged until a flush has written it.
void VolumeWriter::AppendLent(const uint8_t* data, size_t n) {
    if (lentSize_ > 0) Flush();
    lent_ = data;
    lentSize_ = n;
}

void VolumeWriter::Flush() {
    if (used_ == 0 && lentSize_ == 0) return;
    // Bytes are handed to the file once. A write that fails may have stored
    // part of them; handing them again would store that part twice, so
    // after a failure they are dropped, as an unbuffered write loses them.
    const size_t n = used_;
    const size_t lent = std::exchange(lentSize_, 0);
    used_ = 0;
    try {
        if (lent > 0)
            file_.WriteAt(base_, buffer_.get(), n, lent_, lent);
        else
            file_.WriteAt(base_, buffer_.get(), n);
    } catch (const platform::Exception&) {
        failure_ = std::current_exception();
        UndoPatchAhead();
        throw;
    }
    // Reached only on success: the early patch is now final. After a failure base_ still marks
    // where the failed write began.
    ahead_.position = -1;
    base_ += static_cast<int64_t>(n + lent);
}

// Restores only the part of the patched field that reached the file. With the field at 1010 and
// the file ending at 1012, two old bytes are written back. Without a pending patch, at is -1 and
// lies below base_, so only failedAt_ is set.
void VolumeWriter::UndoPatchAhead() noexcept {
    const int64_t at = std::exchange(ahead_.position, -1);
    // The failure being reported is the write's; should a look at the file
    // or putting the field back fail too, that second failure is dropped on
    // purpose (nothing beyond the write's start counts as written then).
    failedAt_ = base_;
    try {
        failedAt_ = file_.Size();
        if (at < base_) return;
        const int64_t reached = std::min<int64_t>(failedAt_ - at, 4);
        if (reached > 0) file_.WriteAt(at, ahead_.before, static_cast<size_t>(reached));
    } catch (const platform::Exception&) {
    }
}

void VolumeWriter::Close() {
    Flush();
    file_.Close();
}

void WriteInt32(VolumeWriter& v, int32_t value) {
    uint8_t b[4];
    PutInt32(b, value);
    v.Write(b, 4);
}

void WriteCountedText(VolumeWriter& v, std::string_view text) {
    WriteInt32(v, static_cast<int32_t>(text.size()));
    // No test for empty text is needed, as Write returns at once for zero bytes.
    v.Write(text.data(), text.size());
}

void WriteHeader(VolumeWriter& v, std::string_view title, int32_t totalSize, int32_t fileCount) {
    WriteCountedText(v, title);
    WriteInt32(v, totalSize);
    WriteInt32(v, fileCount);
}

int64_t BeginSection(VolumeWriter& v) {
    v.Write(kSectionMagic, sizeof kSectionMagic);
    const int64_t lengthPosition = v.Position();
    WriteInt32(v, 0);
    return lengthPosition;
}

void EndSection(VolumeWriter& v, int64_t lengthPosition, int32_t sectionLength) {
    v.Patch(sectionLength, lengthPosition);
}

// Leaves four bytes in front for the length, which is known only once the block has been made;
// maxBlock must cover the largest block the caller may put there.
uint8_t* BeginChunk(VolumeWriter& v, size_t maxBlock) { return v.Reserve(4 + maxBlock) + 4; }

void EndChunk(VolumeWriter& v, int32_t blockLength) {
    uint8_t* frame = v.Reserve(0);  // the room reserved by BeginChunk is still there
    PutInt32(frame, blockLength);
    v.Commit(4 + static_cast<size_t>(blockLength));
}

void WriteContinuation(VolumeWriter& v, int nextVolume) {
    WriteCountedText(v, ContinuationText(nextVolume));
}

void WriteEndMarker(VolumeWriter& v) { WriteInt32(v, 0); }

int32_t ReadInt32(platform::File& f) {
    uint8_t b[4];
    f.ReadExact(b, 4);
    return GetInt32(b);
}

}  // namespace archive
