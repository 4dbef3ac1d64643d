// What only Linux shows of fresh folders and renames: the folder's mode,
// and links at the final name replaced rather than followed.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/filesystem.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;
using platformtest::TempDir;

TEST(FreshFolderLinux, OnlyTheUserMayEnterIt) {
    TempDir scratch("quimbar-platform");
    const std::string folder = CreateFreshFolder(scratch.path(), ".stage-");
    struct stat st {};
    // lstat does not follow links, so the check below proves a real folder and not a link to one.
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask 07777 also covers the set-user-ID, set-group-ID and sticky bits, so none of them
    // may be set either.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST(RenameReplacingLinux, ALinkAtTheFinalNameIsReplacedNotFollowed) {
    TempDir scratch("quimbar-platform");
    const std::string outside = scratch / "outside.txt";
    testsupport::WriteText(outside, "outside");
    const struct {
        const char* name;
        std::string target;
    } links[] = {{"to-file", outside}, {"dangling", scratch / "nowhere"}};
    // Following the first link would overwrite outside.txt; following the second would create
    // "nowhere". The checks after the loop rule out both.
    for (const auto& link : links) {
        SCOPED_TRACE(link.name);
        fs::create_symlink(link.target, scratch / link.name);
        // Written anew on each pass, because the rename moves new.txt away.
        testsupport::WriteText(scratch / "new.txt", "new");
        ASSERT_TRUE(RenameReplacing(scratch / "new.txt", scratch / link.name));
        EXPECT_EQ(EntryKindOf(scratch / link.name), EntryKind::File);
        EXPECT_EQ(platformtest::ReadText(scratch / link.name), "new");
    }
    EXPECT_EQ(platformtest::ReadText(outside), "outside");
    EXPECT_FALSE(fs::exists(scratch / "nowhere"));
}

}  // namespace
