// The ring of ordered jobs. The counters are atomics: handing out, taking
// and ending a job locks nothing. A thread sleeps on a condition only after
// it has counted itself as sleeping and looked once more, under the mutex;
// the thread that changes a counter and sees it counted passes through the
// mutex (so the sleeper is waiting by then) and wakes it. Every atomic is
// sequentially consistent, which that handshake needs.
#include "archive/ordered_work.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace archive {

namespace {

// How long a worker without a job, and the taker waiting for a job under
// way, look before they sleep: about the time the taker needs to hand out
// the next job of a small file, and a good part of a chunk's compression.
constexpr std::chrono::microseconds kWorkerSpin{50};
constexpr std::chrono::microseconds kTakerSpin{200};

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// True once `ready()` holds, false when `limit` passed first.
template <class Ready>
bool SpinUntil(Ready ready, std::chrono::microseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (ready()) return true;
            CpuRelax();
        }
        if (std::chrono::steady_clock::now() >= end) return ready();
    }
}

}  // namespace

OrderedWork::OrderedWork(int workers, int slots, Job job)
    : job_(std::move(job)),
      slots_(slots < 1 ? 1 : slots),
      maxWorkers_(workers > 0 ? workers : 0),
      state_(std::make_unique<std::atomic<SlotState>[]>(static_cast<size_t>(slots_))),
      errors_(static_cast<size_t>(slots_)) {
    for (int s = 0; s < slots_; ++s) state_[s] = SlotState::Idle;
    threads_.reserve(static_cast<size_t>(maxWorkers_));
}

OrderedWork::~OrderedWork() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        next_ = published_.load();  // jobs not begun are dropped
    }
    workAvailable_.notify_all();
    for (std::thread& t : threads_) t.join();
}

int OrderedWork::Workers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(threads_.size());
}

bool OrderedWork::RunNext(int worker) {
    // Counted first, so that Clear, once it has dropped the jobs not
    // begun, sees every job that was taken before.
    ++running_;
    int64_t seq = next_;
    bool taken = false;
    while (!taken && seq < published_) taken = next_.compare_exchange_weak(seq, seq + 1);
    if (!taken) {
        if (--running_ == 0 && takerWaiting_ > 0) Notify(jobDone_, true);
        return false;
    }
    // More jobs than workers looking: the wake-up is passed on.
    Wake(false);
    const int slot = SlotOf(seq);
    state_[slot] = SlotState::Running;
    std::exception_ptr error;
    try {
        job_(slot, worker);
    } catch (...) {
        error = std::current_exception();
    }
    errors_[slot] = std::move(error);
    state_[slot] = SlotState::Done;
    const int still = --running_;
    // Only the head's job can end a wait for a result, and Clear waits for
    // the last one under way.
    if (takerWaiting_ > 0 && (slot == SlotOf(head_) || still == 0)) Notify(jobDone_, true);
    return true;
}

void OrderedWork::WorkerLoop(int worker) {
    for (;;) {
        if (stop_) return;
        if (RunNext(worker)) continue;
        ++spinning_;
        const bool found = SpinUntil([this] { return stop_ || Queued(); }, kWorkerSpin);
        --spinning_;
        if (found) continue;
        std::unique_lock<std::mutex> lock(mutex_);
        ++sleeping_;
        workAvailable_.wait(lock, [this] { return stop_ || Queued(); });
        --sleeping_;
    }
}

void OrderedWork::Notify(std::condition_variable& condition, bool all) {
    // Through the mutex first: a thread that counted itself as sleeping is
    // then waiting, and the woken one does not wait for the mutex again.
    { std::lock_guard<std::mutex> lock(mutex_); }
    if (all)
        condition.notify_all();
    else
        condition.notify_one();
}

void OrderedWork::Wake(bool byGiver) {
    // A worker that spins takes a job without a wake-up.
    if (sleeping_ == 0) return;
    const int64_t queued = published_ - next_;
    if (queued <= spinning_) return;
    // While half the ring or more is begun or done ahead of the taker (it
    // is the slower side), the giver wakes a worker only once what is ahead
    // falls to half the ring, so that it pays one wake-up per half ring
    // rather than one every few slots the taker frees; a woken worker
    // passes the wake-up on for every few jobs queued, so that the batch is
    // shared out. The taker runs a job not begun itself when it reaches one.
    const int64_t ahead = next_ - head_;
    const int64_t batch = byGiver ? slots_ / 2 : std::max<int64_t>(2, slots_ / 8);
    if (ahead >= slots_ / 2 && queued < batch) return;
    Notify(workAvailable_, false);
}

bool OrderedWork::Full() const { return published_ - head_ >= slots_; }

int OrderedWork::Free() {
    if (published_ - head_ >= slots_) {
        std::unique_lock<std::mutex> lock(mutex_);
        ++giverWaiting_;
        slotFreed_.wait(lock, [this] { return published_ - head_ < slots_; });
        --giverWaiting_;
    }
    return SlotOf(published_);
}

void OrderedWork::Publish() { Publish(1); }

int OrderedWork::FreeSlots() const { return slots_ - static_cast<int>(published_ - head_); }

int OrderedWork::FreeSlot(int k) const { return SlotOf(published_ + k); }

void OrderedWork::Publish(int n) {
    if (n <= 0) return;
    for (int k = 0; k < n; ++k) state_[SlotOf(published_ + k)] = SlotState::Queued;
    published_ += n;
    Wake(true);
}

bool OrderedWork::Empty() const { return head_ == published_; }

int OrderedWork::Head() {
    const int slot = SlotOf(head_);
    // Instead of waiting, this thread does the next job no worker has
    // begun: the head itself when none has (they take jobs in order), else
    // one behind it.
    while (state_[slot] != SlotState::Done) {
        if (Queued()) {
            // Jobs begun by nobody besides the one this thread takes, while
            // a result is awaited: the workers there are do not keep up,
            // and one more starts.
            if (published_ - next_ >= 2 && static_cast<int>(threads_.size()) < maxWorkers_) {
                std::lock_guard<std::mutex> lock(mutex_);
                const int w = static_cast<int>(threads_.size());
                threads_.emplace_back([this, w] { WorkerLoop(w); });
            }
            RunNext(maxWorkers_);
            continue;
        }
        if (SpinUntil([&] { return state_[slot] == SlotState::Done || Queued(); }, kTakerSpin))
            continue;
        std::unique_lock<std::mutex> lock(mutex_);
        ++takerWaiting_;
        jobDone_.wait(lock, [&] { return state_[slot] == SlotState::Done || Queued(); });
        --takerWaiting_;
    }
    if (std::exception_ptr error = std::exchange(errors_[slot], nullptr))
        std::rethrow_exception(error);
    return slot;
}

void OrderedWork::Release() {
    state_[SlotOf(head_)] = SlotState::Idle;
    ++head_;
    if (giverWaiting_ > 0) Notify(slotFreed_, true);
}

void OrderedWork::Clear() {
    next_ = published_.load();  // jobs not begun are dropped
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ++takerWaiting_;
        jobDone_.wait(lock, [this] { return running_ == 0; });
        --takerWaiting_;
    }
    for (int s = 0; s < slots_; ++s) state_[s] = SlotState::Idle;
    for (std::exception_ptr& e : errors_) e = nullptr;
    head_ = published_.load();
    if (giverWaiting_ > 0) Notify(slotFreed_, true);
}

}  // namespace archive
