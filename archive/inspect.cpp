// Listing and structural test of an archive: the cursor's walk over every
// volume (read ahead with several threads), decoding every block into fixed
// buffers and writing nothing.
#include "archive/inspect.h"

#include <exception>
#include <optional>
#include <string>

#include "archive/format.h"
#include "archive/read_ahead.h"
#include "archive/reader.h"
#include "platform/exception.h"
#include "platform/filesystem.h"

namespace archive {

namespace {

struct WalkFault {
    ArchiveFault fault;
    std::exception_ptr unreadable = nullptr;  // set when volume 1 gave no header: the listing raises it
};

// Walks an archive front to back on the cursor. Strict (the test): every
// deviation from what a writer produces is a fault. Lenient (the listing):
// an archive that stops where a record is due, or a cancelled volume
// request, ends the walk with what was read, and chunk sizes inside a file
// are not compared.
class ArchiveWalk {
public:
    ArchiveWalk(const std::string& path, const VolumeRequest& request, const WalkProgress& progress,
                bool strict, int threads)
        : cursor_(path, request, threads), progress_(progress), strict_(strict) {}

    // Throws WalkFault for the first fault.
    void Run(ArchiveListing& out);

private:
    void Walk(ArchiveListing& out);
    bool NextVolume(ArchiveListing& out);
    void WalkSection(ArchiveListing& out);
    [[noreturn]] void Fail(std::string message, int64_t offset) const {
        throw WalkFault{ArchiveFault{std::move(message), cursor_.Volume(), offset}};
    }

    ReadAheadCursor cursor_;
    const WalkProgress& progress_;
    const bool strict_;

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
        Fail("volume ends early", cursor_.Position());
    } catch (const platform::Exception& e) {
        Fail(e.Message(), cursor_.Position());
    }
}

void ArchiveWalk::Walk(ArchiveListing& out) {
    try {
        const ArchiveHeader header = cursor_.ReadHeader(true);
        out.Title = header.Title;
        out.TotalSize = header.TotalSize;
        out.FileCount = header.FileCount;
    } catch (const platform::Exception& e) {
        throw WalkFault{ArchiveFault{e.Message(), cursor_.Volume(), 0}, std::current_exception()};
    }
    out.Volumes = 1;

    for (;;) {
        if (cursor_.AtVolumeEnd()) {
            if (strict_) Fail("no end marker", cursor_.Position());
            return;  // a cancelled backup: everything before is whole
        }
        switch (cursor_.Next()) {
            case ReadAheadCursor::Item::End:
                out.EndMarker = true;
                if (strict_ && cursor_.Remaining() != 0)
                    Fail("data after the end marker", cursor_.Position());
                return;
            case ReadAheadCursor::Item::Continuation:
                if (!NextVolume(out)) return;
                break;
            case ReadAheadCursor::Item::File:
                out.Files.push_back(StoredFile{cursor_.Name(), cursor_.Time(), 0});
                previousSize_ = -1;
                break;
        }
        WalkSection(out);
    }
}

bool ArchiveWalk::NextVolume(ArchiveListing& out) {
    const int64_t recordOffset = cursor_.RecordOffset();
    if (!cursor_.HasFile()) Fail("continuation record before any file record", recordOffset);
    const size_t recordLength = cursor_.RecordText().size();
    if (strict_ && recordLength != static_cast<size_t>(kContinuationLength))
        Fail("continuation record of length " + std::to_string(recordLength), recordOffset);
    if (strict_ && cursor_.Remaining() != 0)
        Fail("data after the continuation record", cursor_.Position());
    const int next = cursor_.NextVolumeNumber();
    if (strict_ && next != cursor_.Volume() + 1)
        Fail("continuation to volume " + std::to_string(next), recordOffset);

    if (!cursor_.NextVolume()) {
        out.Cancelled = true;
        if (strict_) {
            throw WalkFault{ArchiveFault{"Volume " + std::to_string(next) + " not available",
                                         cursor_.Volume(), recordOffset}};
        }
        return false;
    }
    out.Volumes += 1;
    return true;
}

void ArchiveWalk::WalkSection(ArchiveListing& out) {
    StoredFile& file = out.Files.back();
    while (cursor_.NextChunk()) {
        const int32_t blockLength = cursor_.BlockLength();
        const int64_t chunkOffset = cursor_.ChunkOffset();
        if (blockLength == 0 || blockLength > kMaxBlockLength)
            Fail("chunk length " + std::to_string(blockLength) + " out of range", chunkOffset);
        int32_t size = 0;
        bool malformed = false;
        cursor_.Decode(size, malformed);
        if (malformed) Fail("malformed block", chunkOffset);
        if (size == 0) Fail("chunk decodes to 0 bytes", chunkOffset);
        if (strict_ && previousSize_ >= 0 && previousSize_ != kChunkSize)
            throw WalkFault{ArchiveFault{
                "chunk of " + std::to_string(previousSize_) + " bytes before the end of its file",
                previousVolume_, previousOffset_}};
        previousSize_ = size;
        previousVolume_ = cursor_.Volume();
        previousOffset_ = chunkOffset;
        file.Size += size;
        if (progress_) progress_(cursor_.BytesRead(), file.Name);
    }
}

}  // namespace

std::string DescribeFault(const ArchiveFault& fault) {
    return fault.Message + " (volume " + std::to_string(fault.Volume) + ", offset " +
           std::to_string(fault.Offset) + ")";
}

ArchiveListing ListArchive(const std::string& archivePath, const VolumeRequest& request,
                           const WalkProgress& progress, int threads) {
    ArchiveListing listing;
    try {
        ArchiveWalk(archivePath, request, progress, false, threads).Run(listing);
    } catch (const WalkFault& f) {
        if (f.unreadable) std::rethrow_exception(f.unreadable);
        throw platform::Exception(DescribeFault(f.fault), platform::ExpandFileName(VolumePath(
                                                              archivePath, f.fault.Volume)));
    }
    return listing;
}

std::optional<ArchiveFault> TestArchive(const std::string& archivePath,
                                        const VolumeRequest& request, const WalkProgress& progress,
                                        int threads) {
    ArchiveListing listing;
    try {
        ArchiveWalk(archivePath, request, progress, true, threads).Run(listing);
    } catch (const WalkFault& f) {
        return f.fault;
    }
    return std::nullopt;
}

}  // namespace archive
