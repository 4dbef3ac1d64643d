// What only Linux makes for the build: links and hard links prepared in the
// upload folder, names that differ only in letter case, a full disk, and a
// sparse file too large for the format.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/update_set.h"
#include "platform/exception.h"
#include "tests/app/app_fixture.h"
#include "tests/app/build_fixture.h"
#include "tests/archive/file_size_limit_linux.h"
#include "tests/support/noise.h"

namespace {

namespace fs = std::filesystem;
using apptest::BuildTest;
using apptest::Compress;
using apptest::Copy;
using apptest::Entries;
using apptest::Lines;
using apptest::ReadText;

const std::string kHeader(quimbar::kUpdateListHeader);

TEST_F(BuildTest, LinksInTheUploadFolderAreReplacedNeverWrittenThrough) {
    Write("config.ini", "[new]");
    const std::string outside = scratch_ / "outside.txt";
    const struct {
        const char* link;  // in the upload folder
        quimbar::FixedControls controls;
    } cases[] = {
        {"config.ini", Copy()},
        {"config.bkp", Compress(false)},
        {"list_atucarvelo.txt", Copy()},
        {".list_atucarvelo.txt.tmp", Copy()},  // where the list was once written first
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.link);
        for (const std::string& entry : Entries(up_)) fs::remove(up_ + entry);
        testsupport::WriteText(outside, "outside the upload folder");
        fs::create_symlink(outside, up_ + c.link);
        c.controls.saveList = true;
        Build(c.controls);
        EXPECT_EQ(ReadText(outside), "outside the upload folder");
        const std::string delivered = c.controls.option == 0 ? "config.ini" : "config.bkp";
        EXPECT_FALSE(fs::is_symlink(up_ + delivered));
        EXPECT_FALSE(fs::is_symlink(up_ + "list_atucarvelo.txt"));
        EXPECT_EQ(ReadText(up_ + "list_atucarvelo.txt").rfind(kHeader + "\r\n", 0), 0u);
        if (c.controls.option == 1) {
            EXPECT_EQ(Restored("config.bkp"),
                      (std::map<std::string, std::string>{{"config.ini", "[new]"}}));
        }
    }
    // A hard link's other name keeps the bytes it had.
    testsupport::WriteText(outside, "outside the upload folder");
    fs::remove(up_ + "config.ini");
    fs::create_hard_link(outside, up_ + "config.ini");
    Build(Copy());
    EXPECT_EQ(ReadText(up_ + "config.ini"), "[new]");
    EXPECT_EQ(ReadText(outside), "outside the upload folder");
}

TEST_F(BuildTest, NamesDifferingOnlyInCaseAreDeliveredOnce) {
    WritePe("Setup.EXE", {1, 0, 0, 1});
    WritePe("SETUP.exe", {2, 0, 0, 2});
    std::vector<std::pair<std::string, quimbar::NameFault>> reports;
    quimbar::FixedControls controls = Copy();
    controls.onNotDelivered = [&](const std::string& name, quimbar::NameFault fault) {
        reports.emplace_back(name, fault);
    };
    const Lines lines = Build(controls);
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].second, quimbar::NameFault::NameTaken);
    // The one row names the copy, which holds that row's file.
    const std::string first = reports[0].first == "SETUP.exe" ? "Setup.EXE" : "SETUP.exe";
    EXPECT_EQ(lines[1], first == "Setup.EXE" ? "setup.exe;1.0.0.1;;" : "setup.exe;2.0.0.2;;");
    EXPECT_EQ(Entries(up_), Lines{"setup.exe"});
    EXPECT_EQ(ReadText(up_ + "setup.exe"), Source(first));
}

TEST_F(BuildTest, AFullDiskLeavesNothingPartialUnderAFinalName) {
    // Bytes that do not compress, so the archive needs the room too.
    Write("big.dat", testsupport::NoiseBytes(20000, 5));
    for (const quimbar::FixedControls& controls : {Copy(), Compress(false)}) {
        const std::string delivered = controls.option == 0 ? "big.dat" : "big.bkp";
        SCOPED_TRACE(delivered);
        testsupport::WriteText(up_ + delivered, "the previous delivery");
        testsupport::WriteText(up_ + "list_atucarvelo.txt", "old list\r\n");
        quimbar::FixedControls saving = controls;
        saving.saveList = true;
        {
            backup_test::FileSizeLimit full(1000);
            try {
                Build(saving);
                ADD_FAILURE() << "the build went through a full disk";
            } catch (const platform::Exception& e) {
                // A copy's write error names the copy, not a temporary file.
                if (controls.option == 0) {
                    EXPECT_EQ(e.Path(), up_ + delivered);
                }
            }
        }
        EXPECT_EQ(ReadText(up_ + delivered), "the previous delivery");
        EXPECT_EQ(ReadText(up_ + "list_atucarvelo.txt"), "old list\r\n");
        EXPECT_EQ(Entries(up_), (Lines{delivered, "list_atucarvelo.txt"}));
        fs::remove(up_ + delivered);
    }
}

TEST_F(BuildTest, ASourceTooLargeForTheFormatLeavesNoStub) {
    Write("huge.dat", "");
    fs::resize_file(pf_ + "huge.dat", uint64_t{3} << 30);  // sparse: no disk space taken
    try {
        Build(Compress(false));
        ADD_FAILURE() << "a 3 GiB file was archived";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.Message(), "Cannot read file");
    }
    EXPECT_TRUE(Entries(up_).empty());
}

}  // namespace
