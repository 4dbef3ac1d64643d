#pragma once
// Reading an archive without writing files: the listing and the structural
// test of the command-line tool, both walks of the archive cursor
// (archive/reader.h), which checks every length before use; a hostile
// archive gives a fault, never a large allocation or a read past a buffer.
// The volume request is the cursor's: asked before each continuation volume
// is opened, again while it is missing and the answer is true. `threads` is
// as TBackupFile::Threads for Restore: above 1 the chunks are read and
// decoded ahead (archive/read_ahead.h) with the same results, faults and
// calls of the request and the progress, on the caller's thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/reader.h"
#include "archive/run_types.h"

namespace archive {

// Progress of a walk: bytes of the archive read so far and the stored name.
using WalkProgress = std::function<void(int64_t bytesRead, const std::string& name)>;

struct StoredFile {
    std::string Name;   // as stored
    int32_t Time = -1;  // MS-DOS local time, -1 none
    int64_t Size = 0;   // decoded bytes over all its sections
};

struct ArchiveListing {
    std::string Title;
    int32_t TotalSize = 0;
    int32_t FileCount = 0;
    std::vector<StoredFile> Files;
    int Volumes = 0;         // volumes read
    bool EndMarker = false;  // the last volume ends with the end marker
    bool Cancelled = false;  // a volume request was answered with cancel
};

struct ArchiveFault {
    std::string Message;  // what is wrong
    int Volume = 1;
    int64_t Offset = 0;  // byte offset in that volume where the fault lies
};

// Lists every stored file; raises "Cannot read archive" when volume 1 is
// missing or too short for its header, and otherwise an exception naming
// the first structural fault (DescribeFault's text, the volume's path). An archive that stops
// where a record is due (a cancelled backup) lists what it holds, with
// EndMarker false; a volume request answered with cancel sets Cancelled.
// Without a request, a continuation volume is read when it exists. Chunk
// sizes within a file are left to TestArchive.
ArchiveListing ListArchive(const std::string& archivePath, const VolumeRequest& request,
                           const WalkProgress& progress = {}, int threads = HardwareThreads());

// Decodes every block of every volume and checks the structure (magic,
// lengths, continuation records, every chunk but a file's last decoding to
// 32773 bytes, no chunk decoding to 0 bytes, volumes numbered 1, 2, 3...,
// nothing after a continuation record or the end marker). nullopt when
// sound. Never throws for a fault of the archive: a missing volume 1 is the
// fault "Cannot read archive" at volume 1, offset 0, and a cancelled volume
// request the fault "Volume n not available".
std::optional<ArchiveFault> TestArchive(const std::string& archivePath,
                                        const VolumeRequest& request,
                                        const WalkProgress& progress = {},
                                        int threads = HardwareThreads());

// "<message> (volume V, offset O)".
std::string DescribeFault(const ArchiveFault& fault);

}  // namespace archive
