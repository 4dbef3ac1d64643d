// POSIX paths: "/" alone separates, "\" is part of a name.
#include <gtest/gtest.h>

#include "platform/filesystem.h"
#include "support.h"

namespace {

using namespace platform;

TEST(FileSystemLinux, BackslashIsPartOfAFolderName) {
    platformtest::TempDir scratch("quimbar-platform");
    EXPECT_TRUE(ForceDirectories(scratch / "w\\x"));
    EXPECT_TRUE(DirectoryExists(scratch / "w\\x"));
    EXPECT_FALSE(DirectoryExists(scratch / "w"));
}

TEST(FileSystemLinux, AbsolutePathsAndTheRoot) {
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"/abs/../r/s", "/r/s"},
        {"/../..", "/"},
        {"/r\\..\\s", "/r\\..\\s"},  // "\" is part of the name, not a separator
        // Paths with nothing to fold come back as they are; any other is folded.
        {"/", "/"},
        {"/a/b.c/", "/a/b.c/"},
        {"/a/.b/..c/...", "/a/.b/..c/..."},
        {"/a//b", "/a/b"},
        {"//a", "/a"},
        {"/a/.", "/a"},
        {"/a/./", "/a/"},
        {"/a/b/..", "/a"},
        {"/a/b/../", "/a/"},
    };
    for (const auto& c : cases) EXPECT_EQ(ExpandFileName(c.name), c.expected) << c.name;
    const std::string saved = GetCurrentDir();
    ASSERT_TRUE(SetCurrentDir("/"));
    EXPECT_EQ(GetCurrentDir(), "/");
    EXPECT_EQ(ExpandFileName("etc"), "/etc");
    ASSERT_TRUE(SetCurrentDir(saved));
    EXPECT_GT(DiskFree("/"), 0);
    EXPECT_EQ(ProgramFileName()[0], '/');
}

}  // namespace
