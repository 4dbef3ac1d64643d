// Fresh folders for work in progress, and renames that replace what stands
// at the final name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/exception.h"
#include "platform/filesystem.h"
#include "platform/paths.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;
using platformtest::TempDir;

TEST(FreshFolder, EachCallMakesANewEmptyFolderUnderTheGivenPrefix) {
    TempDir scratch("quimbar-platform");
    // The parent is given once joined with an empty name and once bare; both must lead to the same
    // prefix below.
    const std::string first = CreateFreshFolder(scratch / "", ".stage-");
    const std::string second = CreateFreshFolder(scratch.path(), ".stage-");
    EXPECT_NE(first, second);
    for (const std::string& folder : {first, second}) {
        // rfind with position 0 tests only the start of the string, so this means "begins with".
        ASSERT_EQ(folder.rfind(scratch / ".stage-", 0), 0u) << folder;
        const std::string suffix = folder.substr((scratch / ".stage-").size());
        // The part after the prefix makes the name unique: at least six characters, letters and
        // digits only, so it never adds a separator or a dot.
        EXPECT_GE(suffix.size(), 6u) << folder;
        EXPECT_EQ(suffix.find_first_not_of(
                      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"),
                  std::string::npos)
            << folder;
        EXPECT_TRUE(DirectoryExists(folder));
        EXPECT_TRUE(fs::is_empty(folder));
    }
}

TEST(FreshFolder, AMissingParentRaisesTheInOutErrorWithTheSystemsReason) {
    TempDir scratch("quimbar-platform");
    try {
        CreateFreshFolder(scratch / "missing", ".stage-");
        ADD_FAILURE() << "made a folder in a missing one";
    } catch (const EInOutError& e) {
        // The reason concerns the missing parent, and the parent must not be created as a side
        // effect.
        EXPECT_EQ(e.Reason(), platformtest::ReasonText(platformtest::Reason::NoSuchPath));
        // Only the start of the path is compared, since the error may name the folder with its
        // generated suffix.
        EXPECT_EQ(e.Path().rfind(scratch / "missing", 0), 0u) << e.Path();
    }
    EXPECT_FALSE(fs::exists(scratch / "missing"));
}

TEST(RenameReplacing, AFolderAtTheFinalNameMakesItFail) {
    TempDir scratch("quimbar-platform");
    testsupport::WriteText(scratch / "new.txt", "new");
    fs::create_directory(scratch / "list.txt");
    std::string reason;
    EXPECT_FALSE(RenameReplacing(scratch / "new.txt", scratch / "list.txt", &reason));
    EXPECT_FALSE(reason.empty());
    // A failed rename leaves both sides as they were: the folder still stands and the source keeps
    // its name and content.
    EXPECT_TRUE(DirectoryExists(scratch / "list.txt"));
    EXPECT_EQ(platformtest::ReadText(scratch / "new.txt"), "new");
}

}  // namespace
