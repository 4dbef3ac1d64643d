#pragma once
// Jobs done ahead on worker threads and taken back in the order they were
// handed out: the chunk pipelines of Backup (read and compress) and of the
// readers (decode) run on it while one thread writes or checks the results
// in archive order.
//
// The jobs live in a fixed ring of `slots` entries that the owner keeps
// beside it (a job's inputs and results, indexed by slot); nothing is
// allocated per job. One thread hands out jobs (Free, then Publish), one
// thread takes them back (Head, then Release); they may be the same thread.
// A thread waiting to take a result back does the next job no worker has
// begun instead (the awaited one itself when none has), so it never waits
// for a worker to wake and adds its own core to theirs.
//
//   OrderedWork work(3, 12, [&](int slot, int worker) { ... });
//   while (!work.Full()) { int s = work.Free(); fill(s); work.Publish(); }
//   (or: n = FreeSlots(); fill FreeSlot(0..n-1); Publish(n))
//   int s = work.Head();  use(s);  work.Release();
//
// An exception that leaves a job is kept and raised by the Head call that
// returns its slot. The destructor drops the jobs not begun, waits for those
// under way and joins the workers.
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace archive {

class OrderedWork {
public:
    // `job(slot, worker)`: `worker` is 0..workers-1 on a worker thread and
    // `workers` on the thread that takes the results back, so per-thread
    // state (a hash table) needs workers + 1 entries. `workers` may be 0.
    using Job = std::function<void(int slot, int worker)>;
    OrderedWork(int workers, int slots, Job job);
    OrderedWork(const OrderedWork&) = delete;
    OrderedWork& operator=(const OrderedWork&) = delete;
    ~OrderedWork();

    int Slots() const { return static_cast<int>(state_.size()); }
    int Workers() const { return static_cast<int>(threads_.size()); }

    // --- Handing out.
    // Every slot holds a job not yet taken back.
    bool Full() const;
    // The slot of the next job; waits while Full(). Fill its inputs, then
    // Publish.
    int Free();
    // The slot Free gave is ready to run.
    void Publish();
    // In batches, with one wake-up for all: the number of free slots, the
    // slot of the k-th next job (k < FreeSlots()), and the next n handed out.
    int FreeSlots() const;
    int FreeSlot(int k) const;
    void Publish(int n);

    // --- Taking back.
    // Jobs published and not yet released.
    bool Empty() const;
    // The slot of the oldest job, once that job is done; meanwhile runs
    // jobs not begun here. Requires !Empty(). Raises the job's exception.
    int Head();
    // Frees the slot Head gave.
    void Release();

    // Drops every job not yet released: waits for those under way, and
    // empties the ring.
    void Clear();

private:
    enum class SlotState : uint8_t { Idle, Queued, Running, Done };
    void WorkerLoop(int worker);
    void RunLocked(std::unique_lock<std::mutex>& lock, int64_t seq, int worker);
    int SlotOf(int64_t seq) const { return static_cast<int>(seq % Slots()); }

    const Job job_;
    mutable std::mutex mutex_;
    std::condition_variable workAvailable_;  // workers: a job was published, or stop
    std::condition_variable jobDone_;        // taker: the head's job (or the last running) ended
    std::condition_variable slotFreed_;      // giver: a slot is free
    std::vector<SlotState> state_;
    std::vector<std::exception_ptr> errors_;
    // Jobs by sequence number: [head_, next_) are taken by nobody or running
    // or done; [next_, published_) wait for a worker; published_ is handed
    // out next. head_ <= next_ <= published_ <= head_ + Slots().
    int64_t head_ = 0;
    int64_t next_ = 0;
    int64_t published_ = 0;
    int running_ = 0;
    int takerWaiting_ = 0;
    int giverWaiting_ = 0;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace archive
