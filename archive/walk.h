#pragma once
// The one walk through an archive that Restore, the listing, the test and
// the comparison of two archives share. Walk drives the read-ahead cursor
// (archive/read_ahead.h) front to back and hands a visitor the header, each
// record and each chunk of its section; the volume changes (the request,
// the next volume's path from the continuation record), the decoding at one
// thread or many and the faults of the archive are the walk's. The visitor
// is a template argument: no virtual call per chunk, and the walk holds no
// memory per chunk beyond the cursor's fixed buffers.
//
// Each call gets the cursor, const: its state (Volume, Position, Name,
// RecordText...) is that of the record or chunk at hand, also in Fault.
// Every call but Header, End, VolumeRefused and Fault returns whether the
// walk goes on; false ends it there, and nothing more of the archive is
// read. In order:
//   Header(header, at)        volume 1's header was read
//   Record(at)                a record is due (at.AtVolumeEnd(): the volume
//                             ends there; going on raises the read failure)
//   File(at)                  a file record: its section's chunks follow
//   Continuation(at)          a continuation record, before the request
//   VolumeRefused(at)         the request answered no: the walk ends
//   NewVolume(at)             the next volume is open: the section follows
//   Chunk(chunk, at)          each chunk of the section
//   SectionEnd(at)            the section has no more chunks; then Record
//   End(at)                   the end marker: the walk ends
//   Fault(at)                 from the catch block of a failure after the
//                             header (of the cursor or of a call above);
//                             the walk rethrows it when Fault returns
// A failure while volume 1's header is read (ArchiveCursor::ReadHeader)
// leaves Walk as it is, without Fault. WalkVisitor gives each call a
// default: go on, do nothing.
#include <cstdint>
#include <string>

#include "archive/read_ahead.h"
#include "archive/reader.h"

namespace archive {

// What the chunks given to the visitor carry.
enum class ChunkContent : uint8_t {
    Lengths,  // offset and block length only: no block is read or decoded
    Blocks,   // also the stored block as it lies in the volume
    Decoded,  // also the decoded bytes (DecodeBlock), read and decoded ahead with threads
};

struct WalkOptions {
    std::string ArchivePath;  // volume 1
    VolumeRequest Request;    // as ArchiveCursor's
    // As TBackupFile::Threads; only Decoded chunks are read ahead, the
    // other walks run on the caller's thread alone.
    int Threads = 1;
    bool KeepTitle = false;  // as ArchiveCursor::ReadHeader's
    ChunkContent Chunks = ChunkContent::Decoded;
};

// One chunk, valid during the visitor's call.
struct WalkChunk {
    int64_t Offset = 0;  // of its length field in its volume
    int32_t BlockLength = 0;
    const uint8_t* Block = nullptr;  // Blocks and Decoded
    // Decoded only: the decoded bytes, their number and whether the block is
    // not one the codec accepts (DecodeBlock).
    const uint8_t* Data = nullptr;
    int32_t Size = 0;
    bool Malformed = false;
};

struct WalkVisitor {
    using Cursor = ReadAheadCursor;
    bool Header(const ArchiveHeader&, const Cursor&) { return true; }
    bool Record(const Cursor&) { return true; }
    bool File(const Cursor&) { return true; }
    bool Continuation(const Cursor&) { return true; }
    void VolumeRefused(const Cursor&) {}
    bool NewVolume(const Cursor&) { return true; }
    bool Chunk(const WalkChunk&, const Cursor&) { return true; }
    bool SectionEnd(const Cursor&) { return true; }
    void End(const Cursor&) {}
    void Fault(const Cursor&) {}
};

namespace walk_detail {

// The chunks of the current section; false when the visitor ends the walk.
template <class Visitor>
bool Section(ChunkContent content, ReadAheadCursor& cursor, Visitor& visitor) {
    for (;;) {
        const bool more =
            content == ChunkContent::Lengths ? cursor.NextChunkInPlace() : cursor.NextChunk();
        if (!more) return visitor.SectionEnd(cursor);
        WalkChunk chunk;
        chunk.Offset = cursor.ChunkOffset();
        chunk.BlockLength = cursor.BlockLength();
        if (content != ChunkContent::Lengths) chunk.Block = cursor.Block();
        if (content == ChunkContent::Decoded)
            chunk.Data = cursor.Decode(chunk.Size, chunk.Malformed);
        if (!visitor.Chunk(chunk, cursor)) return false;
    }
}

}  // namespace walk_detail

template <class Visitor>
void Walk(const WalkOptions& options, Visitor& visitor) {
    using Item = ReadAheadCursor::Item;
    ReadAheadCursor cursor(options.ArchivePath, options.Request,
                           options.Chunks == ChunkContent::Decoded ? options.Threads : 1);
    const ArchiveHeader header = cursor.ReadHeader(options.KeepTitle);
    try {
        if (!visitor.Header(header, cursor)) return;
        for (;;) {
            if (!visitor.Record(cursor)) return;
            switch (cursor.Next()) {
                case Item::End:
                    visitor.End(cursor);
                    return;
                case Item::Continuation:
                    if (!visitor.Continuation(cursor)) return;
                    if (!cursor.NextVolume()) {
                        visitor.VolumeRefused(cursor);
                        return;
                    }
                    if (!visitor.NewVolume(cursor)) return;
                    break;
                case Item::File:
                    if (!visitor.File(cursor)) return;
                    break;
            }
            if (!walk_detail::Section(options.Chunks, cursor, visitor)) return;
        }
    } catch (...) {
        visitor.Fault(cursor);
        throw;
    }
}

}  // namespace archive
