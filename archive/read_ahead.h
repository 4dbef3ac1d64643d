#pragma once
// The archive cursor's walk with the chunks read and decoded ahead, for
// Restore, the listing and the test on several threads. A reader thread
// runs the cursor ahead through the current volume, reading the records and
// the chunk lengths, and hands the steps out in groups; worker threads read
// each chunk's block (a positional read) and decode it. The caller takes the
// records and chunks back in archive order through the cursor's own
// interface and sees exactly what the cursor shows at that point of the
// walk: the same items and state (Volume, Position, Name...), the same
// decoded chunks, and every fault of the archive raised by the call that
// raises it on the cursor, with the state the cursor has then.
//
// The walk ahead stops at a continuation record: NextVolume, and so the
// volume request, runs on the caller's thread when it calls it, and the next
// volume is read only once it returns true. Memory is fixed per walk: a ring
// of 16 chunks per thread, each 2 x 32783 bytes.
//
// With one thread, or an archive of small files (kAheadBytes), nothing is
// started and every call goes to the cursor. At
// any thread count the calls follow one contract (each breach a
// std::logic_error, the walk left as it was):
//   - a section is read to its end (NextChunk until false) before Next;
//   - after a fault of the archive raised by Next or NextChunk the walk
//     only closes;
//   - Block() and Decode() refer to the chunk that NextChunk gave, until
//     the next call that moves the walk.
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "archive/ordered_work.h"
#include "archive/reader.h"
#include "archive/run_types.h"

namespace archive {

class ReadAheadCursor {
public:
    using Item = ArchiveCursor::Item;

    // `threads` as TBackupFile::Threads: 1 the cursor alone; N > 1 the
    // reader and N - 2 workers (at least one) beside the caller's thread,
    // N at most kMaxRunThreads.
    ReadAheadCursor(std::string archivePath, VolumeRequest request, int threads);
    ReadAheadCursor(const ReadAheadCursor&) = delete;
    ReadAheadCursor& operator=(const ReadAheadCursor&) = delete;
    ~ReadAheadCursor();

    // Files of fewer bytes on average than this (by the header) are walked
    // on the caller's thread alone: the hand-over per record would cost
    // more than the decoding it shares out. A release folder's files (65 KB
    // on average, most of them one chunk) are decoded in less than half
    // the time ahead; headers of 6 KB take longer.
    static constexpr int64_t kAheadBytes = 16 * 1024;

    // As ArchiveCursor's; the threads start once the header is read, when
    // the archive's files hold kAheadBytes on average.
    ArchiveHeader ReadHeader(bool keepTitle);
    Item Next();
    // The walk goes ahead on other threads (decided with the header).
    bool Ahead() const { return ahead_; }
    bool AtVolumeEnd() const { return ahead_ ? state_.atVolumeEnd : cursor_.AtVolumeEnd(); }
    bool NextVolume();
    void Close();
    // The chunk stays valid until the next call that moves the walk.
    bool NextChunk();
    // As NextChunk, for a caller that needs no block: with one thread the
    // block is not read (ArchiveCursor::NextChunkInPlace); Block() and
    // Decode() hold no chunk after it.
    bool NextChunkInPlace();
    // The stored block of the chunk held, BlockLength() bytes.
    const uint8_t* Block() const;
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
    int NextVolumeNumber() const { return ahead_ ? state_.nextVolume : cursor_.NextVolumeNumber(); }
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
        bool record = false;     // a call of Next, also one that failed
        Item item = Item::End;   // of a record
        State state;             // the cursor's after the step
        std::string name, text;  // Name() and RecordText() after a record step
        // A step's fault, or a chunk's block that could not be read.
        std::exception_ptr error;
        // A chunk, read and decoded by its job.
        const uint8_t* block = nullptr;
        const uint8_t* data = nullptr;
        int32_t size = 0;
        bool malformed = false;

        // The walk ahead stops after it, in this volume.
        bool Last() const {
            return kind == Kind::Fault || (kind == Kind::Record && item != Item::File);
        }
    };

    // The reader thread's side.
    void StartReader(bool inSection);
    void ReadVolume();
    bool Fill(Step& step);
    // The workers'.
    void DecodeJob(int group);
    // The caller's.
    void StopReader();
    bool Stopped() const { return !walking_; }
    void CheckGoesOn() const;
    void SyncState();
    Step& Take();
    void ReleaseTaken();
    // With one thread: a call of the cursor that moves the walk.
    template <class Call>
    auto Moved(Call call);

    ArchiveCursor cursor_;  // the reader's while it runs, else the caller's
    const int threads_;
    bool ahead_ = false;  // the walk goes ahead: decided with the header

    // The caller's view of the walk.
    State state_;
    std::string name_, text_;
    bool inSection_ = false;       // the caller is inside a section
    bool failed_ = false;          // a fault was raised: only Close is left
    bool walking_ = false;         // the step where the walk ahead stops is not taken yet
    int taken_ = -1;               // the group being taken back, -1 none
    int nextStep_ = 0;             // in the group being taken back
    const Step* chunk_ = nullptr;  // the chunk NextChunk gave
    bool held_ = false;            // with one thread: the cursor holds that chunk

    // The walk ahead: groups of kGroup consecutive steps, one job each.
    std::vector<Step> steps_;
    std::vector<int> groupSize_;          // steps filled, per group
    std::unique_ptr<uint8_t[]> buffers_;  // per step: the block, then the decoded data
    bool stepInSection_ = false;          // the reader is inside a section

    // Between the reader and the caller.
    std::mutex mutex_;
    std::condition_variable readerWakes_;  // room for groups, or stop
    std::condition_variable callerWakes_;  // a group was handed out
    int ready_ = 0;                        // groups handed out, not yet taken back
    int inRing_ = 0;                       // groups handed out, not yet released
    bool readerWaits_ = false;
    bool callerWaits_ = false;
    bool stop_ = false;
    std::thread reader_;

    std::unique_ptr<OrderedWork> work_;
};

}  // namespace archive
