// The archive cursor on its own: the order of what it yields across
// volumes, the one volume request, and where truncated volumes end a walk.
#include "archive/reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "archive/format.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "restore_fixture.h"

namespace {

using namespace restore_test;
using Item = archive::ArchiveCursor::Item;

constexpr int32_t kTime = 0x586F53C0;

class Cursor : public ::testing::Test {
protected:
    ScratchDir dir;
    const std::string archivePath = dir / "a.bkp";
    std::string Volume(int n) const { return archive::VolumePath(archivePath, n); }

    // Decoded data of the rest of the current section.
    static std::string Chunks(archive::ArchiveCursor& cursor) {
        std::string data;
        while (cursor.NextChunk()) {
            int32_t size = 0;
            bool malformed = true;
            const uint8_t* p = cursor.Decode(size, malformed);
            EXPECT_FALSE(malformed);
            data.append(reinterpret_cast<const char*>(p), static_cast<size_t>(size));
        }
        return data;
    }
};

TEST_F(Cursor, YieldsRecordsChunksAndVolumeChangesInArchiveOrder) {
    const std::string big = TestData(2 * archive::kChunkSize + 9, 4, false);
    const std::string part1 = big.substr(0, archive::kChunkSize);
    const std::string part2 = big.substr(archive::kChunkSize, archive::kChunkSize);
    const std::string part3 = big.substr(2 * archive::kChunkSize);
    ArchiveBytes()
        .Header("title", 99, 2)
        .Record("C:\\big.bin", kTime)
        .Section(part1)
        .Continuation(2)
        .Save(Volume(1));
    ArchiveBytes().Section(part2).Continuation(3).Save(Volume(2));
    ArchiveBytes()
        .Section(part3)
        .Record("C:\\small.txt", kTime + 2)
        .Section("abc")
        .End()
        .Save(Volume(3));

    std::vector<std::pair<int, std::string>> asked;
    archive::ArchiveCursor cursor(archivePath, [&, answer = testsupport::AnswerVolumeRequests()](
                                                   int volume, const std::string& path) {
        asked.emplace_back(volume, path);
        // The volume left is closed before the next one is asked for, so a
        // disk can be changed: it can be had exclusively.
        EXPECT_NO_THROW(platform::File::OpenWrite(Volume(volume - 1)));
        return answer(volume, path);
    });
    const archive::ArchiveHeader header = cursor.ReadHeader(true);
    EXPECT_EQ(header.Title, "title");
    EXPECT_EQ(header.TotalSize, 99);
    EXPECT_EQ(header.FileCount, 2);
    EXPECT_FALSE(cursor.HasFile());

    ASSERT_EQ(cursor.Next(), Item::File);
    EXPECT_EQ(cursor.Name(), "C:\\big.bin");
    EXPECT_EQ(cursor.Time(), kTime);
    EXPECT_EQ(cursor.RecordOffset(), 4 + 5 + 8);
    std::string data = Chunks(cursor);
    EXPECT_EQ(cursor.SectionLength(), int32_t(4 + 1 + archive::kChunkSize));

    for (int next : {2, 3}) {
        SCOPED_TRACE(next);
        ASSERT_EQ(cursor.Next(), Item::Continuation);
        EXPECT_EQ(cursor.RecordText(), archive::ContinuationText(next));
        EXPECT_EQ(cursor.NextVolumeNumber(), next);
        EXPECT_EQ(cursor.Remaining(), 0);
        EXPECT_EQ(cursor.Volume(), next - 1);
        ASSERT_TRUE(cursor.NextVolume());
        EXPECT_EQ(cursor.Volume(), next);
        EXPECT_EQ(cursor.Position(), 0);          // no header: the section begins the volume
        EXPECT_EQ(cursor.Name(), "C:\\big.bin");  // the section carries on that file
        data += Chunks(cursor);
    }
    EXPECT_EQ(data, big);
    EXPECT_EQ(asked, (std::vector<std::pair<int, std::string>>{{2, Volume(2)}, {3, Volume(3)}}));

    ASSERT_EQ(cursor.Next(), Item::File);
    EXPECT_EQ(cursor.Name(), "C:\\small.txt");
    EXPECT_EQ(cursor.Time(), kTime + 2);
    EXPECT_EQ(Chunks(cursor), "abc");
    EXPECT_FALSE(cursor.AtVolumeEnd());
    ASSERT_EQ(cursor.Next(), Item::End);
    EXPECT_EQ(cursor.Remaining(), 0);
    EXPECT_EQ(cursor.BytesRead(), int64_t(fs::file_size(Volume(1)) + fs::file_size(Volume(2)) +
                                          fs::file_size(Volume(3))));
}

TEST_F(Cursor, UnreadChunksArePassedOverAndTheSectionIsTouchedOnlyWhenRead) {
    ArchiveBytes()
        .Header()
        .Record("C:\\a.txt", kTime)
        .Section(TestData(3 * archive::kChunkSize, 8, true))
        .Record("C:\\b.txt", kTime)
        .Raw(std::string_view("ECT\0", 4))
        .Int32(0)
        .Record("C:\\c.txt", kTime)
        .Section("c")
        .End()
        .Save(archivePath);
    archive::ArchiveCursor cursor(archivePath, {});
    cursor.ReadHeader(false);
    ASSERT_EQ(cursor.Next(), Item::File);
    ASSERT_TRUE(cursor.NextChunk());  // one of three chunks read, the rest passed over
    ASSERT_EQ(cursor.Next(), Item::File);
    EXPECT_EQ(cursor.Name(), "C:\\b.txt");  // its bad magic is not read yet
    try {
        cursor.NextChunk();
        ADD_FAILURE() << "bad magic taken";
    } catch (const archive::EInvalidArchive& e) {
        EXPECT_EQ(e.Detail(), "no section magic");
    }
}

// Asked again while the volume is missing: the listing's and Restore's
// tests show it through their callers.
TEST_F(Cursor, TheVolumeRequestComesFirstAndARefusalEndsTheWalk) {
    ArchiveBytes().Header().Record("C:\\v.txt", 0).Section("one").Continuation(2).Save(Volume(1));
    ArchiveBytes().Section("two").End().Save(Volume(2));
    const auto walkTo2 = [&](archive::VolumeRequest request) {
        archive::ArchiveCursor cursor(archivePath, std::move(request));
        cursor.ReadHeader(false);
        EXPECT_EQ(cursor.Next(), Item::File);
        EXPECT_EQ(Chunks(cursor), "one");
        EXPECT_EQ(cursor.Next(), Item::Continuation);
        const bool on = cursor.NextVolume();
        if (on) {
            EXPECT_EQ(Chunks(cursor), "two");
            EXPECT_EQ(cursor.Next(), Item::End);
        }
        return on;
    };

    std::vector<int> asked;
    EXPECT_TRUE(walkTo2(testsupport::AnswerVolumeRequests(&asked)));
    EXPECT_EQ(asked, std::vector<int>{2});  // asked although the volume is there
    EXPECT_FALSE(walkTo2([](int, const std::string&) { return false; }));
    // Without a request: the volume is read when it is there.
    EXPECT_TRUE(walkTo2({}));
    fs::remove(Volume(2));
    EXPECT_FALSE(walkTo2({}));
    // A folder of that name is no volume.
    fs::create_directories(Volume(2));
    EXPECT_FALSE(walkTo2({}));
}

// A volume cut at each kind of item: what the walk meets there.
TEST_F(Cursor, TruncatedVolumesEndTheWalkWhereTheyAreCut) {
    enum class Ends { ReadFailure, Invalid, CannotReadArchive };
    struct Case {
        const char* what;
        std::vector<ArchiveBytes> volumes;
        Ends ends;
        bool atVolumeEnd;  // cut exactly where a record is due
    };
    const auto record = [] { return ArchiveBytes().Header("", 3, 1).Record("C:\\a.txt", kTime); };
    const std::string full = TestData(archive::kChunkSize, 2, true);
    const Case cases[] = {
        {"inside the header", {ArchiveBytes().Text("t").Int32(3)}, Ends::CannotReadArchive, false},
        {"where a record is due", {record().Section("abc")}, Ends::ReadFailure, true},
        {"inside a name length",
         {record().Section("abc").Raw("\x05\x00")},
         Ends::ReadFailure,
         false},
        {"inside a name", {record().Section("abc").Int32(8).Raw("C:\\b")}, Ends::Invalid, false},
        {"inside a time stamp",
         {record().Section("abc").Text("C:\\b.txt").Raw("\x01")},
         Ends::ReadFailure,
         false},
        {"where the section is due", {record()}, Ends::ReadFailure, false},
        {"inside the magic", {record().Raw("EC")}, Ends::ReadFailure, false},
        {"inside the section length",
         {record().Raw(std::string_view("ECS\0\x08", 5))},
         Ends::ReadFailure,
         false},
        // A section length is checked against the volume before any chunk.
        {"inside a block",
         {record()
              .Raw(std::string_view("ECS\0", 4))
              .Int32(8)
              .Int32(4)
              .Raw("\x80"
                   "a")},
         Ends::Invalid,
         false},
        {"continuation volume empty",
         {record().Section(full).Continuation(2), ArchiveBytes()},
         Ends::ReadFailure,
         false},
        {"continuation volume cut in its section",
         {record().Section(full).Continuation(2),
          ArchiveBytes().Raw(std::string_view("ECS\0", 4)).Int32(100).Int32(96)},
         Ends::Invalid,
         false},
        {"continuation volume cut where a record is due",
         {record().Section(full).Continuation(2), ArchiveBytes().Section("x")},
         Ends::ReadFailure,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int v = 1; v <= 2; ++v) fs::remove(Volume(v));
        for (size_t v = 0; v < c.volumes.size(); ++v) c.volumes[v].Save(Volume(int(v) + 1));

        archive::ArchiveCursor cursor(archivePath, {});
        bool atVolumeEnd = false;
        // Reads everything the volumes hold, as far as it goes.
        const auto walk = [&] {
            cursor.ReadHeader(false);
            for (;;) {
                atVolumeEnd = cursor.AtVolumeEnd();
                const Item item = cursor.Next();
                if (item == Item::End) return;
                if (item == Item::Continuation && !cursor.NextVolume()) return;
                while (cursor.NextChunk()) {
                }
            }
        };
        try {
            walk();
            ADD_FAILURE() << "the walk came to its end";
        } catch (const archive::EInvalidArchive&) {
            EXPECT_EQ(c.ends, Ends::Invalid);
        } catch (const platform::EReadError&) {
            EXPECT_EQ(c.ends, Ends::ReadFailure);
        } catch (const platform::Exception& e) {
            EXPECT_EQ(c.ends, Ends::CannotReadArchive);
            EXPECT_EQ(e.Message(), "Cannot read archive");
        }
        EXPECT_EQ(atVolumeEnd, c.atVolumeEnd);
    }
}

}  // namespace
