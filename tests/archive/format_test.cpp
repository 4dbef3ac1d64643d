/*
 * Pins the archive format byte by byte: the names of volumes and lists, the records written
 * straight to a file, and the same section layout produced through a buffering writer. The tests
 * write into a scratch directory, let the writer go out of scope or close it, and then compare the
 * bytes read back with spelled-out ones. A section is written in a fixed order: its start puts
 * down a magic and a length placeholder and returns where that length lies, the chunks follow, and
 * its end goes back to fill in the length.
 */
#include "archive/format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "archive/LZRW1KH.h"
#include "backup_test_reader.h"
#include "platform/dostime.h"
#include "platform/exception.h"
#include "platform/files.h"

namespace {

using backup_test::FileBytes;
using backup_test::ScratchDir;

// Takes each byte as unsigned char, since a plain char such as 0x80 may be negative and c >> 4
// would then index before the digits.
std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

TEST(FormatNames, VolumeDigitsAndPaths) {
    struct Case {
        std::string archive;
        int volume;
        std::string path;
    };
    // Volume 1 is the archive path itself; later volumes swap the last extension for three digits.
    // A dot in a directory name does not count, so /out.d/set gains an extension instead of being
    // cut at the directory.
    const Case cases[] = {
        {"/out/set.bkp", 1, "/out/set.bkp"},    {"/out/set.bkp", 2, "/out/set.002"},
        {"/out/set.bkp", 12, "/out/set.012"},   {"/out/set.bkp", 999, "/out/set.999"},
        {"/out/set", 3, "/out/set.003"},        {"/out.d/set", 2, "/out.d/set.002"},
        {"/out/a.tar.gz", 2, "/out/a.tar.002"}, {"C:\\out\\set.bkp", 2, "C:\\out\\set.002"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(archive::VolumePath(c.archive, c.volume), c.path) << c.archive << " " << c.volume;
    EXPECT_EQ(archive::VolumeDigits(1), "001");
    EXPECT_EQ(archive::VolumeDigits(42), "042");
    EXPECT_EQ(archive::VolumeDigits(1000), "000");  // why the writer stops at 999
    EXPECT_EQ(archive::ContinuationText(2), "NEXT:DISK002");
    EXPECT_EQ(archive::FileIdListName(3), "FILE003.ID");
}

TEST(FormatNames, ContinuationIsAnExactPrefix) {
    EXPECT_TRUE(archive::IsContinuation("NEXT:DISK002"));
    EXPECT_TRUE(archive::IsContinuation("NEXT:DISK"));
    EXPECT_FALSE(archive::IsContinuation("next:disk002"));
    EXPECT_FALSE(archive::IsContinuation("NEXT:DIS"));
    EXPECT_FALSE(archive::IsContinuation("C:\\NEXT:DISK002"));
}

TEST(FormatFileId, LinesPadNamesTo45) {
    // The name has 8 characters, so 37 spaces bring it to 45 before the separating space and the
    // number. Longer names are neither cut nor padded, as the 60-character one shows.
    EXPECT_EQ(archive::FileIdLine("C:\\a.txt", 3), "C:\\a.txt" + std::string(37, ' ') + " 3");
    const std::string name45(45, 'n');
    EXPECT_EQ(archive::FileIdLine(name45, 10), name45 + " 10");
    const std::string name60(60, 'n');
    EXPECT_EQ(archive::FileIdLine(name60, 0), name60 + " 0");

    // Starts with old text to prove that beginning a list replaces the string, whereas adding a
    // line appends to it.
    std::string list = "stale";
    archive::BeginFileIdList(list, 12, "15/03/2024", "10:30:00");
    archive::AddFileIdLine(list, "x");
    EXPECT_EQ(list, "DISK:12\r\nDATE:15/03/2024\r\nTIME:10:30:00\r\nx\r\n");
}

TEST(FormatWriter, OneFileArchiveIsTheFixed48Bytes) {
    ScratchDir dir;
    const std::string path = dir / "one.bkp";
    {
        platform::File f = platform::File::Create(path);
        archive::WriteHeader(f, "", 3, 1);
        const int32_t time = platform::EncodeDosDateTime({2024, 3, 15, 10, 30, 0});
        archive::WriteFileRecord(f, "C:\\a.txt", time);
        // The position returned is that of the length field, just behind the 4 magic bytes, and
        // has to be kept until the section ends.
        const int64_t lengthAt = archive::BeginSection(f);
        uint8_t source[archive::kBufferSize] = {'a', 'b', 'c'};
        uint8_t block[archive::kBufferSize];
        const uint16_t n = lzrw1kh::CompressBlock(source, block, 3);
        archive::WriteChunk(f, block, n);
        // The section length counts the chunk's own 4-byte length as well as its block: n is 4
        // here (0x80 and three literals), so 8 is stored.
        archive::EndSection(f, lengthAt, n + 4);
        archive::WriteEndMarker(f);
    }
    EXPECT_EQ(Hex(FileBytes(path)),
              "00 00 00 00 03 00 00 00 01 00 00 00 "
              "08 00 00 00 43 3A 5C 61 2E 74 78 74 C0 53 6F 58 "
              "45 43 53 00 08 00 00 00 "
              "04 00 00 00 80 61 62 63 "
              "00 00 00 00");
}

TEST(FormatWriter, EmptyArchiveAndContinuationRecord) {
    ScratchDir dir;
    const std::string empty = dir / "empty.bkp";
    {
        platform::File f = platform::File::Create(empty);
        archive::WriteHeader(f, "", 0, 0);
        archive::WriteEndMarker(f);
    }
    // 12 header bytes (title length, total size, file count) and the 4-byte end marker are all
    // zero, which makes 16.
    EXPECT_EQ(FileBytes(empty), std::string(16, '\0'));

    const std::string full = dir / "full.bkp";
    {
        platform::File f = platform::File::Create(full);
        archive::WriteHeader(f, "T", -1, 7);
        const int64_t lengthAt = archive::BeginSection(f);
        archive::EndSection(f, lengthAt, 0);
        // A continuation is laid out like a file record's name, length 12 and then the text, but
        // no time follows it.
        archive::WriteContinuation(f, 2);
    }
    EXPECT_EQ(Hex(FileBytes(full)),
              "01 00 00 00 54 FF FF FF FF 07 00 00 00 "
              "45 43 53 00 00 00 00 00 "
              "0C 00 00 00 4E 45 58 54 3A 44 49 53 4B 30 30 32");
}

TEST(FormatWriter, SectionLengthIsPatchedInPlace) {
    ScratchDir dir;
    const std::string path = dir / "s.bkp";
    {
        platform::File f = platform::File::Create(path);
        const int64_t lengthAt = archive::BeginSection(f);
        const uint8_t block[] = {0x80, 'x'};
        archive::WriteChunk(f, block, 2);
        archive::WriteChunk(f, block, 2);
        // Each chunk takes 4 + 2 bytes, so two make 12; with the 8 bytes of magic and length the
        // section ends at 20.
        archive::EndSection(f, lengthAt, 12);
        EXPECT_EQ(f.Position(), 20);  // back at the end of the section
        archive::WriteEndMarker(f);
    }
    EXPECT_EQ(Hex(FileBytes(path)),
              "45 43 53 00 0C 00 00 00 02 00 00 00 80 78 02 00 00 00 80 78 00 00 00 00");
}

}  // namespace

namespace {

TEST(FormatVolumeWriter, PatchesLengthsInTheBufferOrInTheFile) {
    // Sections whose placeholder is still buffered, already flushed, or
    // passed by a write larger than the buffer: the bytes are the same.
    struct Case {
        const char* what;
        size_t before;  // bytes written before the section
        size_t inside;  // bytes written inside it
    };
    // In the last case the magic ends 2 bytes short of a full buffer, so the 4-byte length is
    // split: half goes out with one flush and half stays behind. Patching then has to reach both
    // the file and the buffer.
    const Case cases[] = {
        {"all buffered", 10, 100},
        {"placeholder flushed", 10, archive::kVolumeBufferSize},
        {"one write larger than the buffer", 3, 3 * archive::kVolumeBufferSize + 7},
        {"placeholder straddles a flush", archive::kVolumeBufferSize - 6, 50},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        const std::string path = dir / "w.bin";
        const std::string before(c.before, 'b');
        const std::string inside(c.inside, 'i');
        {
            archive::VolumeWriter v;
            v.Open(platform::File::Create(path));
            v.Write(before.data(), before.size());
            const int64_t at = archive::BeginSection(v);
            EXPECT_EQ(at, static_cast<int64_t>(c.before + 4)) << c.what;
            v.Write(inside.data(), inside.size());
            archive::EndSection(v, at, static_cast<int32_t>(c.inside));
            EXPECT_EQ(v.Position(), static_cast<int64_t>(c.before + 8 + c.inside)) << c.what;
            archive::WriteEndMarker(v);
            v.Close();
        }
        // The explicit length 4 keeps the zero byte of the magic, which a plain C string would
        // lose. The length field is then appended as four bytes and filled in place.
        std::string expected = before + std::string("ECS\0", 4);
        expected.resize(expected.size() + 4);
        archive::PutInt32(reinterpret_cast<uint8_t*>(expected.data()) + expected.size() - 4,
                          static_cast<int32_t>(c.inside));
        expected += inside + std::string(4, '\0');
        // Comparing inside EXPECT_TRUE keeps a failure from printing both strings, which run to
        // several buffers in length.
        EXPECT_TRUE(FileBytes(path) == expected) << c.what;
    }
}

TEST(FormatVolumeWriter, ChunksAreBuiltInPlace) {
    ScratchDir dir;
    const std::string path = dir / "c.bin";
    {
        archive::VolumeWriter v;
        v.Open(platform::File::Create(path));
        for (int i = 0; i < 5; ++i) {  // more than the buffer holds
            // The block is filled directly through the returned pointer, between BeginChunk and
            // EndChunk; a new pointer is fetched for each chunk because the buffer fills up and is
            // flushed along the way.
            uint8_t* block = archive::BeginChunk(v, archive::kMaxBlockLength);
            block[0] = 0x80;
            std::memset(block + 1, 'a' + i, archive::kChunkSize);
            archive::EndChunk(v, archive::kMaxBlockLength);
        }
        v.Close();
    }
    const std::string bytes = FileBytes(path);
    ASSERT_EQ(bytes.size(), 5u * (4 + archive::kMaxBlockLength));
    for (int i = 0; i < 5; ++i) {
        const size_t at = static_cast<size_t>(i) * (4 + archive::kMaxBlockLength);
        EXPECT_EQ(archive::GetInt32(reinterpret_cast<const uint8_t*>(bytes.data()) + at),
                  archive::kMaxBlockLength);
        EXPECT_EQ(bytes[at + 4], '\x80');
        EXPECT_EQ(bytes[at + 5], 'a' + i);
        // The block starts at + 4 and its data at + 5, so this is the last byte the memset wrote.
        EXPECT_EQ(bytes[at + 4 + archive::kChunkSize], 'a' + i);
    }
}

}  // namespace
