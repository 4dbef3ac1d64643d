/*
 * Runs whole backups through the fixture and checks the archives they leave, along with progress
 * calls, disk requests, file-ID lists and attributes. A case makes sources, sets up the component,
 * runs it, then compares raw bytes or has ReadArchive take the volumes apart. Expected sizes
 * follow one layout: 12 header bytes plus the title, a record of counted name and 4-byte time
 * stamp, then sections of 8 bytes plus blocks, each behind a 4-byte length. Noise gives exact
 * sizes, as its blocks are the chunk plus one byte. Settings and handlers stay in force for later
 * runs of a case.
 */
#include "archive/backup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "archive/format.h"
#include "backup_run_fixture.h"
#include "backup_test_reader.h"
#include "platform/dostime.h"
#include "platform/exception.h"
#include "platform/filesearch.h"
#include "platform/filesystem.h"
#include "platform/paths.h"
#include "platform/ui.h"
#include "tests/support/disk_requests.h"
#include "tests/support/fake_ui.h"

namespace {

using archive::TBackupFile;
using backup_test::ArchiveAttributeCheckable;
using backup_test::ArchiveAttributeStaysSet;
using backup_test::BackupRunTest;
using backup_test::Counted;
using backup_test::FileBytes;
using backup_test::HasArchiveAttribute;
using backup_test::Le32;
using backup_test::Lines;
using backup_test::NoiseBytes;
using backup_test::ProgressCall;
using backup_test::ReadArchive;
using backup_test::ReadResult;
using backup_test::ScratchDir;
using backup_test::WriteBytes;
namespace fs = std::filesystem;

using FakeUi = testsupport::FakeUi;

// GoogleTest applies an instantiation to the TEST_P cases of the suite in the whole program, so
// files that only add cases to BackupRunTest need none of their own. The parameter is the thread
// count, and the expected bytes and calls must not depend on it.
QUIMBAR_ONE_AND_MORE_THREADS(BackupRunTest);

// The 16 zero bytes are an empty title's length, a total size of 0, a file count of 0 and the end
// marker, 4 bytes each. The progress calls at 0 and 100 percent come even when there is nothing to
// store.
TEST_P(BackupRunTest, EmptyListGivesHeaderAndEndMarker) {
    const std::string archive = dir_ / "empty.bkp";
    EXPECT_TRUE(Run({}, archive));
    EXPECT_EQ(FileBytes(archive), std::string(16, '\0'));
    EXPECT_EQ(calls_, (std::vector<ProgressCall>{{"", 0}, {"", 100}}));
    EXPECT_EQ(backup_.FileCount(), 0);
    EXPECT_EQ(backup_.TotalSize(), 0);
}

TEST_P(BackupRunTest, OneSmallFileIsStoredByteForByte) {
    const std::string src = Make("a.txt", "abc");
    const std::string archive = dir_ / "one.bkp";
    backup_.SetBackupTitle("Set");
    EXPECT_TRUE(Run({src}, archive));

    // The section length 8 covers the block's own length field (4) and the block (4), which is one
    // lead byte and the three data bytes. The lead byte stands in a literal of its own because a
    // hex escape would otherwise swallow the letters of "abc" as further digits.
    const std::string expected = Counted("Set") + Le32(3) + Le32(1) + Counted(src) +
                                 Le32(platform::FileAge(src)) + "ECS" + std::string(1, '\0') +
                                 Le32(8) + Le32(4) +
                                 "\x80"
                                 "abc" +
                                 Le32(0);
    EXPECT_EQ(FileBytes(archive), expected);
    EXPECT_EQ(calls_, (std::vector<ProgressCall>{{"", 0}, {src, 100}, {"", 100}}));
    // The event loop is pumped once per chunk, not once per progress call: three calls were made,
    // but only one of them was for a chunk.
    EXPECT_EQ(ui_.pumps, 1);
    EXPECT_EQ(backup_.CurrentFile(), src);
    EXPECT_EQ(backup_.Processed(), 3);
}

// Sizes on both sides of one and of two full chunks show that a file ending exactly on a boundary
// gets no empty chunk after it, while one byte more gets a chunk of its own.
TEST_P(BackupRunTest, FilesAreCutIntoChunksOf32773Bytes) {
    struct Case {
        size_t size;
        std::vector<int32_t> decoded;
    };
    // A file of 0 bytes still gets one section, with no blocks in it; the loop below asks for one
    // section per file in every case.
    const Case cases[] = {
        {0, {}},
        {32773, {32773}},
        {32774, {32773, 1}},
        {65546, {32773, 32773}},
        {65547, {32773, 32773, 1}},
    };
    std::vector<std::string> list;
    std::vector<std::string> contents;
    int64_t total = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        contents.push_back(NoiseBytes(cases[i].size, static_cast<uint32_t>(i)));
        list.push_back(Make("f" + std::to_string(i), contents.back()));
        total += static_cast<int64_t>(cases[i].size);
    }
    // A compressible file too: its blocks are shorter than its chunks.
    contents.push_back(std::string(70000, 'z'));
    list.push_back(Make("zeds", contents.back()));
    total += 70000;

    const std::string archive = dir_ / "chunks.bkp";
    EXPECT_TRUE(Run(list, archive));
    const ReadResult r = ReadArchive(archive);
    EXPECT_TRUE(r.endMarker) << r.stop;
    EXPECT_EQ(r.totalSize, total);
    EXPECT_EQ(r.fileCount, static_cast<int32_t>(list.size()));
    ASSERT_EQ(r.files.size(), list.size());
    int chunks = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(r.files[i].name, list[i]);
        EXPECT_EQ(r.files[i].time, platform::FileAge(list[i]));
        EXPECT_TRUE(r.files[i].data == contents[i]) << list[i];
        ASSERT_EQ(r.files[i].sections.size(), 1u) << list[i];
        // The compressible file comes after the table's entries and has no expected lengths there,
        // so only its data and its section count are compared.
        if (i < std::size(cases)) {
            EXPECT_EQ(r.files[i].sections[0].decodedLengths, cases[i].decoded) << list[i];
        }
        chunks += static_cast<int>(r.files[i].sections[0].blockLengths.size());
    }
    // The first block of the run of z's holds a full chunk of 32773 bytes, so a shorter block
    // shows that it was compressed. Noise would give 32774.
    EXPECT_LT(r.files.back().sections[0].blockLengths[0], 32773);
    // The count comes from the blocks read back: 0, 1, 2, 2 and 3 for the table, and 3 for the
    // 70000 bytes (two full chunks and 4454 bytes), 11 in all.
    EXPECT_EQ(ui_.pumps, chunks);
    EXPECT_EQ(static_cast<int>(ChunkCalls().size()), chunks);
    EXPECT_EQ(calls_.back(), (ProgressCall{"", 100}));
}

TEST_P(BackupRunTest, MasksCountFoldersAndKeepRepeats) {
    const std::string a = Make("src/a.txt", "aaaa");
    const std::string b = Make("src/b.dat", "bb");
    Make("src/sub/c.txt", "not taken: masks do not recurse");
    // Relative entries are taken against the archive's folder.
    const std::string archive = dir_ / "masks.bkp";
    // The third entry matches nothing, and that must not fail the run. The archive lies outside
    // src, so the mask cannot pick it up.
    EXPECT_TRUE(Run({"src/*.*", "src/a.txt", "src/nothing*.x"}, archive));

    const ReadResult r = ReadArchive(archive);
    EXPECT_TRUE(r.endMarker) << r.stop;
    EXPECT_EQ(r.fileCount, 4);  // a, b, the folder sub, and a again
    // The folder adds to the file count but not to the size, and the repeated file is counted
    // twice: 4 + 2 + 4 = 10.
    EXPECT_EQ(r.totalSize, 4 + 2 + 4);
    std::vector<std::string> names;
    for (const auto& f : r.files) names.push_back(f.name);
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[2], a);
    // The order in which a folder lists its files is up to the file system, so the two names from
    // the mask are sorted before comparing. The repeat must still come third, as list order is
    // kept between entries.
    std::vector<std::string> firstTwo(names.begin(), names.begin() + 2);
    std::sort(firstTwo.begin(), firstTwo.end());
    EXPECT_EQ(firstTwo, (std::vector<std::string>{a, b}));
}

TEST_P(BackupRunTest, RelativeArchiveNameIsResolvedAtTheCall) {
    const std::string src = Make("out/a.txt", "abc");
    // Two different bases are in play: the archive name is taken against the directory current at
    // the call, giving out/set.bkp, and the entry a.txt against the archive's folder, giving
    // out/a.txt. No a.txt exists in the scratch folder itself, so a mix-up would show.
    ASSERT_TRUE(platform::SetCurrentDir(dir_.path()));
    const bool ok = Run({"a.txt"}, "out/set.bkp");
    EXPECT_EQ(platform::GetCurrentDir(), dir_.path());
    // The directory goes back before the first check that can leave the test, because the
    // fixture's destructor compares it with the one saved at the start.
    platform::SetCurrentDir(savedDir_);
    EXPECT_TRUE(ok);
    const ReadResult r = ReadArchive(dir_ / "out/set.bkp");
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_EQ(r.files[0].name, src);
}

TEST_P(BackupRunTest, IncrementalRunsTakeOnlyFilesWithTheArchiveAttribute) {
    if (const std::string reason = ArchiveAttributeStaysSet(); !reason.empty())
        GTEST_SKIP() << reason;
    const std::string a = Make("src/a.txt", "first");
    const std::string ro = Make("src/ro.txt", "read-only");
    // Taking away the write permission makes the file read-only, so that clearing its archive
    // attribute has another attribute to preserve.
    fs::permissions(ro, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    ASSERT_TRUE(HasArchiveAttribute(a));
    ASSERT_TRUE(HasArchiveAttribute(ro));

    backup_.SetBackupMode(archive::bmIncremental);
    // The test has not switched the flag on itself. The second run depends on it: without it the
    // first run would leave the attributes set and both files would be taken again.
    ASSERT_TRUE(backup_.SetArchiveFlag());
    EXPECT_TRUE(Run({dir_ / "src/*.*"}, dir_ / "first.bkp"));
    EXPECT_EQ(ReadArchive(dir_ / "first.bkp").files.size(), 2u);
    EXPECT_FALSE(HasArchiveAttribute(a));
    EXPECT_FALSE(HasArchiveAttribute(ro));
    EXPECT_NE(*platform::FileGetAttr(ro) & platform::faReadOnly, 0u) << "read-only was lost";

    EXPECT_TRUE(Run({dir_ / "src/*.*"}, dir_ / "second.bkp"));
    // Both files lost the attribute in the first run, so the mask yields nothing and the archive
    // is the 16 zero bytes of an empty list.
    EXPECT_EQ(FileBytes(dir_ / "second.bkp"), std::string(16, '\0'));

    // A plain run takes them all and leaves attributes alone without the flag.
    backup_.SetBackupMode(archive::bmAll);
    backup_.SetSetArchiveFlag(false);
    EXPECT_TRUE(Run({dir_ / "src/*.*"}, dir_ / "third.bkp"));
    EXPECT_EQ(ReadArchive(dir_ / "third.bkp").files.size(), 2u);
}

// A volume ends once its position reaches 40000 - 100 = 39900. One stored chunk takes 32778 bytes
// with its length, so a second is still begun below that point. The 150000 bytes make five chunks,
// spread 2, 2 and 1 over three volumes, and the small file fits behind the last one.
TEST_P(BackupRunTest, SizeLimitSpreadsAFileOverVolumesWithFileIdLists) {
    const std::string big = Make("src/big.bin", NoiseBytes(150000, 7));
    const std::string small = Make("src/small.txt", "hello");
    backup_.SetMaxSize(40000);
    backup_.SetSaveFileID(true);
    std::vector<int> disks;
    backup_.SetOnNeedDisk([&](TBackupFile& sender, uint16_t disk, bool& cont) {
        EXPECT_EQ(&sender, &backup_);
        // The handler gets the flag already true, so one that leaves it alone lets the run go on.
        EXPECT_TRUE(cont);
        disks.push_back(disk);
    });
    const std::string archive = dir_ / "out/set.bkp";
    fs::create_directories(dir_ / "out");
    // The date is taken before and after the run, because midnight may pass in between; the list
    // may carry either one.
    const std::string dateBefore = "DATE:" + platform::CurrentShortDateText();
    EXPECT_TRUE(Run({big, small}, archive));
    const std::string dateAfter = "DATE:" + platform::CurrentShortDateText();

    EXPECT_EQ(disks, (std::vector<int>{2, 3}));
    EXPECT_TRUE(ui_.questions.empty());
    EXPECT_TRUE(fs::exists(dir_ / "out/set.002"));
    EXPECT_TRUE(fs::exists(dir_ / "out/set.003"));
    EXPECT_FALSE(fs::exists(dir_ / "out/set.004"));
    // The first volume keeps the archive's own name; numbered extensions start with 002.
    EXPECT_FALSE(fs::exists(dir_ / "out/set.001"));

    const ReadResult r = ReadArchive(archive);
    EXPECT_TRUE(r.endMarker) << r.stop;
    EXPECT_EQ(r.volumes, 3);
    EXPECT_EQ(r.continuations, (std::vector<std::string>{"NEXT:DISK002", "NEXT:DISK003"}));
    ASSERT_EQ(r.files.size(), 2u);
    EXPECT_TRUE(r.files[0].data == FileBytes(big));
    std::vector<int> sectionVolumes;
    for (const auto& s : r.files[0].sections) sectionVolumes.push_back(s.volume);
    EXPECT_EQ(sectionVolumes, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(r.files[1].volume, 3);
    EXPECT_EQ(r.files[1].data, "hello");
    // Volume 2 is one section and the continuation record, nothing else.
    const std::string vol2 = FileBytes(dir_ / "out/set.002");
    EXPECT_EQ(vol2.substr(0, 4), std::string("ECS\0", 4));
    // The continuation record is a 4-byte length and the 12 characters of its text, 16 bytes at
    // the very end of the volume.
    EXPECT_EQ(vol2.substr(vol2.size() - 16), Counted("NEXT:DISK003"));

    const auto list1 = Lines(FileBytes(dir_ / "out/FILE001.ID"));
    const auto list2 = Lines(FileBytes(dir_ / "out/FILE002.ID"));
    const auto list3 = Lines(FileBytes(dir_ / "out/FILE003.ID"));
    ASSERT_EQ(list1.size(), 4u);
    EXPECT_EQ(list1[0], "DISK:1");
    EXPECT_TRUE(list1[1] == dateBefore || list1[1] == dateAfter) << list1[1];
    EXPECT_EQ(list1[2].substr(0, 5), "TIME:");
    EXPECT_GT(list1[2].size(), 5u);
    EXPECT_EQ(list1[3], archive::FileIdLine(big, 150000));
    // Three lines are the fixed head of disk, date and time. A file is listed only on the disk
    // that holds its record, so the list of disk 2, which only continues the big file, has no file
    // line.
    ASSERT_EQ(list2.size(), 3u);
    EXPECT_EQ(list2[0], "DISK:2");
    ASSERT_EQ(list3.size(), 4u);
    EXPECT_EQ(list3[0], "DISK:3");
    EXPECT_EQ(list3[3], archive::FileIdLine(small, 5));
    EXPECT_FALSE(fs::exists(dir_ / "FILE001.ID")) << "list written outside the archive's folder";
}

// Without the switch a run of full paths leaves the current directory
// alone, yet its lists and free-space queries still belong to the
// archive's folder; a relative entry makes it switch as before.
TEST_P(BackupRunTest, WithoutTheSwitchFullPathsKeepTheCurrentDirectory) {
    // The 70000 bytes make three chunks. With a limit of 40000 two go to volume 1 and one to
    // volume 2, so there is exactly one disk request, and the handler below sees the current
    // directory once.
    const std::string big = Make("out/big.bin", NoiseBytes(70000, 3));
    fs::create_directories(dir_ / "elsewhere");
    const std::string elsewhere = dir_ / "elsewhere";
    const std::string out = platform::IncludeTrailingPathDelimiter(dir_ / "out");
    struct Case {
        const char* what;
        std::string entry;
        std::string dirDuringRun;
        std::string spaceFolder;
    } cases[] = {
        {"full path", big, elsewhere, out},
        {"relative entry", "big.bin", dir_ / "out", "."},
    };
    for (const Case& c : cases) {
        // A component of its own per case keeps the changed directory setting and the handlers,
        // which refer to locals of this test, away from the fixture's one.
        TBackupFile component;
        component.SetThreads(GetParam());
        component.SetSwitchesDirectory(false);
        component.SetMaxSize(40000);
        component.SetSaveFileID(true);
        std::vector<fs::path> dirs;
        std::vector<std::string> folders;
        component.SetOnNeedDisk(
            [&](TBackupFile&, uint16_t, bool&) { dirs.push_back(platform::GetCurrentDir()); });
        component.SetFreeSpaceSource([&](const std::string& folder) {
            folders.push_back(folder);
            // An answer of 2 to the 40th bytes leaves the size limit as the only reason for a new
            // volume.
            return int64_t{1} << 40;
        });
        ASSERT_TRUE(platform::SetCurrentDir(elsewhere));
        const bool ok = component.Backup({c.entry}, out + "set.bkp");
        // The directory after the run is noted and the saved one restored before anything is
        // checked, as a failing ASSERT would leave the test with the wrong directory current.
        const std::string after = platform::GetCurrentDir();
        platform::SetCurrentDir(savedDir_);
        EXPECT_TRUE(ok) << c.what;
        EXPECT_EQ(fs::path(after), fs::path(elsewhere)) << c.what;
        EXPECT_EQ(dirs, (std::vector<fs::path>{c.dirDuringRun})) << c.what;
        ASSERT_FALSE(folders.empty()) << c.what;
        EXPECT_EQ(folders[0], c.spaceFolder) << c.what;
        EXPECT_EQ(component.VolumesMade(), 2) << c.what;
        // Only the second volume's continuation of the file lies on disk 2, so its list is just
        // the three head lines.
        EXPECT_EQ(Lines(FileBytes(dir_ / "out/FILE002.ID")).size(), 3u) << c.what;
        EXPECT_FALSE(fs::exists(dir_ / "elsewhere/FILE001.ID")) << c.what;
        const ReadResult r = ReadArchive(out + "set.bkp");
        ASSERT_EQ(r.files.size(), 1u) << c.what;
        EXPECT_EQ(r.files[0].name, big) << c.what;
        EXPECT_TRUE(r.files[0].data == FileBytes(big)) << c.what;
    }
}

// The limit is tested before a chunk, not before a record. After a's only chunk the volume is far
// past position 100, yet b's record and an empty section still go into it, and only b's data moves
// to volume 2.
TEST_P(BackupRunTest, LimitReachedAtTheEndOfAFileKeepsTheNextRecordInTheFullVolume) {
    const std::string a = Make("a.bin", NoiseBytes(32773, 8));
    const std::string b = Make("b.bin", NoiseBytes(100, 9));
    // With a limit of 200 the volume ends at position 100. A longer scratch path would already
    // push the first chunk to volume 2 and the counts below would be wrong.
    ASSERT_LT(12 + 4 + a.size() + 4 + 8, 100u);  // room for a's one chunk below the limit
    backup_.SetMaxSize(200);
    backup_.SetOnNeedDisk(testsupport::AnswerDiskRequests());
    const std::string archive = dir_ / "edge.bkp";
    EXPECT_TRUE(Run({a, b}, archive));

    const ReadResult r = ReadArchive(archive);
    EXPECT_TRUE(r.endMarker) << r.stop;
    EXPECT_EQ(r.volumes, 2);
    ASSERT_EQ(r.files.size(), 2u);
    EXPECT_EQ(r.files[0].sections.size(), 1u);
    EXPECT_EQ(r.files[1].volume, 1);
    ASSERT_EQ(r.files[1].sections.size(), 2u);
    EXPECT_EQ(r.files[1].sections[0].length, 0);
    EXPECT_EQ(r.files[1].sections[1].volume, 2);
    EXPECT_TRUE(r.files[1].data == FileBytes(b));
}

TEST_P(BackupRunTest, SizeLimitBelow100WritesNoChunk) {
    const std::string src = Make("a.bin", NoiseBytes(1000, 1));
    // 50 less the 100 held back is -50, which any position has reached, so even a fresh volume
    // takes no chunk.
    backup_.SetMaxSize(50);
    int freeSpaceAsked = 0;  // the size limit ends each section before it is asked
    backup_.SetFreeSpaceSource([&](const std::string&) {
        ++freeSpaceAsked;
        return INT64_MAX;
    });
    int requests = 0;
    backup_.SetOnNeedDisk([&](TBackupFile&, uint16_t disk, bool& cont) {
        // The requests name disks 2, 3 and 4. The third is refused, which is what ends the run, as
        // no volume ever makes progress.
        EXPECT_EQ(disk, ++requests + 1);
        cont = requests < 3;
    });
    const std::string archive = dir_ / "tiny.bkp";
    EXPECT_FALSE(Run({src}, archive));
    EXPECT_EQ(requests, 3);
    EXPECT_EQ(freeSpaceAsked, 0);
    EXPECT_EQ(FileBytes(archive), Le32(0) + Le32(1000) + Le32(1) + Counted(src) +
                                      Le32(platform::FileAge(src)) + std::string("ECS\0", 4) +
                                      Le32(0) + Counted("NEXT:DISK002"));
    const std::string emptySection = std::string("ECS\0", 4) + Le32(0);
    EXPECT_EQ(FileBytes(dir_ / "tiny.002"), emptySection + Counted("NEXT:DISK003"));
    // The continuation record is written before the disk is asked for. That is why volume 3 names
    // disk 4 although the refusal keeps tiny.004 from being made.
    EXPECT_EQ(FileBytes(dir_ / "tiny.003"), emptySection + Counted("NEXT:DISK004"));
    EXPECT_FALSE(fs::exists(dir_ / "tiny.004"));
    EXPECT_TRUE(ChunkCalls().empty());
    EXPECT_EQ(calls_.back(), (ProgressCall{"", 100}));
}

TEST_P(BackupRunTest, LowFreeSpaceChangesVolumeBeforeTheFirstChunk) {
    const std::string src = Make("src/a.bin", NoiseBytes(5000, 2));
    const std::string other = Make("src/b.bin", "never stored");
    backup_.SetSaveFileID(true);
    backup_.SetSetArchiveFlag(true);
    std::vector<std::string> asked;
    backup_.SetFreeSpaceSource([&](const std::string& folder) {
        EXPECT_EQ(folder, ".");
        asked.push_back(platform::GetCurrentDir());
        // One byte less than the reserve of 10240 is too little even for the first chunk, when
        // there is no previous block to add.
        return int64_t{10239};
    });
    const std::string archive = dir_ / "low.bkp";
    EXPECT_FALSE(Run({src, other}, archive));  // the fake answers Cancel

    EXPECT_EQ(ui_.questions, (std::vector<std::string>{"Por favor, insira o disco 2"}));
    ASSERT_FALSE(asked.empty());
    // The source is asked about "." and not a full name, so the answer is right only if the
    // current directory is the archive's folder at that moment.
    EXPECT_EQ(fs::path(asked[0]), fs::path(dir_.path()));
    const std::string bytes = FileBytes(archive);
    // The last 24 bytes are the empty section (8) and the continuation record (16); no end marker
    // follows a cancelled run.
    EXPECT_EQ(bytes.substr(bytes.size() - 24),
              std::string("ECS\0", 4) + Le32(0) + Counted("NEXT:DISK002"));
    EXPECT_FALSE(fs::exists(dir_ / "low.002"));
    if (ArchiveAttributeCheckable()) {
        EXPECT_TRUE(HasArchiveAttribute(src));  // none of its bytes was stored
        EXPECT_TRUE(HasArchiveAttribute(other));
    }

    const auto list1 = Lines(FileBytes(dir_ / "FILE001.ID"));
    const auto list2 = Lines(FileBytes(dir_ / "FILE002.ID"));
    ASSERT_EQ(list1.size(), 4u);
    EXPECT_EQ(list1[3], archive::FileIdLine(src, 5000));
    // The refused disk has a list of its own with the three head lines, although its volume was
    // never made.
    ASSERT_EQ(list2.size(), 3u);
    EXPECT_EQ(list2[0], "DISK:2");
    EXPECT_EQ(calls_.back(), (ProgressCall{"", 100}));
}

TEST_P(BackupRunTest, FreeSpaceIsMeasuredAgainstThePreviousBlock) {
    // Room for 10240 bytes and a little: each section takes its first chunk,
    // then a full stored block of 32774 no longer fits.
    const std::string src = Make("a.bin", NoiseBytes(3 * 32773, 3));
    // The first chunk of a volume needs 10240 bytes free and passes with 10340. The second needs
    // 10240 + 32774 = 43014 and does not. The previous block counts for nothing on a new volume,
    // or the run would never store another chunk.
    backup_.SetFreeSpaceSource([](const std::string&) { return int64_t{10240 + 100}; });
    // There is no disk handler here, so the requests reach the user interface as questions, and
    // two yes answers carry the run over its two volume changes.
    ui_.answers = {true, true};
    const std::string archive = dir_ / "space.bkp";
    EXPECT_TRUE(Run({src}, archive));
    EXPECT_EQ(ui_.questions, (std::vector<std::string>{"Por favor, insira o disco 2",
                                                       "Por favor, insira o disco 3"}));
    const ReadResult r = ReadArchive(archive);
    EXPECT_TRUE(r.endMarker) << r.stop;
    ASSERT_EQ(r.files.size(), 1u);
    ASSERT_EQ(r.files[0].sections.size(), 3u);
    for (const auto& s : r.files[0].sections) EXPECT_EQ(s.blockLengths.size(), 1u);
    EXPECT_TRUE(r.files[0].data == FileBytes(src));
}

TEST_P(BackupRunTest, FreeSpaceIsAskedAgainOnlyWhenItCanMatter) {
    // Four chunks per file: with room to spare only the run's first chunk
    // asks, the answer less what the run wrote since holding for the next
    // file too; with the last answer near the chunks' needs every chunk
    // asks, as the volume change depends on it.
    const std::string a = Make("a.bin", NoiseBytes(4 * 32773, 4));
    const std::string b = Make("b.bin", NoiseBytes(4 * 32773, 5));
    // The eight chunks take 8 * 32778 = 262224 bytes, so both answers leave room for them without
    // a new volume. The cases differ only in how often the source is asked: once, or once per
    // chunk.
    const struct {
        int64_t free;
        int asked;
    } cases[] = {
        {int64_t{1} << 40, 1},
        {10240 + (int64_t{65} << 20), 8},
    };
    for (const auto& c : cases) {
        int asked = 0;
        backup_.SetFreeSpaceSource([&](const std::string&) {
            ++asked;
            return c.free;
        });
        // The same component runs both cases, so the count of 8 also shows that the large answer
        // of the first run is not carried into the second.
        EXPECT_TRUE(Run({a, b}, dir_ / "asked.bkp"));
        EXPECT_EQ(asked, c.asked) << c.free;
    }
}

TEST_P(BackupRunTest, FreeSpaceIsAskedAgainOnEveryNewVolume) {
    // The first disk has room to spare, the next one none: what the first
    // answer left must not let a chunk onto the second disk.
    const std::string src = Make("a.bin", NoiseBytes(3 * 32773, 6));
    backup_.SetMaxSize(40000);
    int disks = 1;
    // The first request makes disks 2 and is granted; the second makes it 3 and is refused. The
    // free-space source reads the same counter and so answers for the disk that is in at the time.
    backup_.SetOnNeedDisk([&](TBackupFile&, uint16_t, bool& cont) { cont = ++disks <= 2; });
    backup_.SetFreeSpaceSource(
        [&](const std::string&) { return disks == 1 ? int64_t{1} << 40 : int64_t{10239}; });
    const std::string archive = dir_ / "disks.bkp";
    EXPECT_FALSE(Run({src}, archive));
    EXPECT_EQ(disks, 3);
    // Both chunks are from volume 1, which ends by the size limit. Volume 2 is left with an empty
    // section.
    EXPECT_EQ(ChunkCalls().size(), 2u);
    EXPECT_EQ(FileBytes(dir_ / "disks.002"),
              std::string("ECS\0", 4) + Le32(0) + Counted("NEXT:DISK003"));
}

TEST_P(BackupRunTest, FreeSpaceIsAskedWithEveryEarlierByteOnTheDisk) {
    // A file system that hands out space in blocks of 4096 bytes. The header
    // and the record's name end 6 bytes short of a block, so the time stamp
    // and the section's first 8 bytes take a second block: with 100 bytes
    // above the reserve for one block, the first chunk no longer fits.
    const std::string src = Make("src/a.bin", NoiseBytes(100, 13));
    // The archive gets a folder to itself, because the free-space source below adds up the files
    // in it and the source file must not count.
    fs::create_directories(dir_ / "out");
    const std::string archive = dir_ / "out/blocks.bkp";
    // The title is sized so that the header and the counted name end at byte 4090. The time stamp
    // brings that to 4094 and the section's magic and length to 4102, just into the second block.
    backup_.SetBackupTitle(std::string(4090 - (12 + 4 + src.size()), 't'));
    struct Case {
        int64_t capacity;
        bool chunkWritten;
    };
    // With two blocks used, the first capacity leaves 6244 bytes, below the reserve. If the last
    // 12 bytes were still in a buffer, only one block would show, 10340 bytes would seem free and
    // the chunk would be written. The second capacity leaves exactly 10240, which is enough.
    const Case cases[] = {
        {4096 + 10240 + 100, false},
        {2 * 4096 + 10240, true},
    };
    for (const Case& c : cases) {
        backup_.SetFreeSpaceSource([&](const std::string&) {
            int64_t used = 0;
            for (const auto& e : fs::directory_iterator(dir_ / "out"))
                used += static_cast<int64_t>((e.file_size() + 4095) / 4096 * 4096);
            return c.capacity - used;
        });
        // The fake interface collects questions across runs, so those of the previous case have to
        // go first.
        ui_.questions.clear();
        EXPECT_EQ(Run({src}, archive), c.chunkWritten) << c.capacity;
        const std::string bytes = FileBytes(archive);
        if (c.chunkWritten) {
            EXPECT_TRUE(ui_.questions.empty());
            // After the 4102 bytes come the block length (4), the 100 noise bytes with their lead
            // byte (101) and the end marker (4).
            EXPECT_EQ(bytes.size(), 4102u + 4 + 101 + 4) << c.capacity;
        } else {
            EXPECT_EQ(ui_.questions, (std::vector<std::string>{"Por favor, insira o disco 2"}));
            EXPECT_EQ(bytes.size(), 4102u + 16) << c.capacity;
            EXPECT_EQ(bytes.substr(4094),
                      std::string("ECS\0", 4) + Le32(0) + Counted("NEXT:DISK002"));
        }
    }
}

TEST_P(BackupRunTest, CancelAtTheFirstProgressCallLeavesTheHeaderOnly) {
    const std::string src = Make("a.txt", "abc");
    backup_.SetSaveFileID(true);
    backup_.SetSetArchiveFlag(true);
    // Only the opening call reports 0 percent here, so the run is cancelled after the header is
    // written but before the first record.
    onProgress_ = [](const std::string&, int percent, bool& cont) {
        if (percent == 0) cont = false;
    };
    const std::string archive = dir_ / "c0.bkp";
    EXPECT_FALSE(Run({src}, archive));
    EXPECT_EQ(FileBytes(archive), Le32(0) + Le32(3) + Le32(1));
    EXPECT_EQ(calls_, (std::vector<ProgressCall>{{"", 0}, {"", 100}}));
    // The file-ID list is saved for a cancelled run too, with its head lines only, since no record
    // was begun.
    EXPECT_EQ(Lines(FileBytes(dir_ / "FILE001.ID")).size(), 3u);
    EXPECT_TRUE(HasArchiveAttribute(src));
}

TEST_P(BackupRunTest, CancelMidFileClosesTheSectionWithItsLength) {
    const std::string a = Make("a.bin", NoiseBytes(3 * 32773, 4));
    const std::string b = Make("b.bin", "later");
    backup_.SetSetArchiveFlag(true);
    onProgress_ = [](const std::string& file, int, bool& cont) {
        if (!file.empty()) cont = false;
    };
    const std::string archive = dir_ / "mid.bkp";
    EXPECT_FALSE(Run({a, b}, archive));

    const ReadResult r = ReadArchive(archive);
    EXPECT_FALSE(r.endMarker);
    EXPECT_FALSE(r.stop.empty());  // ends after its last complete item
    ASSERT_EQ(r.files.size(), 1u);
    ASSERT_EQ(r.files[0].sections.size(), 1u);
    // On a cancel the placeholder length is replaced by the real one: 4 bytes of block length and
    // a stored chunk of 32774. The part that was stored stays readable.
    EXPECT_EQ(r.files[0].sections[0].length, 4 + 32774);
    EXPECT_EQ(FileBytes(archive).size(),
              12 + 4 + a.size() + 4 + 8 + 4 + 32774u);  // nothing after the section
    if (ArchiveAttributeCheckable()) {
        EXPECT_TRUE(HasArchiveAttribute(a));  // stored in part only
        EXPECT_TRUE(HasArchiveAttribute(b));
    }
    // The three calls are the opening one, the one chunk that was stored and the closing 100
    // percent, which is made after a cancel as well.
    EXPECT_EQ(calls_.size(), 3u);
    EXPECT_EQ(calls_.back(), (ProgressCall{"", 100}));
}

TEST_P(BackupRunTest, ASourceThatGrowsBeforeItIsOpenedIsStoredAsOpened) {
    // A source that changes while it is read fails the run
    // (backup_changed_source_test.cpp); one that grew after it was counted
    // is stored whole.
#ifdef _WIN32
    if (GetParam() > 1)
        GTEST_SKIP() << "Windows keeps writers out of a file that workers opened ahead";
#endif
    const std::string first = Make("first.bin", NoiseBytes(3 * 32773, 5));
    const std::string grows = Make("grows.bin", "");
    const std::string tail = NoiseBytes(100000, 6);
    onProgress_ = [&](const std::string& file, int percent, bool&) {
        EXPECT_LE(percent, 100);
        // The handler runs for three chunks of the first file; the size test makes it append only
        // once.
        if (file == first && fs::file_size(grows) == 0)
            std::ofstream(grows, std::ios::binary | std::ios::app) << tail;
    };
    const std::string archive = dir_ / "moving.bkp";
    EXPECT_TRUE(Run({first, grows}, archive));

    const ReadResult r = ReadArchive(archive);
    EXPECT_TRUE(r.endMarker) << r.stop;
    // The header keeps the size counted before the run's first chunk, when the second file was
    // still empty, although 100000 more bytes are stored.
    EXPECT_EQ(r.totalSize, 3 * 32773);
    ASSERT_EQ(r.files.size(), 2u);
    EXPECT_EQ(r.files[0].data.size(), 3 * 32773u);
    EXPECT_TRUE(r.files[1].data == tail);  // size taken when the file is opened
    const auto chunkCalls = ChunkCalls();
    // The tail of 100000 bytes makes three full chunks and one of 1681. By the end 198319 bytes
    // are processed against 98319 counted, so the percentage has to be capped at 100.
    ASSERT_EQ(chunkCalls.size(), 3u + 4u);
    EXPECT_EQ(chunkCalls.back().percent, 100);  // more processed than counted
}

TEST_P(BackupRunTest, FailuresCarryTheirMessagesAndLeaveTheRunClosed) {
    const std::string src = Make("a.txt", "abc");
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::vector<std::string> list;
        std::string archive;
        std::string message;
    };
    // The message depends on the phase. An exception raised while a file's data is stored comes
    // out as "Cannot read file", whatever it said; one raised by the opening progress call keeps
    // its own text.
    const Case cases[] = {
        {"volume 1 cannot be created",
         [] {},
         {src},
         dir_ / "missing/x.bkp",
         "Cannot write to archive"},
        {"a handler fails while a file is stored",
         [&] {
             onProgress_ = [](const std::string& f, int, bool&) {
                 if (!f.empty()) throw platform::Exception("handler failure");
             };
         },
         {src},
         dir_ / "h.bkp",
         "Cannot read file"},
        {"a handler fails before the sizes are counted",
         [&] {
             onProgress_ = [](const std::string&, int, bool&) {
                 throw platform::Exception("early");
             };
         },
         {src},
         dir_ / "e.bkp",
         "early"},
    };
    backup_.SetSetArchiveFlag(true);
    for (const Case& c : cases) {
        // The handler of the case before would otherwise fail this run too, and earlier than
        // intended.
        onProgress_ = nullptr;
        c.arrange();
        try {
            Run(c.list, c.archive);
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const platform::Exception& e) {
            EXPECT_EQ(e.Message(), c.message) << c.what;
        }
        EXPECT_FALSE(backup_.Busy()) << c.what;
        EXPECT_EQ(platform::GetCurrentDir(), savedDir_) << c.what;
    }
    // A file whose data phase failed keeps its attribute.
    if (ArchiveAttributeCheckable()) {
        EXPECT_TRUE(HasArchiveAttribute(src));
    }
    // The volume was closed: it can be had exclusively again.
    EXPECT_NO_THROW(platform::File::OpenWrite(dir_ / "h.bkp"));
}

TEST_P(BackupRunTest, AFailedRunKeepsWhatWasStoredBeforeTheFailure) {
    const std::string a = Make("a.txt", "first file");
    const std::string b = Make("b.bin", NoiseBytes(40000, 11));
    onProgress_ = [&](const std::string& file, int, bool&) {
        // The handler fails after b's first chunk of 32773 bytes, so the remaining 7227 are never
        // written.
        if (file == b) throw platform::Exception("stop");
    };
    const std::string archive = dir_ / "kept.bkp";
    EXPECT_THROW(Run({a, b}, archive), platform::Exception);
    const ReadResult r = ReadArchive(archive);
    EXPECT_FALSE(r.endMarker);
    ASSERT_EQ(r.files.size(), 2u);
    EXPECT_EQ(r.files[0].data, "first file");
    EXPECT_EQ(r.files[1].name, b);
    // The section being written still carries the placeholder length, and
    // b's first chunk follows it.
    ASSERT_EQ(r.files[1].sections.size(), 1u);
    // The length is filled in only when a section ends in order, and a failure skips that step,
    // unlike a cancel.
    EXPECT_EQ(r.files[1].sections[0].length, 0);
    // b's first chunk length is read as the next name length.
    EXPECT_EQ(r.stop, "name length 32774 too long");
    // The terms are the header, a's record and section with its block of 11, b's record and
    // section head, and b's one chunk with its length. Nothing is written after the failure.
    const std::string bytes = FileBytes(archive);
    EXPECT_EQ(bytes.size(),
              12 + (4 + a.size() + 4 + 8 + 4 + 11) + (4 + b.size() + 4 + 8) + (4 + 32774));
}

TEST_P(BackupRunTest, EveryChunkIsInTheVolumeBeforeTheEventLoopAndTheHandlerRun) {
    const std::string src = Make("a.bin", NoiseBytes(3 * 32773 + 5, 12));
    const std::string archive = dir_ / "seen.bkp";
    std::vector<uintmax_t> atPump;
    std::vector<uintmax_t> atProgress;
    // The size is read from the file system and not from the writer, so bytes still held in a
    // buffer would be missing here.
    ui_.onPump = [&] { atPump.push_back(fs::file_size(archive)); };
    onProgress_ = [&](const std::string& file, int, bool&) {
        if (!file.empty()) atProgress.push_back(fs::file_size(archive));
    };
    EXPECT_TRUE(Run({src}, archive));
    const uintmax_t before = 12 + 4 + src.size() + 4 + 8;
    const uintmax_t full = 4 + 32774;
    // The fourth chunk has 5 bytes and takes 4 + 6. Both lists must match it, so the volume does
    // not grow between the event loop and the handler.
    const std::vector<uintmax_t> expected = {before + full, before + 2 * full, before + 3 * full,
                                             before + 3 * full + 4 + 6};
    EXPECT_EQ(atPump, expected);
    EXPECT_EQ(atProgress, expected);
}

TEST_P(BackupRunTest, FailuresOutsideTheDataPhasePassUnchanged) {
    const std::string src = Make("a.txt", "abc");
    {
        // A file that exists but cannot be opened while the sizes are counted.
        platform::File holder = platform::File::OpenWrite(src);
        EXPECT_THROW(Run({src}, dir_ / "held.bkp"), platform::EFOpenError);
        // Sizes are counted before volume 1 is created, so a source that cannot be opened then
        // leaves no archive behind.
        EXPECT_FALSE(fs::exists(dir_ / "held.bkp"));
    }
    // The file-ID list cannot be saved at the end (a folder has its name)...
    backup_.SetSaveFileID(true);
    fs::create_directory(dir_ / "FILE001.ID");
    EXPECT_THROW(Run({src}, dir_ / "list.bkp"), platform::EFCreateError);
    const ReadResult stored = ReadArchive(dir_ / "list.bkp");
    ASSERT_EQ(stored.files.size(), 1u);
    EXPECT_EQ(stored.files[0].data, "abc");  // stored before the closing steps failed
    // The failure to save the list comes before the end marker is written, so the archive holds
    // its file but has no proper end.
    EXPECT_FALSE(stored.endMarker);
    // ...or at a volume change, which lies inside the data phase.
    backup_.SetMaxSize(1);
    backup_.SetOnNeedDisk(testsupport::AnswerDiskRequests());
    try {
        Run({src}, dir_ / "change.bkp");
        ADD_FAILURE() << "no exception";
    } catch (const platform::Exception& e) {
        // The same failure that passed as EFCreateError above is turned into the data-phase
        // message here, because the limit of 1 forces the volume change while the file is being
        // stored.
        EXPECT_EQ(e.Message(), "Cannot read file");
    }
}

// The sizes of a long list are counted on several threads: the failure
// that reaches the caller is still that of the first file in list order
// that cannot be opened, and the totals of a run that goes on are those of
// the whole list.
TEST_P(BackupRunTest, CountingALongListFailsAtItsFirstUnopenableFile) {
    std::vector<std::string> list;
    int64_t total = 0;
    for (int i = 0; i < 300; ++i) {
        // The sizes run from 0 to 6 over and over, so empty files are counted as well; 300 files
        // come to 897 bytes.
        const std::string bytes(static_cast<size_t>(i % 7), 'x');
        list.push_back(Make("many/f" + std::to_string(i), bytes));
        total += static_cast<int64_t>(bytes.size());
    }
    fs::create_directory(dir_ / "many/sub");  // counted in the header, not stored
    // From here on the entries from 150 up are shifted by one. Entry 80 still is f80, while entry
    // 250 is f249.
    list.insert(list.begin() + 150, dir_ / "many/sub");
    {
        // Two files are held, far apart in the list, so that different threads may meet them in
        // either order. The error must name entry 80 even if entry 250 fails first.
        platform::File late = platform::File::OpenWrite(list[250]);
        platform::File early = platform::File::OpenWrite(list[80]);
        try {
            Run(list, dir_ / "held.bkp");
            ADD_FAILURE() << "no exception";
        } catch (const platform::EFOpenError& e) {
            EXPECT_EQ(e.Path(), platform::ExpandFileName(list[80]));
        }
        EXPECT_FALSE(fs::exists(dir_ / "held.bkp"));
    }
    EXPECT_TRUE(Run(list, dir_ / "all.bkp"));
    EXPECT_EQ(backup_.TotalSize(), total);
    // 300 files and the one folder.
    EXPECT_EQ(backup_.FileCount(), 301);
}

TEST_P(BackupRunTest, TheArchiveIsNeverOneOfItsOwnSources) {
    Make("a.txt", "abc");
    // The archive's name is already taken by a file, so the mask finds it and the run meets its
    // own output among its sources. It must fail there instead of storing an archive within
    // itself.
    const std::string archive = Make("self.bkp", "left from an earlier run");
    try {
        Run({dir_ / "*.*"}, archive);
        ADD_FAILURE() << "no exception";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.Message(), "Cannot read file");
    }
    EXPECT_NO_THROW(platform::File::OpenWrite(archive));

    // Nor a volume that the run has already closed.
    const std::string big = Make("big.bin", NoiseBytes(150000, 10));
    // The leftover has the name that volume 2 will get. The big file fills volumes 1 to 3 first,
    // so by the time this entry is due its old contents have been replaced by the run's own.
    const std::string oldVolume = Make("span.002", "left from an earlier run");
    backup_.SetMaxSize(40000);
    backup_.SetOnNeedDisk(testsupport::AnswerDiskRequests());
    try {
        Run({big, oldVolume}, dir_ / "span.bkp");
        ADD_FAILURE() << "no exception";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.Message(), "Cannot read file");
    }
    EXPECT_TRUE(fs::exists(dir_ / "span.003"));  // volume 2 was closed when it was reached
}

TEST_P(BackupRunTest, AThousandthVolumeIsRefused) {
    const std::string src = Make("a.bin", "x");
    // 1 less 100 is below any position, so no volume takes the one byte and the run asks for disk
    // after disk.
    backup_.SetMaxSize(1);
    int requests = 0;
    backup_.SetOnNeedDisk([&](TBackupFile&, uint16_t, bool&) { ++requests; });
    try {
        Run({src}, dir_ / "many.bkp");
        ADD_FAILURE() << "no exception";
    } catch (const platform::Exception& e) {
        // The refusal keeps its own message, although it comes up while a file is being stored,
        // where other failures read "Cannot read file".
        EXPECT_EQ(e.Message(), "Cannot write to archive");
    }
    // Disks 2 to 999 are asked for, which makes 998 requests. The check comes before the request,
    // so nobody is asked for disk 1000.
    EXPECT_EQ(requests, 998);
    // Volume 999 ends with its empty section and has no continuation record, as there is no
    // further disk to name.
    EXPECT_EQ(FileBytes(dir_ / "many.999"), std::string("ECS\0", 4) + Le32(0));
    EXPECT_FALSE(fs::exists(dir_ / "many.000"));
    EXPECT_EQ(FileBytes(dir_ / "many.bkp").substr(0, 12), Le32(0) + Le32(1) + Le32(1));
}

}  // namespace
