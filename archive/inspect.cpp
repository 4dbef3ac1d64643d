// Listing and structural test of an archive: one walk over every volume,
// decoding every block into a fixed buffer and writing nothing.
#include "archive/inspect.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "archive/format.h"
#include "archive/reader.h"
#include "platform/exception.h"
#include "platform/filesystem.h"

namespace archive {

namespace {

struct WalkFault {
    ArchiveFault fault;
};

// Walks an archive front to back. Strict (the test): every deviation from
// what a writer produces is a fault. Lenient (the listing): an archive that
// stops where a record is due, or a cancelled volume request, ends the
// walk with what was read, and chunk sizes inside a file are not compared.
class ArchiveWalk {
public:
    ArchiveWalk(const std::string& path, const VolumeRequest& request, const WalkProgress& progress,
                bool strict)
        : path_(path), request_(request), progress_(progress), strict_(strict) {}

    // Throws WalkFault for the first fault.
    void Run(ArchiveListing& out);

private:
    void Walk(ArchiveListing& out);
    bool NextVolume(ArchiveListing& out, const std::string& record, int64_t recordOffset);
    void WalkSection(ArchiveListing& out);
    [[noreturn]] void Fail(std::string message, int64_t offset) const {
        throw WalkFault{ArchiveFault{std::move(message), volumeNumber_, offset}};
    }
    int64_t BytesRead() const { return earlierVolumes_ + (volume_ ? volume_->Position() : 0); }

    const std::string& path_;
    const VolumeRequest& request_;
    const WalkProgress& progress_;
    const bool strict_;

    std::optional<VolumeReader> volume_;
    std::unique_ptr<ChunkBuffers> buffers_ = std::make_unique<ChunkBuffers>();
    int volumeNumber_ = 1;
    int64_t earlierVolumes_ = 0;
    // The chunk before the current one in the current file, which must have
    // decoded to a full 32773 bytes once another chunk follows it.
    int32_t previousSize_ = -1;
    int previousVolume_ = 0;
    int64_t previousOffset_ = 0;
};

void ArchiveWalk::Run(ArchiveListing& out) {
    try {
        Walk(out);
    } catch (const WalkFault&) {
        throw;
    } catch (const EInvalidArchive& e) {
        Fail(e.Detail(), e.Offset());
    } catch (const platform::EReadError&) {
        Fail("volume ends early", volume_ ? volume_->Position() : 0);
    } catch (const platform::Exception& e) {
        Fail(e.Message(), volume_ ? volume_->Position() : 0);
    }
}

void ArchiveWalk::Walk(ArchiveListing& out) {
    try {
        if (!platform::FileExists(path_)) throw platform::Exception("missing");
        volume_.emplace(path_);
        const ArchiveHeader header = ReadArchiveHeader(*volume_, true);
        out.Title = header.Title;
        out.TotalSize = header.TotalSize;
        out.FileCount = header.FileCount;
    } catch (const std::exception&) {
        Fail("Cannot read archive", 0);
    }
    out.Volumes = 1;

    for (;;) {
        const int64_t recordOffset = volume_->Position();
        if (volume_->Remaining() == 0) {
            if (strict_) Fail("no end marker", recordOffset);
            return;  // a cancelled backup: everything before is whole
        }
        const int32_t length = volume_->ReadInt32();
        if (length == 0) {
            out.EndMarker = true;
            if (strict_ && volume_->Remaining() != 0)
                Fail("data after the end marker", volume_->Position());
            return;
        }
        const std::string text = ReadRecordText(*volume_, length, recordOffset);
        if (IsContinuation(text)) {
            if (!NextVolume(out, text, recordOffset)) return;
        } else {
            StoredFile file;
            file.Name = text;
            file.Time = volume_->ReadInt32();
            out.Files.push_back(std::move(file));
            previousSize_ = -1;
        }
        WalkSection(out);
    }
}

bool ArchiveWalk::NextVolume(ArchiveListing& out, const std::string& record, int64_t recordOffset) {
    if (out.Files.empty()) Fail("continuation record before any file record", recordOffset);
    if (strict_ && static_cast<int32_t>(record.size()) != kContinuationLength)
        Fail("continuation record of length " + std::to_string(record.size()), recordOffset);
    if (strict_ && volume_->Remaining() != 0)
        Fail("data after the continuation record", volume_->Position());
    const int next = ContinuationVolume(record, volumeNumber_, recordOffset);
    if (strict_ && next != volumeNumber_ + 1)
        Fail("continuation to volume " + std::to_string(next), recordOffset);

    const std::string nextPath = VolumePath(path_, next);
    for (;;) {
        const bool goOn = request_ ? request_(next, nextPath) : platform::FileExists(nextPath);
        if (!goOn) {
            out.Cancelled = true;
            if (strict_) Fail("Volume " + std::to_string(next) + " not available", recordOffset);
            return false;
        }
        if (platform::FileExists(nextPath)) break;
    }
    earlierVolumes_ += volume_->Size();
    volume_.reset();
    volumeNumber_ = next;
    volume_.emplace(nextPath);
    out.Volumes += 1;
    return true;
}

void ArchiveWalk::WalkSection(ArchiveListing& out) {
    StoredFile& file = out.Files.back();
    SectionReader section(*volume_);
    int32_t blockLength = 0;
    while (section.NextChunk(buffers_->block.data(), blockLength)) {
        const int64_t chunkOffset = section.ChunkOffset();
        if (blockLength == 0 || blockLength > kMaxBlockLength)
            Fail("chunk length " + std::to_string(blockLength) + " out of range", chunkOffset);
        int32_t size = 0;
        bool malformed = false;
        DecodeBlock(buffers_->block.data(), blockLength, buffers_->data.data(), size, malformed);
        if (malformed) Fail("malformed block", chunkOffset);
        if (size == 0) Fail("chunk decodes to 0 bytes", chunkOffset);
        if (strict_ && previousSize_ >= 0 && previousSize_ != kChunkSize)
            throw WalkFault{ArchiveFault{
                "chunk of " + std::to_string(previousSize_) + " bytes before the end of its file",
                previousVolume_, previousOffset_}};
        previousSize_ = size;
        previousVolume_ = volumeNumber_;
        previousOffset_ = chunkOffset;
        file.Size += size;
        if (progress_) progress_(BytesRead(), file.Name);
    }
}

}  // namespace

std::string DescribeFault(const ArchiveFault& fault) {
    return fault.Message + " (volume " + std::to_string(fault.Volume) + ", offset " +
           std::to_string(fault.Offset) + ")";
}

ArchiveListing ListArchive(const std::string& archivePath, const VolumeRequest& request,
                           const WalkProgress& progress) {
    ArchiveListing listing;
    try {
        ArchiveWalk(archivePath, request, progress, false).Run(listing);
    } catch (const WalkFault& f) {
        if (f.fault.Message == "Cannot read archive") throw platform::Exception(f.fault.Message);
        throw platform::Exception(DescribeFault(f.fault));
    }
    return listing;
}

std::optional<ArchiveFault> TestArchive(const std::string& archivePath,
                                        const VolumeRequest& request,
                                        const WalkProgress& progress) {
    ArchiveListing listing;
    try {
        ArchiveWalk(archivePath, request, progress, true).Run(listing);
    } catch (const WalkFault& f) {
        return f.fault;
    }
    return std::nullopt;
}

}  // namespace archive
