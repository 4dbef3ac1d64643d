// Chunks of Backup's sources made ahead: the writer's thread opens files and
// hands out chunk jobs (file, offset, size); workers read them positionally
// and compress them with their own hash tables.
#include "archive/backup_ahead.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "archive/format.h"
#include "platform/exception.h"
#include "platform/filesystem.h"

namespace archive {

OpenedSource OpenSource(const std::string& entry) {
    OpenedSource s;
    // The opening's own look gives the stamp and the identity.
    s.file = platform::File::OpenRead(entry, platform::ShareMode::DenyWrite, s.stamp);
    s.identity = s.file.Identity();
    s.dosTime = platform::File::DosTimeOf(s.stamp);
    return s;
}

namespace {
constexpr int kSlotsPerThread = 4;
}

ChunksAhead::ChunksAhead(int threads, bool lookUpAhead, const std::vector<std::string>& entries,
                         const std::vector<int64_t>& sizes,
                         std::function<bool(const std::string&)> openLater)
    : entries_(entries),
      sizes_(sizes),
      openLater_(std::move(openLater)),
      lookUpAhead_(lookUpAhead),
      sources_(static_cast<size_t>(std::max(threads, 1) * kSlotsPerThread)),
      slots_(static_cast<size_t>(std::max(threads, 1) * kSlotsPerThread)),
      buffers_(std::make_unique<uint8_t[]>((slots_.size() + 1) * 2 * kBufferSize)),
      tables_(static_cast<size_t>(std::max(threads, 1))),
      work_(std::max(threads, 1) - 1, static_cast<int>(slots_.size()),
            [this](int slot, int worker) { MakeChunk(slot, worker); }) {
    for (size_t s = 0; s < slots_.size(); ++s) {
        slots_[s].data = buffers_.get() + s * 2 * kBufferSize;
        slots_[s].block = slots_[s].data + kBufferSize;
    }
    ownChunk_.data = buffers_.get() + slots_.size() * 2 * kBufferSize;
    ownChunk_.block = ownChunk_.data + kBufferSize;
}

ChunksAhead::~ChunksAhead() = default;

void ChunksAhead::MakeChunk(int slot, int worker) {
    Slot& s = slots_[static_cast<size_t>(slot)];
    auto readAndCompress = [&] {
        s.got = static_cast<uint32_t>(s.source->opened.file.ReadAt(s.offset, s.data, s.want));
        s.blockLength = s.got == 0
                            ? 0
                            : lzrw1kh::CompressBlock(s.data, s.block, static_cast<uint16_t>(s.got),
                                                     tables_[static_cast<size_t>(worker)]);
    };
    if (!s.source->byWorker) {
        readAndCompress();
        return;
    }
    // Failures stay with the source: the writer opens the file again when
    // the run reaches it, and raises a read failure where it takes the
    // chunk, as for a file it opened itself.
    Source& source = *s.source;
    s.readError = nullptr;
    s.got = 0;
    s.blockLength = 0;
    source.lookedAt = -1;
    try {
        source.opened = OpenSource(entries_[source.index]);
        source.openFailed = false;
    } catch (const platform::Exception&) {
        source.openFailed = true;
        return;
    }
    try {
        readAndCompress();
        // Read whole: the check after the reads needs the file no more.
        if (s.got == s.want && source.opened.stamp.size == source.size) {
            source.opened.afterReads = source.opened.file.CurrentStamp();
            source.opened.file.Close();
        }
    } catch (...) {
        s.readError = std::current_exception();
    }
    if (lookUpAhead_) {
        // After the read, as the run would look when it reaches the file.
        const int64_t events = events_.load();
        source.atName = platform::RegularFileStatusOf(entries_[source.index]);
        source.lookedAt = events;
    }
}

bool ChunksAhead::OpenNext() {
    if (stalled_ || nextEntry_ >= entries_.size() || sources_.size() >= slots_.size()) return false;
    const std::string& entry = entries_[nextEntry_];
    if (openLater_(entry)) {
        stalled_ = true;
        return false;
    }
    Source source;
    source.index = nextEntry_;
    const int64_t counted = sizes_[nextEntry_];
    if (counted > 0 && counted <= kChunkSize) {
        source.byWorker = true;
        source.size = counted;
    } else {
        try {
            source.opened = OpenSource(entry);
        } catch (const platform::Exception&) {
            // Not there, or not a file it can open: not the run's failure
            // yet. The run looks again when it reaches it, and fails there
            // if it still cannot open it.
            stalled_ = true;
            return false;
        }
        source.size = source.opened.stamp.size;
    }
    sources_.push_back(std::move(source));
    ++nextEntry_;
    return true;
}

void ChunksAhead::Fill() {
    const int free = work_.FreeSlots();
    if (free == 0) return;
    // From the first source with chunks not handed out: after a drop, the
    // sources behind the current one start over.
    int n = 0;
    while (n < free) {
        if (fillFrom_ == sources_.size()) {
            if (!OpenNext()) break;
            continue;
        }
        Source* source = &sources_[fillFrom_];
        if (source->scheduled >= source->size) {
            ++fillFrom_;
            continue;
        }
        Slot& s = slots_[static_cast<size_t>(work_.FreeSlot(n))];
        s.source = source;
        s.offset = source->scheduled;
        s.want =
            static_cast<uint32_t>(std::min<int64_t>(kChunkSize, source->size - source->scheduled));
        source->scheduled += s.want;
        ++n;
    }
    work_.Publish(n);
}

void ChunksAhead::TakeWorkersChunk() {
    if (sources_.front().scheduled == 0) Fill();
    if (taken_ < 0) taken_ = work_.Head();  // once: Present or Begin
}

bool ChunksAhead::Present(size_t i) {
    presentIndex_ = i;
    if (lookUpAhead_ && !sources_.empty() && sources_.front().index == i &&
        sources_.front().byWorker) {
        // Its worker's look at the name stands unless an event came since.
        Source& front = sources_.front();
        TakeWorkersChunk();
        if (front.lookedAt >= 0 && front.lookedAt % 2 == 0 && front.lookedAt == events_.load()) {
            present_ = front.atName;
            return present_.has_value();
        }
    }
    present_ = platform::RegularFileStatusOf(entries_[i]);
    return present_.has_value();
}

// The file opened ahead is still the one at its name, unchanged since it
// was opened: what was read of it ahead is what a read now would give (the
// same test, size and last-write time, that finds a file changed during
// its reads). The name's look-up tells both when it leads to that file.
bool ChunksAhead::StillCurrent(const Source& source) {
    if (presentIndex_ != source.index) Present(source.index);
    presentIndex_ = SIZE_MAX;
    return present_ && present_->identity == source.opened.identity &&
           present_->stamp == source.opened.stamp;
}

OpenedSource& ChunksAhead::Begin(size_t i) {
    bool ahead = !sources_.empty() && sources_.front().index == i;
    if (ahead && sources_.front().byWorker) {
        // Its one chunk is the ring's oldest: once taken back, what the
        // worker opened is the writer's to look at.
        Source& front = sources_.front();
        TakeWorkersChunk();
        ahead = !front.openFailed && front.opened.stamp.size == front.size;
    }
    if (!ahead || !StillCurrent(sources_.front())) {
        // Not opened ahead (the look-ahead stopped at this file), or changed
        // since: opened now, as the one-thread run opens it, and the
        // look-ahead starts over behind it.
        Source source;
        source.index = i;
        source.opened = OpenSource(entries_[i]);
        source.size = source.opened.stamp.size;
        DropAhead();
        sources_.clear();
        fillFrom_ = 0;
        sources_.push_back(std::move(source));
        nextEntry_ = i + 1;
        stalled_ = false;
    }
    sources_.front().checked = true;
    Fill();
    return sources_.front().opened;
}

bool ChunksAhead::Changed(Source& source) {
    if (!source.opened.afterReads) return source.opened.file.CurrentStamp() != source.opened.stamp;
    // Closed by its worker, and an event (a disk request) came before its
    // chunk was taken: the one-thread run would look at the file through
    // its handle. The name still leading to that file opens it again for
    // that look; a file no name leads to any more (removed, or another put
    // in its place) is read by nobody through its name, and keeps the chunk
    // and the stamp taken after its read.
    std::optional<OpenedSource> again;
    try {
        again = OpenSource(entries_[source.index]);
    } catch (const platform::Exception&) {
        return false;
    }
    if (again->identity != source.opened.identity) return false;
    source.opened.file = std::move(again->file);
    source.opened.afterReads.reset();
    return again->stamp != source.opened.stamp;
}

MadeChunk ChunksAhead::Take() {
    Source& current = sources_.front();
    const uint32_t want = static_cast<uint32_t>(
        std::min<int64_t>(kChunkSize, current.opened.stamp.size - current.taken));
    if (current.endedShort || want == 0) return MadeChunk{};
    // Begin has just compared the file with its opening.
    const bool checked = std::exchange(current.checked, false);
    // A chunk read ahead holds what the file held then. Once the file has
    // changed, the rest of it is read here, chunk by chunk when it is due,
    // as the one-thread run reads it (the run then fails at the file's end).
    if (current.readNow || (!checked && Changed(current))) {
        if (!current.readNow) {
            DropAhead();
            current.readNow = true;
            current.scheduled = current.opened.stamp.size;  // nothing more of it ahead
        }
        Slot& own = ownChunk_;
        own.got = static_cast<uint32_t>(current.opened.file.ReadAt(current.taken, own.data, want));
        own.blockLength =
            own.got == 0 ? 0
                         : lzrw1kh::CompressBlock(own.data, own.block,
                                                  static_cast<uint16_t>(own.got), tables_.back());
        current.taken += want;
        if (own.got < want) current.endedShort = true;
        return MadeChunk{own.block, own.blockLength, own.got};
    }
    if (current.byWorker) {  // its chunk, taken back by Begin
        const Slot& s = slots_[static_cast<size_t>(taken_)];
        if (s.readError) std::rethrow_exception(s.readError);
        current.taken += s.want;
        if (s.got < s.want) current.endedShort = true;
        return MadeChunk{s.block, s.blockLength, s.got};
    }
    Fill();
    taken_ = work_.Head();
    const Slot& s = slots_[static_cast<size_t>(taken_)];
    current.taken += s.want;
    if (s.got < s.want) current.endedShort = true;
    return MadeChunk{s.block, s.blockLength, s.got};
}

void ChunksAhead::EventRaised() {
    ++events_;
    if (!sources_.empty()) sources_.front().checked = false;
}

void ChunksAhead::Release() {
    if (taken_ >= 0) work_.Release();
    taken_ = -1;
    Fill();
}

void ChunksAhead::Pass(size_t i) {
    if (!sources_.empty() && sources_.front().index == i) {
        DropAhead();
        PopFront();
    } else if (nextEntry_ == i) {
        ++nextEntry_;
        stalled_ = false;
    }
}

void ChunksAhead::End(size_t i) noexcept {
    if (sources_.empty() || sources_.front().index != i) return;
    Source& current = sources_.front();
    // Chunks of it still in the ring (a cancel or a failure inside the
    // file): the workers let go of it before it is closed.
    if ((!current.readNow && current.scheduled > current.taken) || taken_ >= 0) DropAhead();
    PopFront();
}

void ChunksAhead::PopFront() noexcept {
    sources_.pop_front();
    if (fillFrom_ > 0) --fillFrom_;
}

void ChunksAhead::DropAhead() noexcept {
    work_.Clear();
    taken_ = -1;
    for (size_t k = 0; k < sources_.size(); ++k) {
        Source& s = sources_[k];
        if (!s.readNow) s.scheduled = s.taken;
    }
    fillFrom_ = 0;
}

}  // namespace archive
