// Restore's write-behind threads. Each thread (a lane) takes the steps of
// the files given to it in order; whichever thread completes the oldest
// file not yet named names it, and the ones after it that are complete.
#include "archive/restore_writer.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "archive/format.h"
#include "platform/paths.h"

namespace archive {

namespace {

// The caller, and a lane, wait for a quarter of a ring rather than for each
// step: one wake-up per batch.
constexpr int kBatch = WriteBehind::kSlots / 4;

std::string Lowered(const std::string& path) {
    std::string lowered = path;
    for (char& ch : lowered)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return lowered;
}

}  // namespace

WriteBehind::WriteBehind(int threads) : pending_(kFiles) {
    for (int i = 0; i < std::max(threads, 1); ++i) {
        auto lane = std::make_unique<Lane>();
        lane->steps.resize(kSlots);
        lane->buffers = std::make_unique_for_overwrite<uint8_t[]>(size_t{kSlots} * kBufferSize);
        lanes_.push_back(std::move(lane));
    }
    for (auto& lane : lanes_) lane->thread = std::thread([this, l = lane.get()] { Loop(*l); });
}

WriteBehind::~WriteBehind() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    for (auto& lane : lanes_) {
        lane->wakes.notify_one();
        lane->thread.join();
    }
    // The files not named go here, after the last write to them.
    for (Pending& p : pending_) p.file.reset();
    dropped_.clear();
}

bool WriteBehind::Idle() const {
    return !naming_ &&
           std::ranges::all_of(lanes_, [](const auto& lane) { return lane->Queued() == 0; });
}

bool WriteBehind::CallerMayGoOn() const {
    switch (waitFor_) {
        case Wait::Room:
            return roomIn_->Queued() <= kSlots - kBatch;
        case Wait::Files:
            return failure_ || nextFile_ - named_ <= kFiles - kBatch;
        case Wait::Idle:
            return Idle();
    }
    return true;
}

// Lanes sleep until a batch is there; whatever the caller waits for needs
// all that is queued done.
void WriteBehind::WaitFor(Wait what, Lane* lane, std::unique_lock<std::mutex>& lock) {
    waitFor_ = what;
    roomIn_ = lane;
    if (CallerMayGoOn()) return;
    for (auto& l : lanes_)
        if (l->sleeps && l->Queued() > 0) l->wakes.notify_one();
    callerSleeps_ = true;
    callerWakes_.wait(lock, [this] { return CallerMayGoOn(); });
    callerSleeps_ = false;
}

void WriteBehind::WakeCaller() {
    if (callerSleeps_ && CallerMayGoOn()) callerWakes_.notify_one();
}

// The lane of `file`: the one it went to, or for a new file the lane with
// the least to do.
WriteBehind::Lane& WriteBehind::LaneOf(PendingFile& file, std::unique_lock<std::mutex>& lock) {
    if (&file == current_) return *currentLane_;
    if (nextFile_ - named_ >= kFiles) WaitFor(Wait::Files, nullptr, lock);
    current_ = &file;
    currentFile_ = nextFile_++;
    currentLane_ = std::ranges::min_element(lanes_, {}, [](const auto& lane) {
                       return lane->Queued();
                   })->get();
    return *currentLane_;
}

void WriteBehind::Push(Lane& lane, Step step, const uint8_t* data,
                       std::unique_lock<std::mutex>& lock) {
    if (lane.Queued() == kSlots) WaitFor(Wait::Room, &lane, lock);
    // The slot is free, and its lane looks at it only once it is pushed:
    // the copy goes without the lock.
    const size_t slot = static_cast<size_t>(lane.pushed % kSlots);
    if (data) {
        lock.unlock();
        std::memcpy(lane.buffers.get() + slot * kBufferSize, data, step.size);
        lock.lock();
    }
    lane.steps[slot] = step;
    ++lane.pushed;
    if (lane.sleeps && lane.Queued() >= kBatch) lane.wakes.notify_one();
}

void WriteBehind::Write(PendingFile& file, const uint8_t* data, size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (failure_) return;  // nothing more is written
    Lane& lane = LaneOf(file, lock);
    Push(lane, Step{currentFile_, &file, n, false}, data, lock);
}

void WriteBehind::Commit(std::unique_ptr<PendingFile> file) {
    std::unique_lock<std::mutex> lock(mutex_);
    Lane& lane = LaneOf(*file, lock);
    if (failure_) {
        // Never named; its lane may still hold writes to it.
        dropped_.push_back(std::move(file));
        current_ = nullptr;
        return;
    }
    const int64_t place = currentFile_;
    PendingFile* target = file.get();
    namings_.push_back(Naming{Lowered(file->Path()), place});
    Count(namings_.back(), 1);
    pending_[static_cast<size_t>(place % kFiles)] = Pending{std::move(file), false};
    Push(lane, Step{place, target, 0, true}, nullptr, lock);
    current_ = nullptr;
    currentLane_ = nullptr;
}

void WriteBehind::Drain() {
    std::unique_lock<std::mutex> lock(mutex_);
    WaitFor(Wait::Idle, nullptr, lock);
    dropped_.clear();
}

bool WriteBehind::Failed() const { return failed_.load(std::memory_order_acquire); }

void WriteBehind::RaiseFailure() {
    std::exception_ptr failure;
    std::string path;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        failure = failure_;
        path = failedPath_;
    }
    try {
        std::rethrow_exception(failure);
    } catch (...) {
        RethrowAsCannotReadFile(path);
    }
}

int32_t WriteBehind::Committed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return namedCount_;
}

void WriteBehind::Count(const Naming& naming, int by) {
    auto add = [by](Keys& keys, std::string_view key) {
        auto it = keys.find(key);
        if (it == keys.end()) it = keys.emplace(std::string(key), 0).first;
        if ((it->second += by) == 0) keys.erase(it);
    };
    add(names_, naming.path);
}

bool WriteBehind::MayStillName(const std::string& path) {
    int64_t named;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        named = named_;
    }
    while (!namings_.empty() && namings_.front().file < named) {
        Count(namings_.front(), -1);
        namings_.pop_front();
    }
    if (namings_.empty()) return false;
    const std::string lowered = Lowered(path);
    const std::string_view name = lowered;
    // The same name, or one on its way. (The folders of a name below it
    // are made when its file is begun: they stand already.)
    if (names_.contains(name)) return true;
    for (size_t i = 1; i < name.size(); ++i)
        if (platform::IsPathDelimiter(name[i]) && names_.contains(name.substr(0, i))) return true;
    return false;
}

void WriteBehind::Fail(int64_t file, const std::string& path) {
    // Called with the lock held, in a catch block.
    if (file >= failedFile_) return;
    failedFile_ = file;
    failure_ = std::current_exception();
    failed_.store(true, std::memory_order_release);
    failedPath_ = path;
}

// Names the oldest files not yet named while they are complete, one
// thread at a time, in archive order; stops at a failed file.
void WriteBehind::NameCompleted(std::unique_lock<std::mutex>& lock) {
    if (naming_) return;  // the thread naming now takes these too
    naming_ = true;
    for (;;) {
        Pending& next = pending_[static_cast<size_t>(named_ % kFiles)];
        if (named_ >= failedFile_ || !next.file || !next.complete) break;
        std::unique_ptr<PendingFile> file = std::move(next.file);
        lock.unlock();
        bool named = true;
        try {
            file->Commit();
        } catch (...) {
            named = false;
            lock.lock();
            Fail(named_, file->Path());
            lock.unlock();
        }
        file.reset();
        lock.lock();
        if (!named) break;
        ++namedCount_;
        ++named_;
    }
    naming_ = false;
    WakeCaller();
}

void WriteBehind::Loop(Lane& lane) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (stop_) return;
        if (lane.Queued() == 0) {
            WakeCaller();
            lane.sleeps = true;
            lane.wakes.wait(lock, [&] { return stop_ || lane.Queued() > 0; });
            lane.sleeps = false;
            continue;
        }
        const size_t slot = static_cast<size_t>(lane.done % kSlots);
        const Step step = lane.steps[slot];
        if (step.end) {
            pending_[static_cast<size_t>(step.file % kFiles)].complete = true;
            NameCompleted(lock);
        } else if (step.file < failedFile_) {
            // Nothing of a file behind a failure is written.
            lock.unlock();
            try {
                step.target->Write(lane.buffers.get() + slot * kBufferSize, step.size);
                lock.lock();
            } catch (...) {
                lock.lock();
                Fail(step.file, step.target->Path());
            }
        }
        ++lane.done;
        WakeCaller();
    }
}

}  // namespace archive
