// A source that another program holds open for writing, sharing it with
// readers and writers: Backup, which keeps writers out of its sources,
// cannot open it, and the run stops with the open error before it writes.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "backup_run_fixture.h"
#include "platform/exception.h"

namespace {

using backup_test::BackupRunTest;

TEST_P(BackupRunTest, ASourceHeldOpenForWritingStopsTheRun) {
    const std::string first = Make("first.txt", "first");
    const std::string held = Make("held.bin", backup_test::NoiseBytes(2 * 32773, 3));
    const HANDLE writer =
        CreateFileA(held.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    try {
        Run({first, held}, dir_ / "held.bkp");
        ADD_FAILURE() << "a file open for writing was archived";
    } catch (const platform::EFOpenError& e) {
        EXPECT_EQ(e.Path(), held);
    }
    CloseHandle(writer);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "held.bkp"));
}

}  // namespace
