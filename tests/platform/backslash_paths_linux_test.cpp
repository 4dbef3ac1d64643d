// A POSIX folder may hold "\" and ":" in its name: only "/" separates the
// folders of a real path, so such a folder is searched and expanded as the
// folder it is, never as another one.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/filesearch.h"
#include "platform/filesystem.h"
#include "support.h"

namespace {

using namespace platform;

std::set<std::string> Found(const std::string& mask) {
    FileSearch search(mask, 0);
    SearchRec rec;
    std::set<std::string> names;
    while (search.Next(rec)) names.insert(rec.Name);
    return names;
}

TEST(BackslashPaths, FoldersNamedWithBackslashOrColonAreTheirOwn) {
    platformtest::TempDir scratch("quimbar-platform");
    // "a\b" beside a real "a/b": reading "\" as a separator would find the wrong one.
    for (const char* folder : {"a\\b", "a", "a/b", "12:30"})
        ASSERT_TRUE(CreateDir(scratch / folder));
    testsupport::WriteText(scratch / "a\\b/in-backslash.bkp", "x");
    testsupport::WriteText(scratch / "a/b/in-nested.bkp", "x");
    testsupport::WriteText(scratch / "12:30/in-colon.bkp", "x");
    testsupport::WriteText(scratch / "a\\in-name.bkp", "x");  // a file named "a\in-name.bkp"

    const struct {
        std::string mask;
        std::set<std::string> names;
    } cases[] = {
        {scratch / "a\\b/*.*", {"in-backslash.bkp"}},
        {scratch / "a\\b/in-backslash.bkp", {"in-backslash.bkp"}},
        {scratch / "12:30/*.bkp", {"in-colon.bkp"}},
        {scratch / "a\\*.bkp", {"a\\in-name.bkp"}},  // the mask is the name after the last "/"
        {scratch / "a\\b\\*.*", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(Found(c.mask), c.names);
    }

    const std::string folder = scratch / "a\\b/";
    EXPECT_EQ(ExpandFileName(folder + "./x/../in-backslash.bkp"), folder + "in-backslash.bkp");
    const std::string saved = GetCurrentDir();
    ASSERT_TRUE(SetCurrentDir(scratch.path()));
    EXPECT_EQ(ExpandFileName("a\\b"), scratch / "a\\b");
    EXPECT_EQ(Found("a\\b/*.bkp"), std::set<std::string>{"in-backslash.bkp"});
    ASSERT_TRUE(SetCurrentDir(saved));

    EXPECT_TRUE(RemoveFile(folder + "in-backslash.bkp"));
    EXPECT_TRUE(FileExists(scratch / "a/b/in-nested.bkp"));
}

}  // namespace
