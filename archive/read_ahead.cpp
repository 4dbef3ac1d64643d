// The walk ahead: the caller's thread steps the cursor into a ring of
// OrderedWork slots (giving and taking back on the same thread), the
// workers read and decode the chunks' blocks, and each step carries the
// cursor's state after it, so taking it back shows the cursor as it was.
#include "archive/read_ahead.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "archive/format.h"

namespace archive {

namespace {

constexpr int kStepsPerThread = 4;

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
      threads_(std::clamp(threads, 1, kMaxThreads)),
      ahead_(threads_ > 1) {}

ReadAheadCursor::~ReadAheadCursor() {
    work_.reset();  // waits for the jobs under way, which read the open volume
}

ArchiveHeader ReadAheadCursor::ReadHeader(bool keepTitle) {
    ArchiveHeader header = cursor_.ReadHeader(keepTitle);
    if (!ahead_) return header;
    SyncState();
    const int slots = kStepsPerThread * threads_;
    steps_.resize(static_cast<size_t>(slots));
    buffers_.resize(static_cast<size_t>(slots) * 2 * kBufferSize);
    work_ = std::make_unique<OrderedWork>(threads_ - 1, slots,
                                          [this](int slot, int) { DecodeJob(slot); });
    walking_ = true;
    return header;
}

void ReadAheadCursor::SyncState() {
    state_ = State::Of(cursor_);
    name_ = cursor_.Name();
    text_ = cursor_.RecordText();
}

// Nothing is ahead: the cursor itself stands where the caller does.
bool ReadAheadCursor::Stopped() const { return !work_ || (!walking_ && work_->Empty()); }

// The call the caller makes next: the next chunk inside a section, else the
// next record.
void ReadAheadCursor::Fill(Step& step) {
    using Kind = Step::Kind;
    step.error = nullptr;
    const bool record = !stepInSection_;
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
    // The walk ahead ends at a fault, the end marker and a continuation
    // record, where the caller decides about the next volume.
    if (step.kind == Kind::Fault || (record && step.item != Item::File)) walking_ = false;
}

// On a worker, or on the caller's thread when no worker has begun it.
void ReadAheadCursor::DecodeJob(int slot) {
    Step& step = steps_[static_cast<size_t>(slot)];
    if (step.kind != Step::Kind::Chunk) return;
    uint8_t* block = buffers_.data() + static_cast<size_t>(slot) * 2 * kBufferSize;
    const int32_t length = step.state.blockLength;
    try {
        cursor_.ReadBlock(step.state.chunkOffset + 4, block, length);
    } catch (...) {
        step.error = std::current_exception();
        return;
    }
    step.data = DecodeBlock(block, length, block + kBufferSize, step.size, step.malformed);
}

void ReadAheadCursor::CheckGoesOn() const {
    if (failed_) throw std::logic_error("the walk ended at a fault");
}

ReadAheadCursor::Step& ReadAheadCursor::Take() {
    Release();
    while (walking_ && !work_->Full()) {
        const int slot = work_->Free();
        Fill(steps_[static_cast<size_t>(slot)]);
        work_->Publish();
    }
    held_ = work_->Head();
    holding_ = true;
    Step& step = steps_[static_cast<size_t>(held_)];
    state_ = step.state;
    if (step.kind == Step::Kind::Record) {
        name_.swap(step.name);
        text_.swap(step.text);
    }
    if (step.error) {
        if (step.kind == Step::Kind::Chunk) state_.BeforeBlock();
        failed_ = true;
        const std::exception_ptr error = std::exchange(step.error, nullptr);
        Release();
        std::rethrow_exception(error);
    }
    return step;
}

void ReadAheadCursor::Release() {
    if (!holding_) return;
    holding_ = false;
    work_->Release();
}

ReadAheadCursor::Item ReadAheadCursor::Next() {
    if (!ahead_) return cursor_.Next();
    CheckGoesOn();
    if (Stopped()) {
        // After the end marker or a continuation record: the cursor's answer.
        const Item item = cursor_.Next();
        SyncState();
        return item;
    }
    if (inSection_) throw std::logic_error("a section is read to its end before the next record");
    const Item item = Take().item;
    Release();
    inSection_ = item == Item::File;
    return item;
}

bool ReadAheadCursor::NextChunk() {
    if (!ahead_) return cursor_.NextChunk();
    CheckGoesOn();
    if (!inSection_) {
        Release();
        return false;
    }
    if (Take().kind == Step::Kind::Chunk) return true;
    Release();
    inSection_ = false;
    return false;
}

const uint8_t* ReadAheadCursor::Decode(int32_t& size, bool& malformed) {
    if (!ahead_) return cursor_.Decode(size, malformed);
    if (!holding_) throw std::logic_error("no chunk is held");
    const Step& step = steps_[static_cast<size_t>(held_)];
    size = step.size;
    malformed = step.malformed;
    return step.data;
}

bool ReadAheadCursor::NextVolume() {
    if (!ahead_) return cursor_.NextVolume();
    CheckGoesOn();
    if (!Stopped()) throw std::logic_error("no continuation record was read");
    bool on = false;
    try {
        on = cursor_.NextVolume();
    } catch (...) {
        SyncState();
        throw;
    }
    SyncState();
    if (on) {
        inSection_ = stepInSection_ = true;
        walking_ = true;
    }
    return on;
}

void ReadAheadCursor::Close() {
    if (work_) {
        holding_ = false;
        work_->Clear();
        walking_ = false;
    }
    cursor_.Close();
    if (ahead_) SyncState();
}

}  // namespace archive
