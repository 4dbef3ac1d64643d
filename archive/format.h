#pragma once
// Byte layout of an archive, shared by the writer (Backup) and the readers
// (Restore, listing, testing).
//
//   volume 1:  header | { file record | ECS section }... | end marker
//   header:    int32 title length, title bytes, int32 total size, int32 file count
//   record:    int32 name length (>= 1), name bytes, int32 MS-DOS time stamp
//   section:   "ECS\0", int32 section length = sum of (4 + chunk length), chunks
//   chunk:     int32 block length (1..32774), one LZRW1-KH block
//   a full volume ends with a section and the continuation record
//              int32 12, "NEXT:DISK" + three digits;
//   the next volume begins with a section of the same file, without header.
//   end marker: int32 0 where the next name length would stand.
// Integers are 32-bit two's complement, little-endian; texts are counted and
// carry no terminating zero.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace archive {

inline constexpr int32_t kChunkSize = 32773;       // source bytes per chunk
inline constexpr int32_t kMaxBlockLength = 32774;  // a stored block of a full chunk
inline constexpr int32_t kBufferSize = 32783;      // each side of a chunk in memory
inline constexpr char kSectionMagic[4] = {'E', 'C', 'S', '\0'};
inline constexpr std::string_view kContinuationPrefix = "NEXT:DISK";
inline constexpr int32_t kContinuationLength = 12;
inline constexpr int kMaxVolumes = 999;  // three digits name volumes 1..999
inline constexpr int kFileIdNameWidth = 45;

// Last three characters of "00" + n: 2 gives "002", 12 gives "012".
std::string VolumeDigits(int volume);
// Path of volume n: the archive path itself for n = 1, else its extension
// replaced by "." + VolumeDigits(n) (appended when it has none).
std::string VolumePath(const std::string& archivePath, int volume);
// "NEXT:DISK" + VolumeDigits(nextVolume).
std::string ContinuationText(int nextVolume);
// True when a record text is a continuation record (case-sensitive prefix).
bool IsContinuation(std::string_view recordText);
// "FILE" + VolumeDigits(volume) + ".ID".
std::string FileIdListName(int volume);
// Stored name padded with spaces to 45 characters (a longer one stands
// whole), one space, the size in decimal. No line end.
std::string FileIdLine(std::string_view name, int64_t size);

inline void PutInt32(uint8_t* p, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
    p[2] = static_cast<uint8_t>(u >> 16);
    p[3] = static_cast<uint8_t>(u >> 24);
}
inline int32_t GetInt32(const uint8_t* p) {
    return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                                uint32_t{p[3]} << 24);
}

// Writers over an open volume; failures are the file layer's exceptions.
void WriteInt32(platform::File& f, int32_t v);
void WriteCountedText(platform::File& f, std::string_view text);
// Exact readers; a short read is the file layer's read failure.
int32_t ReadInt32(platform::File& f);

// --- Writer helpers (Backup). Each writes at the volume's position.

// Title length, title bytes, total size, file count.
void WriteHeader(platform::File& f, std::string_view title, int32_t totalSize, int32_t fileCount);
// The three fields of a file record: name length, name, time stamp.
void WriteFileRecord(platform::File& f, std::string_view name, int32_t dosTime);
// Magic and a 0 placeholder for the section length; returns the position of
// the placeholder for EndSection.
int64_t BeginSection(platform::File& f);
// Stores `sectionLength` at `lengthPosition` and returns to where the
// section ended: one seek back and one forth.
void EndSection(platform::File& f, int64_t lengthPosition, int32_t sectionLength);
// Chunk length, then the block (two writes; `length` is 1..kMaxBlockLength).
void WriteChunk(platform::File& f, const uint8_t* block, int32_t length);
// Length 12 and ContinuationText(nextVolume): the last item of a full volume.
void WriteContinuation(platform::File& f, int nextVolume);
// The 32-bit 0 that ends the archive.
void WriteEndMarker(platform::File& f);

// A volume being written through a fixed buffer of kVolumeBufferSize bytes,
// so that the file receives few large writes instead of several small ones
// per chunk. Bytes reach the file when the buffer has no room for the next
// item, at Flush and at Close; Position() counts the buffered bytes too. A
// section length still in the buffer is patched there, one in the file by a
// positional write: the volume is written only positionally, so nothing
// seeks. Failures are the file layer's exceptions, raised by the call that
// writes; the bytes of a failed write are dropped, never written again.
class VolumeWriter {
public:
    VolumeWriter();
    // Takes a file just created (position 0) as the current volume.
    void Open(platform::File file);
    bool IsOpen() const { return file_.IsOpen(); }
    const platform::File& file() const { return file_; }
    int64_t Position() const { return base_ + static_cast<int64_t>(used_ + lentSize_); }
    size_t Pending() const { return used_ + lentSize_; }  // bytes not yet in the file

    void Write(const void* data, size_t n);
    // Stores `value` at `position`, in the buffer or in the file.
    void Patch(int32_t value, int64_t position);
    // Stores `value` at `position` when those 4 bytes are still in the
    // buffer (else false, nothing done), ahead of the write that carries
    // them: should that write fail, the part of the field it stored is put
    // back as it was, so the file holds what a patch after the write would
    // have left.
    bool PatchAhead(int32_t value, int64_t position);
    // Contiguous room for `n` bytes (at most kVolumeBufferSize) at the end of
    // the buffer; Commit(k) then appends the first k of them.
    uint8_t* Reserve(size_t n);
    void Commit(size_t n) { used_ += n; }
    // Appends `n` bytes without copying them: they must stay as they are
    // until the next Flush, which writes them behind the buffered bytes in
    // the same call. Anything else appended first flushes them.
    void AppendLent(const uint8_t* data, size_t n);
    void Flush();
    // Flushes, then closes the file.
    void Close();
    // After a write that failed: its failure, and up to which position the
    // file holds the volume's bytes (null and -1 before any failure).
    std::exception_ptr Failure() const { return failure_; }
    int64_t FailedAt() const { return failedAt_; }

private:
    void UndoPatchAhead() noexcept;

    platform::File file_;
    std::unique_ptr<uint8_t[]> buffer_;
    int64_t base_ = 0;  // file position of buffer_[0]
    size_t used_ = 0;
    const uint8_t* lent_ = nullptr;  // AppendLent's bytes, behind the buffer's
    size_t lentSize_ = 0;
    std::exception_ptr failure_;
    int64_t failedAt_ = -1;
    struct {
        int64_t position = -1;  // of the field PatchAhead stored, -1: none
        uint8_t before[4] = {};
    } ahead_;
};

inline constexpr size_t kVolumeBufferSize = 128 * 1024;

void WriteInt32(VolumeWriter& v, int32_t value);
void WriteCountedText(VolumeWriter& v, std::string_view text);
void WriteHeader(VolumeWriter& v, std::string_view title, int32_t totalSize, int32_t fileCount);
int64_t BeginSection(VolumeWriter& v);
void EndSection(VolumeWriter& v, int64_t lengthPosition, int32_t sectionLength);
// A chunk built in place: BeginChunk gives room for a block of up to
// `maxBlock` bytes behind its 4-byte length; EndChunk stores the length and
// appends the chunk.
uint8_t* BeginChunk(VolumeWriter& v, size_t maxBlock);
void EndChunk(VolumeWriter& v, int32_t blockLength);
void WriteContinuation(VolumeWriter& v, int nextVolume);
void WriteEndMarker(VolumeWriter& v);

// The first three lines of a volume's file-ID list: "DISK:" + the volume in
// decimal, "DATE:" + date, "TIME:" + time.
void BeginFileIdList(std::string& listText, int volume, std::string_view date,
                     std::string_view time);
// Appends one line and its CR LF.
void AddFileIdLine(std::string& listText, std::string_view line);

}  // namespace archive
