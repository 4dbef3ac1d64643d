/*
 * Keeps what one benchmark process shares and turns its timings into a table. Function-local
 * statics build the thread counts, scratch folder, corpus and corpus files at the first call and
 * return the same object later; asking for the files builds the folder and the corpus too. Timed
 * runs put their rates into one map and the summary callback reads the best of them back, so Main
 * calls it after the benchmarks.
 */
#include "bench/bench_support.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>

#include "archive/backup.h"
#include "tests/support/temp_dir.h"

namespace benchsupport {
namespace {

std::map<std::string, double>& Rates() {
    static std::map<std::string, double> rates;
    return rates;
}

std::string Fixed(double value, int decimals, const char* unit) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f%s", decimals, value, unit);
    return text;
}

}  // namespace

const std::vector<int>& ThreadCounts() {
    static const std::vector<int> counts = [] {
        std::vector<int> n = {1, 2, 4, 8};
        // A count already in the list is not added again: 8 threads leave 1, 2, 4, 8, while 6 give
        // 1, 2, 4, 6, 8 once sorted.
        if (std::ranges::find(n, archive::HardwareThreads()) == n.end())
            n.push_back(archive::HardwareThreads());
        std::ranges::sort(n);
        return n;
    }();
    return counts;
}

std::string ThreadsText(int threads) {
    return std::to_string(threads) + (threads == 1 ? " thread" : " threads") +
           (threads == archive::HardwareThreads() && threads > 1 ? " (all)" : "");
}

const std::string& MemoryScratch() {
    static const testsupport::TempDir folder("quimbar-bench",
                                             std::filesystem::is_directory("/dev/shm")
                                                 ? std::filesystem::path("/dev/shm")
                                                 : std::filesystem::temp_directory_path());
    return folder.path();
}

const std::vector<benchcorpus::CorpusClass>& Corpus() {
    static const std::vector<benchcorpus::CorpusClass> corpus = [] {
        std::vector<benchcorpus::CorpusClass> classes;
        // The temporary vector lives as long as the loop, so its buffers can be moved out instead
        // of copied.
        for (auto& c : benchcorpus::BuildCorpus())
            if (!c.data.empty()) classes.push_back(std::move(c));
        return classes;
    }();
    return corpus;
}

int64_t CorpusBytes() {
    int64_t total = 0;
    for (const auto& c : Corpus()) total += static_cast<int64_t>(c.data.size());
    return total;
}

const std::vector<std::string>& CorpusFiles() {
    static const std::vector<std::string> files =
        benchcorpus::WriteCorpusFiles(MemoryScratch(), Corpus());
    return files;
}

double MBps(int64_t bytes, std::chrono::steady_clock::duration elapsed) {
    const double seconds = std::chrono::duration<double>(elapsed).count();
    // An elapsed time of zero gives 0 instead of dividing by it, and Summary shows that as not
    // measured; 8,000,000 bytes in 0.5 s give 16.
    return seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0;
}

void RecordRate(const std::string& row, double mbps) {
    // A new row starts at 0, so its first positive rate becomes the best.
    double& best = Rates()[row];
    best = std::max(best, mbps);
}

double BestRate(const std::string& row) {
    const auto it = Rates().find(row);
    return it == Rates().end() ? 0 : it->second;
}

void Summary::Rate(const std::string& label, double mbps) {
    rows_.push_back({label, mbps > 0 ? Fixed(mbps, 1, " MB/s") : "not measured", "", ""});
}

void Summary::Ratio(const std::string& label, double numerator, double denominator,
                    std::optional<double> atLeast) {
    // A side without a measurement keeps its target in the table but leaves the "met" column
    // empty, so a benchmark that was not selected does not read as a miss.
    if (numerator <= 0 || denominator <= 0) {
        rows_.push_back(
            {label, "not measured", atLeast ? ">= " + Fixed(*atLeast, 2, "x") : "", ""});
        return;
    }
    const double ratio = numerator / denominator;
    // The unrounded ratio is compared: 1.996 against 2 prints as 2.00x and still says NO.
    rows_.push_back({label, Fixed(ratio, 2, "x"), atLeast ? ">= " + Fixed(*atLeast, 2, "x") : "",
                     atLeast ? (ratio >= *atLeast ? "yes" : "NO") : ""});
}

void Summary::Figure(const std::string& label, const std::string& value, const std::string& target,
                     std::optional<bool> met) {
    rows_.push_back({label, value, target, met ? (*met ? "yes" : "NO") : ""});
}

void Summary::Print() const {
    std::size_t width = 6;
    for (const Row& row : rows_) width = std::max(width, row.label.size());
    const int w = static_cast<int>(width);
    std::printf("\n%s\n  %-*s  %14s  %12s  %s\n", title_.c_str(), w, "figure", "value", "target",
                "met");
    for (const Row& row : rows_)
        std::printf("  %-*s  %14s  %12s  %s\n", w, row.label.c_str(), row.value.c_str(),
                    row.target.c_str(), row.met.c_str());
    std::fflush(stdout);
}

int Main(int argc, char** argv, void (*summary)()) {
    benchmark::Initialize(&argc, argv);
    // Initialize has taken the flags it knows out of argv, so one still left is a mistake and ends
    // the program before a benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    summary();
    return 0;
}

}  // namespace benchsupport
