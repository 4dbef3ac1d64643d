#pragma once
// The archive cursor's walk with the chunks read and decoded ahead, for
// Restore, the listing and the test on several threads. The caller's thread
// runs the cursor ahead of what it has taken: it reads the records and the
// chunk lengths of the current volume (one 4-byte read per chunk), while
// worker threads read each chunk's block (a positional read) and decode it.
// The caller takes records and chunks back in archive order through the
// cursor's own interface and sees exactly what the cursor shows at that
// point of the walk: the same items and state (Volume, Position, Name...),
// the same decoded chunks, and every fault of the archive raised by the call
// that raises it on the cursor, with the state the cursor has then.
//
// The walk ahead stops at a continuation record: NextVolume, and so the
// volume request, runs when the caller calls it, and the next volume is read
// only once it returns true. Memory is fixed per walk: a ring of 4 chunks
// per thread, each 2 x 32783 bytes.
//
// With one thread this is the cursor itself: no thread is started and every
// call goes straight to it. With more, a section is read to its end
// (NextChunk until false) before Next, as Restore and the inspection walks
// do (else std::logic_error), and after a fault the walk only closes.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "archive/ordered_work.h"
#include "archive/reader.h"

namespace archive {

class ReadAheadCursor {
public:
    using Item = ArchiveCursor::Item;

    // `threads` as TBackupFile::Threads (1: the cursor alone; N: N - 1
    // workers beside the caller's thread, at most kMaxThreads in all).
    ReadAheadCursor(std::string archivePath, VolumeRequest request, int threads);
    ReadAheadCursor(const ReadAheadCursor&) = delete;
    ReadAheadCursor& operator=(const ReadAheadCursor&) = delete;
    ~ReadAheadCursor();

    static constexpr int kMaxThreads = 64;

    // As ArchiveCursor's; the workers start once the header is read.
    ArchiveHeader ReadHeader(bool keepTitle);
    Item Next();
    bool AtVolumeEnd() const { return ahead_ ? state_.atVolumeEnd : cursor_.AtVolumeEnd(); }
    bool NextVolume();
    void Close();
    // The chunk stays valid until the next call that moves the walk.
    bool NextChunk();
    const uint8_t* Decode(int32_t& size, bool& malformed);

    int32_t BlockLength() const { return ahead_ ? state_.blockLength : cursor_.BlockLength(); }
    int32_t SectionLength() const {
        return ahead_ ? state_.sectionLength : cursor_.SectionLength();
    }
    int64_t ChunkOffset() const { return ahead_ ? state_.chunkOffset : cursor_.ChunkOffset(); }
    bool HasFile() const { return ahead_ ? state_.hasFile : cursor_.HasFile(); }
    const std::string& Name() const { return ahead_ ? name_ : cursor_.Name(); }
    int32_t Time() const { return ahead_ ? state_.time : cursor_.Time(); }
    int64_t RecordOffset() const { return ahead_ ? state_.recordOffset : cursor_.RecordOffset(); }
    const std::string& RecordText() const { return ahead_ ? text_ : cursor_.RecordText(); }
    int NextVolumeNumber() const {
        return ahead_ ? state_.nextVolume : cursor_.NextVolumeNumber();
    }
    int Volume() const { return ahead_ ? state_.volume : cursor_.Volume(); }
    const std::string& ArchivePath() const { return cursor_.ArchivePath(); }
    int64_t Position() const { return ahead_ ? state_.position : cursor_.Position(); }
    int64_t Remaining() const { return ahead_ ? state_.remaining : cursor_.Remaining(); }
    int64_t BytesRead() const { return ahead_ ? state_.bytesRead : cursor_.BytesRead(); }

private:
    // What the cursor shows between two calls (its strings aside).
    struct State {
        int volume = 1;
        int64_t position = 0;
        int64_t remaining = 0;
        int64_t bytesRead = 0;
        bool atVolumeEnd = false;
        int64_t chunkOffset = 0;
        int32_t blockLength = 0;
        int32_t sectionLength = 0;
        bool hasFile = false;
        int32_t time = -1;
        int64_t recordOffset = 0;
        int nextVolume = 0;

        static State Of(const ArchiveCursor& cursor);
        // Where the cursor stands when reading the current chunk's block fails.
        void BeforeBlock();
    };

    // One step of the walk ahead, kept until the caller takes it.
    struct Step {
        enum class Kind : uint8_t { Record, Chunk, SectionEnd, Fault };
        Kind kind = Kind::Fault;
        Item item = Item::End;   // of a record
        State state;             // the cursor's after the step
        std::string name, text;  // Name() and RecordText() after a record step
        // A step's fault, or a chunk's block that could not be read.
        std::exception_ptr error;
        // A chunk, decoded by its job.
        const uint8_t* data = nullptr;
        int32_t size = 0;
        bool malformed = false;
    };

    bool Stopped() const;
    void CheckGoesOn() const;
    void SyncState();
    void Fill(Step& step);
    void DecodeJob(int slot);
    Step& Take();
    void Release();

    ArchiveCursor cursor_;
    const int threads_;
    const bool ahead_;

    // The caller's view while reading ahead.
    State state_;
    std::string name_, text_;
    bool inSection_ = false;  // the caller is inside a section
    bool failed_ = false;     // a fault was raised: only Close is left

    // The walk ahead.
    std::vector<Step> steps_;
    std::vector<uint8_t> buffers_;  // per step: the block, then the decoded data
    bool walking_ = false;          // the walk ahead goes on in this volume
    bool stepInSection_ = false;    // the walk ahead is inside a section
    bool holding_ = false;          // the oldest step is a chunk the caller holds
    int held_ = 0;
    std::unique_ptr<OrderedWork> work_;  // last member: its workers stop first
};

}  // namespace archive
