// A symbolic link at the final name of a rename, where the system makes one.
#include <gtest/gtest.h>

#include <string>

#include "platform/filesystem.h"
#include "support.h"
#include "tests/support/win32.h"

namespace {

using namespace platform;
using platformtest::TempDir;

TEST(RenameReplacingWin32, ALinkAtTheFinalNameIsReplacedNotFollowed) {
    TempDir scratch("quimbar-platform");
    testsupport::WriteText(scratch / "outside.txt", "outside");
    testsupport::WriteText(scratch / "new.txt", "new");
    // Making links needs a privilege or developer mode, which the flag makes use of. The
    // attributes are read back as well, so a call that reports success without leaving an entry
    // also skips the test.
    if (!CreateSymbolicLinkA((scratch / "link.txt").c_str(), (scratch / "outside.txt").c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
        GetFileAttributesA((scratch / "link.txt").c_str()) == INVALID_FILE_ATTRIBUTES) {
        GTEST_SKIP() << "symbolic links cannot be made here";
    }
    ASSERT_TRUE(RenameReplacing(scratch / "new.txt", scratch / "link.txt"));
    // The entry itself must now be a plain file; the unchanged text of outside.txt shows that the
    // link was not written through.
    EXPECT_EQ(EntryKindOf(scratch / "link.txt"), EntryKind::File);
    EXPECT_EQ(platformtest::ReadText(scratch / "link.txt"), "new");
    EXPECT_EQ(platformtest::ReadText(scratch / "outside.txt"), "outside");
}

}  // namespace
