// Names cross the archive format as Windows-1252 bytes: Backup stores them
// so, Restore makes this system's names of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/backup.h"
#include "archive/inspect.h"
#include "platform/codepage.h"
#include "platform/filesystem.h"
#include "platform/paths.h"
#include "platform/ui.h"
#include "restore_fixture.h"

namespace {

using restore_test::ArchiveBytes;
using restore_test::ReadFile;
using restore_test::WriteFile;

std::string Native(const std::string& ansi) { return platform::AnsiToNative(ansi); }

// The test parameter is the thread count, given to the component here and to ListArchive where a
// test reads the archive back.
class ArchiveNamesTest : public ::testing::TestWithParam<int> {
protected:
    ArchiveNamesTest() { component_.SetThreads(GetParam()); }

    testsupport::TempDir dir_;
    restore_test::FakeUi ui_;
    // Built from ui_, so it must be declared after it; members are destroyed in reverse order, so
    // component_ goes first and the scratch folder last.
    platform::ScopedUi scoped_{ui_};
    archive::TBackupFile component_;
};

TEST_P(ArchiveNamesTest, BackupStoresWindows1252NamesAndReportsThisSystemsPaths) {
    const std::string ansiName = "\xC5ngstr\xF6m.DLL";
    const std::string source = dir_ / Native(ansiName);
    WriteFile(source, "abc");
    std::vector<std::string> progressNames;
    component_.SetOnProgress(
        [&](archive::TBackupFile&, const std::string& name, archive::TPercentage, bool&) {
            // Calls without a name are left out. The three bytes of "abc" fit in one chunk, and
            // the check below wants the name exactly once.
            if (!name.empty()) progressNames.push_back(name);
        });
    component_.SetSaveFileID(true);
    ASSERT_TRUE(component_.Backup({source}, dir_ / "a.bkp"));

    const std::string stored = *platform::NativeToAnsi(source);
    // The file was created under the converted name, so this holds only if converting back yields
    // the same bytes, 0xC5 and 0xF6 included.
    EXPECT_EQ(stored, *platform::NativeToAnsi(dir_ / "") + ansiName);
    const archive::ArchiveListing listing =
        archive::ListArchive(dir_ / "a.bkp", {}, {}, GetParam());
    ASSERT_EQ(listing.Files.size(), 1u);
    EXPECT_EQ(listing.Files[0].Name, stored);
    EXPECT_EQ(progressNames, std::vector<std::string>{source});
    EXPECT_EQ(component_.CurrentFile(), source);
    // The file-ID list pads the stored name to 45 characters, one byte each.
    const std::string lines = ReadFile(dir_ / "FILE001.ID");
    // A stored name of 30 bytes gets 15 spaces, one of 45 bytes or more gets none.
    const std::string padded =
        stored.size() < 45 ? stored + std::string(45 - stored.size(), ' ') : stored;
    EXPECT_NE(lines.find("\r\n" + padded + " 3\r\n"), std::string::npos) << lines;
}

TEST_P(ArchiveNamesTest, BackupRefusesAPathWithoutAnAnsiNameBeforeWritingAnything) {
    const std::string good = dir_ / "a.txt";
    // The pattern below matches this file as well as a.txt, so one storable name in the list must
    // not get the backup started.
    const std::string outside = dir_ / "\xE6\x97\xA5\xE6\x9C\xAC.txt";  // 日本.txt
    WriteFile(good, "a");
    WriteFile(outside, "b");
    const std::string archivePath = dir_ / "sub/x.bkp";
    // Gives the run something to destroy: opening the archive for writing before the names are
    // checked would lose this text.
    WriteFile(archivePath, "the earlier archive");
    component_.SetSaveFileID(true);
    const std::string cwd = platform::GetCurrentDir();

    try {
        component_.Backup({dir_ / "*.txt"}, archivePath);
        FAIL() << "no exception";
    } catch (const archive::EUnstorableName& e) {
        EXPECT_EQ(e.Path(), outside);
        EXPECT_FALSE(e.Reason().empty());
    }
    EXPECT_EQ(ReadFile(archivePath), "the earlier archive");
    EXPECT_FALSE(platform::FileExists(dir_ / "sub/FILE001.ID"));
    EXPECT_FALSE(component_.Busy());
    EXPECT_EQ(platform::GetCurrentDir(), cwd);
}

TEST_P(ArchiveNamesTest, RestoreCreatesThisSystemsNamesOfStoredOnes) {
    const std::string archivePath = dir_ / "in.bkp";
    // The header gives a total and a count of 0 although two records follow, so the results below
    // do not come from the count.
    ArchiveBytes()
        .Header()
        .Record("C:\\dados\\a\xE7\xE3o.txt", -1)
        .Section("one")
        .Record("C:\\dados\\..\\\x80uro.txt", -1)
        .Section("two")
        .End()
        .Save(archivePath);

    const std::string flat = dir_ / "flat/";
    EXPECT_EQ(component_.Restore(archivePath, flat), 2);
    EXPECT_EQ(ReadFile(flat + Native("a\xE7\xE3o.txt")), "one");
    // Byte 0x80 is the euro sign in Windows-1252 but a control character in Latin-1, so this name
    // tells the two code pages apart.
    EXPECT_EQ(ReadFile(flat + Native("\x80uro.txt")), "two");

    component_.SetRestoreFullPath(true);
    const std::string full = dir_ / "full/";
    // With folders kept, the ".." in the second name matters and only the first file is restored;
    // the flat run used just the last part of each name.
    EXPECT_EQ(component_.Restore(archivePath, full), 1);
    EXPECT_EQ(ReadFile(full + "dados" + platform::kPathDelim + Native("a\xE7\xE3o.txt")), "one");
    // Refused names are reported as stored.
    EXPECT_EQ(component_.RefusedNames(), std::vector<std::string>{"C:\\dados\\..\\\x80uro.txt"});
}

QUIMBAR_ONE_AND_MORE_THREADS(ArchiveNamesTest);

}  // namespace
