#include "archive/ordered_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using archive::OrderedWork;

// Each job squares its input after a delay that varies, so that jobs finish
// out of order; results must still come back in the order handed out.
TEST(OrderedWork, ResultsComeBackInOrderWhateverTheWorkers) {
    for (int workers : {0, 1, 3, 8}) {
        struct Slot {
            int64_t input = 0;
            int64_t output = 0;
        };
        std::vector<Slot> slots(5);
        std::vector<std::atomic<int>> byWorker(static_cast<size_t>(workers) + 1);
        OrderedWork work(workers, static_cast<int>(slots.size()), [&](int s, int worker) {
            std::this_thread::sleep_for(std::chrono::microseconds((slots[s].input * 37) % 200));
            slots[s].output = slots[s].input * slots[s].input;
            ++byWorker[static_cast<size_t>(worker)];
        });
        int64_t handedOut = 0;
        for (int64_t expected = 0; expected < 300; ++expected) {
            while (handedOut < 300 && !work.Full()) {
                slots[work.Free()].input = handedOut++;
                work.Publish();
            }
            ASSERT_FALSE(work.Empty());
            const int s = work.Head();
            ASSERT_EQ(slots[s].output, expected * expected) << workers << " workers";
            work.Release();
        }
        EXPECT_TRUE(work.Empty());
        int total = 0;
        for (auto& n : byWorker) total += n;
        EXPECT_EQ(total, 300);
        if (workers == 0) {
            EXPECT_EQ(byWorker[0], 300);  // all on the taking thread
        }
    }
}

// Workers start only for jobs nobody has taken: none while each result is
// taken as soon as it is handed out, and no more than asked for once the
// ring is kept full.
TEST(OrderedWork, WorkersStartOnlyWhenJobsWait) {
    OrderedWork work(3, 6,
                     [](int, int) { std::this_thread::sleep_for(std::chrono::microseconds(300)); });
    EXPECT_EQ(work.Workers(), 0);
    for (int i = 0; i < 20; ++i) {
        work.Free();
        work.Publish();
        work.Head();
        work.Release();
    }
    EXPECT_EQ(work.Workers(), 0);
    for (int i = 0; i < 60; ++i) {
        while (!work.Full()) {
            work.Free();
            work.Publish();
        }
        work.Head();
        work.Release();
    }
    EXPECT_GE(work.Workers(), 1);
    EXPECT_LE(work.Workers(), 3);
}

TEST(OrderedWork, AJobsExceptionIsRaisedWhereItsResultIsTaken) {
    std::vector<int> inputs(4);
    OrderedWork work(2, 4, [&](int s, int) {
        if (inputs[s] == 2) throw std::runtime_error("job 2");
    });
    for (int i = 0; i < 4; ++i) {
        inputs[work.Free()] = i;
        work.Publish();
    }
    for (int i = 0; i < 4; ++i) {
        if (i == 2) {
            EXPECT_THROW(work.Head(), std::runtime_error);
        } else {
            EXPECT_EQ(inputs[work.Head()], i);
        }
        work.Release();
    }
}

// Clear waits for the jobs under way and drops the others; the ring is then
// empty and takes new jobs from its first slot on. The destructor does the
// same with jobs still queued: it returns without running them all.
TEST(OrderedWork, ClearAndDestructionDropQueuedJobs) {
    std::atomic<int> ran{0};
    std::atomic<bool> release{false};
    {
        OrderedWork work(1, 8, [&](int, int) {
            while (!release) std::this_thread::yield();
            ++ran;
        });
        for (int i = 0; i < 8; ++i) {
            work.Free();
            work.Publish();
        }
        EXPECT_TRUE(work.Full());
        std::thread opener([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            release = true;
        });
        work.Clear();
        opener.join();
        EXPECT_LE(ran, 1);  // only the one a worker had begun
        EXPECT_TRUE(work.Empty());
        EXPECT_FALSE(work.Full());
        const int before = ran;
        work.Free();
        work.Publish();
        work.Head();
        work.Release();
        EXPECT_EQ(ran, before + 1);
        for (int i = 0; i < 8; ++i) {
            work.Free();
            work.Publish();
        }
    }  // returns with jobs queued
}

}  // namespace
