// What only Linux makes for the build: links and hard links prepared in the
// upload folder, names that differ only in letter case, a full disk, and a
// sparse file too large for the format.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "archive/backup.h"
#include "platform/exception.h"
#include "tests/archive/file_size_limit_linux.h"
#include "tests/support/noise.h"
#include "tests/updateset/app_fixture.h"
#include "tests/updateset/build_fixture.h"
#include "updateset/update_set.h"

namespace {

namespace fs = std::filesystem;
using apptest::BuildTest;
using apptest::Compress;
using apptest::Copy;
using apptest::Entries;
using apptest::Lines;
using apptest::ReadText;

// A std::string, so that line ends can be appended and it can stand among the expected lines.
const std::string kHeader(quimbar::kUpdateListHeader);

// Each case plants a link under a name the build might write to. If the build opened that name for
// writing instead of replacing it, the text would land in outside.txt.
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
    // The case is copied because saveList is switched on in it below.
    for (auto c : cases) {
        SCOPED_TRACE(c.link);
        // Removing a link takes away the link and not its target, so outside.txt survives this and
        // is written afresh on the next line.
        for (const std::string& entry : Entries(up_)) fs::remove(up_ + entry);
        testsupport::WriteText(outside, "outside the upload folder");
        fs::create_symlink(outside, up_ + c.link);
        c.controls.saveList = true;
        Build(c.controls);
        EXPECT_EQ(ReadText(outside), "outside the upload folder");
        // Option 0 delivers the file itself and option 1 its archive, so the name to inspect
        // depends on the mode.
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
    // Both names now share one file on disk. Only a build that puts a new file under the name
    // leaves the other name's bytes alone; truncating and writing in place would change both. The
    // earlier delivery had to go first, as a hard link cannot take an existing name.
    fs::create_hard_link(outside, up_ + "config.ini");
    Build(Copy());
    EXPECT_EQ(ReadText(up_ + "config.ini"), "[new]");
    EXPECT_EQ(ReadText(outside), "outside the upload folder");
}

// Both sources fold to setup.exe, so the second one met has to be reported and left out. Their
// different versions tell which file a row was made from.
TEST_F(BuildTest, NamesDifferingOnlyInCaseAreDeliveredOnce) {
    WritePe("Setup.EXE", {1, 0, 0, 1});
    WritePe("SETUP.exe", {2, 0, 0, 2});
    std::vector<std::pair<std::string, quimbar::NameFault>> reports;
    quimbar::FixedControls controls = Copy();
    controls.onNotDelivered = [&](const std::string& name, quimbar::NameFault fault) {
        reports.emplace_back(name, fault);
    };
    const Lines lines = Build(controls);
    // The header and one row. These two checks stop the test before lines[1] and reports[0] are
    // read from a list that is too short.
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
        // The list's elements are constant, so saving the list is switched on in a copy.
        quimbar::FixedControls saving = controls;
        saving.saveList = true;
        {
            // No file may grow past 1000 bytes while this object lives, and the source has 20000.
            // The block ends the limit before the next case writes its own files.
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
        // The old delivery and the old list are the only entries, so the failed build took its
        // temporary files with it.
        EXPECT_EQ(Entries(up_), (Lines{delivered, "list_atucarvelo.txt"}));
        // The next case expects only its own delivery and the list, so the old big.dat must not
        // remain beside big.bkp.
        fs::remove(up_ + delivered);
    }
}

TEST_F(BuildTest, ASourceTooLargeForTheFormatLeavesNoStub) {
    Write("huge.dat", "");
    // 3 * 2^30 is 3221225472 bytes. The 64-bit type is needed because the same shift on a plain
    // int would overflow.
    fs::resize_file(pf_ + "huge.dat", uint64_t{3} << 30);  // sparse: no disk space taken
    try {
        Build(Compress(false));
        ADD_FAILURE() << "a 3 GiB file was archived";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.Message(), "Cannot read file");
    }
    // Neither an archive nor a temporary file may remain from the failed build.
    EXPECT_TRUE(Entries(up_).empty());
}

// The upload folder itself is replaced by a link here. The victim's file has the same name as the
// release's, so a build that followed the link would overwrite it.
TEST_F(BuildTest, AnUploadFolderThatIsALinkIsRefusedAndNothingReachesItsTarget) {
    Write("authorized_keys", "the release's file");
    const std::string victim = scratch_ / "victim/";
    fs::create_directory(victim);
    testsupport::WriteText(victim + "authorized_keys", "the victim's keys");
    fs::remove(up_);
    // The relative target counts from the folder that holds the link, which is pf_, so it leads to
    // scratch_ / victim. The real upload folder had to be removed first to free the name.
    fs::create_directory_symlink("../victim", pf_ + "TempUpload");
    // Runs one step and expects the refusal to name the link and give the reason for it. An
    // exception of another type is not caught here and fails the test.
    const auto refused = [&](const std::function<void()>& step) {
        try {
            step();
            ADD_FAILURE() << "went through the link";
        } catch (const platform::EInOutError& e) {
            EXPECT_EQ(e.Path(), pf_ + "TempUpload");
            EXPECT_EQ(e.Reason(), quimbar::kUploadFolderIsLink);
        }
    };
    // The check has to sit in both places: in preparing the folder and in the build, which is
    // called below without preparing it.
    refused([&] { quimbar::EnsureUploadFolder(pf_); });
    for (quimbar::FixedControls controls : {Copy(), Compress(false)}) {
        controls.saveList = true;
        refused([&] { Build(controls); });
    }
    EXPECT_EQ(Entries(victim), Lines{"authorized_keys"});
    EXPECT_EQ(ReadText(victim + "authorized_keys"), "the victim's keys");
}

// Nor names no Windows name holds, which would forge rows or reach
// terminals as escape sequences.
TEST_F(BuildTest, LinksInTheReleaseFolderAreNotDelivered) {
    const std::string secret = scratch_ / "sec/id";
    fs::create_directory(scratch_ / "sec");
    testsupport::WriteText(secret, "the secret key");
    fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink("../sec/id", pf_ + "leak.txt");
    Write("ok.txt", "ok");
    // The hex escape ends at the bracket, which is no hex digit, so the second name holds one
    // escape character followed by [31m. The third is a t, a tab and ab.txt.
    for (const char* name : {"a\nb.txt", "a\x1b[31m.txt", "t\tab.txt"}) Write(name, "x");
    const struct {
        quimbar::FixedControls controls;
        Lines lines;
        Lines entries;
    } cases[] = {
        {Copy(), {kHeader, "ok.txt;;;"}, {"ok.txt"}},
        {Compress(false), {kHeader, "ok.bkp;.txt;;;T"}, {"ok.bkp"}},
        {Compress(false, true),
         {kHeader, "arqlist_atucarvelo.bkp;;;;T"},
         {"arqlist_atucarvelo.bkp"}},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.entries.front());
        for (const std::string& entry : Entries(up_)) fs::remove(up_ + entry);
        std::vector<std::pair<std::string, quimbar::NameFault>> reports;
        c.controls.onNotDelivered = [&](const std::string& name, quimbar::NameFault fault) {
            reports.emplace_back(name, fault);
        };
        EXPECT_EQ(Build(c.controls), c.lines);
        EXPECT_EQ(Entries(up_), c.entries);
        // The order counts in this comparison: the names come sorted by byte, so the line break
        // (0A) stands before the escape character (1B), and leak.txt before t.
        EXPECT_EQ(reports, (std::vector<std::pair<std::string, quimbar::NameFault>>{
                               {"a\nb.txt", quimbar::NameFault::LineBreak},
                               {"a\x1b[31m.txt", quimbar::NameFault::ControlCharacter},
                               {"leak.txt", quimbar::NameFault::Link},
                               {"t\tab.txt", quimbar::NameFault::ControlCharacter}}));
    }
    // The joined archive is still there from the last case, so this has to stay after the loop. It
    // shows that the link's content was not stored under any name.
    EXPECT_EQ(Restored("arqlist_atucarvelo.bkp"),
              (std::map<std::string, std::string>{{"ok.txt", "ok"}}));
    EXPECT_EQ(quimbar::NameFaultText(quimbar::NameFault::Link), "the file is a link");
}

TEST_F(BuildTest, ADeliveryIsReadableByNoMoreThanItsSources) {
    // The bits are turned into a plain number to be compared with the octal values below.
    const auto mode = [](const std::string& path) {
        return static_cast<unsigned>(fs::status(path).permissions() & fs::perms::mask);
    };
    Write("a.txt", "a");
    // Large enough to need three volumes under the free space set further down.
    Write("b.dat", testsupport::NoiseBytes(3 * 32773, 4));
    fs::permissions(pf_ + "a.txt", static_cast<fs::perms>(0640));
    fs::permissions(pf_ + "b.dat", static_cast<fs::perms>(0604));
    // A copy keeps its source's bits; the owner may always replace it.
    Build(Copy());
    EXPECT_EQ(mode(up_ + "a.txt"), 0640u);
    EXPECT_EQ(mode(up_ + "b.dat"), 0604u);
    fs::permissions(pf_ + "a.txt", static_cast<fs::perms>(0444));
    // 0444 has no write bit for the owner, and the delivery gets one added: 0444 with 0200 makes
    // 0644. The bits of group and others stay as they were.
    Build(Copy());
    EXPECT_EQ(mode(up_ + "a.txt"), 0644u);
    fs::permissions(pf_ + "a.txt", static_cast<fs::perms>(0640));
    // A per-file archive takes those of its one source.
    Build(Compress(false));
    EXPECT_EQ(mode(up_ + "a.bkp"), 0640u);
    EXPECT_EQ(mode(up_ + "b.bkp"), 0604u);

    // An archive, with its volumes and file-ID lists, takes the bits its
    // sources share.
    for (const std::string& entry : Entries(up_)) fs::remove(up_ + entry);
    component_.SetSaveFileID(true);
    // So little room makes the component ask for another disk twice, and the answer set below lets
    // it go on to volumes 002 and 003.
    component_.SetFreeSpaceSource([](const std::string&) { return int64_t{10240 + 16}; });
    ui_.answer = true;
    Build(Compress(false, true));
    const Lines entries = Entries(up_);
    EXPECT_EQ(entries, (Lines{"FILE001.ID", "FILE002.ID", "FILE003.ID", "arqlist_atucarvelo.002",
                              "arqlist_atucarvelo.003", "arqlist_atucarvelo.bkp"}));
    // a.txt has 0640 and b.dat 0604. Group may read only the first and others only the second, so
    // the shared bits are 0600.
    for (const std::string& entry : entries) EXPECT_EQ(mode(up_ + entry), 0600u) << entry;
}

TEST_F(BuildTest, ACopyWhoseSourceChangesWhileItIsReadIsNotDelivered) {
    // Another program writes the file while the build copies it (it takes
    // no sharing locks); the poll between blocks stands for that moment.
    const struct {
        const char* what;
        std::function<void(const std::string&)> change;
    } cases[] = {
        {"grown", [](const std::string& p) { std::ofstream(p, std::ios::app) << "more"; }},
        {"rewritten in place",
         [](const std::string& p) {
             {
                 // Opening for both reading and writing keeps the content, so only seven bytes
                 // change and the size stays the same. The offset 70000 lies well inside the
                 // 196608 bytes of the source.
                 std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
                 f.seekp(70000);
                 f << "changed";
             }
             // The stream has to be closed first, because its last write would set the time again.
             // A full hour makes the new time differ however coarsely the file system keeps it.
             fs::last_write_time(p, fs::last_write_time(p) + std::chrono::hours(1));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::WriteText(up_ + "big.dat", "the previous delivery");
        Write("big.dat", testsupport::NoiseBytes(3 * 64 * 1024, 6));
        quimbar::FixedControls controls = Copy();
        int polls = 0;
        controls.cancelled = [&] {
            // The change is made once, at the third poll, and the answer stays false, so the build
            // must fail because of the source and not because of a cancel.
            if (++polls == 3) c.change(pf_ + "big.dat");  // after the copy's first block
            return false;
        };
        try {
            Build(controls);
            ADD_FAILURE() << "a torn copy was delivered";
        } catch (const archive::ESourceChanged& e) {
            EXPECT_EQ(e.Message(), "Cannot read file");
            EXPECT_EQ(e.Path(), pf_ + "big.dat");
            EXPECT_EQ(e.Reason(), "The file changed while it was read");
        }
        EXPECT_EQ(ReadText(up_ + "big.dat"), "the previous delivery");
        // The old delivery stands alone, so the staged bytes of the torn copy are gone too.
        EXPECT_EQ(Entries(up_), Lines{"big.dat"});
    }
}

}  // namespace
