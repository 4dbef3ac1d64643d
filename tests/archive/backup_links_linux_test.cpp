// What stands at the name of a file-ID list before the run: it is made
// afresh, never written through a link.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "backup_run_fixture.h"
#include "backup_test_reader.h"
#include "tests/support/disk_requests.h"

namespace {

namespace fs = std::filesystem;
using backup_test::BackupRunTest;
using backup_test::FileBytes;
using backup_test::WriteBytes;

// Both old names share their contents with a file outside the folder, one through a symbolic link
// and one through a hard link. Opening either for writing would change that file.
TEST_P(BackupRunTest, AFileIdListIsNeverWrittenThroughALink) {
    const std::string src = Make("a.txt", "abc");
    const std::string outside = dir_ / "outside/id";
    fs::create_directories(dir_ / "out");
    fs::create_directories(dir_ / "outside");
    WriteBytes(outside, "not a list");
    fs::create_symlink(outside, dir_ / "out/FILE001.ID");
    WriteBytes(dir_ / "out/FILE002.ID", "an old list");
    fs::create_hard_link(dir_ / "out/FILE002.ID", dir_ / "outside/other name");
    backup_.SetSaveFileID(true);
    // The limit of 150 ends a volume at position 50, so the run needs a second volume and with it
    // FILE002.ID.
    backup_.SetMaxSize(150);
    backup_.SetOnNeedDisk(testsupport::AnswerDiskRequests());
    ASSERT_TRUE(Run({src, Make("b.txt", std::string(200, 'b'))}, dir_ / "out/set.bkp"));
    EXPECT_EQ(FileBytes(outside), "not a list");
    EXPECT_EQ(FileBytes(dir_ / "outside/other name"), "an old list");
    for (const char* list : {"out/FILE001.ID", "out/FILE002.ID"}) {
        SCOPED_TRACE(list);
        EXPECT_FALSE(fs::is_symlink(dir_ / list));
        // A count of 1 proves a new file; overwriting the old one in place would leave 2.
        EXPECT_EQ(fs::hard_link_count(dir_ / list), 1u);
        EXPECT_NE(FileBytes(dir_ / list), "an old list");
    }
}

}  // namespace
