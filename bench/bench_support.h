#pragma once
// What the archive benchmarks share: the thread counts they run at, a
// scratch folder in memory, timed runs that keep the best rate of each row
// over its repetitions, and the summary table printed at the end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bench/corpus.h"

namespace benchsupport {

// The benchmark corpus (bench/corpus.h) without its empty classes, built
// once; CorpusBytes() is its size.
const std::vector<benchcorpus::CorpusClass>& Corpus();
int64_t CorpusBytes();
// Corpus() written once as the files <MemoryScratch()>/<class>.bin; their
// paths, in the corpus's order.
const std::vector<std::string>& CorpusFiles();

// 1, 2, 4, 8 and the machine's threads (archive::HardwareThreads) when
// that is none of them, in rising order.
const std::vector<int>& ThreadCounts();
// "4 threads", "15 threads (all)", "1 thread".
std::string ThreadsText(int threads);

// A fresh folder in /dev/shm (a file system in memory), or in the temporary
// folder where there is none, removed with its contents at exit. The same
// folder for every call of one run.
const std::string& MemoryScratch();

// MB/s (10^6 bytes per second) of `bytes` over `elapsed`.
double MBps(int64_t bytes, std::chrono::steady_clock::duration elapsed);

// The best rate recorded under `row` in this run: of repeated runs, the one
// least disturbed by other work on the machine. 0 when never recorded.
double BestRate(const std::string& row);

// Runs the iterations of `state` (registered with UseManualTime): `untimed`
// before each, then `timed`, whose time alone is the iteration's, and
// records the rate of `bytes` per iteration under `row`. `timed` returns
// false to end the runs with an error.
template <class Untimed, class Timed>
void TimedRuns(benchmark::State& state, const std::string& row, int64_t bytes, Untimed&& untimed,
               Timed&& timed);

// A table of figures and ratios against their targets, printed to stdout.
class Summary {
public:
    explicit Summary(std::string title) : title_(std::move(title)) {}
    // A rate in MB/s; "not measured" when 0.
    void Rate(const std::string& label, double mbps);
    // `numerator` / `denominator` as "1.93x", met when at least `atLeast`
    // (no target when unset); "not measured" when either side is 0.
    void Ratio(const std::string& label, double numerator, double denominator,
               std::optional<double> atLeast = std::nullopt);
    // Free text: a value, its target and whether it is met.
    void Figure(const std::string& label, const std::string& value, const std::string& target = "",
                std::optional<bool> met = std::nullopt);
    void Print() const;

private:
    struct Row {
        std::string label, value, target, met;
    };
    std::string title_;
    std::vector<Row> rows_;
};

// Runs the benchmarks the command line selects, then `summary`; the exit
// code of the program.
int Main(int argc, char** argv, void (*summary)());

// --- implementation of the template

void RecordRate(const std::string& row, double mbps);

template <class Untimed, class Timed>
void TimedRuns(benchmark::State& state, const std::string& row, int64_t bytes, Untimed&& untimed,
               Timed&& timed) {
    std::chrono::steady_clock::duration total{};
    int64_t done = 0;
    for (auto _ : state) {
        untimed();
        const auto start = std::chrono::steady_clock::now();
        const bool ok = timed();
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (!ok) {
            state.SkipWithError("run failed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        total += elapsed;
        done += bytes;
    }
    state.SetBytesProcessed(done);
    if (done > 0) RecordRate(row, MBps(done, total));
}

}  // namespace benchsupport
