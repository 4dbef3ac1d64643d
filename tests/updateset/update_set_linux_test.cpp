// Names that only a POSIX file system holds.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "archive/inspect.h"
#include "tests/updateset/build_fixture.h"

namespace {

namespace fs = std::filesystem;
using apptest::BuildTest;
using apptest::Compress;
using apptest::Copy;
using apptest::Entries;
using apptest::Lines;
using apptest::ReadText;

const std::string kHeader(quimbar::kUpdateListHeader);

// The archive component reads every name it is given as a mask under a
// folder part split at "/", "\\" and ":": a name holding "*" or "?" would
// draw other files, hidden ones and the program included, into its archive,
// and one holding "\\" or ":" would name a file of another folder or none.
// Such names are copied but never archived.
TEST_F(BuildTest, NamesTheComponentWouldMisreadAreCopiedButNeverArchived) {
    fs::create_directory(pf_ + "dir.d");
    for (const char* name : {"*", "a*.txt", "what?.dat", "dir.d\\file", "12:30.log", "abc.txt",
                             "whatx.dat", ".secret", "QUIMBAR", "old.bkp", "dir.d/file"}) {
        Write(name, name);
    }
    EXPECT_EQ(Rows(Build(Compress(false))), (Lines{"abc.bkp;.txt;;;T", "whatx.bkp;.dat;;;T"}));
    EXPECT_EQ(Entries(up_), (Lines{"abc.bkp", "whatx.bkp"}));
    EXPECT_EQ(Restored("abc.bkp"), (std::map<std::string, std::string>{{"abc.txt", "abc.txt"}}));

    EXPECT_EQ(Build(Compress(false, true, 0)), (Lines{kHeader, "arqlist_atucarvelo.bkp;;;;T"}));
    EXPECT_EQ(
        Restored("arqlist_atucarvelo.bkp"),
        (std::map<std::string, std::string>{{"abc.txt", "abc.txt"}, {"whatx.dat", "whatx.dat"}}));
    const archive::ArchiveListing joined = archive::ListArchive(up_ + "arqlist_atucarvelo.bkp", {});
    EXPECT_EQ(joined.Files.size(), 2u);

    EXPECT_EQ(Rows(Build(Copy())), (Lines{"*;;;", "12:30.log;;;", "a*.txt;;;", "abc.txt;;;",
                                          "dir.d\\file;;;", "what?.dat;;;", "whatx.dat;;;"}));
    EXPECT_EQ(ReadText(up_ + "*"), "*");
    EXPECT_EQ(ReadText(up_ + "dir.d\\file"), "dir.d\\file");
}

}  // namespace
