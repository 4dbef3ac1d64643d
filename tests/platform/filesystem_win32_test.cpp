// Windows paths: drives and roots, both separators.
#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/filesearch.h"
#include "platform/filesystem.h"
#include "support.h"
#include "tests/support/win32.h"

namespace {

using namespace platform;

TEST(FileSystemWin32, BothSeparatorsMakeFolders) {
    platformtest::TempDir scratch("quimbar-platform");
    EXPECT_TRUE(ForceDirectories(scratch.path() + "\\w\\x"));
    EXPECT_TRUE(ForceDirectories(scratch.path() + "/y/z/"));
    for (const char* folder : {"w", "w\\x", "y", "y\\z"})
        EXPECT_TRUE(DirectoryExists(scratch / folder)) << folder;
}

TEST(FileSystemWin32, DrivesAndRoots) {
    const std::string saved = GetCurrentDir();
    ASSERT_TRUE(SetCurrentDir("C:\\"));
    EXPECT_EQ(GetCurrentDir(), "C:\\");  // a root keeps its separator
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"windows", "C:\\windows"}, {"C:\\abs\\..\\r\\s", "C:\\r\\s"},
        {"C:/r/s", "C:\\r\\s"},     {"C:\\..\\..", "C:\\"},
        {"\\r", "C:\\r"},  // the root of the current drive
    };
    for (const auto& c : cases) EXPECT_EQ(ExpandFileName(c.name), c.expected) << c.name;
    EXPECT_TRUE(DirectoryExists("C:\\"));
    EXPECT_GT(DiskFree("C:\\"), 0);
    ASSERT_TRUE(SetCurrentDir(saved));
    const std::string program = ProgramFileName();
    EXPECT_EQ(program.substr(1, 2), ":\\");
}

// A file held open without delete sharing cannot be replaced: whoever
// replaces a file closes it first.
TEST(FileSystemWin32, RenameOntoAnOpenFileFails) {
    platformtest::TempDir scratch("quimbar-platform");
    testsupport::WriteText(scratch / "new.txt", "new");
    testsupport::WriteText(scratch / "list.txt", "old");
    std::string reason;
    {
        const File held = File::OpenRead(scratch / "list.txt");
        EXPECT_FALSE(RenameReplacing(scratch / "new.txt", scratch / "list.txt", &reason));
    }
    EXPECT_FALSE(reason.empty());  // the system says "access denied"
    EXPECT_EQ(platformtest::ReadText(scratch / "list.txt"), "old");
    EXPECT_TRUE(RenameReplacing(scratch / "new.txt", scratch / "list.txt"));
    EXPECT_EQ(platformtest::ReadText(scratch / "list.txt"), "new");
}

// Clearing the archive mark keeps every other attribute; under Wine, which
// keeps the archive bit whatever it is told, the others still show it.
TEST(FileSystemWin32, ClearingTheArchiveMarkKeepsReadOnlyHiddenAndSystem) {
    platformtest::TempDir scratch("quimbar-platform");
    const std::string path = scratch / "marked.txt";
    testsupport::WriteText(path, "x");
    const std::wstring wide(path.begin(), path.end());  // the scratch path is ASCII
    ASSERT_TRUE(SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                                     FILE_ATTRIBUTE_SYSTEM |
                                                     FILE_ATTRIBUTE_ARCHIVE));
    ASSERT_TRUE(ClearArchiveAttribute(path));
    const std::optional<uint32_t> attr = FileGetAttr(path);
    ASSERT_TRUE(attr);
    EXPECT_EQ(*attr & (faReadOnly | faHidden | faSysFile), faReadOnly | faHidden | faSysFile);
    SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);  // so the folder can go
}

}  // namespace
