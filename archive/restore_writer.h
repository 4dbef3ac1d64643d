#pragma once
// Restore's writes and the naming of its finished files, on threads of
// their own behind the run: the run decides about each file and hands its
// chunks over (copied), then the file complete, and goes on to the next
// record while they are written. Each file is written by one thread, files
// side by side on several.
//
// The outcome is the one of the run's own thread doing each step in turn:
// a file takes its name only once its data is in and every file before it
// has taken its own, in archive order. A failure ends the run at its file:
// the files before it are still written and named, nothing of the files
// behind it is, and they go without leaving an entry; the first failure in
// archive order is the one raised. The run waits for what it handed over
// (Drain) wherever an earlier file may matter: before a name that one of
// them takes or that lies on its way, before its handlers may look at the
// target, before a volume request and at its end.
//
// Memory is fixed: kSlots chunks per thread, kFiles files in flight.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "archive/restore_target.h"

namespace archive {

class WriteBehind {
public:
    static constexpr int kSlots = 64;
    static constexpr int kFiles = 256;

    explicit WriteBehind(int threads);
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;
    // Drops what is not done: files not named go without an entry.
    ~WriteBehind();

    // `n` bytes (at most kBufferSize) for `file`, which stays the caller's
    // until it is handed to Commit.
    void Write(PendingFile& file, const uint8_t* data, size_t n);
    // The file's data is all handed over: it takes its name in turn.
    void Commit(std::unique_ptr<PendingFile> file);
    // Waits until everything handed over is done, or dropped after a failure.
    void Drain();

    // A step failed (Drain has not necessarily returned yet).
    bool Failed() const;
    // After Drain: raises the first failure as the run raises one of that
    // file (RethrowAsCannotReadFile of its path).
    [[noreturn]] void RaiseFailure();
    // Files named so far.
    int32_t Committed() const;
    // Whether a file handed to Commit may not have its name yet whose
    // target is `path` or a folder on its way (letter case ignored).
    bool MayStillName(const std::string& path);

private:
    struct Step {
        int64_t file = 0;  // the file's place in archive order
        PendingFile* target = nullptr;
        size_t size = 0;
        bool end = false;  // the file's data is all written before this
    };
    struct Lane {
        std::vector<Step> steps;
        std::unique_ptr<uint8_t[]> buffers;
        int64_t pushed = 0;
        int64_t done = 0;
        bool sleeps = false;
        std::condition_variable wakes;
        std::thread thread;
        int64_t Queued() const { return pushed - done; }
    };
    struct Pending {
        std::unique_ptr<PendingFile> file;
        bool complete = false;
    };
    struct Naming {
        std::string path;  // lowered (ASCII), as names are compared
        int64_t file = 0;
    };
    // Counts per name handed to Commit and not yet known named, looked up
    // by views.
    struct KeyHash {
        using is_transparent = void;
        size_t operator()(std::string_view key) const { return std::hash<std::string_view>()(key); }
    };
    using Keys = std::unordered_map<std::string, int, KeyHash, std::equal_to<>>;
    void Count(const Naming& naming, int by);

    // What the caller waits for.
    enum class Wait : uint8_t { Room, Files, Idle };

    Lane& LaneOf(PendingFile& file, std::unique_lock<std::mutex>& lock);
    void Push(Lane& lane, Step step, const uint8_t* data, std::unique_lock<std::mutex>& lock);
    void Loop(Lane& lane);
    void NameCompleted(std::unique_lock<std::mutex>& lock);
    void Fail(int64_t file, const std::string& path);
    bool Idle() const;
    bool CallerMayGoOn() const;
    void WaitFor(Wait what, Lane* lane, std::unique_lock<std::mutex>& lock);
    void WakeCaller();

    mutable std::mutex mutex_;
    std::condition_variable callerWakes_;
    bool callerSleeps_ = false;
    Wait waitFor_ = Wait::Idle;
    Lane* roomIn_ = nullptr;  // the lane the caller waits for room in
    bool stop_ = false;
    std::vector<std::unique_ptr<Lane>> lanes_;

    // The file the caller hands over now.
    PendingFile* current_ = nullptr;
    Lane* currentLane_ = nullptr;
    int64_t currentFile_ = -1;
    int64_t nextFile_ = 0;

    // Files handed to Commit from `named_` on, by their place, in a ring.
    std::vector<Pending> pending_;
    int64_t named_ = 0;      // files named (or, after a failure, ended)
    int64_t committed_ = 0;  // the next file to hand to Commit
    bool naming_ = false;    // a thread names files now
    // The caller's own: what MayStillName looks at, in archive order.
    std::deque<Naming> namings_;
    Keys names_;

    // Files handed to Commit after a failure, kept until their lanes have
    // let go of them.
    std::vector<std::unique_ptr<PendingFile>> dropped_;

    // The first failure in archive order.
    int64_t failedFile_ = INT64_MAX;
    std::exception_ptr failure_;
    std::atomic<bool> failed_{false};  // failure_ is set: read without the lock
    std::string failedPath_;
    int32_t namedCount_ = 0;
};

}  // namespace archive
