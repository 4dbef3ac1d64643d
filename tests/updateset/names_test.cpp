// Names cross into rows and archives as Windows-1252 bytes and come out of
// them as this system's names; a name the code page cannot hold is reported
// and not delivered.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "archive/backup.h"
#include "archive/inspect.h"
#include "platform/codepage.h"
#include "platform/filesystem.h"
#include "platform/paths.h"
#include "platform/ui.h"
#include "tests/updateset/app_fixture.h"
#include "updateset/update_list.h"
#include "updateset/update_set.h"

namespace {

using apptest::Entries;
using apptest::ReadText;
using Lines = std::vector<std::string>;
using Reports = std::vector<std::pair<std::string, quimbar::NameFault>>;

// Release names written as Windows-1252 bytes, created under this system's
// names, listed in NTFS order.
const Lines kAnsiNames = {"a\xE7\xE3o.txt", "\xC5ngstr\xF6m.DLL", "\x80uro.txt"};

std::string Native(const std::string& ansi) { return platform::AnsiToNative(ansi); }

class NamesTest : public ::testing::Test {
protected:
    void SetUp() override {
        pf_ = scratch_ / "rel/";
        apptest::fs::create_directory(pf_);
        quimbar::EnsureUploadFolder(pf_);
        up_ = quimbar::UploadDirOf(pf_);
        archive::LoadStoredProperties(component_, quimbar::BackupFile1StoredSettings());
    }

    void Write(const std::string& nativeName) {
        testsupport::WriteText(pf_ + nativeName, "bytes of " + nativeName);
    }
    void WriteRelease() {
        for (const std::string& ansi : kAnsiNames) Write(Native(ansi));
        Write(kOutside);
    }

    // The build's lines after the header, in scan order.
    Lines Build(quimbar::FixedControls controls) {
        controls.onNotDelivered = [this](const std::string& name, quimbar::NameFault fault) {
            reports_.emplace_back(name, fault);
        };
        quimbar::UpdateList list;
        EXPECT_EQ(quimbar::BuildUpdateSet(pf_, up_, controls, list, component_),
                  quimbar::BuildOutcome::Completed);
        Lines lines = list.Lines();
        EXPECT_EQ(lines.front(), quimbar::kUpdateListHeader);
        lines.erase(lines.begin());
        return lines;
    }
    // The name outside Windows-1252 is reported as itself.
    Reports ExpectedReports() const {
        return Reports{{kOutside, quimbar::NameFault::OutsideCodePage}};
    }

    static quimbar::FixedControls Controls(int option, bool join = false) {
        quimbar::FixedControls c;
        c.option = option;
        c.join = join;
        c.versionFilter = false;
        return c;
    }

    const std::string kOutside = "\xE6\x97\xA5\xE6\x9C\xAC.txt";  // 日本.txt in UTF-8
    apptest::Scratch scratch_;
    apptest::FakeUi ui_;
    platform::ScopedUi scopedUi_{ui_};
    std::string pf_, up_;
    archive::TBackupFile component_;
    Reports reports_;
};

TEST_F(NamesTest, CopyRowsInWindows1252AndCopiesUnderThisSystemsNames) {
    WriteRelease();
    EXPECT_EQ(Build(Controls(0)),
              (Lines{"a\xE7\xE3o.txt;;;", "\xC5ngstr\xF6m.dll;;;", "\x80uro.txt;;;"}));
    EXPECT_EQ(reports_, ExpectedReports());
    Lines copies = {Native("a\xE7\xE3o.txt"), Native("\xC5ngstr\xF6m.dll"), Native("\x80uro.txt")};
    std::sort(copies.begin(), copies.end());
    EXPECT_EQ(Entries(up_), copies);
    EXPECT_EQ(ReadText(up_ + Native("\x80uro.txt")), "bytes of " + Native("\x80uro.txt"));
}

TEST_F(NamesTest, JoinedArchiveStoresWindows1252NamesAndRestoresThisSystemsNames) {
    WriteRelease();
    EXPECT_EQ(Build(Controls(1, true)), Lines{"arqlist_atucarvelo.bkp;;;;T"});
    EXPECT_EQ(reports_, ExpectedReports());

    const archive::ArchiveListing listing =
        archive::ListArchive(up_ + "arqlist_atucarvelo.bkp", {});
    Lines stored;
    for (const archive::StoredFile& file : listing.Files) stored.push_back(file.Name);
    const std::string folder = *platform::NativeToAnsi(pf_);
    EXPECT_EQ(stored,
              (Lines{folder + kAnsiNames[0], folder + kAnsiNames[1], folder + kAnsiNames[2]}));

    const std::string target = scratch_ / "out/";
    EXPECT_EQ(component_.Restore(up_ + "arqlist_atucarvelo.bkp", target), 3);
    for (const std::string& ansi : kAnsiNames)
        EXPECT_EQ(ReadText(target + Native(ansi)), "bytes of " + Native(ansi)) << Native(ansi);
    EXPECT_EQ(Entries(target).size(), 3u);
}

TEST_F(NamesTest, NamesWindowsTakesForOneShareTheirPerFileArchive) {
    // "ça.dll" and "Ça.txt" give the archive names "ça.bkp" and "Ça.bkp",
    // one file on Windows: both files go into the archive under the
    // spelling met first, and both rows name it, also where the file system
    // would tell the spellings apart.
    Write(Native("\307a.txt"));  // Windows-1252 bytes in octal escapes
    Write(Native("\347a.dll"));
    EXPECT_EQ(Build(Controls(1)), (Lines{"\347a.bkp;.dll;;;T", "\347a.bkp;.txt;;;T"}));
    const archive::ArchiveListing both = archive::ListArchive(up_ + Native("\347a.bkp"), {});
    ASSERT_EQ(both.Files.size(), 2u);
    EXPECT_EQ(platform::ExtractFileName(both.Files[0].Name), "\347a.dll");
    EXPECT_EQ(platform::ExtractFileName(both.Files[1].Name), "\307a.txt");
#ifndef _WIN32
    EXPECT_FALSE(platform::FileExists(up_ + Native("\307a.bkp")));
#endif
}

TEST_F(NamesTest, AnArchiveRowCarriesTheExtensionInWindows1252) {
    Write(Native("nota.\xE7\xE3o"));
    EXPECT_EQ(Build(Controls(1)), Lines{"nota.bkp;.\xE7\xE3o;;;T"});
}

#ifndef _WIN32
TEST_F(NamesTest, LettersOfWindows1252FoldInTheLookUp) {
    // Two files on Linux, one name on Windows: one row, one copy, and the
    // later file reported.
    Write("\xC5\xA0x.txt");  // Šx.txt
    Write("\xC5\xA1x.txt");  // šx.txt
    EXPECT_EQ(Build(Controls(0)), Lines{"\x8Ax.txt;;;"});
    EXPECT_EQ(Entries(up_), Lines{"\xC5\xA0x.txt"});
    EXPECT_EQ(reports_, (Reports{{"\xC5\xA1x.txt", quimbar::NameFault::NameTaken}}));
}

TEST_F(NamesTest, NamesThatAreNotUtf8PassAsTheirBytes) {
    Write("\xE7\xE3o.txt");
    EXPECT_EQ(Build(Controls(0)), Lines{"\xE7\xE3o.txt;;;"});
    EXPECT_TRUE(reports_.empty());
}

#endif

TEST_F(NamesTest, AProgramFolderOutsideWindows1252IsNoStoredPath) {
    pf_ = scratch_ / (kOutside + "/");
    ASSERT_TRUE(platform::ForceDirectories(pf_));
    Write("a.txt");
    EXPECT_TRUE(Build(Controls(1)).empty());
    EXPECT_EQ(reports_, (Reports{{"a.txt", quimbar::NameFault::FolderOutsideCodePage}}));
    reports_.clear();
    EXPECT_EQ(Build(Controls(0)), Lines{"a.txt;;;"});  // a copy stores no folder
    EXPECT_TRUE(reports_.empty());
}

}  // namespace
