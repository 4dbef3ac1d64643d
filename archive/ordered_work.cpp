// The ring of ordered jobs: one mutex guards the counters and slot states;
// jobs run with it released.
#include "archive/ordered_work.h"

#include <utility>

namespace archive {

OrderedWork::OrderedWork(int workers, int slots, Job job)
    : job_(std::move(job)),
      state_(static_cast<size_t>(slots < 1 ? 1 : slots), SlotState::Idle),
      errors_(state_.size()) {
    threads_.reserve(static_cast<size_t>(workers > 0 ? workers : 0));
    try {
        for (int w = 0; w < workers; ++w) threads_.emplace_back([this, w] { WorkerLoop(w); });
    } catch (...) {
        // A thread that cannot be started: stop those that were.
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        workAvailable_.notify_all();
        for (std::thread& t : threads_) t.join();
        throw;
    }
}

OrderedWork::~OrderedWork() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        stop_ = true;
        next_ = published_;  // jobs not begun are dropped
    }
    workAvailable_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void OrderedWork::WorkerLoop(int worker) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        workAvailable_.wait(lock, [this] { return stop_ || next_ < published_; });
        if (stop_) return;
        RunLocked(lock, next_++, worker);
    }
}

void OrderedWork::RunLocked(std::unique_lock<std::mutex>& lock, int64_t seq, int worker) {
    const int slot = SlotOf(seq);
    state_[slot] = SlotState::Running;
    ++running_;
    lock.unlock();
    std::exception_ptr error;
    try {
        job_(slot, worker);
    } catch (...) {
        error = std::current_exception();
    }
    lock.lock();
    errors_[slot] = std::move(error);
    state_[slot] = SlotState::Done;
    --running_;
    // Only the head's job can end a wait for a result, and Clear waits for
    // the last one under way.
    if (takerWaiting_ > 0 && (slot == SlotOf(head_) || running_ == 0)) jobDone_.notify_all();
}

bool OrderedWork::Full() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return published_ - head_ >= Slots();
}

int OrderedWork::Free() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++giverWaiting_;
    slotFreed_.wait(lock, [this] { return published_ - head_ < Slots(); });
    --giverWaiting_;
    return SlotOf(published_);
}

void OrderedWork::Publish() { Publish(1); }

int OrderedWork::FreeSlots() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return Slots() - static_cast<int>(published_ - head_);
}

int OrderedWork::FreeSlot(int k) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return SlotOf(published_ + k);
}

void OrderedWork::Publish(int n) {
    if (n <= 0) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int k = 0; k < n; ++k) state_[SlotOf(published_ + k)] = SlotState::Queued;
        published_ += n;
    }
    // One system call wakes every sleeping worker; those that find no job
    // left sleep again.
    if (n == 1)
        workAvailable_.notify_one();
    else
        workAvailable_.notify_all();
}

bool OrderedWork::Empty() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return head_ == published_;
}

int OrderedWork::Head() {
    std::unique_lock<std::mutex> lock(mutex_);
    const int slot = SlotOf(head_);
    // Instead of waiting, this thread does the next job no worker has
    // begun: the head itself when none has (they take jobs in order), else
    // one behind it.
    while (state_[slot] != SlotState::Done) {
        if (next_ < published_) {
            RunLocked(lock, next_++, Workers());
            continue;
        }
        ++takerWaiting_;
        jobDone_.wait(lock);
        --takerWaiting_;
    }
    if (std::exception_ptr error = std::exchange(errors_[slot], nullptr))
        std::rethrow_exception(error);
    return slot;
}

void OrderedWork::Release() {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_[SlotOf(head_)] = SlotState::Idle;
        ++head_;
        wake = giverWaiting_ > 0;
    }
    if (wake) slotFreed_.notify_all();
}

void OrderedWork::Clear() {
    std::unique_lock<std::mutex> lock(mutex_);
    next_ = published_;  // jobs not begun are dropped
    ++takerWaiting_;
    jobDone_.wait(lock, [this] { return running_ == 0; });
    --takerWaiting_;
    head_ = next_ = published_;
    for (SlotState& s : state_) s = SlotState::Idle;
    for (std::exception_ptr& e : errors_) e = nullptr;
    lock.unlock();
    slotFreed_.notify_all();
}

}  // namespace archive
