#include "platform/filesearch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <set>

#include "platform/dostime.h"
#include "platform/files.h"
#include "platform/filesystem.h"
#include "scratch.h"

namespace {

using namespace platform;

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
        ASSERT_TRUE(scratch.ok());
        testsupport::WriteText(scratch / "Setup.EXE", "exe");
        testsupport::WriteText(scratch / "README", "readme");
        testsupport::WriteText(scratch / ".hidden", "h");
        testsupport::WriteText(scratch / "antigo.bkp", "bkp");
        testsupport::WriteText(scratch / "ro.txt", "ro");
        ASSERT_EQ(chmod((scratch / "ro.txt").c_str(), 0444), 0);
        ASSERT_TRUE(CreateDir(scratch / "sub.d"));
        ASSERT_EQ(mkfifo((scratch / "pipe").c_str(), 0666), 0);
        ASSERT_EQ(symlink("nowhere", (scratch / "dangling").c_str()), 0);
    }
    platformtest::Scratch scratch;
};

TEST_F(Search, PlainFilesOnlyUnlessAsked) {
    // No extra attributes: plain, read-only and archive-marked files; never
    // a FIFO or a dangling link, which Windows would not show either.
    EXPECT_EQ(Names(Find(scratch / "*.*", 0)),
              (std::set<std::string>{"Setup.EXE", "README", "antigo.bkp", "ro.txt"}));
    EXPECT_EQ(Names(Find(scratch / "*.*", faHidden)),
              (std::set<std::string>{"Setup.EXE", "README", "antigo.bkp", "ro.txt", ".hidden"}));
    EXPECT_EQ(
        Names(Find(scratch / "*.*", faDirectory)),
        (std::set<std::string>{"Setup.EXE", "README", "antigo.bkp", "ro.txt", "sub.d", ".", ".."}));
    EXPECT_EQ(Find(scratch / "*.*", faAnyFile).size(), 8u);
}

TEST_F(Search, AttributesOfEachKind) {
    const auto found = Find(scratch / "*", faAnyFile);
    EXPECT_EQ(found.at("Setup.EXE"), uint32_t{faArchive});
    EXPECT_EQ(found.at("ro.txt"), uint32_t{faReadOnly | faArchive});
    EXPECT_EQ(found.at(".hidden"), uint32_t{faHidden | faArchive});
    EXPECT_EQ(found.at("sub.d") & ~uint32_t{faArchive}, uint32_t{faDirectory});
    EXPECT_EQ(found.at(".") & faHidden, 0u);
    EXPECT_EQ(FileGetAttr(scratch / "ro.txt"), std::optional<uint32_t>(faReadOnly | faArchive));
    EXPECT_EQ(FileGetAttr(scratch / ".hidden"), std::optional<uint32_t>(faHidden | faArchive));
    EXPECT_FALSE(FileGetAttr(scratch / "none").has_value());
}

TEST_F(Search, RecordCarriesSizeAndTime) {
    const int32_t dos = EncodeDosDateTime({2011, 11, 11, 11, 11, 10});
    ASSERT_TRUE(FileSetDate(scratch / "README", dos));
    FileSearch search(scratch / "readme", 0);
    SearchRec rec;
    ASSERT_TRUE(search.Next(rec));
    EXPECT_EQ(rec.Name, "README");
    EXPECT_EQ(rec.Size, 6);
    EXPECT_EQ(rec.Time, dos);
    EXPECT_FALSE(search.Next(rec));
    EXPECT_FALSE(search.Next(rec));
}

TEST_F(Search, MasksIgnoreLetterCaseAndAcceptWindowsSeparators) {
    const struct {
        std::string mask;
        std::set<std::string> names;
    } cases[] = {
        {scratch / "*.BKP", {"antigo.bkp"}},
        {scratch / "setup.exe", {"Setup.EXE"}},
        // Plain names are looked up directly; the attribute filter still holds.
        {scratch / "Setup.EXE", {"Setup.EXE"}},
        {scratch / ".hidden", {}},
        {scratch / "sub.d", {}},
        {scratch / "pipe", {}},
        {scratch / "S?TUP.*", {"Setup.EXE"}},
        {scratch / "readme.*", {"README"}},
        {scratch.dir() + "\\*.bkp", {"antigo.bkp"}},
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
    ASSERT_TRUE(SetCurrentDir(scratch.dir()));
    const auto found = Names(Find("*.bkp", 0));
    ASSERT_TRUE(SetCurrentDir(saved));
    EXPECT_EQ(found, std::set<std::string>{"antigo.bkp"});
}

TEST_F(Search, DosAttribXattrGivesHiddenAndSystem) {
    if (!platformtest::UserXattrsWork(scratch.dir()))
        GTEST_SKIP() << "no user extended attributes in " << scratch.dir();
    const std::string path = scratch / "Setup.EXE";
    const struct {
        std::string value;
        uint32_t expected;
    } cases[] = {
        {"0x2", faHidden},
        {std::string("0x26\0", 5), faHidden | faSysFile},
        {"0X4", faSysFile},
        {"0x", 0},  // no digits
        {"0xzz", 0},
        {std::string("\x03\x00\x03\x00\x0f\x00\x00\x00\x06\x00\x00\x00", 12), faHidden | faSysFile},
        {std::string("\x01\x00\x01\x00\x02\x00\x00\x00", 8), faHidden},
        {std::string("\x03\x00\x03\x00\x0f\x00\x00", 7), 0},  // truncated
        {std::string("\x03\x00\x04\x00\x0f\x00\x00\x00\x06\x00\x00\x00", 12),
         0},  // versions disagree
        {std::string("\x09\x00\x09\x00\x00\x00\x00\x00\x06\x00\x00\x00", 12),
         0},  // unknown version
        {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.value));
        ASSERT_EQ(setxattr(path.c_str(), "user.DOSATTRIB", c.value.data(), c.value.size(), 0), 0);
        EXPECT_EQ(*FileGetAttr(path) & (faHidden | faSysFile), c.expected);
    }
    ASSERT_EQ(setxattr(path.c_str(), "user.DOSATTRIB", "0x6", 3, 0), 0);
    EXPECT_EQ(Find(scratch / "setup.exe", 0).size(), 0u);
    EXPECT_EQ(Find(scratch / "setup.exe", faHidden).size(), 0u);  // still system
    EXPECT_EQ(Find(scratch / "setup.exe", faHidden | faSysFile).size(), 1u);
}

// The archive attribute's life cycle needs a file system with user xattrs.
class ArchiveAttribute : public ::testing::Test {
protected:
    void SetUp() override {
        const auto parent = platformtest::XattrParent();
        if (!parent)
            GTEST_SKIP()
                << "no folder with user extended attributes: every file counts as archive-marked";
        scratch = std::make_unique<platformtest::Scratch>(*parent);
        ASSERT_TRUE(scratch->ok());
        path = *scratch / "data.txt";
        testsupport::WriteText(path, "0123456789");
    }
    bool Marked() { return (*FileGetAttr(path) & faArchive) != 0; }
    bool MarkedInSearch() {
        FileSearch search(path, faAnyFile);
        SearchRec rec;
        return search.Next(rec) && (rec.Attr & faArchive) != 0;
    }
    // Clears with the modification time set back to a new date first, so
    // the change that follows cannot fall into the clock tick of the last.
    void Clear() {
        ASSERT_TRUE(FileSetDate(path, EncodeDosDateTime({2000, 1, 1 + clears++, 0, 0, 0})));
        ASSERT_TRUE(Marked());
        ASSERT_TRUE(ClearArchiveAttribute(path));
        ASSERT_FALSE(Marked());
        ASSERT_FALSE(MarkedInSearch());
    }
    std::unique_ptr<platformtest::Scratch> scratch;
    std::string path;
    int clears = 0;
};

TEST_F(ArchiveAttribute, ClearedUntilTheFileChanges) {
    EXPECT_TRUE(Marked());
    Clear();
    EXPECT_FALSE(ClearArchiveAttribute(path));  // nothing left to clear
    // Reading changes nothing.
    {
        File f = File::OpenRead(path);
        char buffer[4];
        f.ReadExact(buffer, 4);
    }
    EXPECT_FALSE(Marked());

    const struct {
        const char* what;
        std::function<void(const std::string&)> change;
    } changes[] = {
        {"write through this layer, same size",
         [](const std::string& p) { File::OpenWrite(p).Write("A", 1); }},
        {"rewrite by another program",
         [](const std::string& p) { testsupport::WriteText(p, "abcdefghij"); }},
        {"size change", [](const std::string& p) { ASSERT_EQ(truncate(p.c_str(), 3), 0); }},
        {"touch",
         [](const std::string& p) {
             ASSERT_TRUE(FileSetDate(p, EncodeDosDateTime({2001, 2, 3, 4, 5, 6})));
         }},
        {"replaced by another file",
         [](const std::string& p) {
             const std::string other = p + ".new";
             testsupport::WriteText(other, "0123456789");
             struct stat st {};
             ASSERT_EQ(stat(p.c_str(), &st), 0);
             const struct timespec times[2] = {st.st_atim, st.st_mtim};
             ASSERT_EQ(utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
             ASSERT_EQ(rename(other.c_str(), p.c_str()), 0);
         }},
        {"created anew", [](const std::string& p) { File::Create(p).Write("0123456789", 10); }},
        {"rewritten, then size and time put back",
         [](const std::string& p) {
             struct stat st {};
             ASSERT_EQ(stat(p.c_str(), &st), 0);
             // Later than the slack the record allows for its own writing.
             usleep(300'000);
             testsupport::WriteText(p, "9876543210");
             const struct timespec times[2] = {st.st_atim, st.st_mtim};
             ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
         }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        Clear();
        c.change(path);
        EXPECT_TRUE(Marked());
        EXPECT_TRUE(MarkedInSearch());
    }
}

TEST_F(ArchiveAttribute, DamagedRecordCountsAsMarked) {
    const std::string bogus[] = {"",
                                 "garbage",
                                 "1 1 2 3",
                                 "2 1 2 10 0 0",
                                 "1 99999999999999999999999 1 10 0 0",
                                 "1 1 2 10 0 0 "};
    for (const std::string& record : bogus) {
        SCOPED_TRACE(record);
        ASSERT_EQ(
            setxattr(path.c_str(), "user.quimbar.archive-cleared", record.data(), record.size(), 0),
            0);
        EXPECT_TRUE(Marked());
        EXPECT_TRUE(ClearArchiveAttribute(path));
        EXPECT_FALSE(Marked());
    }
}

TEST_F(ArchiveAttribute, ClearingKeepsReadOnlyAndContent) {
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    EXPECT_EQ(FileGetAttr(path), std::optional<uint32_t>(faReadOnly | faArchive));
    ASSERT_TRUE(ClearArchiveAttribute(path));
    EXPECT_EQ(FileGetAttr(path), std::optional<uint32_t>(faReadOnly));
    const auto bytes = testsupport::ReadBytes(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0123456789");
    EXPECT_FALSE(ClearArchiveAttribute(*scratch / "missing"));
}

}  // namespace
