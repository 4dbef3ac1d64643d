// Restore at 1, 2, 4, 8 and all threads next to writing the same bytes
// alone, and the structural test at one and all threads next to the block
// decoder alone, on the archive Backup makes of the benchmark corpus (each
// class a file). The summary at the end gives the best run of each row and
// the ratios against their targets.
//
// The archive and the restored files lie in memory (/dev/shm), so that the
// figures are the work of the run, not the disk's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <optional>
#include <string>
#include <vector>

#include "archive/LZRW1KH.h"
#include "archive/backup.h"
#include "archive/format.h"
#include "archive/inspect.h"
#include "bench/bench_support.h"
#include "platform/files.h"

namespace {

namespace fs = std::filesystem;
using benchsupport::BestRate;
using benchsupport::Corpus;
using benchsupport::CorpusBytes;
using benchsupport::MemoryScratch;
using benchsupport::ThreadsText;
using benchsupport::TimedRuns;

struct Fixture {
    std::string archivePath = MemoryScratch() + "/restore.bkp";
    std::string target = MemoryScratch() + "/out";
    std::vector<std::vector<uint8_t>> blocks;  // the archive's blocks, as Backup compresses them

    Fixture() {
        archive::TBackupFile backup;
        if (!backup.Backup(benchsupport::CorpusFiles(), archivePath))
            throw std::runtime_error("backup of the corpus cancelled");
        std::vector<uint8_t> block(archive::kBufferSize);
        for (const auto& c : Corpus()) {
            for (size_t at = 0; at < c.data.size(); at += archive::kChunkSize) {
                const size_t n = std::min<size_t>(archive::kChunkSize, c.data.size() - at);
                const uint16_t len = lzrw1kh::CompressBlock(c.data.data() + at, block.data(),
                                                            static_cast<uint16_t>(n));
                blocks.emplace_back(block.begin(), block.begin() + len);
            }
        }
    }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

// A fresh folder for a run's files, made untimed.
void FreshFolder(const std::string& folder) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder);
}

void BM_DecompressBlock(benchmark::State& state) {
    Fixture& f = Shared();
    std::vector<uint8_t> out(archive::kBufferSize);
    TimedRuns(
        state, "DecompressBlock", CorpusBytes(), [] {},
        [&] {
            for (const auto& b : f.blocks)
                benchmark::DoNotOptimize(lzrw1kh::DecompressBlock(b.data(), out.data(),
                                                                  static_cast<uint16_t>(b.size())));
            benchmark::ClobberMemory();
            return true;
        });
}

// The floor of the file system: the same bytes written chunk by chunk into
// fresh files, without reading or decoding anything.
void BM_WriteOnly(benchmark::State& state) {
    const std::string folder = Shared().target + "_write";
    TimedRuns(
        state, "WriteOnly", CorpusBytes(), [&] { FreshFolder(folder); },
        [&] {
            for (size_t n = 0; n < Corpus().size(); ++n) {
                const std::vector<uint8_t>& data = Corpus()[n].data;
                platform::File out = platform::File::Create(folder + "/file" + std::to_string(n));
                for (size_t at = 0; at < data.size(); at += archive::kChunkSize)
                    out.Write(data.data() + at,
                              std::min<size_t>(archive::kChunkSize, data.size() - at));
            }
            return true;
        });
}

std::string RestoreRow(bool readPast, int threads) {
    return std::string(readPast ? "Restore read past/" : "Restore/") + std::to_string(threads);
}

// Restore of the whole archive into a fresh folder at range(1) threads;
// with range(0) `read past`, every section is passed over (rmExisting into
// an empty folder), decoded for the byte count only.
void BM_Restore(benchmark::State& state) {
    Fixture& f = Shared();
    const bool readPast = state.range(0) != 0;
    const int threads = static_cast<int>(state.range(1));
    archive::TBackupFile component;
    component.SetThreads(threads);
    component.SetRestoreMode(readPast ? archive::rmExisting : archive::rmAll);
    const std::string folder = f.target + (readPast ? "_empty" : "");
    const int32_t expected = readPast ? 0 : static_cast<int32_t>(Corpus().size());
    TimedRuns(
        state, RestoreRow(readPast, threads), CorpusBytes(), [&] { FreshFolder(folder); },
        [&] { return component.Restore(f.archivePath, folder) == expected; });
    state.SetLabel((readPast ? "read past, " : "written, ") + ThreadsText(threads));
}

// Restore written at every thread count; read past at one and all.
void RestoreArgs(benchmark::internal::Benchmark* b) {
    for (const int n : benchsupport::ThreadCounts()) b->Args({0, n});
    for (const int n : {1, archive::HardwareThreads()}) b->Args({1, n});
}

std::string TestRow(int threads) { return "TestArchive/" + std::to_string(threads); }

// The structural test of the whole archive: every block decoded and
// checked, nothing written.
void BM_TestArchive(benchmark::State& state) {
    Fixture& f = Shared();
    const int threads = static_cast<int>(state.range(0));
    TimedRuns(
        state, TestRow(threads), CorpusBytes(), [] {},
        [&] { return !archive::TestArchive(f.archivePath, {}, {}, threads).has_value(); });
    state.SetLabel(ThreadsText(threads));
}

BENCHMARK(BM_DecompressBlock)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteOnly)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Restore)
    ->Apply(RestoreArgs)
    ->ArgNames({"read_past", "threads"})
    ->Repetitions(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TestArchive)
    ->Arg(1)
    ->Arg(archive::HardwareThreads())
    ->ArgName("threads")
    ->Repetitions(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void PrintSummary() {
    const int all = archive::HardwareThreads();
    benchsupport::Summary summary("Summary: best run of each row, MB/s of decoded bytes (corpus " +
                                  std::to_string(CorpusBytes()) + " bytes, " +
                                  std::to_string(Corpus().size()) + " files, in " +
                                  MemoryScratch() + ")");
    summary.Rate("DecompressBlock, 1 thread", BestRate("DecompressBlock"));
    summary.Rate("Write only", BestRate("WriteOnly"));
    for (const int n : benchsupport::ThreadCounts())
        summary.Rate("Restore, " + ThreadsText(n), BestRate(RestoreRow(false, n)));
    for (const int n : {1, all})
        summary.Rate("Restore read past, " + ThreadsText(n), BestRate(RestoreRow(true, n)));
    for (const int n : {1, all})
        summary.Rate("TestArchive, " + ThreadsText(n), BestRate(TestRow(n)));
    // One thread reads, decodes and writes in turn: the target is for
    // threads that overlap them.
    for (const int n : benchsupport::ThreadCounts())
        summary.Ratio("Restore " + ThreadsText(n) + " / write only", BestRate(RestoreRow(false, n)),
                      BestRate("WriteOnly"), n > 1 ? std::optional<double>(0.8) : std::nullopt);
    summary.Ratio("TestArchive 1 thread / DecompressBlock", BestRate(TestRow(1)),
                  BestRate("DecompressBlock"));
    summary.Ratio("TestArchive " + ThreadsText(all) + " / DecompressBlock", BestRate(TestRow(all)),
                  BestRate("DecompressBlock"), 3.0);
    summary.Print();
}

}  // namespace

int main(int argc, char** argv) { return benchsupport::Main(argc, argv, PrintSummary); }
