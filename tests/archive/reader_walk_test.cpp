// The archive walk and its visitor: the calls in archive order with the
// chunk content asked for, at one thread and with the walk ahead; a visitor
// that ends the walk; and where the faults reach it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "archive/format.h"
#include "archive/walk.h"
#include "platform/exception.h"
#include "restore_fixture.h"

namespace {

using namespace restore_test;
using archive::ChunkContent;

constexpr int32_t kTime = 0x586F53C0;

// Writes down every call; stops the walk at call `stopAt` (0: never).
struct Tracer : archive::WalkVisitor {
    std::vector<std::string> calls;
    std::string data;  // decoded bytes, in order
    // Kept only so the tests can compare them with null after the walk. The bytes themselves are
    // copied into data during the call, so nothing here depends on how long the walk keeps its
    // buffers.
    std::vector<const uint8_t*> blocks, decoded;
    size_t stopAt = 0;
    int faults = 0;
    std::string faultAt;

    // The call is counted before the comparison, so the size is at least 1 and a stopAt of 0 never
    // matches. With stopAt 2 the second call is still recorded and then returns false. The void
    // callbacks drop this result, so a walk cannot be ended from them.
    bool Note(std::string call) {
        calls.push_back(std::move(call));
        return calls.size() != stopAt;
    }
    bool Header(const archive::ArchiveHeader& h, const Cursor&) {
        return Note("header " + h.Title);
    }
    // Tells the two cursor states apart in the text. No expected list holds "record at end", so a
    // walk that took a volume for finished too early would fail the comparison.
    bool Record(const Cursor& at) { return Note(at.AtVolumeEnd() ? "record at end" : "record"); }
    bool File(const Cursor& at) { return Note("file " + at.Name()); }
    bool Continuation(const Cursor& at) {
        return Note("continuation " + std::to_string(at.NextVolumeNumber()));
    }
    void VolumeRefused(const Cursor&) { Note("refused"); }
    bool NewVolume(const Cursor& at) { return Note("volume " + std::to_string(at.Volume())); }
    // The chunk's own offset must agree with the cursor's, because Fault has only the cursor to
    // report a place from. Data is null unless decoding was asked for, hence the test before the
    // append.
    bool Chunk(const archive::WalkChunk& c, const Cursor& at) {
        EXPECT_EQ(c.Offset, at.ChunkOffset());
        blocks.push_back(c.Block);
        decoded.push_back(c.Data);
        if (c.Data) data.append(reinterpret_cast<const char*>(c.Data), size_t(c.Size));
        return Note("chunk " + std::to_string(c.Offset) + " " + std::to_string(c.BlockLength) +
                    (c.Malformed ? " malformed" : ""));
    }
    bool SectionEnd(const Cursor&) { return Note("section end"); }
    void End(const Cursor&) { Note("end"); }
    // Kept out of calls, so a fault does not change the recorded sequence and has to be checked
    // through faults and faultAt. The text is volume, space, chunk offset, as in "1 36".
    void Fault(const Cursor& at) {
        ++faults;
        faultAt = std::to_string(at.Volume()) + " " + std::to_string(at.ChunkOffset());
    }
};

class Walk : public ::testing::Test {
protected:
    ScratchDir dir;
    // Members are initialised in declaration order, so dir must stay above this path, which is
    // built from it.
    const std::string archivePath = dir / "a.bkp";

    // The tracer comes back only if Walk returns. An exception passes through and the tracer is
    // lost, so a test that inspects it after a fault has to call Walk itself.
    Tracer Run(ChunkContent content, int threads, size_t stopAt = 0) const {
        archive::WalkOptions options;
        options.ArchivePath = archivePath;
        options.KeepTitle = true;
        options.Chunks = content;
        options.Threads = threads;
        Tracer tracer;
        tracer.stopAt = stopAt;
        archive::Walk(options, tracer);
        return tracer;
    }
};

TEST_F(Walk, GivesRecordsAndChunksInArchiveOrderWithTheContentAskedFor) {
    const std::string full = TestData(archive::kChunkSize, 3, true);
    // The explicit length keeps the two zero bytes; built from the literal alone, the string would
    // end after two.
    const std::string malformed("\x40\x80\x00\x00", 4);
    std::vector<std::string> blocks = Blocks(full);
    blocks.push_back(malformed);
    ArchiveBytes()
        .Header("t", 1 << 30, 2)  // large files by the header: read ahead with threads
        .Record("C:\\a.txt", kTime)
        .RawSection(blocks)
        .Continuation(2)
        .Save(archive::VolumePath(archivePath, 2 - 1));
    // This volume starts straight with the rest of the section, without a header. Its first chunk
    // is therefore at 8: four bytes of section tag and four of section length. The offset is that
    // of the chunk's own length field. The empty section later on must give a section end with no
    // chunk before it.
    ArchiveBytes()
        .Section("xyz")
        .Record("C:\\b.txt", kTime)
        .Section("")
        .End()
        .Save(archive::VolumePath(archivePath, 2));

    // 13 bytes of header including the one-letter title, 16 of record with its eight-letter name,
    // and 8 of section tag and length make 37.
    const std::string first = std::to_string(4 + 1 + 8 + 4 + 8 + 4 + 8);  // header, record, ECS
    // The first chunk takes its four-byte length field and its block, so the second starts at 37 +
    // 4 + the block's size.
    const std::string second =
        std::to_string(4 + 1 + 8 + 4 + 8 + 4 + 8 + 4 + int(blocks[0].size()));
    const std::vector<std::string> expected = {
        "header t",
        "record",
        "file C:\\a.txt",
        "chunk " + first + " " + std::to_string(blocks[0].size()),
        "chunk " + second + " 4",  // malformed only where it is decoded
        "section end",
        "record",
        "continuation 2",
        "volume 2",
        "chunk 8 " + std::to_string(Blocks("xyz")[0].size()),
        "section end",
        "record",
        "file C:\\b.txt",
        "section end",
        "record",
        "end",
    };
    for (const ChunkContent content :
         {ChunkContent::Lengths, ChunkContent::Blocks, ChunkContent::Decoded}) {
        for (const int threads : {1, testsupport::kWorkerThreads}) {
            SCOPED_TRACE(testing::Message() << int(content) << " at " << threads << " threads");
            Tracer t = Run(content, threads);
            std::vector<std::string> want = expected;
            // Entry 4 is the second chunk of volume 1; inserting a call before it in the list
            // means moving this index.
            if (content == ChunkContent::Decoded) want[4] += " malformed";
            EXPECT_EQ(t.calls, want);
            // Holds for the malformed chunk too: when decoding is asked for, its Data is still
            // expected to be non-null.
            for (size_t i = 0; i < t.blocks.size(); ++i) {
                EXPECT_EQ(t.blocks[i] != nullptr, content != ChunkContent::Lengths) << i;
                EXPECT_EQ(t.decoded[i] != nullptr, content == ChunkContent::Decoded) << i;
            }
            if (content == ChunkContent::Decoded) {
                // Only the front is compared, since the malformed chunk may add bytes of its own
                // after the good data.
                EXPECT_EQ(t.data.substr(0, full.size()), full);
            }
            EXPECT_EQ(t.faults, 0);
        }
    }
}

// A visitor's false ends the walk where it is: the fault after it is never
// read. Without it, the fault reaches Fault with the walk standing at it,
// and leaves Walk as it was raised. A missing volume 1 reaches no visitor.
TEST_F(Walk, AVisitorEndsTheWalkAndHearsOfTheFaultWhereItLies) {
    std::vector<std::string> blocks = Blocks("good");
    // One byte longer than kBufferSize, which makes the chunk's length itself the fault.
    blocks.push_back("\x80" + std::string(archive::kBufferSize, 'x'));
    ArchiveBytes().Header().Record("C:\\a.txt", kTime).RawSection(blocks).End().Save(archivePath);
    const int64_t goodChunk = 4 + 8 + 4 + 8 + 4 + 4 + 4;  // header, record, ECS
    // Past the good chunk's length field and block: 36 + 4 + the block's size.
    const int64_t badChunk = goodChunk + 4 + int64_t(blocks[0].size());
    for (const int threads : {1, testsupport::kWorkerThreads}) {
        SCOPED_TRACE(threads);
        // The calls are header, record, file, chunk, so the fourth is the good chunk. Had the walk
        // gone on to the next one, the exception would have left Run.
        EXPECT_EQ(Run(ChunkContent::Decoded, threads, 4).calls.back(),
                  "chunk " + std::to_string(goodChunk) + " " + std::to_string(blocks[0].size()));
        EXPECT_EQ(Run(ChunkContent::Decoded, threads, 2).calls.back(), "record");

        archive::WalkOptions options;
        options.ArchivePath = archivePath;
        options.Threads = threads;
        Tracer t;
        try {
            archive::Walk(options, t);
            ADD_FAILURE() << "the bad chunk passed";
        } catch (const archive::EInvalidArchive& e) {
            EXPECT_EQ(e.Offset(), badChunk);
        }
        EXPECT_EQ(t.faults, 1);
        EXPECT_EQ(t.faultAt, "1 " + std::to_string(badChunk));
    }
    archive::WalkOptions missing;
    missing.ArchivePath = dir / "none.bkp";
    Tracer t;
    EXPECT_THROW(archive::Walk(missing, t), platform::Exception);
    EXPECT_TRUE(t.calls.empty());
    EXPECT_EQ(t.faults, 0);
}

}  // namespace
