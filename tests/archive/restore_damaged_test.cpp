// Restore from damaged, cut-off and cancelled archives over files already
// there: a file takes its name only when all its data was read, so the old
// file stays as it was, byte for byte and with its time, no temporary is
// left, and the outcome names the file. Also: a file over volumes, and the
// leftovers of a run killed outright.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/backup.h"
#include "archive/format.h"
#include "archive/restore_target.h"
#include "platform/files.h"
#include "platform/filesystem.h"
#include "restore_safety_fixture.h"

namespace {

using archive::TBackupFile;
using namespace restore_test;

// Must count as older than kMarch15: the test expects rmNewer and rmExistingNewer to take the file
// and so reach the damaged data.
constexpr int32_t kOlder = 0x50215000;

// Runs each of the five archives in each of the five modes. What is on disk is checked in all of
// them, the reported outcome in all but rmNoOverwrite.
TEST_P(RestoreSafety, ADamagedArchiveLeavesTheOldFileAsItWas) {
    const std::string data = TestData(100000, 3, false);
    const ArchiveBytes whole = ArchiveBytes()
                                   .Header("", int32_t(data.size()), 1)
                                   .Record("C:\\a.txt", kMarch15)
                                   .Section(data)
                                   .End();
    // The same file with its second chunk replaced.
    auto withSecondChunk = [&](const std::string& raw) {
        std::vector<std::string> blocks = Blocks(data);
        ArchiveBytes bytes =
            ArchiveBytes().Header("", int32_t(data.size()), 1).Record("C:\\a.txt", kMarch15);
        bytes.RawSection({blocks[0]});
        // Section length patched below: the length field follows "ECS\0".
        const size_t lengthAt = bytes.Size() - (4 + blocks[0].size()) - 4;
        bytes.Raw(raw);
        // Text writes the length before the bytes, which is the form of a chunk; raw must bring
        // its own length.
        for (size_t i = 2; i < blocks.size(); ++i) bytes.Text(blocks[i]);
        // Counts everything after the length field. For a 100-byte block and 8 raw bytes alone,
        // that is 104 + 8 = 112. It has to come after the last append and before End, whose bytes
        // are not part of the section.
        archive::PutInt32(bytes.bytes.data() + lengthAt, int32_t(bytes.Size() - lengthAt - 4));
        return bytes.End();
    };
    ArchiveBytes cut;
    // Needs the whole archive to be longer than 50000 bytes; a smaller data size above would take
    // the iterator past the end.
    cut.bytes.assign(whole.bytes.begin(), whole.bytes.begin() + 50000);
    const ArchiveBytes flipped = withSecondChunk([] {
        ArchiveBytes b;
        b.Text(std::string("\x40\x80\x00\x00", 4));  // a copy before the start
        return std::string(b.bytes.begin(), b.bytes.end());
    }());
    const ArchiveBytes badLength = withSecondChunk([] {
        ArchiveBytes b;
        // The length claims one byte more than kBufferSize, while only four bytes stand before the
        // next chunk.
        b.Int32(archive::kBufferSize + 1).Raw("\x80xyz");
        return std::string(b.bytes.begin(), b.bytes.end());
    }());
    // The header announces the full size, but this volume carries only the first two chunks'
    // worth, so finishing the file requires volume 2.
    const ArchiveBytes split = ArchiveBytes()
                                   .Header("", int32_t(data.size()), 1)
                                   .Record("C:\\a.txt", kMarch15)
                                   .Section(data.substr(0, 2 * archive::kChunkSize))
                                   .Continuation(2);
    const ArchiveBytes volume2 = ArchiveBytes().Section(data.substr(2 * archive::kChunkSize)).End();

    struct Case {
        const char* what;
        const ArchiveBytes& volume1;
        bool secondVolume;
        bool cancelled;  // the file goes to SkippedNames; else the failure names it
    };
    // In the fourth case the second volume is on disk, so only the Cancel answer can stop the run;
    // in the fifth it is really absent.
    const Case cases[] = {
        {"cut inside a chunk", cut, false, false},
        {"a malformed second block", flipped, false, false},
        {"a bad chunk length", badLength, false, false},
        {"a disk request answered Cancel", split, true, true},
        {"a missing next volume, cancelled in the request", split, false, true},
    };
    const archive::TRestoreMode modes[] = {archive::rmAll, archive::rmNoOverwrite, archive::rmNewer,
                                           archive::rmExisting, archive::rmExistingNewer};
    // Every request is answered Cancel: with the volume there, or, as the
    // command line does, because it is missing.
    int asked = 0;
    c.SetOnNeedDisk([&](TBackupFile&, uint16_t, bool& go) {
        ++asked;
        go = false;
    });
    for (const Case& k : cases) {
        k.volume1.Save(archivePath);
        // Clears the volume a previous case may have left, or the missing-volume case would find
        // one. Removing a file that is not there is no error.
        fs::remove(dir / "arc/a.002");
        if (k.secondVolume) volume2.Save(dir / "arc/a.002");
        for (const archive::TRestoreMode mode : modes) {
            SCOPED_TRACE(std::string(k.what) + ", mode " + std::to_string(int(mode)));
            // Written afresh for each mode so that no run depends on the one before. The date is
            // set after the content, since writing would change it.
            WriteFile(Out("a.txt"), "the good older file");
            ASSERT_TRUE(platform::FileSetDate(Out("a.txt"), kOlder));
            c.SetRestoreMode(mode);
            asked = 0;
            const auto failure = Failure(target);
            EXPECT_EQ(ReadFile(Out("a.txt")), "the good older file");
            EXPECT_EQ(platform::FileAge(Out("a.txt")), kOlder);
            EXPECT_EQ(FilesBelow(target), std::vector<std::string>{"a.txt"});
            // The checks above still apply to this mode; only the outcome is left out.
            if (mode == archive::rmNoOverwrite) continue;  // the file was never taken
            if (k.cancelled) {
                // The message is streamed only if the assertion fails, that is when failure holds
                // a value, so the dereference is not reached on an empty one.
                EXPECT_FALSE(failure) << failure->Message();
                // Exactly one request: after Cancel the run must not ask again.
                EXPECT_EQ(asked, 1);
                ASSERT_EQ(c.SkippedNames().size(), 1u);
                EXPECT_EQ(c.SkippedNames()[0].Name, "C:\\a.txt");
                EXPECT_EQ(c.SkippedNames()[0].Reason, archive::srCancelled);
            } else {
                ASSERT_TRUE(failure);
                EXPECT_EQ(failure->Message(), "Cannot read file");
                EXPECT_EQ(failure->Path(), Out("a.txt"));
                EXPECT_FALSE(failure->Reason().empty());
            }
        }
    }
}

TEST_P(RestoreSafety, AFileOverVolumesIsRestoredWholeAndCountedOnce) {
    const std::string a = TestData(archive::kChunkSize + 7, 1, true);
    // Three chunks and 11 bytes, spread as one chunk, one chunk, and one chunk plus 11 bytes over
    // the three volumes. The middle volume thus holds nothing but a continued section.
    const std::string b = TestData(3 * archive::kChunkSize + 11, 2, false);
    ArchiveBytes()
        .Header("", int32_t(a.size() + b.size() + 1), 3)
        .Record("C:\\a.txt", kMarch15)
        .Section(a)
        .Record("C:\\b.txt", kMarch15)
        .Section(b.substr(0, archive::kChunkSize))
        .Continuation(2)
        .Save(archivePath);
    ArchiveBytes()
        .Section(b.substr(archive::kChunkSize, archive::kChunkSize))
        .Continuation(3)
        .Save(dir / "arc/a.002");
    ArchiveBytes()
        .Section(b.substr(2 * archive::kChunkSize))
        .Record("C:\\c.txt", kMarch15)
        .Section("c")
        .End()
        .Save(dir / "arc/a.003");
    WriteFile(Out("b.txt"), "old");
    std::vector<std::string> atRequest;
    // Each request overwrites the listing, so the one checked below is from the last request.
    OnDisk([&] { atRequest = FilesBelow(target); });
    // Three files although b.txt has three sections: continued sections do not add to the count.
    EXPECT_EQ(c.Restore(archivePath, target), 3);
    EXPECT_EQ(ReadFile(Out("a.txt")), a);
    EXPECT_EQ(ReadFile(Out("b.txt")), b);
    EXPECT_EQ(platform::FileAge(Out("b.txt")), kMarch15);
    EXPECT_EQ(ReadFile(Out("c.txt")), "c");
    EXPECT_EQ(FilesBelow(target), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    // While the next disk was asked for, b.txt was still the old file,
    // beside its temporary.
    ASSERT_EQ(atRequest.size(), 3u);
    // The dot sorts before letters, so the temporary comes first, ahead of a.txt and b.txt.
    EXPECT_TRUE(archive::IsTemporaryName(atRequest[0])) << atRequest[0];
    EXPECT_EQ(ReadFile(Out("b.txt")), b);
    EXPECT_TRUE(c.SkippedNames().empty());
}

TEST_P(RestoreSafety, LeftoversOfAKilledRunAreRemovedAndReportedButNotALiveRunsTemporary) {
    WriteFile(Out(".quimbar-0stale00.part"), "killed run");
    WriteFile(Out("sub/.quimbar-1stale11.part"), "killed run, another folder");
    // Has the prefix and ending but only five characters between them instead of eight, so it must
    // survive.
    WriteFile(Out(".quimbar-short.part"), "not one of ours");
    WriteFile(dir / "elsewhere/.quimbar-2stale22.part", "in no folder of the run");
    // A run still writing holds its temporary open.
    platform::File live = platform::File::CreateNew(Out(".quimbar-3live333.part"));
    live.Write("live", 4);
    ArchiveBytes()
        .Header("", 3, 3)
        .Record("C:\\a.txt", kMarch15)
        .Section("a")
        .Record("C:\\sub\\b.txt", kMarch15)
        .Section("b")
        .Record("C:\\c.txt", kMarch15)
        .Section("c")
        .End()
        .Save(archivePath);
    // Makes C:\sub\b.txt land in sub, so that folder belongs to the run and the leftover in it is
    // cleared as well.
    c.SetRestoreFullPath(true);
    EXPECT_EQ(c.Restore(archivePath, target), 3);
    EXPECT_EQ(c.RemovedLeftovers(), (std::vector<std::string>{Out(".quimbar-0stale00.part"),
                                                              Out("sub/.quimbar-1stale11.part")}));
    EXPECT_EQ(FilesBelow(target),
              (std::vector<std::string>{".quimbar-3live333.part", ".quimbar-short.part", "a.txt",
                                        "c.txt", "sub/b.txt"}));
    EXPECT_TRUE(fs::exists(dir / "elsewhere/.quimbar-2stale22.part"));

    // Cleared by the next run; the live one stays while it is held.
    EXPECT_EQ(c.Restore(archivePath, target), 3);
    EXPECT_TRUE(c.RemovedLeftovers().empty());
    // Ends the hold on the file, so the next run must treat it as a leftover.
    live.Close();
    EXPECT_EQ(c.Restore(archivePath, target), 3);
    EXPECT_EQ(c.RemovedLeftovers(), std::vector<std::string>{Out(".quimbar-3live333.part")});
}

TEST(RestoreTemporaryName, OnlyTheNamesThatRestoreGives) {
    EXPECT_TRUE(archive::IsTemporaryName(".quimbar-a1b2c3d4.part"));
    // Each name breaks the pattern in one way: seven characters, nine, capitals, another ending,
    // no leading dot, a hyphen among the eight. A looser match would let a run delete files that
    // are not its own.
    for (const char* name :
         {".quimbar-a1b2c3d.part", ".quimbar-a1b2c3d45.part", ".quimbar-A1B2C3D4.part",
          ".quimbar-a1b2c3d4.tmp", "quimbar-a1b2c3d4.part", ".quimbar-a1b2-3d4.part"})
        EXPECT_FALSE(archive::IsTemporaryName(name)) << name;
}

}  // namespace
