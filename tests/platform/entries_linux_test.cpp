// Links and FIFOs on Linux: never followed by exclusive creation, the
// link-refusing open or the removal of a name; and the system's limits.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/exception.h"
#include "platform/files.h"
#include "platform/filesystem.h"
#include "support.h"
#include "tests/archive/file_size_limit_linux.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;
using platformtest::TempDir;

// Gives each test a plain file, a link to it, a link to a name that does not exist, and a FIFO.
// The scratch folder is declared first because members are initialised in that order and the paths
// are built from it.
class EntriesLinux : public ::testing::Test {
protected:
    TempDir scratch{"quimbar-platform"};
    const std::string target = scratch / "target.txt";
    const std::string link = scratch / "link";
    const std::string dangling = scratch / "dangling";
    const std::string fifo = scratch / "fifo";

    EntriesLinux() {
        testsupport::WriteText(target, "target");
        fs::create_symlink(target, link);
        fs::create_symlink(scratch / "nowhere", dangling);
        if (mkfifo(fifo.c_str(), 0666) != 0) throw std::runtime_error("mkfifo");
    }
};

// The kind comes from the entry itself and not from what it leads to: a link to a folder is a
// Link, and so is a link that leads nowhere.
TEST_F(EntriesLinux, KindsAreTheNamesOwn) {
    EXPECT_EQ(EntryKindOf(link), EntryKind::Link);
    EXPECT_EQ(EntryKindOf(dangling), EntryKind::Link);
    fs::create_directory_symlink(scratch.path(), scratch / "folder-link");
    EXPECT_EQ(EntryKindOf(scratch / "folder-link"), EntryKind::Link);
    EXPECT_EQ(EntryKindOf(fifo), EntryKind::Other);
}

TEST_F(EntriesLinux, CreateNewAndTheRefusingOpenNeverFollowALink) {
    // The three names differ in what following them would do: reach an existing file, make a new
    // one, or open a pipe. Each must fail alike with EEXIST.
    for (const std::string& name : {link, dangling, fifo}) {
        SCOPED_TRACE(name);
        try {
            File::CreateNew(name);
            ADD_FAILURE() << "created";
        } catch (const EFCreateError& e) {
            EXPECT_EQ(e.Reason(), std::strerror(EEXIST));
        }
    }
    // Had creation followed the dangling link, its target would exist now.
    EXPECT_FALSE(fs::exists(scratch / "nowhere"));
    try {
        File::OpenWrite(link, LinkPolicy::Refuse);
        ADD_FAILURE() << "opened through the link";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Path(), link);
        // ELOOP is the error Linux gives when an open that refuses links meets one as the last
        // part of the path.
        EXPECT_EQ(e.Reason(), std::strerror(ELOOP));
    }
    EXPECT_NO_THROW(File::OpenWrite(link));  // following is the default
    // Opening for writing does not empty the file, so the target still has its text after the link
    // was followed.
    EXPECT_EQ(platformtest::ReadText(target), "target");
}

// Both links go, the dangling one too, while the target keeps its content.
TEST_F(EntriesLinux, RemovingANameLeavesWhatALinkLeadsTo) {
    EXPECT_TRUE(RemoveName(link));
    EXPECT_TRUE(RemoveName(dangling));
    EXPECT_EQ(EntryKindOf(link), EntryKind::Missing);
    EXPECT_EQ(EntryKindOf(dangling), EntryKind::Missing);
    EXPECT_EQ(platformtest::ReadText(target), "target");
    std::string reason;
    EXPECT_FALSE(RemoveName(fifo, &reason));  // no file, as Windows sees it
    EXPECT_EQ(reason, std::strerror(EACCES));
    EXPECT_EQ(EntryKindOf(fifo), EntryKind::Other);
}

TEST(EntriesLinuxLimits, RootsNamesAndPathLengths) {
    EXPECT_EQ(AbsoluteRootLength("/home/u/a.txt"), 1u);
    EXPECT_EQ(AbsoluteRootLength("/"), 1u);
    for (const char* relative : {"", "a.txt", "C:\\data\\a.txt", "C:/data/a.txt", "\\\\srv\\x"})
        EXPECT_EQ(AbsoluteRootLength(relative), 0u) << relative;
    // "\" and ":" are ordinary characters of names here.
    EXPECT_TRUE(IsValidFileName("a\\b"));
    EXPECT_TRUE(IsValidFileName("C:x"));
    // Linux counts the closing null in its limit of 4096 bytes. The slash and 4094 letters make
    // 4095 and fit; one letter more makes 4096 and leaves no room for the null.
    EXPECT_TRUE(FitsPathLength("/" + std::string(4094, 'a')));
    EXPECT_FALSE(FitsPathLength("/" + std::string(4095, 'a')));
}

TEST(EntriesLinuxLimits, AFailedWriteNamesItsFileAndTheReason) {
    TempDir scratch("quimbar-platform");
    const std::string path = scratch / "full.bin";
    File file = File::Create(path);
    // The limit lets the first four bytes in, so the write of "e" is the first to go past it and
    // fails with EFBIG.
    const backup_test::FileSizeLimit full(4);
    file.Write("abcd", 4);
    try {
        file.Write("e", 1);
        ADD_FAILURE() << "written past the limit";
    } catch (const EWriteError& e) {
        EXPECT_EQ(e.Message(), "Stream write error");
        EXPECT_EQ(e.Path(), path);
        EXPECT_EQ(e.Reason(), std::strerror(EFBIG));
    }
}

// A positional write cut short at the limit goes on with the rest, which the
// full disk refuses: the bytes before the limit are in, the failure names
// the file.
TEST(EntriesLinuxLimits, AWriteAtCutShortEndsInTheFailureOfTheRest) {
    TempDir scratch("quimbar-platform");
    const std::string path = scratch / "full.bin";
    {
        File file = File::Create(path);
        const backup_test::FileSizeLimit full(6);
        file.WriteAt(0, "ab", 2);
        try {
            // Six bytes at offset 2 would end at 8, past the limit of 6. The system takes "cdef",
            // and the attempt to write the remaining "gh" raises the error.
            file.WriteAt(2, "cdefgh", 6);
            ADD_FAILURE() << "written past the limit";
        } catch (const EWriteError& e) {
            EXPECT_EQ(e.Message(), "Stream write error");
            EXPECT_EQ(e.Path(), path);
            EXPECT_EQ(e.Reason(), std::strerror(EFBIG));
            EXPECT_EQ(e.Code(), EFBIG);
        }
    }
    // Read after the block has closed the file: the part before the limit stays, and a failed
    // WriteAt is not undone.
    EXPECT_EQ(platformtest::ReadText(path), "abcdef");
}

}  // namespace
