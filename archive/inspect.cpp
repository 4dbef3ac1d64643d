// Listing and structural test of an archive: one visitor of the archive
// walk (read ahead with several threads), decoding every block into fixed
// buffers and writing nothing.
#include "archive/inspect.h"

#include <exception>
#include <optional>
#include <string>

#include "archive/format.h"
#include "archive/reader.h"
#include "archive/walk.h"
#include "platform/exception.h"
#include "platform/filesystem.h"

namespace archive {

namespace {

struct WalkFault {
    ArchiveFault fault;
    // Set when volume 1 gave no header: the listing raises it.
    std::exception_ptr unreadable = nullptr;
};

// A visitor of the archive walk that fills a listing. Strict (the test):
// every deviation from what a writer produces is a fault. Lenient (the
// listing): an archive that stops where a record is due, or a cancelled
// volume request, ends the walk with what was read, and chunk sizes inside
// a file are not compared. Each fault is a WalkFault.
class Inspection : public WalkVisitor {
public:
    Inspection(ArchiveListing& out, const WalkProgress& progress, bool strict)
        : out_(out), progress_(progress), strict_(strict) {}

    bool HeaderRead() const { return headerRead_; }

    bool Header(const ArchiveHeader& header, const Cursor&) {
        headerRead_ = true;
        out_.Title = header.Title;
        out_.TotalSize = header.TotalSize;
        out_.FileCount = header.FileCount;
        out_.Volumes = 1;
        return true;
    }
    bool Record(const Cursor& at) const {
        if (!at.AtVolumeEnd()) return true;
        if (strict_) Fail("no end marker", at.Position(), at);
        return false;  // a cancelled backup: everything before is whole
    }
    bool File(const Cursor& at) {
        out_.Files.push_back(StoredFile{at.Name(), at.Time(), 0});
        previousSize_ = -1;
        return true;
    }
    bool Continuation(const Cursor& at);
    void VolumeRefused(const Cursor& at);
    bool NewVolume(const Cursor&) {
        out_.Volumes += 1;
        return true;
    }
    bool Chunk(const WalkChunk& chunk, const Cursor& at);
    void End(const Cursor& at) const {
        out_.EndMarker = true;
        if (strict_ && at.Remaining() != 0) Fail("data after the end marker", at.Position(), at);
    }
    // The failure in flight as a fault where the walk stands.
    void Fault(const Cursor& at) const;

private:
    [[noreturn]] static void Fail(std::string message, int64_t offset, const Cursor& at) {
        throw WalkFault{ArchiveFault{std::move(message), at.Volume(), offset}};
    }

    ArchiveListing& out_;
    const WalkProgress& progress_;
    const bool strict_;
    bool headerRead_ = false;
    int64_t recordOffset_ = 0;  // of the last continuation record
    int nextVolume_ = 0;        // it sends the walk to

    // The chunk before the current one in the current file, which must have
    // decoded to a full 32773 bytes once another chunk follows it.
    int32_t previousSize_ = -1;
    int previousVolume_ = 0;
    int64_t previousOffset_ = 0;
};

bool Inspection::Continuation(const Cursor& at) {
    recordOffset_ = at.RecordOffset();
    if (!at.HasFile()) Fail("continuation record before any file record", recordOffset_, at);
    const size_t recordLength = at.RecordText().size();
    if (strict_ && recordLength != static_cast<size_t>(kContinuationLength))
        Fail("continuation record of length " + std::to_string(recordLength), recordOffset_, at);
    if (strict_ && at.Remaining() != 0)
        Fail("data after the continuation record", at.Position(), at);
    nextVolume_ = at.NextVolumeNumber();
    if (strict_ && nextVolume_ != at.Volume() + 1)
        Fail("continuation to volume " + std::to_string(nextVolume_), recordOffset_, at);
    return true;
}

void Inspection::VolumeRefused(const Cursor& at) {
    out_.Cancelled = true;
    if (strict_)
        Fail("Volume " + std::to_string(nextVolume_) + " not available", recordOffset_, at);
}

bool Inspection::Chunk(const WalkChunk& chunk, const Cursor& at) {
    StoredFile& file = out_.Files.back();
    if (chunk.BlockLength == 0 || chunk.BlockLength > kMaxBlockLength)
        Fail("chunk length " + std::to_string(chunk.BlockLength) + " out of range", chunk.Offset,
             at);
    if (chunk.Malformed) Fail("malformed block", chunk.Offset, at);
    if (chunk.Size == 0) Fail("chunk decodes to 0 bytes", chunk.Offset, at);
    if (strict_ && previousSize_ >= 0 && previousSize_ != kChunkSize)
        throw WalkFault{ArchiveFault{
            "chunk of " + std::to_string(previousSize_) + " bytes before the end of its file",
            previousVolume_, previousOffset_}};
    previousSize_ = chunk.Size;
    previousVolume_ = at.Volume();
    previousOffset_ = chunk.Offset;
    file.Size += chunk.Size;
    if (progress_) progress_(at.BytesRead(), file.Name);
    return true;
}

void Inspection::Fault(const Cursor& at) const {
    try {
        throw;
    } catch (const WalkFault&) {
        throw;
    } catch (const EInvalidArchive& e) {
        Fail(e.Detail(), e.Offset(), at);
    } catch (const platform::EReadError&) {
        Fail("volume ends early", at.Position(), at);
    } catch (const platform::Exception& e) {
        Fail(e.Message(), at.Position(), at);
    }
}

// Walks the archive into `out`; throws WalkFault for the first fault.
void Inspect(const std::string& path, const VolumeRequest& request, const WalkProgress& progress,
             bool strict, int threads, ArchiveListing& out) {
    Inspection inspection(out, progress, strict);
    WalkOptions walk;
    walk.ArchivePath = path;
    walk.Request = request;
    walk.Threads = threads;
    walk.KeepTitle = true;
    try {
        Walk(walk, inspection);
    } catch (const platform::Exception& e) {
        if (inspection.HeaderRead()) throw;
        throw WalkFault{ArchiveFault{e.Message(), 1, 0}, std::current_exception()};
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
        Inspect(archivePath, request, progress, false, threads, listing);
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
        Inspect(archivePath, request, progress, true, threads, listing);
    } catch (const WalkFault& f) {
        return f.fault;
    }
    return std::nullopt;
}

}  // namespace archive
