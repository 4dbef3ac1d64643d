// Write failures of a full disk, made by a file size limit that Linux
// applies to every process, root's too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "archive/format.h"
#include "backup_run_fixture.h"
#include "backup_test_reader.h"
#include "file_size_limit_linux.h"
#include "platform/exception.h"
#include "platform/files.h"

namespace {

using backup_test::BackupRunTest;
using backup_test::FileBytes;
using backup_test::HasArchiveAttribute;
using backup_test::NoiseBytes;
using backup_test::ProgressCall;
using backup_test::ScratchDir;

TEST(FormatVolumeWriter, BytesOfAFailedWriteAreNeverWrittenAgain) {
    // The disk fills up 100 bytes into the volume. What the file holds after
    // the failure is what unbuffered writes leave, also when the writer is
    // flushed again (as a run does before it reports the failure) and the
    // disk has room by then.
    ScratchDir dir;
    const std::string path = dir / "full.bin";
    std::string bytes(300, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
    archive::VolumeWriter v;
    v.Open(platform::File::Create(path));
    v.Write(bytes.data(), bytes.size());
    {
        backup_test::FileSizeLimit full(100);
        EXPECT_THROW(v.Flush(), platform::EWriteError);
    }
    EXPECT_NO_THROW(v.Flush());
    EXPECT_NO_THROW(v.Close());
    EXPECT_TRUE(FileBytes(path) == bytes.substr(0, 100));
}

TEST_P(BackupRunTest, AFullDiskEndsTheRunAsUnbufferedWritesWould) {
    // The disk fills up at a given byte of the volume. The message, the
    // progress reported, the attributes cleared and the bytes left are those
    // of a run that writes every item straight to the file: the write that
    // reaches the full disk fails in the step that makes it.
    struct Case {
        const char* what;
        size_t firstSize;   // the file being stored when the disk fills up
        int64_t fullAfter;  // bytes from the start of its section
        const char* message;
        size_t chunksReported;  // progress calls with a file name
        bool secondBegun;       // the next file's record was begun
    };
    const Case cases[] = {
        {"in the magic of a file without data", 0, 2, "Cannot read file", 0, false},
        {"in the only chunk of a file", 1000, 8 + 100, "Cannot read file", 0, false},
        {"in the second chunk of a file", 40000, 8 + (4 + 32774) + 100, "Cannot read file", 1,
         false},
        {"in the name of the next file", 40000, 8 + (4 + 32774) + (4 + 7228) + 6,
         "Stream write error", 2, true},
    };
    backup_.SetSetArchiveFlag(true);
    int n = 0;
    for (const Case& c : cases) {
        ++n;
        const std::string first =
            Make("first" + std::to_string(n), NoiseBytes(c.firstSize, 20 + n));
        const std::string second = Make("second" + std::to_string(n), "never stored");
        backup_.SetSetArchiveFlag(false);
        ASSERT_TRUE(Run({first, second}, dir_ / "reference.bkp"));
        const std::string reference = FileBytes(dir_ / "reference.bkp");
        backup_.SetSetArchiveFlag(true);

        const size_t sectionAt = 12 + 4 + first.size() + 4;
        const size_t limit = sectionAt + static_cast<size_t>(c.fullAfter);
        const std::string archive = dir_ / ("full" + std::to_string(n) + ".bkp");
        calls_.clear();
        std::string message = "no failure";
        {
            backup_test::FileSizeLimit full(limit);
            try {
                Run({first, second}, archive);
            } catch (const platform::Exception& e) {
                message = e.Message();
            }
        }
        EXPECT_EQ(message, c.message) << c.what;
        EXPECT_EQ(ChunkCalls().size(), c.chunksReported) << c.what;
        EXPECT_NE(calls_.back(), (ProgressCall{"", 100})) << c.what;
        // Only a file stored whole loses its mark: the first when the disk
        // fills up in the next file's record, never the one cut short.
        EXPECT_EQ(HasArchiveAttribute(first), !c.secondBegun) << c.what;
        EXPECT_TRUE(HasArchiveAttribute(second)) << c.what;
        // The reference's bytes up to the full disk; a section cut short by
        // it still carries the placeholder 0 as its length.
        std::string expected = reference.substr(0, limit);
        const size_t lengthAt = sectionAt + 4;
        const size_t sectionEnd =
            lengthAt + 4 +
            static_cast<size_t>(
                archive::GetInt32(reinterpret_cast<const uint8_t*>(reference.data()) + lengthAt));
        if (limit < sectionEnd)
            for (size_t i = lengthAt; i < std::min(limit, lengthAt + 4); ++i) expected[i] = '\0';
        EXPECT_TRUE(FileBytes(archive) == expected) << c.what << ": " << FileBytes(archive).size()
                                                    << " bytes, expected " << expected.size();
    }
}

}  // namespace
