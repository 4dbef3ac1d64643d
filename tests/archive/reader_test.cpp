// The archive cursor on its own: the order of what it yields across
// volumes, the one volume request, and where truncated volumes end a walk;
// and the walk read ahead, which must show what the cursor shows.
#include "archive/reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/format.h"
#include "archive/read_ahead.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/filesystem.h"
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

// Records, names, section headers and blocks of every size lie across the
// ends of the cursor's read buffer, and the volume is cut at every kind of
// field there: each file before the cut comes out whole, and the cut fails
// as a cut of that field does.
TEST_F(Cursor, FieldsAcrossTheReadBufferAndVolumesCutThere) {
    enum class Ends { ReadFailure, Invalid };
    struct Field {
        int64_t end;  // one past its last byte
        Ends cut;     // a cut inside it (or at its start)
        bool recordDue;
    };
    struct File {
        std::string name, data;
        int64_t end;  // of its section
    };
    ArchiveBytes bytes;
    bytes.Header("", 0, 0);
    std::vector<Field> fields;
    std::vector<File> files;
    const auto field = [&](Ends cut, bool recordDue = false) {
        fields.push_back({int64_t(bytes.Size()), cut, recordDue});
    };
    field(Ends::ReadFailure);  // the header, up to the first record
    for (int i = 0; bytes.Size() < 3 * archive::VolumeReader::kFillBytes; ++i) {
        // Blocks from a few bytes to more than a fill, stored or compressed.
        const size_t size = i % 5 == 4 ? 9000 + 997 * size_t(i % 13) : size_t(i * 181 % 1500);
        File f{"C:\\f" + std::to_string(i) + std::string(size_t(i % 11), 'n'),
               TestData(size, uint32_t(i), i % 3 != 0), 0};
        bytes.Int32(int32_t(f.name.size()));
        field(Ends::ReadFailure, true);
        bytes.Raw(f.name);
        field(Ends::Invalid);
        bytes.Int32(kTime + i);
        field(Ends::ReadFailure);
        const auto section = int64_t(bytes.Size());
        bytes.Section(f.data);
        fields.push_back({section + 4, Ends::ReadFailure, false});  // the magic
        fields.push_back({section + 8, Ends::ReadFailure, false});  // the section length
        field(Ends::Invalid);  // the chunks: the section length is beyond the volume's end
        f.end = int64_t(bytes.Size());
        files.push_back(std::move(f));
    }
    bytes.End();
    field(Ends::ReadFailure, true);

    // What a walk reads of a volume of the first `cut` bytes.
    struct Walked {
        std::vector<std::string> names;  // files read to their section's end
        bool end = false, invalid = false, readFailure = false, atVolumeEnd = false;
    };
    const auto walk = [&](size_t cut, bool inPlace) {
        WriteFile(archivePath, std::string_view(reinterpret_cast<const char*>(bytes.bytes.data()),
                                                std::min(cut, bytes.Size())));
        Walked w;
        archive::ArchiveCursor cursor(archivePath, {});
        try {
            cursor.ReadHeader(false);
            for (size_t i = 0;; ++i) {
                w.atVolumeEnd = cursor.AtVolumeEnd();
                if (cursor.Next() == Item::End) {
                    w.end = true;
                    break;
                }
                const File& f = files.at(i);
                EXPECT_EQ(cursor.Name(), f.name);
                EXPECT_EQ(cursor.Time(), kTime + int32_t(i));
                if (inPlace) {
                    while (cursor.NextChunkInPlace()) {
                    }
                    EXPECT_EQ(cursor.Position(), f.end);
                } else {
                    EXPECT_EQ(Chunks(cursor), f.data) << f.name;
                }
                w.names.push_back(f.name);
            }
        } catch (const archive::EInvalidArchive&) {
            w.invalid = true;
        } catch (const platform::EReadError&) {
            w.readFailure = true;
        }
        return w;
    };

    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "blocks passed over" : "blocks read");
        const Walked whole = walk(bytes.Size(), inPlace);
        EXPECT_TRUE(whole.end);
        EXPECT_EQ(whole.names.size(), files.size());
    }
    // Every byte around the first fill's end, then a stride over the rest.
    const auto fill = size_t(archive::VolumeReader::kFillBytes);
    for (size_t cut = fill - 24; cut < bytes.Size(); cut += cut < fill + 24 ? 1 : 31) {
        const Field& f = *std::upper_bound(fields.begin(), fields.end(), int64_t(cut),
                                           [](int64_t c, const Field& x) { return c < x.end; });
        size_t done = 0;
        while (done < files.size() && files[done].end <= int64_t(cut)) ++done;
        const bool due = f.recordDue && (&f == &fields.front() || (&f - 1)->end == int64_t(cut));
        const Walked w = walk(cut, false);
        ASSERT_EQ(w.readFailure, f.cut == Ends::ReadFailure) << "cut at " << cut;
        ASSERT_EQ(w.invalid, f.cut == Ends::Invalid) << "cut at " << cut;
        ASSERT_EQ(w.names.size(), done) << "cut at " << cut;
        ASSERT_EQ(w.atVolumeEnd, due) << "cut at " << cut;
    }
}

// Everything a walk shows, call by call: the state after each call, each
// chunk's decoded bytes (hashed), each volume request and the fault that
// ends the walk. The order of calls is that of Restore and the test.
template <class Cursor>
std::vector<std::string> Trace(
    const std::function<std::unique_ptr<Cursor>(archive::VolumeRequest)>& make) {
    std::vector<std::string> trace;
    std::unique_ptr<Cursor> cursor = make([&](int volume, const std::string& path) {
        trace.push_back("asked for volume " + std::to_string(volume));
        return platform::FileExists(path);
    });
    const auto note = [&](const std::string& what) {
        const Cursor& c = *cursor;
        std::ostringstream s;
        s << what << " | volume " << c.Volume() << " at " << c.Position() << " left "
          << c.Remaining() << " read " << c.BytesRead() << " end " << c.AtVolumeEnd() << " | chunk "
          << c.ChunkOffset() << " of " << c.BlockLength() << " in " << c.SectionLength()
          << " | file " << c.HasFile() << " " << c.Name() << " " << c.Time() << " | record "
          << c.RecordOffset() << " " << c.RecordText() << " next " << c.NextVolumeNumber();
        trace.push_back(s.str());
    };
    try {
        cursor->Next();
    } catch (const std::logic_error&) {
        note("record before the header refused");
    }
    try {
        const archive::ArchiveHeader header = cursor->ReadHeader(true);
        note("header " + header.Title + " " + std::to_string(header.TotalSize));
        for (;;) {
            const Item item = cursor->Next();
            note("item " + std::to_string(int(item)));
            if (item == Item::End) break;
            if (item == Item::Continuation && !cursor->NextVolume()) {
                note("refused");
                break;
            }
            while (cursor->NextChunk()) {
                int32_t size = 0;
                bool malformed = false;
                const uint8_t* data = cursor->Decode(size, malformed);
                const size_t hash = std::hash<std::string_view>()(
                    std::string_view(reinterpret_cast<const char*>(data), size_t(size)));
                note("chunk " + std::to_string(size) + (malformed ? " malformed " : " ") +
                     std::to_string(hash));
            }
            note("section end");
        }
    } catch (const archive::EInvalidArchive& e) {
        note("invalid: " + e.Detail() + " at " + std::to_string(e.Offset()));
    } catch (const platform::EReadError& e) {
        note("read failure: " + e.Message());
    } catch (const platform::Exception& e) {
        note("failure: " + e.Message());
    }
    cursor->Close();
    note("closed");
    return trace;
}

// "" when both traces are the same, else where they part.
std::string Divergence(const std::vector<std::string>& seen,
                       const std::vector<std::string>& expected) {
    for (size_t i = 0; i < std::max(seen.size(), expected.size()); ++i) {
        const std::string a = i < seen.size() ? seen[i] : "(nothing)";
        const std::string b = i < expected.size() ? expected[i] : "(nothing)";
        if (a != b) return "call " + std::to_string(i) + ":\n  seen     " + a + "\n  expected " + b;
    }
    return "";
}

// Archives of many chunks (more than the ring of four threads holds), over
// volumes, and with faults after many good chunks.
TEST_F(Cursor, ReadAheadShowsWhatTheCursorShowsAtEveryCall) {
    const auto chunks = [](int n, uint32_t seed, bool compressible = true) {
        return TestData(size_t(n) * archive::kChunkSize, seed, compressible);
    };
    // Stored blocks, more than the ring of four threads holds.
    const std::string big = chunks(70, 1, false), split = chunks(5, 2, false) + "tail";
    const ArchiveBytes head =
        ArchiveBytes().Header("t", 1234, 4).Record("C:\\big.txt", kTime).Section(big);
    const auto start = [&] { return head; };
    std::vector<std::string> withBad = Blocks(chunks(40, 3));
    std::vector<std::string> withMalformed = withBad;
    withBad.push_back("\x80" + std::string(archive::kBufferSize, 'x'));
    withMalformed.insert(withMalformed.begin() + 30, std::string("\x40\x80\x00\x00", 4));
    struct Case {
        const char* what;
        std::vector<ArchiveBytes> volumes;
    };
    const Case cases[] = {
        {"files over three volumes",
         {start()
              .Record("C:\\small.txt", kTime + 2)
              .Section("abc")
              .Record("C:\\split.bin", kTime + 4)
              .Section(split.substr(0, 3 * archive::kChunkSize))
              .Continuation(2),
          ArchiveBytes()
              .Section(split.substr(3 * archive::kChunkSize))
              .Record("C:\\empty.txt", -1)
              .Section("")
              .Record("C:\\more.txt", kTime)
              .Section(chunks(70, 4))
              .Continuation(3),
          ArchiveBytes().Section("").End()}},
        {"a chunk length out of range after many good chunks",
         {start().Record("C:\\bad.txt", kTime).RawSection(withBad).End()}},
        {"a malformed block after many good ones",
         {start().Record("C:\\m.txt", kTime).RawSection(withMalformed).End()}},
        {"bad magic after a large file",
         {start().Record("C:\\b.txt", kTime).Raw(std::string_view("ECT\0", 4)).Int32(0).End()}},
        {"a name too long after a large file",
         {start().Record(std::string(40000, 'n'), kTime).Section("x").End()}},
        {"no end marker", {start()}},
        {"cut inside a time stamp", {start().Text("C:\\c.txt").Raw("\x01\x02")}},
        {"volume 2 missing", {start().Continuation(2)}},
        {"volume 2 cut inside its section",
         {start().Continuation(2), ArchiveBytes().Raw(std::string_view("ECS\0", 4)).Int32(100)}},
        {"volume 2 cut where a record is due",
         {start().Continuation(2), ArchiveBytes().Section(chunks(20, 5))}},
        {"a continuation without digits", {start().Text("NEXT:DISKabc")}},
        {"a continuation back to volume 1",
         {start().Continuation(2), ArchiveBytes().Section("x").Continuation(1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int v = 1; v <= 3; ++v) fs::remove(Volume(v));
        for (size_t v = 0; v < c.volumes.size(); ++v) c.volumes[v].Save(Volume(int(v) + 1));
        const std::vector<std::string> expected =
            Trace<archive::ArchiveCursor>([&](archive::VolumeRequest request) {
                return std::make_unique<archive::ArchiveCursor>(archivePath, std::move(request));
            });
        for (int threads : {2, testsupport::kWorkerThreads}) {
            const std::vector<std::string> seen =
                Trace<archive::ReadAheadCursor>([&](archive::VolumeRequest request) {
                    return std::make_unique<archive::ReadAheadCursor>(archivePath,
                                                                      std::move(request), threads);
                });
            EXPECT_EQ(Divergence(seen, expected), "") << threads << " threads";
        }
    }
}

// One contract at one thread and with the walk ahead: a section is read to
// its end before the next record, a fault of the archive leaves only Close,
// and only the chunk NextChunk gave is held. Each breach is a logic_error
// that leaves the walk as it was.
TEST_F(Cursor, ReadAheadKeepsOneContractAtEveryThreadCount) {
    ArchiveBytes()
        .Header()
        .Record("C:\\a.txt", kTime)
        .Section(TestData(3 * archive::kChunkSize, 8, true))
        .Record("C:\\b.txt", kTime)
        .RawSection({"\x80z", std::string("\x40\x80\x00\x00", 4)})
        .Record("C:\\c.txt", kTime)
        .RawSection({"\x80y", std::string("\x80", 1), std::string(archive::kBufferSize + 1, 'x')})
        .End()
        .Save(archivePath);
    for (int threads : {1, testsupport::kWorkerThreads}) {
        SCOPED_TRACE(threads);
        archive::ReadAheadCursor cursor(archivePath, {}, threads);
        cursor.ReadHeader(false);
        int32_t size = 0;
        bool malformed = false;
        ASSERT_EQ(cursor.Next(), Item::File);
        EXPECT_THROW(cursor.Decode(size, malformed), std::logic_error);
        ASSERT_TRUE(cursor.NextChunk());
        EXPECT_THROW(cursor.Next(), std::logic_error);
        EXPECT_EQ(cursor.Name(), "C:\\a.txt");
        // The chunk is still held, and the rest of the section follows.
        EXPECT_EQ(cursor.Decode(size, malformed)[0], TestData(3 * archive::kChunkSize, 8, true)[0]);
        EXPECT_TRUE(cursor.NextChunk());
        EXPECT_TRUE(cursor.NextChunk());
        EXPECT_FALSE(cursor.NextChunk());
        EXPECT_THROW(cursor.Block(), std::logic_error);

        ASSERT_EQ(cursor.Next(), Item::File);
        EXPECT_EQ(cursor.Name(), "C:\\b.txt");
        ASSERT_TRUE(cursor.NextChunk());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(cursor.Block()), 2), "\x80z");
        // Passed over in place: no block is held, a malformed one is no fault.
        ASSERT_TRUE(cursor.NextChunkInPlace());
        EXPECT_EQ(cursor.BlockLength(), 4);
        EXPECT_THROW(cursor.Decode(size, malformed), std::logic_error);
        EXPECT_FALSE(cursor.NextChunkInPlace());

        ASSERT_EQ(cursor.Next(), Item::File);
        EXPECT_TRUE(cursor.NextChunk());
        EXPECT_TRUE(cursor.NextChunk());
        EXPECT_THROW(cursor.NextChunk(), archive::EInvalidArchive);
        EXPECT_THROW(cursor.NextChunk(), std::logic_error);
        EXPECT_THROW(cursor.Next(), std::logic_error);
        EXPECT_THROW(cursor.NextVolume(), std::logic_error);
        cursor.Close();
    }
}

}  // namespace
