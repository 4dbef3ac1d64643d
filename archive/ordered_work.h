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
// Workers start only when there is work for them: one more each time the
// taker, waiting for a result, finds more than the next job begun by
// nobody (the workers under way do not keep up), so a run whose results
// are taken as soon as they are handed out starts none. A worker without
// a job, and the taker waiting for one under way, spin briefly before they
// sleep: jobs that follow each other closely pass without a wake-up, and
// one is sent only to a sleeping worker when no other is looking for work.
// While half the ring or more is begun or done ahead of the taker, the
// giver wakes a worker only once that falls to half the ring, and the
// worker passes the wake-up on to share the batch out.
//
//   OrderedWork work(3, 12, [&](int slot, int worker) { ... });
//   while (!work.Full()) { int s = work.Free(); fill(s); work.Publish(); }
//   (or: n = FreeSlots(); fill FreeSlot(0..n-1); Publish(n))
//   int s = work.Head();  use(s);  work.Release();
//
// An exception that leaves a job is kept and raised by the Head call that
// returns its slot. The destructor drops the jobs not begun, waits for those
// under way and joins the workers.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace archive {

class OrderedWork {
public:
    // `job(slot, worker)`: `worker` is 0..workers-1 on a worker thread and
    // `workers` on the thread that takes the results back, so per-thread
    // state (a hash table) needs workers + 1 entries. `workers` (at most
    // this many are started) may be 0.
    using Job = std::function<void(int slot, int worker)>;
    OrderedWork(int workers, int slots, Job job);
    OrderedWork(const OrderedWork&) = delete;
    OrderedWork& operator=(const OrderedWork&) = delete;
    ~OrderedWork();

    int Slots() const { return slots_; }
    // Workers started so far.
    int Workers() const;

    // --- Handing out.
    // Every slot holds a job not yet taken back.
    bool Full() const;
    // The slot of the next job; waits while Full(). Fill its inputs, then
    // Publish.
    int Free();
    // The slot Free gave is ready to run.
    void Publish();
    // In batches: the number of free slots, the slot of the k-th next job
    // (k < FreeSlots()), and the next n handed out.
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
    // Takes the next job not begun and runs it; false when there is none.
    bool RunNext(int worker);
    // Wakes a sleeping worker for jobs that no worker is looking for;
    // `byGiver`: for jobs just handed out, else passed on by a thread that
    // took one.
    void Wake(bool byGiver);
    void Notify(std::condition_variable& condition, bool all);
    bool Queued() const { return next_ < published_; }
    int SlotOf(int64_t seq) const { return static_cast<int>(seq % slots_); }

    const Job job_;
    const int slots_;
    const int maxWorkers_;
    // Jobs are handed out, taken and ended through the atomics below; the
    // mutex is for the threads that sleep (and the list of workers).
    mutable std::mutex mutex_;
    std::condition_variable workAvailable_;  // workers: a job was published, or stop
    std::condition_variable jobDone_;        // taker: the head's job (or the last running) ended
    std::condition_variable slotFreed_;      // giver: a slot is free
    std::unique_ptr<std::atomic<SlotState>[]> state_;
    // A job's exception, written before its state becomes Done.
    std::vector<std::exception_ptr> errors_;
    // Jobs by sequence number: [head_, next_) are taken by nobody or running
    // or done; [next_, published_) wait for a worker; published_ is handed
    // out next. head_ <= next_ <= published_ <= head_ + Slots(). The giver
    // alone moves published_, the taker head_; a job is taken by moving
    // next_ past it.
    std::atomic<int64_t> head_{0};
    std::atomic<int64_t> next_{0};
    std::atomic<int64_t> published_{0};
    // Jobs under way, counted before a job is taken: Clear waits for them.
    std::atomic<int> running_{0};
    std::atomic<int> takerWaiting_{0};
    std::atomic<int> giverWaiting_{0};
    std::atomic<int> sleeping_{0};  // workers waiting on workAvailable_
    std::atomic<int> spinning_{0};  // workers looking for a job without sleeping
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

}  // namespace archive
