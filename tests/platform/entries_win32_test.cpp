// Names, roots and path lengths the Windows way, and reparse points where
// Wine makes them.
#include <gtest/gtest.h>

#include <string>

#include "platform/exception.h"
#include "platform/files.h"
#include "platform/filesystem.h"
#include "support.h"
#include "tests/support/win32.h"

namespace {

using namespace platform;
using platformtest::TempDir;

TEST(EntriesWin32, RootsOfAbsolutePaths) {
    struct Case {
        const char* path;
        size_t root;
    };
    // The root runs up to and including the separator after the drive or the share: "C:\" is 3,
    // and "\\srv\share\" is 2 + 3 + 1 + 5 + 1 = 12. A share without that closing separator gives
    // 0, as do paths that depend on the current drive or folder, device paths and the "\\?\" form.
    const Case cases[] = {
        {"C:\\data\\a.txt", 3},      {"c:/data/a.txt", 3},      {"\\\\srv\\share\\a.txt", 12},
        {"//srv/share/a.txt", 12},   {"\\data\\a.txt", 0},      {"C:a.txt", 0},
        {"a.txt", 0},                {"", 0},                   {"\\\\.\\PhysicalDrive0", 0},
        {"\\\\?\\C:\\a.txt", 0},     {"\\\\srv", 0},            {"\\\\srv\\share", 0},
        {"1:\\a.txt", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(AbsoluteRootLength(c.path), c.root) << c.path;
}

TEST(EntriesWin32, NamesTheSystemRefusesOrChanges) {
    // These come close to device names without being one: a longer word, a number outside 1 to 9,
    // or the name followed by something other than a dot.
    for (const char* name : {"a.txt", "CONSOLE.txt", "COM0", "LPT10", "nul-not.txt", ".profile"})
        EXPECT_TRUE(IsValidFileName(name)) << name;
    // A device name is refused in either case and with extensions after it, so "AUX.tar.gz" counts
    // as AUX. A dot or space at the end is refused because Windows drops it, and the file would
    // get another name than the one asked for.
    for (const char* name : {"CON", "con.txt", "Nul", "AUX.tar.gz", "PRN", "COM1", "lpt9.log",
                             "a:b", "a<b", "a>b", "a\"b", "a|b", "a?b", "a*b", "a\\b", "tab\tx",
                             "trailing.", "trailing "})
        EXPECT_FALSE(IsValidFileName(name)) << name;
}

// Behind "\\?\" the system takes 32767 UTF-16 units, prefix included;
// MAX_PATH no longer counts.
TEST(EntriesWin32, PathLengthsOfTheLongForm) {
    const std::string folder = "C:\\" + std::string(245, 'f');  // 248 characters
    // 248 + 1 + 16 gives 265 characters, more than the 260 of MAX_PATH.
    EXPECT_TRUE(FitsPathLength(folder + "\\" + std::string(16, 'n')));
    // The prefix takes 4 of the 32767 units and the closing null 1, which leaves 32762. The loop
    // stops at 2 + 162 * 201 = 32564 characters, and the last segment adds a separator and 197
    // letters to reach the limit exactly.
    std::string longest = "C:";
    while (longest.size() + 201 < 32762) longest += "\\" + std::string(200, 'd');
    longest += "\\" + std::string(32762 - longest.size() - 1, 'n');
    ASSERT_EQ(longest.size(), 32762u);
    EXPECT_TRUE(FitsPathLength(longest));
    // The last segment is now 198 letters, still a valid name, so it is the total length that is
    // refused.
    EXPECT_FALSE(FitsPathLength(longest + "n"));
}

TEST(EntriesWin32, ReparsePointsAreLinks) {
    TempDir scratch("quimbar-platform");
    testsupport::WriteText(scratch / "target.txt", "target");
    CreateDir(scratch / "folder");
    if (!CreateSymbolicLinkA((scratch / "link.txt").c_str(), (scratch / "target.txt").c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
        !CreateSymbolicLinkA((scratch / "folder-link").c_str(), (scratch / "folder").c_str(),
                             SYMBOLIC_LINK_FLAG_DIRECTORY |
                                 SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
        GTEST_SKIP() << "symbolic links cannot be made here: error " << GetLastError();
    }
    // Wine 8 reports success and makes nothing, nor does it take other
    // reparse points (FSCTL_SET_REPARSE_POINT is not supported).
    if (GetFileAttributesA((scratch / "link.txt").c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "CreateSymbolicLinkA reports success and leaves nothing at the name";
    EXPECT_EQ(EntryKindOf(scratch / "folder-link"), EntryKind::Link);
    // The link's name is taken, so exclusive creation fails even though the target is an ordinary
    // file.
    EXPECT_THROW(File::CreateNew(scratch / "link.txt"), EFCreateError);
    EXPECT_THROW(File::OpenWrite(scratch / "link.txt", LinkPolicy::Refuse), EFOpenError);
    EXPECT_TRUE(RemoveName(scratch / "link.txt"));
    // A link to a folder is removed as a name, although RemoveName refuses a real folder. The
    // checks below show that the file and the folder behind the links are still there.
    EXPECT_TRUE(RemoveName(scratch / "folder-link"));
    EXPECT_EQ(platformtest::ReadText(scratch / "target.txt"), "target");
    EXPECT_TRUE(DirectoryExists(scratch / "folder"));
}

}  // namespace
