// Where exactly a volume ends: the size limit and the free-space test at
// the byte where they start to hold. Which chunk lands in which volume is
// part of the format, so each boundary is checked on both of its sides.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "archive/backup.h"
#include "archive/format.h"
#include "backup_run_fixture.h"
#include "tests/support/disk_requests.h"

namespace {

using backup_test::BackupRunTest;
using backup_test::FileBytes;
using backup_test::NoiseBytes;
using backup_test::ReadArchive;
using backup_test::ReadResult;

// Noise is stored: every full chunk is a block of kChunkSize + 1 bytes.
constexpr int32_t kStoredBlock = archive::kChunkSize + 1;

// The runs of these tests: one file backed up, every disk request answered.
class VolumeEndTest : public BackupRunTest {
protected:
    // Backs `src` up and gives the chunks per volume, checking that the run
    // completes, asks for each volume after the first and stores the file.
    std::vector<size_t> ChunksPerVolume(const std::string& src) {
        std::vector<int> disks;
        backup_.SetOnNeedDisk(testsupport::AnswerDiskRequests(&disks));
        const std::string archive = dir_ / "limit.bkp";
        EXPECT_TRUE(Run({src}, archive));
        const ReadResult r = ReadArchive(archive);
        EXPECT_TRUE(r.endMarker) << r.stop;
        std::vector<size_t> chunks;
        if (r.files.size() != 1) {
            ADD_FAILURE() << "files stored: " << r.files.size();
            return chunks;
        }
        EXPECT_TRUE(r.files[0].data == FileBytes(src));
        for (const auto& s : r.files[0].sections) chunks.push_back(s.blockLengths.size());
        EXPECT_EQ(disks.size() + 1, chunks.size());
        return chunks;
    }
};

QUIMBAR_ONE_AND_MORE_THREADS(VolumeEndTest);

TEST_P(VolumeEndTest, SizeLimitEndsTheVolumeExactlyAtMaxSizeLess100) {
    const std::string src = Make("a.bin", NoiseBytes(3 * archive::kChunkSize, 21));
    // Volume 1 after its first chunk: the header with an empty title, the
    // record (name and time stamp), the section's magic and length, the chunk.
    const int32_t afterFirstChunk =
        12 + 4 + static_cast<int32_t>(src.size()) + 4 + 8 + 4 + kStoredBlock;
    struct Case {
        int32_t maxSize;
        std::vector<size_t> chunksPerVolume;
    };
    const Case cases[] = {
        // The position reaches the limit: the next chunk goes to volume 2,
        // which has room for two without a header and a record.
        {afterFirstChunk + 100, {1, 2}},
        {afterFirstChunk + 101, {2, 1}},  // one byte short of it: one more chunk
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxSize);
        backup_.SetMaxSize(c.maxSize);
        EXPECT_EQ(ChunksPerVolume(src), c.chunksPerVolume);
    }
}

TEST_P(VolumeEndTest, FreeSpaceMustHoldTheReserveAndThePreviousBlock) {
    const std::string src = Make("a.bin", NoiseBytes(2 * archive::kChunkSize, 22));
    struct Case {
        int64_t free;
        std::vector<size_t> chunksPerVolume;
    };
    const Case cases[] = {
        {10240 + kStoredBlock, {2}},         // exactly enough: the second chunk follows
        {10240 + kStoredBlock - 1, {1, 1}},  // one byte less: next volume
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.free);
        backup_.SetFreeSpaceSource([&c](const std::string&) { return c.free; });
        EXPECT_EQ(ChunksPerVolume(src), c.chunksPerVolume);
    }
}

}  // namespace
