// What only the Linux backend has: entries Windows would not show (FIFOs,
// dangling links), the DOS attributes kept in user.DOSATTRIB, and the
// archive attribute kept inverted in an extended attribute of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "platform/dostime.h"
#include "platform/files.h"
#include "platform/filesearch.h"
#include "platform/filesystem.h"
#include "platform/paths.h"
#include "support.h"

namespace {

using namespace platform;
using platformtest::TempDir;

// Finds out by trying, because support depends on the file system that holds the folder. The probe
// file is removed again whatever the result, so it does not turn up in a later listing of the
// folder.
bool UserXattrsWork(const std::string& dir) {
    const std::string probe = dir + "/.xattr-probe";
    testsupport::WriteText(probe, "x");
    const bool works = setxattr(probe.c_str(), "user.quimbar.probe", "1", 1, 0) == 0;
    unlink(probe.c_str());
    return works;
}

// A parent folder whose file system keeps user extended attributes: the
// temporary folder when it does (tmpfs may not), else the folder of the test
// program, which lies in the build tree on the main disk.
std::optional<std::string> XattrParent() {
    // The candidates are tried in order and the first that works wins. With no candidate left the
    // result is nullopt, which makes the archive tests skip instead of fail.
    for (const std::string& parent :
         {std::filesystem::temp_directory_path().string(), ExtractFilePath(ProgramFileName())}) {
        if (parent.empty()) continue;
        // The trial runs in a folder of its own below the candidate, but the candidate itself is
        // returned, so the caller makes its own folder there.
        TempDir probe("quimbar-xattr-probe", parent);
        if (UserXattrsWork(probe.path())) return parent;
    }
    return std::nullopt;
}

// Runs a search to its end and keeps only the names. A set drops order and repeats, so tests built
// on this say nothing about either.
std::set<std::string> Names(const std::string& pathMask, uint32_t attr,
                            SearchAttributes detail = SearchAttributes::All) {
    std::set<std::string> names;
    FileSearch search(pathMask, attr, detail);
    SearchRec rec;
    while (search.Next(rec)) names.insert(rec.Name);
    return names;
}

class SearchLinux : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::WriteText(scratch / "Setup.EXE", "exe");
        // The fixture mixes one plain file with the entries only a POSIX folder can hold. Link
        // targets are relative to the link's own folder: "nowhere" is not created, so that link
        // dangles, while link.exe leads to Setup.EXE.
        ASSERT_EQ(mkfifo((scratch / "pipe").c_str(), 0666), 0);
        ASSERT_EQ(symlink("nowhere", (scratch / "dangling").c_str()), 0);
        ASSERT_EQ(symlink("Setup.EXE", (scratch / "link.exe").c_str()), 0);
    }
    TempDir scratch{"quimbar-platform"};
};

TEST_F(SearchLinux, OnlyWhatWindowsWouldShow) {
    // A FIFO and a dangling link are no entries Windows knows; a link to a
    // file is that file.
    EXPECT_EQ(Names(scratch / "*", faAnyFile),
              (std::set<std::string>{".", "..", "Setup.EXE", "link.exe"}));
    // A mask without wildcards takes the direct look-up instead of the folder listing, so the same
    // entries must be refused on that path as well.
    EXPECT_EQ(Names(scratch / "pipe", faAnyFile), std::set<std::string>{});
    EXPECT_EQ(Names(scratch / "dangling", faAnyFile), std::set<std::string>{});
}

TEST_F(SearchLinux, KindOnlyListsWhatTheFullSearchLists) {
    // The listing's entry type stands for the look-up of plain files and
    // folders; links (also one to a folder) are still followed.
    ASSERT_EQ(mkdir((scratch / "Sub").c_str(), 0755), 0);
    ASSERT_EQ(symlink("Sub", (scratch / "to-sub").c_str()), 0);
    testsupport::WriteText(scratch / ".hidden", "h");
    // Only the directory and hidden bits are compared, since these are what both levels of detail
    // are held to here. Pairing them with the name catches an entry that is listed but given the
    // wrong kind.
    auto listing = [&](uint32_t attr, SearchAttributes detail) {
        std::set<std::pair<std::string, uint32_t>> entries;
        FileSearch search(scratch / "*", attr, detail);
        SearchRec rec;
        while (search.Next(rec)) entries.insert({rec.Name, rec.Attr & (faDirectory | faHidden)});
        return entries;
    };
    // The mask of wanted attributes decides whether hidden entries and folders appear. A wrong
    // kind would thus change the list itself: with 0, a link to a folder taken for a file would
    // wrongly show up.
    for (const uint32_t attr :
         {0u, uint32_t{faHidden}, uint32_t{faDirectory}, uint32_t{faAnyFile}}) {
        SCOPED_TRACE(attr);
        EXPECT_EQ(listing(attr, SearchAttributes::KindOnly),
                  listing(attr, SearchAttributes::WithoutExtended));
    }
    // Spelled out in full, because two listings that agree could still both be wrong. The link
    // to-sub must come out as a folder and link.exe as a file.
    EXPECT_EQ(listing(faAnyFile, SearchAttributes::KindOnly),
              (std::set<std::pair<std::string, uint32_t>>{{".", faDirectory},
                                                          {"..", faDirectory},
                                                          {".hidden", faHidden},
                                                          {"Setup.EXE", 0},
                                                          {"Sub", faDirectory},
                                                          {"link.exe", 0},
                                                          {"to-sub", faDirectory}}));
}

TEST_F(SearchLinux, AnyOrderListsWhatTheNameOrderLists) {
    // The folder read as the entries are taken shows and describes the same
    // entries as the sorted listing: FIFOs and dangling links left out,
    // links followed, a plain name looked up directly.
    ASSERT_EQ(mkdir((scratch / "Sub").c_str(), 0755), 0);
    ASSERT_EQ(symlink("Sub", (scratch / "to-sub").c_str()), 0);
    testsupport::WriteText(scratch / ".hidden", "h");
    using Entry = std::tuple<std::string, uint32_t, int64_t, int32_t>;
    auto listing = [](const std::string& mask, uint32_t attr, SearchAttributes detail,
                      SearchOrder order) {
        // A multiset ignores order, which may differ between the two searches, but keeps repeats,
        // so an entry delivered twice by one of them makes the comparison fail.
        std::multiset<Entry> entries;
        FileSearch search(mask, attr, detail, order);
        SearchRec rec;
        while (search.Next(rec)) entries.insert({rec.Name, rec.Attr, rec.Size, rec.Time});
        return entries;
    };
    // The masks cover both routes and both outcomes. "s*" must match Setup.EXE and Sub whatever
    // the letter case, "SETUP.exe" is a plain name in another case, "pipe" and "dangling" exist
    // but must not show, and the last two match nothing.
    for (const char* mask :
         {"*", "*.*", "s*", "Setup.EXE", "SETUP.exe", "pipe", "dangling", "nosuch*", "nosuch"}) {
        for (const uint32_t attr : {0u, uint32_t{faAnyFile}}) {
            for (const SearchAttributes detail :
                 {SearchAttributes::All, SearchAttributes::KindOnly}) {
                SCOPED_TRACE(std::string(mask) + " " + std::to_string(attr) + " " +
                             std::to_string(static_cast<int>(detail)));
                EXPECT_EQ(listing(scratch / mask, attr, detail, SearchOrder::Any),
                          listing(scratch / mask, attr, detail, SearchOrder::Name));
            }
        }
    }
    // ".", "..", ".hidden", Setup.EXE, link.exe, Sub, to-sub.
    EXPECT_EQ(
        listing(scratch / "*", faAnyFile, SearchAttributes::KindOnly, SearchOrder::Any).size(), 7u);
    // A folder that does not exist gives an empty listing, not an exception, also when it is read
    // entry by entry.
    EXPECT_TRUE(
        listing(scratch / "missing/*", faAnyFile, SearchAttributes::All, SearchOrder::Any).empty());
}

// Checks how the stored attribute is read, both as text and in binary form, and that a value that
// cannot be read gives neither hidden nor system instead of an error.
TEST_F(SearchLinux, DosAttribXattrGivesHiddenAndSystem) {
    if (!UserXattrsWork(scratch.path()))
        GTEST_SKIP() << "no user extended attributes in " << scratch.path();
    const std::string path = scratch / "Setup.EXE";
    // The text form is hexadecimal: 0x26 is 0x20 + 0x04 + 0x02, so system and hidden are set, and
    // the check below masks out the rest. Values with zero bytes state their length, because
    // std::string would otherwise stop at the first zero.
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
        // Passes data and size so that embedded zero bytes are stored too. With flags 0 the call
        // creates the attribute or replaces the one from the previous case.
        ASSERT_EQ(setxattr(path.c_str(), "user.DOSATTRIB", c.value.data(), c.value.size(), 0), 0);
        EXPECT_EQ(*FileGetAttr(path) & (faHidden | faSysFile), c.expected);
    }
    // 0x6 sets hidden and system together. The search must be asked for both before it shows the
    // file; one of the two is not enough.
    ASSERT_EQ(setxattr(path.c_str(), "user.DOSATTRIB", "0x6", 3, 0), 0);
    EXPECT_EQ(Names(scratch / "setup.exe", 0).size(), 0u);
    EXPECT_EQ(Names(scratch / "setup.exe", faHidden).size(), 0u);  // still system
    EXPECT_EQ(Names(scratch / "setup.exe", faHidden | faSysFile).size(), 1u);
}

// The archive attribute's life cycle needs a file system with user xattrs.
class ArchiveAttribute : public ::testing::Test {
protected:
    // The parent folder is known only at run time, hence the pointer instead of a plain member. A
    // skip in SetUp also keeps the test body from running, so the bodies can use scratch and path
    // without checks.
    void SetUp() override {
        const auto parent = XattrParent();
        if (!parent)
            GTEST_SKIP()
                << "no folder with user extended attributes: every file counts as archive-marked";
        scratch = std::make_unique<TempDir>("quimbar-platform", *parent);
        path = *scratch / "data.txt";
        testsupport::WriteText(path, "0123456789");
    }
    // The file must exist, as the result is dereferenced without a check.
    bool Marked() { return (*FileGetAttr(path) & faArchive) != 0; }
    // Asks the same question through a search, so that both ways of reading the attribute are held
    // to the same answer. It is also false when the search does not find the file.
    bool MarkedInSearch() {
        FileSearch search(path, faAnyFile);
        SearchRec rec;
        return search.Next(rec) && (rec.Attr & faArchive) != 0;
    }
    // Clears with the modification time set back to a new date first, so
    // the change that follows cannot fall into the clock tick of the last.
    void Clear() {
        // The day follows the counter: 1 January 2000 on the first call, 2 January on the second.
        // No date is used twice within a test, and January leaves room for 31 calls.
        ASSERT_TRUE(FileSetDate(path, EncodeDosDateTime({2000, 1, 1 + clears++, 0, 0, 0})));
        // The new date alone must mark the file again; otherwise there would be nothing to clear
        // and the next call would return false.
        ASSERT_TRUE(Marked());
        ASSERT_TRUE(ClearArchiveAttribute(path));
        ASSERT_FALSE(Marked());
        ASSERT_FALSE(MarkedInSearch());
    }
    std::unique_ptr<TempDir> scratch;
    std::string path;
    int clears = 0;
};

TEST_F(ArchiveAttribute, ClearedUntilTheFileChanges) {
    // A new file has never been cleared and counts as marked.
    EXPECT_TRUE(Marked());
    Clear();
    EXPECT_FALSE(ClearArchiveAttribute(path));  // nothing left to clear
    // Reading changes nothing.
    {
        // The block closes the file before the attribute is read. Reading may move the access
        // time, which must not count as a change.
        File f = File::OpenRead(path);
        char buffer[4];
        f.ReadExact(buffer, 4);
    }
    EXPECT_FALSE(Marked());

    // Each entry alters the file in a way that a simpler check could miss, such as one that looks
    // at size alone. All must bring the mark back.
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
             // The newcomer has the same ten bytes and gets the old file's times, so neither size
             // nor date tells them apart. The record is an extended attribute of the old file, and
             // the rename puts a file without one in its place.
             const std::string other = p + ".new";
             testsupport::WriteText(other, "0123456789");
             struct stat st {};
             ASSERT_EQ(stat(p.c_str(), &st), 0);
             // utimensat takes the access time first, then the modification time.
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
             // Size (ten bytes) and modification time now match the earlier state again. What
             // still differs is the inode's change time, which utimensat cannot set back.
             const struct timespec times[2] = {st.st_atim, st.st_mtim};
             ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
         }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        // Starts every change from an unmarked file; otherwise the mark left by the previous
        // change would let the next one pass.
        Clear();
        c.change(path);
        EXPECT_TRUE(Marked());
        EXPECT_TRUE(MarkedInSearch());
    }
}

TEST_F(ArchiveAttribute, DamagedRecordCountsAsMarked) {
    // None of these may pass for a valid record: among them are plain words, a row with four
    // numbers where others have six, a number too large for 64 bits and a trailing space.
    const std::string bogus[] = {"",
                                 "garbage",
                                 "1 1 2 3",
                                 "2 1 2 10 0 0",
                                 "1 99999999999999999999999 1 10 0 0",
                                 "1 1 2 10 0 0 "};
    for (const std::string& record : bogus) {
        SCOPED_TRACE(record);
        // Overwrites the good record left by the clear of the previous round, so the file goes
        // from unmarked to marked through the damaged value alone.
        ASSERT_EQ(
            setxattr(path.c_str(), "user.quimbar.archive-cleared", record.data(), record.size(), 0),
            0);
        EXPECT_TRUE(Marked());
        // Clearing must replace the damaged record with a usable one, not fail on it.
        EXPECT_TRUE(ClearArchiveAttribute(path));
        EXPECT_FALSE(Marked());
    }
}

TEST_F(ArchiveAttribute, ClearingKeepsReadOnlyAndContent) {
    // An ordinary user needs write permission to set a user extended attribute, so mode 0444 makes
    // clearing harder than on other files. Read-only must still be set afterwards.
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    EXPECT_EQ(FileGetAttr(path), std::optional<uint32_t>(faReadOnly | faArchive));
    ASSERT_TRUE(ClearArchiveAttribute(path));
    EXPECT_EQ(FileGetAttr(path), std::optional<uint32_t>(faReadOnly));
    const auto bytes = testsupport::ReadBytes(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0123456789");
    // A missing file gives false, not an exception.
    EXPECT_FALSE(ClearArchiveAttribute(*scratch / "missing"));
}

}  // namespace
