// The walk ahead: the reader thread steps the cursor into groups of an
// OrderedWork ring, the workers read and decode the groups' chunks, and the
// caller takes the steps back in order. Each step carries the cursor's
// state after it, so taking it back shows the cursor as it was there.
#include "archive/read_ahead.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "archive/format.h"

namespace archive {

namespace {

// Steps per job, and jobs in flight per thread: a job of several chunks
// keeps the hand-over cost per chunk small.
constexpr int kGroup = 8;
constexpr int kGroupsPerThread = 2;

// Once the ring is full the reader waits for room for a quarter of it, so
// that the caller does not wake it for every group it releases.
int ReaderRoom(int slots) { return std::max(1, slots / 4); }

}  // namespace

ReadAheadCursor::State ReadAheadCursor::State::Of(const ArchiveCursor& cursor) {
    State s;
    s.volume = cursor.Volume();
    s.position = cursor.Position();
    s.remaining = cursor.Remaining();
    s.bytesRead = cursor.BytesRead();
    s.atVolumeEnd = cursor.AtVolumeEnd();
    s.chunkOffset = cursor.ChunkOffset();
    s.blockLength = cursor.BlockLength();
    s.sectionLength = cursor.SectionLength();
    s.hasFile = cursor.HasFile();
    s.time = cursor.Time();
    s.recordOffset = cursor.RecordOffset();
    s.nextVolume = cursor.NextVolumeNumber();
    return s;
}

void ReadAheadCursor::State::BeforeBlock() {
    // The cursor read the chunk's length and failed on its block.
    const int64_t back = position - (chunkOffset + 4);
    position -= back;
    remaining += back;
    bytesRead -= back;
    atVolumeEnd = remaining == 0;
}

ReadAheadCursor::ReadAheadCursor(std::string archivePath, VolumeRequest request, int threads)
    : cursor_(std::move(archivePath), std::move(request)),
      threads_(std::clamp(threads, 1, kMaxRunThreads)) {}

ReadAheadCursor::~ReadAheadCursor() {
    StopReader();
    work_.reset();  // waits for the jobs under way, which read the open volume
}

ArchiveHeader ReadAheadCursor::ReadHeader(bool keepTitle) {
    ArchiveHeader header = cursor_.ReadHeader(keepTitle);
    // The decoded bytes per file: the header's total (32 bits, wrapped
    // beyond 2 GiB) or, when larger, volume 1's size. A count of 0 or less
    // tells nothing: the walk goes ahead.
    const int64_t bytes = std::max<int64_t>(header.TotalSize, cursor_.Remaining());
    ahead_ =
        threads_ > 1 && (header.FileCount <= 0 || bytes >= int64_t{header.FileCount} * kAheadBytes);
    if (!ahead_) return header;
    SyncState();
    const int groups = kGroupsPerThread * threads_;
    steps_.resize(static_cast<size_t>(groups * kGroup));
    groupSize_.assign(static_cast<size_t>(groups), 0);
    buffers_ = std::make_unique_for_overwrite<uint8_t[]>(steps_.size() * 2 * kBufferSize);
    // The reader mostly waits, but counts as one of the threads.
    work_ = std::make_unique<OrderedWork>(std::max(1, threads_ - 2), groups,
                                          [this](int group, int) { DecodeJob(group); });
    StartReader(false);
    return header;
}

// --- The reader thread.

void ReadAheadCursor::StartReader(bool inSection) {
    // The ring is empty: nothing of the volume before is in use.
    stepInSection_ = inSection;
    ready_ = inRing_ = 0;
    stop_ = false;
    reader_ = std::thread([this] { ReadVolume(); });
    walking_ = true;
}

// Fills groups and hands them out until the walk stops in this volume (or
// the caller stops it), waiting for ReaderRoom once the ring is full.
void ReadAheadCursor::ReadVolume() {
    const int slots = work_->Slots();
    const int room = ReaderRoom(slots);
    for (bool walking = true; walking;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (inRing_ == slots) {
                readerWaits_ = true;
                readerWakes_.wait(lock, [&] { return stop_ || slots - inRing_ >= room; });
                readerWaits_ = false;
            }
            if (stop_) return;
        }
        const int group = work_->Free();  // there is room: no wait
        int n = 0;
        while (walking && n < kGroup)
            walking = Fill(steps_[static_cast<size_t>(group * kGroup + n++)]);
        groupSize_[static_cast<size_t>(group)] = n;
        work_->Publish();
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++inRing_;
            ++ready_;
            wake = callerWaits_;
        }
        if (wake) callerWakes_.notify_one();
    }
}

// The call the caller makes next: the next chunk inside a section, else the
// next record. False when the walk ahead stops there: at a fault, the end
// marker or a continuation record, where the caller decides about the next
// volume.
bool ReadAheadCursor::Fill(Step& step) {
    using Kind = Step::Kind;
    step.error = nullptr;
    const bool record = step.record = !stepInSection_;
    try {
        if (record) {
            step.item = cursor_.Next();
            step.kind = Kind::Record;
            stepInSection_ = step.item == Item::File;
        } else if (cursor_.NextChunkInPlace()) {
            step.kind = Kind::Chunk;
        } else {
            step.kind = Kind::SectionEnd;
            stepInSection_ = false;
        }
    } catch (...) {
        step.kind = Kind::Fault;
        step.error = std::current_exception();
    }
    step.state = State::Of(cursor_);
    if (record) {
        step.name = cursor_.Name();
        step.text = cursor_.RecordText();
    }
    return !step.Last();
}

// --- The workers (or the caller's thread, when no worker has begun a group).

void ReadAheadCursor::DecodeJob(int group) {
    for (int i = 0; i < groupSize_[static_cast<size_t>(group)]; ++i) {
        const size_t at = static_cast<size_t>(group * kGroup + i);
        Step& step = steps_[at];
        if (step.kind != Step::Kind::Chunk) continue;
        uint8_t* block = buffers_.get() + at * 2 * kBufferSize;
        const int32_t length = step.state.blockLength;
        try {
            cursor_.ReadBlock(step.state.chunkOffset + 4, block, length);
        } catch (...) {
            step.error = std::current_exception();
            continue;
        }
        step.block = block;
        step.data = DecodeBlock(block, length, block + kBufferSize, step.size, step.malformed);
    }
}

// --- The caller.

void ReadAheadCursor::StopReader() {
    if (!reader_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    readerWakes_.notify_one();
    reader_.join();
}

void ReadAheadCursor::SyncState() {
    state_ = State::Of(cursor_);
    name_ = cursor_.Name();
    text_ = cursor_.RecordText();
}

void ReadAheadCursor::CheckGoesOn() const {
    if (failed_) throw std::logic_error("the walk ended at a fault");
}

// The next step in walk order, its state made the caller's; its fault is
// raised here.
ReadAheadCursor::Step& ReadAheadCursor::Take() {
    chunk_ = nullptr;
    if (taken_ >= 0 && nextStep_ == groupSize_[static_cast<size_t>(taken_)]) ReleaseTaken();
    if (taken_ < 0) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (ready_ == 0) {
                callerWaits_ = true;
                callerWakes_.wait(lock, [this] { return ready_ > 0; });
                callerWaits_ = false;
            }
            --ready_;
        }
        taken_ = work_->Head();
        nextStep_ = 0;
    }
    Step& step = steps_[static_cast<size_t>(taken_ * kGroup + nextStep_++)];
    if (step.Last()) {
        // The reader has handed out its last group: the cursor is the caller's again.
        reader_.join();
        walking_ = false;
    }
    state_ = step.state;
    if (step.record) {
        name_.swap(step.name);
        text_.swap(step.text);
    }
    if (step.error) {
        if (step.kind == Step::Kind::Chunk) state_.BeforeBlock();
        failed_ = true;
        std::rethrow_exception(std::exchange(step.error, nullptr));
    }
    return step;
}

void ReadAheadCursor::ReleaseTaken() {
    if (taken_ < 0) return;
    work_->Release();
    taken_ = -1;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        --inRing_;
        // Woken before its room is there, it would only go back to sleep.
        wake = readerWaits_ && work_->Slots() - inRing_ >= ReaderRoom(work_->Slots());
    }
    if (wake) readerWakes_.notify_one();
}

// With one thread: a call of the cursor that moves the walk. A fault of
// the archive ends the walk; a call out of order (the cursor's logic_error)
// leaves it as it was.
template <class Call>
auto ReadAheadCursor::Moved(Call call) {
    held_ = false;
    try {
        return call();
    } catch (const std::logic_error&) {
        throw;
    } catch (...) {
        failed_ = true;
        throw;
    }
}

ReadAheadCursor::Item ReadAheadCursor::Next() {
    CheckGoesOn();
    if (inSection_) throw std::logic_error("a section is read to its end before the next record");
    if (!ahead_) {
        const Item item = Moved([this] { return cursor_.Next(); });
        inSection_ = item == Item::File;
        return item;
    }
    if (Stopped()) {
        // Before the header, after the end marker or a continuation record:
        // the cursor's own answer.
        chunk_ = nullptr;
        const Item item = cursor_.Next();
        SyncState();
        return item;
    }
    const Item item = Take().item;
    inSection_ = item == Item::File;
    return item;
}

bool ReadAheadCursor::NextChunk() {
    CheckGoesOn();
    if (!ahead_) {
        held_ = inSection_ && Moved([this] { return cursor_.NextChunk(); });
        inSection_ = held_;
        return held_;
    }
    chunk_ = nullptr;
    if (!inSection_) return false;
    const Step& step = Take();
    if (step.kind == Step::Kind::Chunk) {
        chunk_ = &step;
        return true;
    }
    inSection_ = false;
    return false;
}

bool ReadAheadCursor::NextChunkInPlace() {
    if (ahead_) {
        // The block is read and decoded ahead anyway.
        const bool more = NextChunk();
        chunk_ = nullptr;
        return more;
    }
    CheckGoesOn();
    held_ = false;
    inSection_ = inSection_ && Moved([this] { return cursor_.NextChunkInPlace(); });
    return inSection_;
}

const uint8_t* ReadAheadCursor::Block() const {
    if (ahead_ ? !chunk_ : !held_) throw std::logic_error("no chunk is held");
    return ahead_ ? chunk_->block : cursor_.Block();
}

const uint8_t* ReadAheadCursor::Decode(int32_t& size, bool& malformed) {
    if (ahead_ ? !chunk_ : !held_) throw std::logic_error("no chunk is held");
    if (!ahead_) return cursor_.Decode(size, malformed);
    size = chunk_->size;
    malformed = chunk_->malformed;
    return chunk_->data;
}

bool ReadAheadCursor::NextVolume() {
    CheckGoesOn();
    if (!ahead_) {
        held_ = false;
        inSection_ = cursor_.NextVolume();
        return inSection_;
    }
    if (!Stopped()) throw std::logic_error("no continuation record was read");
    ReleaseTaken();  // nothing of this volume is in use any more
    bool on = false;
    try {
        on = cursor_.NextVolume();
    } catch (...) {
        SyncState();
        throw;
    }
    SyncState();
    if (on) {
        inSection_ = true;
        StartReader(true);
    }
    return on;
}

void ReadAheadCursor::Close() {
    inSection_ = held_ = false;
    if (work_) {
        StopReader();
        work_->Clear();
        taken_ = -1;
        chunk_ = nullptr;
        walking_ = false;
    }
    cursor_.Close();
    if (ahead_) SyncState();
}

}  // namespace archive
