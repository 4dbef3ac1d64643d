// Round trips through Backup and Restore: bytes and time stamps come back
// in every restore mode, across volumes, with and without folders, and from
// an archive whose backup was cancelled.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "archive/backup.h"
#include "platform/dostime.h"
#include "platform/exception.h"
#include "platform/filesystem.h"
#include "platform/ui.h"
#include "restore_fixture.h"

namespace {

using archive::TBackupFile;
using namespace restore_test;

// One file to back up, with the contents and time stamp a restore has to bring back.
struct SourceFile {
    std::string relative;  // below src/
    std::string data;
    int32_t time;
};

// Minute and second are fixed at 15 and 30. DOS stamps count seconds in steps of two, so an even
// second comes back unchanged.
int32_t Dos(int year, int month, int day, int hour) {
    return platform::EncodeDosDateTime({year, month, day, hour, 15, 30});
}

// SetUp backs up the files once per test into a split archive, and the tests restore it with the
// thread count of their parameter.
class RoundTrip : public ::testing::TestWithParam<int> {
protected:
    ScratchDir dir;
    FakeUi ui;
    platform::ScopedUi scopedUi{ui};
    const std::string archivePath = dir / "arc/a.bkp";
    const std::string target = dir / "out";
    // The sizes probe the chunk limit of 32773 bytes: 100000 makes three full chunks and one of
    // 1681, 40000 makes two, the empty file none, exact.bin one full chunk, and plus1.bin a full
    // chunk and a single byte. The file names differ even without their folders, so a flat restore
    // cannot put one over another.
    std::vector<SourceFile> files = {
        {"a.txt", TestData(100000, 1, true), Dos(2021, 1, 2, 3)},
        {"sub/b.bin", TestData(40000, 2, false), Dos(2022, 4, 5, 6)},
        {"empty.txt", "", Dos(2023, 7, 8, 9)},
        {"exact.bin", TestData(archive::kChunkSize, 3, true), Dos(2020, 10, 11, 12)},
        {"plus1.bin", TestData(archive::kChunkSize + 1, 4, false), Dos(2019, 12, 13, 14)},
    };
    int volumes = 0;

    void SetUp() override {
        std::vector<std::string> list;
        for (const SourceFile& f : files) {
            WriteFile(Source(f), f.data);
            ASSERT_TRUE(platform::FileSetDate(Source(f), f.time));
            list.push_back(Source(f));
        }
        fs::create_directories(dir / "arc");
        TBackupFile backup;
        // Noise does not compress, and the two noise files hold 40000 + 32774 bytes, so the backup
        // has to go on to further volumes.
        backup.SetMaxSize(40000);
        backup.SetOnNeedDisk(testsupport::AnswerDiskRequests());
        ASSERT_TRUE(backup.Backup(list, archivePath));
        // Stops at the first number without a file, which leaves the number of the last volume in
        // `volumes`.
        for (int n = 1; fs::exists(archive::VolumePath(archivePath, n)); ++n) volumes = n;
    }
    std::string Source(const SourceFile& f) const { return dir / ("src/" + f.relative); }
    std::string Out(const std::string& name) const { return dir / ("out/" + name); }
    // What a full-path restore keeps of a stored path: all but the drive.
    static std::string BelowRoot(const std::string& path) {
#ifdef _WIN32
        if (path.size() >= 2 && path[1] == ':') return path.substr(2);
#endif
        return path;
    }
    // The name a restore without folders gives the file: "sub/b.bin" becomes "b.bin".
    static std::string NameOf(const SourceFile& f) {
        return fs::path(f.relative).filename().string();
    }

    // Restores with continuation volumes found without asking anyone.
    int32_t Restore(TBackupFile& c, const std::string& folder) {
        c.SetThreads(GetParam());
        c.SetOnNeedDisk(testsupport::AnswerDiskRequests());
        return c.Restore(archivePath, folder);
    }
    void ExpectRestored(const SourceFile& f, const std::string& path) {
        EXPECT_EQ(ReadFile(path), f.data) << path;
        EXPECT_EQ(platform::FileAge(path), f.time) << path;
    }
};

TEST_P(RoundTrip, EveryModeAgainstWhatTheTargetHolds) {
    // With fewer volumes the cases below would not show that files survive a change of volume.
    ASSERT_GE(volumes, 3);
    enum Existing { kNone, kOlder, kNewer };
    struct Case {
        archive::TRestoreMode mode;
        Existing existing;
        bool restored;
    };
    // "Older" and "newer" describe the file in the target, compared with the stored one. For
    // example, rmNewer replaces an older file and fills a free name, while rmExistingNewer does
    // only the first.
    const Case cases[] = {
        {archive::rmAll, kNone, true},
        {archive::rmAll, kNewer, true},
        {archive::rmNoOverwrite, kNone, true},
        {archive::rmNoOverwrite, kOlder, false},
        {archive::rmNewer, kNone, true},
        {archive::rmNewer, kOlder, true},
        {archive::rmNewer, kNewer, false},
        {archive::rmExisting, kNone, false},
        {archive::rmExisting, kOlder, true},
        {archive::rmExistingNewer, kOlder, true},
        {archive::rmExistingNewer, kNewer, false},
    };
    // The stored stamps run from 2019 to 2023, so 2000 and 2030 lie on either side of every one of
    // them.
    const int32_t older = Dos(2000, 1, 1, 0), newer = Dos(2030, 1, 1, 0);
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(k.mode) << " existing " << k.existing);
        fs::remove_all(target);
        fs::create_directories(target);
        if (k.existing != kNone)
            for (const SourceFile& f : files) {
                WriteFile(Out(NameOf(f)), "stale");
                // Must follow the write, which sets the file's time to the present.
                platform::FileSetDate(Out(NameOf(f)),
                                      k.existing == kOlder ? older : newer);
            }
        TBackupFile c;
        c.SetRestoreMode(k.mode);
        EXPECT_EQ(Restore(c, target), k.restored ? int32_t(files.size()) : 0);
        for (const SourceFile& f : files) {
            const std::string path = Out(NameOf(f));
            if (k.restored)
                ExpectRestored(f, path);
            else if (k.existing == kNone)
                EXPECT_FALSE(fs::exists(path));
            else
                EXPECT_EQ(ReadFile(path), "stale");
        }
        // Comes to 100000 + 40000 + 0 + 32773 + 32774 = 205547 bytes in each case.
        int64_t total = 0;
        for (const SourceFile& f : files) total += int64_t(f.data.size());
        EXPECT_EQ(c.Processed(), total);  // written or read past, every byte counts
    }
}

TEST_P(RoundTrip, FullPathsBelowTheFolderAndBackToStoredPaths) {
    TBackupFile c;
    c.SetRestoreFullPath(true);
    EXPECT_EQ(Restore(c, target), int32_t(files.size()));
    // Nothing is put between the two parts: the stored path below its drive already starts with a
    // separator.
    for (const SourceFile& f : files) ExpectRestored(f, target + BelowRoot(Source(f)));
    EXPECT_TRUE(c.RefusedNames().empty());

    // An empty folder puts every file back where it was found.
    for (const SourceFile& f : files) fs::remove(Source(f));
    // With the folder gone too, the restore has to create it again before it can write b.bin.
    fs::remove_all(dir / "src/sub");
    TBackupFile back;
    back.SetRestoreFullPath(true);
    EXPECT_EQ(Restore(back, ""), int32_t(files.size()));
    for (const SourceFile& f : files) ExpectRestored(f, Source(f));
}

TEST_P(RoundTrip, CancelledBackupEndsWithTheFileItCutNamedAndNotRestored) {
    // Cancel in the middle of the first file's chunks: its section is cut
    // short and no record follows it.
    std::vector<std::string> list;
    for (const SourceFile& f : files) list.push_back(Source(f));
    TBackupFile backup;
    int chunks = 0;
    backup.SetOnProgress(
        [&](TBackupFile&, const std::string& name, archive::TPercentage, bool& go) {
            // The first file, a.txt, has four chunks, so stopping at the second named call leaves
            // its section incomplete. Calls without a name do not count.
            if (!name.empty() && ++chunks == 2) go = false;
        });
    const std::string cancelled = dir / "arc/cancelled.bkp";
    // Backup reports the cancel by returning false, yet the archive stays on disk for the restore
    // below to read.
    ASSERT_FALSE(backup.Backup(list, cancelled));

    TBackupFile c;
    c.SetThreads(GetParam());
    try {
        // Called directly because the fixture's Restore opens the archive made in SetUp.
        c.Restore(cancelled, target);
        // Unlike FAIL, this does not leave the test, so the checks after the catch still run.
        ADD_FAILURE() << "no read failure";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.Message(), "Cannot read file");
        // The path is that of the file being restored in the target, not of the archive that ended
        // early.
        EXPECT_EQ(e.Path(), Out("a.txt"));
        EXPECT_EQ(e.Reason(), "Stream read error");
    }
    EXPECT_FALSE(c.Busy());
    // Neither a partial a.txt nor a temporary may remain. The folder itself must exist, since
    // FilesBelow throws on a missing one.
    EXPECT_TRUE(FilesBelow(target).empty());
}

QUIMBAR_ONE_AND_MORE_THREADS(RoundTrip);

}  // namespace
