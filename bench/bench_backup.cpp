// Backup's throughput at 1, 2, 4, 8 and all threads on the benchmark corpus
// (each class a file), beside CompressBlock alone, LZ4 (single-threaded, on
// the same chunks) and zstd -1 on all cores; and the peak resident memory
// of a run over a 1 MiB and a 1 GiB source at one and at all threads. The
// summary at the end gives the best run of each row and the ratios against
// their targets.
//
// Sources and archives lie in memory (/dev/shm), so that the figures are
// the work of the run, not the disk's. Memory is measured first, in a child
// process: its high-water mark right before and right after one Backup.
#include <benchmark/benchmark.h>
#include <lz4.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/LZRW1KH.h"
#include "archive/backup.h"
#include "archive/format.h"
#include "bench/bench_support.h"

namespace {

namespace fs = std::filesystem;
using benchsupport::BestRate;
using benchsupport::Corpus;
using benchsupport::CorpusBytes;
using benchsupport::MemoryScratch;
using benchsupport::ThreadsText;
using benchsupport::TimedRuns;

constexpr int64_t kSmallSource = int64_t{1} << 20;
constexpr int64_t kLargeSource = int64_t{1} << 30;

// High-water mark of resident memory in KiB (VmHWM), -1 when unknown.
int64_t PeakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6));
    return -1;
}

// What the child's Backup added to its peak resident memory, by source size
// and threads.
struct PeakMemory {
    int64_t growthKiB = -1;
};
std::map<std::pair<int64_t, int>, PeakMemory> g_peaks;

// One Backup of a sparse source of range(0) bytes at range(1) threads, in a
// child process.
void BM_BackupPeakMemory(benchmark::State& state) {
    const int64_t size = state.range(0);
    const int threads = static_cast<int>(state.range(1));
    const std::string source = MemoryScratch() + "/sparse.bin";
    std::ofstream(source, std::ios::binary).close();
    fs::resize_file(source, static_cast<uintmax_t>(size));
    const std::string archivePath = MemoryScratch() + "/sparse.bkp";
    for (auto _ : state) {
        int fds[2];
        if (pipe(fds) != 0) {
            state.SkipWithError("pipe failed");
            break;
        }
        const pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            int64_t result[2] = {PeakResidentKiB(), 0};
            archive::TBackupFile backup;
            backup.SetThreads(threads);
            backup.Backup({source}, archivePath);
            result[1] = PeakResidentKiB();
            const ssize_t ignored = write(fds[1], result, sizeof result);
            (void)ignored;
            _exit(0);
        }
        close(fds[1]);
        int64_t result[2] = {-1, -1};
        const ssize_t got = read(fds[0], result, sizeof result);
        close(fds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        if (got != sizeof result) {
            state.SkipWithError("child failed");
            break;
        }
        state.counters["peak_rss_KiB"] = static_cast<double>(result[1]);
        state.counters["growth_KiB"] = static_cast<double>(result[1] - result[0]);
        g_peaks[{size, threads}] = {result[1] - result[0]};
    }
    state.SetBytesProcessed(state.iterations() * size);
    state.SetLabel(ThreadsText(threads));
    fs::remove(source);
    fs::remove(archivePath);
}
BENCHMARK(BM_BackupPeakMemory)
    ->Args({kSmallSource, 1})
    ->Args({kLargeSource, 1})
    ->Args({kSmallSource, archive::HardwareThreads()})
    ->Args({kLargeSource, archive::HardwareThreads()})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The corpus cut into chunks as Backup cuts each file.
template <class Compress>
void ForEachChunk(Compress&& compress) {
    for (const auto& c : Corpus())
        for (size_t at = 0; at < c.data.size(); at += archive::kChunkSize)
            compress(c.data.data() + at, std::min<size_t>(archive::kChunkSize, c.data.size() - at));
}

void BM_CompressBlock(benchmark::State& state) {
    state.counters["corpus_bytes"] = static_cast<double>(CorpusBytes());  // built untimed
    std::vector<uint8_t> source(archive::kBufferSize);
    std::vector<uint8_t> block(archive::kBufferSize);
    TimedRuns(
        state, "CompressBlock", CorpusBytes(), [] {},
        [&] {
            // Copied into a buffer first, as Backup reads a chunk.
            ForEachChunk([&](const uint8_t* data, size_t n) {
                std::copy_n(data, n, source.data());
                benchmark::DoNotOptimize(
                    lzrw1kh::CompressBlock(source.data(), block.data(), static_cast<uint16_t>(n)));
            });
            return true;
        });
}
// Repeated: the summary takes the best run of each row.
BENCHMARK(BM_CompressBlock)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Lz4(benchmark::State& state) {
    std::vector<char> block(static_cast<size_t>(LZ4_compressBound(archive::kChunkSize)));
    TimedRuns(
        state, "LZ4", CorpusBytes(), [] {},
        [&] {
            ForEachChunk([&](const uint8_t* data, size_t n) {
                benchmark::DoNotOptimize(LZ4_compress_default(reinterpret_cast<const char*>(data),
                                                              block.data(), static_cast<int>(n),
                                                              static_cast<int>(block.size())));
            });
            return true;
        });
}
BENCHMARK(BM_Lz4)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond);

struct CCtxFree {
    void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};

// zstd level 1 with a worker per hardware thread, streaming the whole
// corpus as one input.
void BM_ZstdAllCores(benchmark::State& state) {
    std::vector<uint8_t> input;
    input.reserve(static_cast<size_t>(CorpusBytes()));
    for (const auto& c : Corpus()) input.insert(input.end(), c.data.begin(), c.data.end());
    std::vector<uint8_t> output(ZSTD_compressBound(input.size()));
    const std::unique_ptr<ZSTD_CCtx, CCtxFree> cctx(ZSTD_createCCtx());
    if (!cctx || ZSTD_isError(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, 1)) ||
        ZSTD_isError(
            ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_nbWorkers, archive::HardwareThreads()))) {
        state.SkipWithError("zstd without worker threads");
        return;
    }
    size_t compressed = 0;
    TimedRuns(
        state, "zstd", CorpusBytes(), [&] { ZSTD_CCtx_reset(cctx.get(), ZSTD_reset_session_only); },
        [&] {
            ZSTD_inBuffer in{input.data(), input.size(), 0};
            ZSTD_outBuffer out{output.data(), output.size(), 0};
            size_t left = 0;
            do {
                left = ZSTD_compressStream2(cctx.get(), &out, &in, ZSTD_e_end);
                if (ZSTD_isError(left)) return false;
            } while (left != 0);
            compressed = out.pos;
            return true;
        });
    state.counters["compressed_bytes"] = static_cast<double>(compressed);
    state.SetLabel(std::to_string(archive::HardwareThreads()) + " workers");
}
BENCHMARK(BM_ZstdAllCores)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond);

std::string BackupRow(int threads) { return "Backup/" + std::to_string(threads); }

void BM_Backup(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    const std::vector<std::string>& files = benchsupport::CorpusFiles();
    archive::TBackupFile backup;
    backup.SetThreads(threads);
    // A handler as a window would set one: every chunk raises it.
    int64_t calls = 0;
    backup.SetOnProgress([&calls](archive::TBackupFile&, const std::string&, archive::TPercentage,
                                  bool&) { ++calls; });
    const std::string archivePath = MemoryScratch() + "/corpus.bkp";
    // Each run creates its archive afresh, as a first build does; the
    // removal of the previous one stays out of the figures.
    TimedRuns(
        state, BackupRow(threads), CorpusBytes(), [&] { fs::remove(archivePath); },
        [&] { return backup.Backup(files, archivePath); });
    if (fs::exists(archivePath))
        state.counters["archive_bytes"] = static_cast<double>(fs::file_size(archivePath));
    state.SetLabel(ThreadsText(threads));
}
BENCHMARK(BM_Backup)
    ->Apply([](benchmark::internal::Benchmark* b) {
        for (const int n : benchsupport::ThreadCounts()) b->Arg(n);
    })
    ->ArgName("threads")
    ->Repetitions(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

std::string KiB(int64_t kib) { return kib < 0 ? "not measured" : std::to_string(kib) + " KiB"; }

void PrintSummary() {
    const int all = archive::HardwareThreads();
    benchsupport::Summary summary("Summary: best run of each row, MB/s of source bytes (corpus " +
                                  std::to_string(CorpusBytes()) + " bytes, " +
                                  std::to_string(Corpus().size()) + " files)");
    summary.Rate("CompressBlock, 1 thread", BestRate("CompressBlock"));
    summary.Rate("LZ4_compress_default, 1 thread", BestRate("LZ4"));
    summary.Rate("zstd -1, " + std::to_string(all) + " workers", BestRate("zstd"));
    for (const int n : benchsupport::ThreadCounts())
        summary.Rate("Backup, " + ThreadsText(n), BestRate(BackupRow(n)));
    const double one = BestRate(BackupRow(1));
    summary.Ratio("Backup 1 thread / CompressBlock", one, BestRate("CompressBlock"), 0.9);
    for (const int n : benchsupport::ThreadCounts()) {
        if (n == 1) continue;
        summary.Ratio("Backup " + ThreadsText(n) + " / 1 thread", BestRate(BackupRow(n)), one,
                      n <= 8 ? std::optional<double>(0.8 * n) : std::nullopt);
    }
    summary.Ratio("Backup all threads / LZ4", BestRate(BackupRow(all)), BestRate("LZ4"), 4.0);
    // Beating zstd: any ratio above 1.
    summary.Ratio("Backup all threads / zstd -1 all cores", BestRate(BackupRow(all)),
                  BestRate("zstd"), 1.0);
    for (const int threads : {1, all}) {
        const PeakMemory small = g_peaks[{kSmallSource, threads}];
        const PeakMemory large = g_peaks[{kLargeSource, threads}];
        // Backup's own: the child's peak during the run over its peak before,
        // which is the benchmark process's corpus and libraries.
        summary.Figure("Backup's memory, 1 MiB source, " + ThreadsText(threads),
                       KiB(small.growthKiB));
        summary.Figure("Backup's memory, 1 GiB source, " + ThreadsText(threads),
                       KiB(large.growthKiB));
        // Growing with file size would show as hundreds of MiB here.
        if (small.growthKiB >= 0 && large.growthKiB >= 0) {
            const int64_t more = large.growthKiB - small.growthKiB;
            summary.Figure("  growth 1 GiB over 1 MiB, " + ThreadsText(threads), KiB(more),
                           "< 1024 KiB", more < 1024);
        }
    }
    summary.Print();
}

}  // namespace

int main(int argc, char** argv) { return benchsupport::Main(argc, argv, PrintSummary); }
