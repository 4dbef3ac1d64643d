/*
 * Runs real searches over a small folder that the fixture builds anew for each test, and checks
 * which entries a mask and an attribute filter let through and what each record says. Find drives
 * a search to its end and returns attributes by name; Names reduces that to the bare names. Both
 * return sorted containers, so the checks built on them do not cover listing order. The tests of
 * the record and of the end of a search call Next themselves.
 */
#include "platform/filesearch.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "platform/dostime.h"
#include "platform/filesystem.h"
#include "support.h"

namespace {

using namespace platform;

// An entry delivered twice would collapse into one, with the later attributes kept.
std::map<std::string, uint32_t> Find(const std::string& pathMask, uint32_t attr) {
    std::map<std::string, uint32_t> found;
    FileSearch search(pathMask, attr);
    SearchRec rec;
    while (search.Next(rec)) found[rec.Name] = rec.Attr;
    return found;
}

std::set<std::string> Names(const std::map<std::string, uint32_t>& found) {
    std::set<std::string> names;
    for (const auto& [name, attr] : found) names.insert(name);
    return names;
}

class Search : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::WriteText(scratch / "Setup.EXE", "exe");
        testsupport::WriteText(scratch / "README", "readme");
        testsupport::WriteText(scratch / ".hidden", "h");
        // A leading dot does not hide a file on Windows, so the attribute is set explicitly.
        platformtest::MarkHidden(scratch / ".hidden");
        testsupport::WriteText(scratch / "antigo.bkp", "bkp");
        testsupport::WriteText(scratch / "ro.txt", "ro");
        platformtest::SetReadOnly(scratch / "ro.txt", true);
        ASSERT_TRUE(CreateDir(scratch / "sub.d"));
    }
    platformtest::TempDir scratch{"quimbar-platform"};
};

TEST_F(Search, PlainFilesOnlyUnlessAsked) {
    // No extra attributes: plain, read-only and archive-marked files.
    EXPECT_EQ(Names(Find(scratch / "*.*", 0)),
              (std::set<std::string>{"Setup.EXE", "README", "antigo.bkp", "ro.txt"}));
    EXPECT_EQ(Names(Find(scratch / "*.*", faHidden)),
              (std::set<std::string>{"Setup.EXE", "README", "antigo.bkp", "ro.txt", ".hidden"}));
    EXPECT_EQ(
        Names(Find(scratch / "*.*", faDirectory)),
        (std::set<std::string>{"Setup.EXE", "README", "antigo.bkp", "ro.txt", "sub.d", ".", ".."}));
    // Four plain files, .hidden, sub.d, "." and ".." make eight.
    EXPECT_EQ(Find(scratch / "*.*", faAnyFile).size(), 8u);
}

TEST_F(Search, AttributesOfEachKind) {
    const auto found = Find(scratch / "*", faAnyFile);
    EXPECT_EQ(found.at("Setup.EXE"), uint32_t{faArchive});
    EXPECT_EQ(found.at("ro.txt"), uint32_t{faReadOnly | faArchive});
    EXPECT_EQ(found.at(".hidden"), uint32_t{faHidden | faArchive});
    // The archive bit is masked out because a folder may or may not carry it.
    EXPECT_EQ(found.at("sub.d") & ~uint32_t{faArchive}, uint32_t{faDirectory});
    // The leading dot of "." must not make the folder itself count as hidden.
    EXPECT_EQ(found.at(".") & faHidden, 0u);
    EXPECT_EQ(FileGetAttr(scratch / "ro.txt"), std::optional<uint32_t>(faReadOnly | faArchive));
    EXPECT_EQ(FileGetAttr(scratch / ".hidden"), std::optional<uint32_t>(faHidden | faArchive));
    EXPECT_EQ(FileGetAttr(scratch / "sub.d").value_or(0) & faDirectory, uint32_t{faDirectory});
    EXPECT_FALSE(FileGetAttr(scratch / "none").has_value());
}

TEST_F(Search, RecordCarriesSizeAndTime) {
    // DOS times count seconds in steps of two, so an even second comes back unchanged.
    const int32_t dos = EncodeDosDateTime({2011, 11, 11, 11, 11, 10});
    ASSERT_TRUE(FileSetDate(scratch / "README", dos));
    // The mask is in lower case, but the record must carry the name as stored. The size of 6 is
    // the length of "readme".
    FileSearch search(scratch / "readme", 0);
    SearchRec rec;
    ASSERT_TRUE(search.Next(rec));
    EXPECT_EQ(rec.Name, "README");
    EXPECT_EQ(rec.Size, 6);
    EXPECT_EQ(rec.Time, dos);
    EXPECT_FALSE(search.Next(rec));
    // Asking again after the end must keep returning false.
    EXPECT_FALSE(search.Next(rec));
}

TEST_F(Search, MasksIgnoreLetterCaseAndTakeTheSystemsSeparators) {
    testsupport::WriteText(scratch / "antigo.bkpx", "not an archive");
    // Every mask is searched with attribute 0, so .hidden and sub.d give nothing although they
    // exist. "readme.*" must also match a name that has no dot at all.
    const struct {
        std::string mask;
        std::set<std::string> names;
    } cases[] = {
        // Windows matches "antigo.bkpx" by its 8.3 alias ("ANTIGO~1.BKP"); the
        // name itself decides.
        {scratch / "*.BKP", {"antigo.bkp"}},
        {scratch / "setup.exe", {"Setup.EXE"}},
        // Plain names are looked up directly; the attribute filter still holds.
        {scratch / "Setup.EXE", {"Setup.EXE"}},
        {scratch / ".hidden", {}},
        {scratch / "sub.d", {}},
        {scratch / "S?TUP.*", {"Setup.EXE"}},
        {scratch / "readme.*", {"README"}},
#ifdef _WIN32
        {scratch.path() + "\\*.bkp", {"antigo.bkp"}},  // on POSIX a name (backslash_paths_linux_test)
#endif
        {scratch / "*.zip", {}},
        {scratch / "", {}},
        {scratch / "missing/*.*", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(Names(Find(c.mask, 0)), c.names);
    }
}

TEST_F(Search, RelativeMaskSearchesTheCurrentDirectory) {
    const std::string saved = GetCurrentDir();
    ASSERT_TRUE(SetCurrentDir(scratch.path()));
    const auto found = Names(Find("*.bkp", 0));
    // The current directory belongs to the whole process, so it is restored before the result is
    // checked. Windows also cannot delete a folder that is still current.
    ASSERT_TRUE(SetCurrentDir(saved));
    EXPECT_EQ(found, std::set<std::string>{"antigo.bkp"});
}

}  // namespace
