// quimbar-cli backup --set-archive-flag: a run that keeps no archive clears
// no backup mark, since a file whose mark went would be in no archive.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/filesearch.h"
#include "platform/filesystem.h"
#include "run_in_process.h"
#include "tests/support/noise.h"
#include "tests/support/pe_writer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wine.h"

namespace {

bool Marked(const std::string& path) {
    const auto attr = platform::FileGetAttr(path);
    return attr && (*attr & platform::faArchive) != 0;
}

TEST(CliBackupMarks, OnlyAKeptArchiveClearsTheMarksOfItsFiles) {
    if (testsupport::RunningUnderWine())
        GTEST_SKIP() << "Wine keeps the archive attribute set whatever it is told";
    testsupport::TempDir dir("quimbar-marks");
    const std::string small = dir / "small.txt";
    const std::string big = dir / "big.bin";
    testsupport::WriteText(small, "stored whole before the disk request");
    testsupport::WriteText(big, testsupport::NoiseBytes(3 * 32773, 3));
    const std::string archive = dir / "set.bkp";

    // Volume 1 fills up in big.bin; without a terminal the request for disk
    // 2 is cancelled, and the run keeps no archive.
    clitest::Output r = clitest::RunInProcess(
        {"backup", archive, small, big, "--max-size", "40000", "--set-archive-flag"});
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_FALSE(std::filesystem::exists(archive));
    EXPECT_TRUE(Marked(small));
    EXPECT_TRUE(Marked(big));

    r = clitest::RunInProcess({"backup", archive, small, big, "--incremental"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_FALSE(Marked(small));
    EXPECT_FALSE(Marked(big));
}

}  // namespace
