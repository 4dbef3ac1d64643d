// Listing and testing archives: what a sound archive lists, and where the
// test finds the first fault of a broken one.
#include "archive/inspect.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/backup.h"
#include "platform/dostime.h"
#include "platform/exception.h"
#include "platform/filesystem.h"
#include "restore_fixture.h"

namespace {

using namespace restore_test;

// DOS date and time packed into one number, 15 March 2024 10:30:00: 0x586F is the date and 0x53C0
// the time. Seconds are stored halved, so kTime + 2 is a valid time four seconds later.
constexpr int32_t kTime = 0x586F53C0;

// Runs each test on a fresh scratch directory and hands the suite's parameter to both entry points
// as their last argument. dir has to stay declared before archivePath, which is built from it.
class Inspect : public ::testing::TestWithParam<int> {
protected:
    ScratchDir dir;
    const std::string archivePath = dir / "a.bkp";
    const archive::VolumeRequest always = testsupport::AnswerVolumeRequests();

    archive::ArchiveListing List(const archive::VolumeRequest& request,
                                 const archive::WalkProgress& progress = {}) const {
        return archive::ListArchive(archivePath, request, progress, GetParam());
    }
    // An empty result means that no fault was found; unlike List, which throws on a broken
    // archive, a fault comes back as a value.
    std::optional<archive::ArchiveFault> Test(const archive::VolumeRequest& request) const {
        return archive::TestArchive(archivePath, request, {}, GetParam());
    }
};

TEST_P(Inspect, ListsABackupOverSeveralVolumes) {
    // Three full chunks and a 17-byte rest, so the file ends in a short chunk, which is allowed
    // only there.
    const std::string big = TestData(3 * archive::kChunkSize + 17, 9, true);
    const std::string small = "small";
    WriteFile(dir / "src/big.txt", big);
    WriteFile(dir / "src/small.txt", small);
    // Sets known times before the backup, so that the listed ones can be compared exactly.
    platform::FileSetDate(dir / "src/big.txt", kTime);
    platform::FileSetDate(dir / "src/small.txt", kTime + 2);
    archive::TBackupFile backup;
    backup.SetBackupTitle("weekly");
    // Small enough to spread the data over at least three volumes, as checked below, so the big
    // file's sections continue from one volume to the next.
    backup.SetMaxSize(20000);
    backup.SetOnNeedDisk(testsupport::AnswerDiskRequests());
    ASSERT_TRUE(backup.Backup({dir / "src/big.txt", dir / "src/small.txt"}, archivePath));

    std::vector<int> asked;
    int64_t lastRead = 0;
    const archive::ArchiveListing listing = List(
        [&, answer = testsupport::AnswerVolumeRequests(&asked)](int volume,
                                                                const std::string& path) {
            EXPECT_EQ(path, archive::VolumePath(archivePath, volume));
            return answer(volume, path);
        },
        [&](int64_t read, const std::string&) {
            // Progress may repeat a value but must not fall back when a new volume is opened.
            EXPECT_GE(read, lastRead);
            lastRead = read;
        });
    EXPECT_EQ(listing.Title, "weekly");
    EXPECT_EQ(listing.TotalSize, int32_t(big.size() + small.size()));
    EXPECT_EQ(listing.FileCount, 2);
    ASSERT_EQ(listing.Files.size(), 2u);
    EXPECT_EQ(listing.Files[0].Name, dir / "src/big.txt");
    EXPECT_EQ(listing.Files[0].Time, kTime);
    EXPECT_EQ(listing.Files[0].Size, int64_t(big.size()));
    EXPECT_EQ(listing.Files[1].Name, dir / "src/small.txt");
    EXPECT_EQ(listing.Files[1].Time, kTime + 2);
    EXPECT_EQ(listing.Files[1].Size, 5);
    EXPECT_GE(listing.Volumes, 3);
    EXPECT_TRUE(listing.EndMarker);
    EXPECT_FALSE(listing.Cancelled);
    // Volume 1 is opened without asking; each later one is asked for exactly once and in order,
    // because it already exists at the first request.
    std::vector<int> expected;
    for (int v = 2; v <= listing.Volumes; ++v) expected.push_back(v);
    EXPECT_EQ(asked, expected);
    int64_t allVolumes = 0;
    for (int v = 1; v <= listing.Volumes; ++v)
        allVolumes += int64_t(fs::file_size(archive::VolumePath(archivePath, v)));
    // An upper bound only: the count of bytes read need not reach the full size of the volumes,
    // but may not exceed it.
    EXPECT_LE(lastRead, allVolumes);

    EXPECT_EQ(Test(always), std::nullopt);

    // A cancelled request ends the listing; the test calls it a fault.
    const auto refuse = [](int, const std::string&) { return false; };
    const archive::ArchiveListing cut = List(refuse);
    EXPECT_TRUE(cut.Cancelled);
    EXPECT_FALSE(cut.EndMarker);
    EXPECT_EQ(cut.Volumes, 1);
    const auto fault = Test(refuse);
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->Message, "Volume 2 not available");
}

TEST_P(Inspect, ListingOfACancelledBackupAndOfABrokenArchive) {
    // The header announces two files but one record follows, and the end marker is missing. The
    // listing goes by the records it finds and reports the missing marker through EndMarker
    // instead of throwing.
    ArchiveBytes().Header("", 3, 2).Record("C:\\a.txt", kTime).Section("abc").Save(archivePath);
    const archive::ArchiveListing listing = List(always);
    ASSERT_EQ(listing.Files.size(), 1u);
    EXPECT_EQ(listing.Files[0].Size, 3);
    EXPECT_FALSE(listing.EndMarker);

    ArchiveBytes()
        .Header()
        .Record("C:\\a.txt", kTime)
        .Raw(std::string_view("ECT\0", 4))
        .Int32(0)
        .Save(archivePath);
    try {
        List(always);
        // Without this, a List that returned normally would let the test pass, since the check
        // sits in the handler.
        ADD_FAILURE() << "no fault";
    } catch (const platform::Exception& e) {
        // 12 header bytes with an empty title and a 16-byte record (length, 8 name bytes, time)
        // put the magic at offset 28.
        EXPECT_EQ(e.Message(), "no section magic (volume 1, offset 28)");
    }
    fs::remove(archivePath);
    try {
        List(always);
        ADD_FAILURE() << "no fault";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.Message(), "Cannot read archive");
    }
}

TEST_P(Inspect, VolumeRequestIsRepeatedWhileTheVolumeIsMissing) {
    ArchiveBytes()
        .Header()
        .Record("C:\\a.txt", kTime)
        .Section("abc")
        .Continuation(2)
        .Save(archivePath);
    int asks = 0;
    // Agrees each time but creates volume 2 only on the third call, so a true answer alone must
    // not be taken as proof that the file is there.
    const auto appearOnThird = [&](int, const std::string& path) {
        if (++asks == 3) ArchiveBytes().Section("def").End().Save(path);
        return true;
    };
    const archive::ArchiveListing listing = List(appearOnThird);
    EXPECT_EQ(asks, 3);
    ASSERT_EQ(listing.Files.size(), 1u);
    // Both parts count towards the one file, 3 + 3. Listing accepts the short chunk before the
    // continuation, which the test of the same layout reports as a fault.
    EXPECT_EQ(listing.Files[0].Size, 6);
}

// Each broken archive: its volumes, and the fault the test must report.
struct Broken {
    const char* what;
    // Returns the volumes in order, volume 1 first, and sets offset to where the fault must be
    // reported, counted from the start of the faulty volume.
    std::function<std::vector<ArchiveBytes>(int64_t& offset)> build;
    const char* message;  // leading part of the fault's message
    int volume;
};

// Exactly one full chunk once decoded, so a continuation may follow it. With shorter data, the
// short chunk would be the first fault and hide the one a case is about.
const std::string kFull = TestData(archive::kChunkSize, 21, true);

// A sound start of 29 bytes: 13 of header with the one-letter title and 16 of record. Cases append
// to it and note Size() before adding the broken part.
ArchiveBytes WithRecord() { return ArchiveBytes().Header("t", 3, 1).Record("C:\\a.txt", kTime); }

const Broken kBroken[] = {
    {"missing volume 1",
     [](int64_t& o) {
         o = 0;
         return std::vector<ArchiveBytes>{};
     },
     "Cannot read archive", 1},
    {"header cut short",
     [](int64_t& o) {
         o = 0;
         // 8 of the 12 bytes that even an untitled header needs.
         return std::vector{ArchiveBytes().Int32(0).Int32(1)};
     },
     "Cannot read archive", 1},
    {"bad magic",
     [](int64_t& o) {
         auto a = WithRecord();
         o = a.Size();
         return std::vector{a.Raw(std::string_view("ECS\1", 4)).Int32(0).End()};
     },
     "no section magic", 1},
    {"section beyond the volume",
     [](int64_t& o) {
         auto a = WithRecord();
         // Past the magic, at the length field: it claims 500 bytes where 8 follow.
         o = a.Size() + 4;
         // The literal is split after \x80 because a hex escape takes in all hex digits that
         // follow, and a, b and c are such digits.
         return std::vector{a.Raw(std::string_view("ECS\0", 4))
                                .Int32(500)
                                .Int32(4)
                                .Raw("\x80"
                                     "abc")};
     },
     "section length 500", 1},
    {"chunk of length 0",
     [](int64_t& o) {
         auto a = WithRecord();
         // Magic and section length take 8 bytes, so this is the length field of the first chunk,
         // where chunk faults are reported.
         o = a.Size() + 8;
         return std::vector{a.RawSection({""}).End()};
     },
     "chunk length 0", 1},
    {"chunk above 32774",
     [](int64_t& o) {
         auto a = WithRecord();
         o = a.Size() + 8;
         // The leading 0x80 makes the block 32775 bytes, one above the limit.
         return std::vector{a.RawSection({"\x80" + std::string(32774, 'q')}).End()};
     },
     "chunk length 32775", 1},
    {"chunk crossing its section",
     [](int64_t& o) {
         auto a = WithRecord();
         o = a.Size() + 8;
         // The chunk needs 4 + 4 bytes but the section declares 7. The bytes themselves are
         // present, so it is the section's bound that is broken and not the volume's.
         return std::vector{a.Raw(std::string_view("ECS\0", 4))
                                .Int32(7)
                                .Int32(4)
                                .Raw("\x80"
                                     "abc")
                                .End()};
     },
     "chunk crosses", 1},
    {"malformed block",
     [](int64_t& o) {
         auto a = WithRecord();
         o = a.Size() + 8;
         // Lengths are consistent here, so the fault shows up only on decoding. The explicit 4
         // keeps the zero bytes of the literal.
         return std::vector{a.RawSection({std::string("\x40\x80\x00\x00", 4)}).End()};
     },
     "malformed block", 1},
    {"chunk decoding to nothing",
     [](int64_t& o) {
         auto a = WithRecord();
         o = a.Size() + 8;
         return std::vector{a.RawSection({"\x80"}).End()};
     },
     "chunk decodes to 0 bytes", 1},
    {"short chunk before the last",
     [](int64_t& o) {
         auto a = WithRecord();
         // The fault lies at the first chunk, although it becomes one only because a second chunk
         // follows.
         o = a.Size() + 8;
         return std::vector{a.RawSection({"\x80"
                                          "abc",
                                          "\x80"
                                          "de"})
                                .End()};
     },
     "chunk of 3 bytes before the end of its file", 1},
    {"short chunk before a continuation",
     [](int64_t& o) {
         auto a = WithRecord();
         o = a.Size() + 8;
         // The same rule across volumes: the file goes on in volume 2, so the chunk ending volume
         // 1 is not its last and must be full.
         return std::vector{a.RawSection({"\x80"
                                          "abc"})
                                .Continuation(2),
                            ArchiveBytes().Section(kFull).End()};
     },
     "chunk of 3 bytes before the end of its file", 1},
    {"negative name length",
     [](int64_t& o) {
         auto a = WithRecord().Section("abc");
         o = a.Size();
         return std::vector{a.Int32(-2)};
     },
     "negative name length", 1},
    {"name beyond the volume",
     [](int64_t& o) {
         auto a = WithRecord().Section("abc");
         o = a.Size();
         // Only 3 of the 99 announced bytes are there.
         return std::vector{a.Int32(99).Raw("C:\\")};
     },
     "length 99 beyond the end of the volume", 1},
    {"name longer than any path",
     [](int64_t& o) {
         auto a = WithRecord().Section("abc");
         o = a.Size();
         // The whole name is present, so the limit on its length is what catches it and not the
         // end of the volume.
         return std::vector{a.Record(std::string(32768, 'n'), 0).Section("x").End()};
     },
     "name length 32768 too long", 1},
    {"no end marker",
     [](int64_t& o) {
         auto a = WithRecord().Section("abc");
         o = a.Size();
         return std::vector{a};
     },
     "no end marker", 1},
    {"length cut short",
     [](int64_t& o) {
         auto a = WithRecord().Section("abc");
         o = a.Size();
         // Half a length field; a volume ending before any byte of it, as in the case above, is
         // reported as a missing end marker instead.
         return std::vector{a.Raw(std::string_view("\0\0", 2))};
     },
     "volume ends early", 1},
    {"data after the end marker",
     [](int64_t& o) {
         auto a = WithRecord().Section("abc").End();
         o = a.Size();
         return std::vector{a.Raw("x")};
     },
     "data after the end marker", 1},
    {"continuation skipping a volume",
     [](int64_t& o) {
         auto a = WithRecord().Section(kFull);
         o = a.Size();
         // Volume 1 may name only volume 2 as its successor.
         return std::vector{a.Continuation(3)};
     },
     "continuation to volume 3", 1},
    {"continuation back to itself",
     [](int64_t& o) {
         auto a = WithRecord().Section(kFull);
         o = a.Size();
         // Following this record would read volume 1 over again, so a step back is refused just
         // like a step too far.
         return std::vector{a.Text("NEXT:DISK001")};
     },
     "continuation to volume 1 from volume 1", 1},
    {"long continuation record",
     [](int64_t& o) {
         auto a = WithRecord().Section(kFull);
         o = a.Size();
         // The text still begins like a continuation, which is recognised by its prefix, but it is
         // one character longer than the 12 of a proper record.
         return std::vector{a.Text("NEXT:DISK002x"), ArchiveBytes().Section("a").End()};
     },
     "continuation record of length 13", 1},
    {"data after a continuation",
     [](int64_t& o) {
         auto a = WithRecord().Section(kFull).Continuation(2);
         o = a.Size();
         return std::vector{a.End(), ArchiveBytes().Section("a").End()};
     },
     "data after the continuation record", 1},
    {"continuation before any file",
     [](int64_t& o) {
         auto a = ArchiveBytes().Header();
         // Directly after the header no file is open that the next volume could carry on.
         o = a.Size();
         return std::vector{a.Continuation(2), ArchiveBytes().Section("a").End()};
     },
     "continuation record before any file record", 1},
    {"bad magic on volume 2",
     [](int64_t& o) {
         // Offsets restart with each volume. A later volume has no header and begins with the
         // section magic, so the fault is at 0.
         o = 0;
         return std::vector{WithRecord().Section(kFull).Continuation(2),
                            ArchiveBytes().Raw(std::string_view("SCE\0", 4)).Int32(0).End()};
     },
     "no section magic", 2},
    {"no end marker on volume 3",
     [](int64_t& o) {
         auto v3 = ArchiveBytes().Section("x");
         o = v3.Size();
         return std::vector{WithRecord().Section(kFull).Continuation(2),
                            ArchiveBytes().Section(kFull).Continuation(3), v3};
     },
     "no end marker", 3},
};

TEST_P(Inspect, TestFindsTheFirstFaultWithVolumeAndOffset) {
    for (const Broken& b : kBroken) {
        SCOPED_TRACE(b.what);
        // All cases share one archive path; a volume left from the case before could stand in for
        // one that is meant to be missing.
        for (int v = 1; v <= 3; ++v) fs::remove(archive::VolumePath(archivePath, v));
        // No fault lies at -1, so a case that forgets to set its offset fails.
        int64_t offset = -1;
        const std::vector<ArchiveBytes> volumes = b.build(offset);
        for (size_t v = 0; v < volumes.size(); ++v)
            volumes[v].Save(archive::VolumePath(archivePath, int(v) + 1));
        const std::optional<archive::ArchiveFault> fault = Test(always);
        // Stops the whole test, as reading an empty result below would be undefined; the remaining
        // cases are then not run.
        ASSERT_TRUE(fault);
        EXPECT_EQ(fault->Message.rfind(b.message, 0), 0u) << fault->Message;
        EXPECT_EQ(fault->Volume, b.volume);
        EXPECT_EQ(fault->Offset, offset);
    }
}

// Tests written with TEST_P run only for the values their suite is instantiated with, so the suite
// needs this to run at all.
QUIMBAR_ONE_AND_MORE_THREADS(Inspect);

}  // namespace
