// A release folder whose POSIX path holds "\" is the folder it names: its
// files are delivered and its archives deleted, and the folder that "\" as
// a separator would name is never touched.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "tests/updateset/build_fixture.h"

namespace {

namespace fs = std::filesystem;
using apptest::Compress;
using apptest::Copy;
using apptest::Entries;
using apptest::Lines;

class BackslashFolderTest : public apptest::BuildTest {
protected:
    void SetUp() override {
        BuildTest::SetUp();
        pf_ = scratch_ / "rel\\1.0/";
        fs::create_directory(pf_);
        quimbar::EnsureUploadFolder(pf_);
        up_ = quimbar::UploadDirOf(pf_);
        // What "rel\1.0" would be with "\" read as a separator.
        fs::create_directories(scratch_ / "rel/1.0");
        testsupport::WriteText(scratch_ / "rel/1.0/decoy.txt", "another folder");
        testsupport::WriteText(scratch_ / "rel/1.0/decoy.bkp", "another folder's archive");
    }
};

TEST_F(BackslashFolderTest, DeliversItsFilesAndDeletesItsArchives) {
    WritePe("Setup.EXE", {1, 0, 3, 12});
    Write("notes.txt", "no version");
    Write("old.bkp", "old archive");

    EXPECT_EQ(Rows(Build(Copy())), (Lines{"notes.txt;;;", "setup.exe;1.0.3.12;;"}));
    EXPECT_EQ(Entries(up_), (Lines{"notes.txt", "setup.exe"}));

    fs::remove_all(up_);
    quimbar::EnsureUploadFolder(pf_);
    EXPECT_EQ(Rows(Build(Compress(false))),
              (Lines{"notes.bkp;.txt;;;T", "setup.bkp;.EXE;1.0.3.12;;T"}));
    EXPECT_EQ(Restored("notes.bkp"),
              (std::map<std::string, std::string>{{"notes.txt", "no version"}}));
    EXPECT_EQ(Rows(Build(Compress(true, true))), (Lines{"arqlist_atucarvelo.bkp;;;;T"}));
    EXPECT_EQ(Restored("arqlist_atucarvelo.bkp").size(), 2u);

    quimbar::DeleteBackups(pf_);
    EXPECT_EQ(Entries(pf_), (Lines{"Setup.EXE", "TempUpload/", "notes.txt"}));
    EXPECT_EQ(Entries(scratch_ / "rel/1.0"), (Lines{"decoy.bkp", "decoy.txt"}));
}

}  // namespace
