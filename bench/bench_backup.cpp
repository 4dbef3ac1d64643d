// Backup's throughput next to CompressBlock alone on the same data, and the
// peak resident memory of a run over a 1 MiB and a 1 GiB source.
//
// The scratch folder lies beside the benchmark program (in the build tree)
// and is removed at the end. Memory is measured first, in a child process:
// its high-water mark right before and right after one Backup.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/LZRW1KH.h"
#include "archive/backup.h"
#include "archive/format.h"
#include "bench/corpus.h"
#include "platform/filesystem.h"
#include "platform/paths.h"

namespace {

namespace fs = std::filesystem;

// The codec benchmark's corpus: the same bytes for both measurements.
const std::vector<benchcorpus::CorpusClass>& Corpus() {
    static const std::vector<benchcorpus::CorpusClass> corpus = [] {
        std::vector<benchcorpus::CorpusClass> classes;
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

// Beside the program, so that the data lands in the build tree.
class Scratch {
public:
    Scratch() {
        path_ = platform::ExtractFilePath(platform::ProgramFileName()) + "bench_backup_scratch." +
                std::to_string(getpid());
        fs::create_directories(path_);
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

Scratch& TheScratch() {
    static Scratch scratch;
    return scratch;
}

// High-water mark of resident memory in KiB (VmHWM), -1 when unknown.
int64_t PeakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6));
    return -1;
}

// One Backup of a sparse source of state.range(0) bytes in a child process.
void BM_BackupPeakMemory(benchmark::State& state) {
    const std::string source = TheScratch() / "sparse.bin";
    std::ofstream(source, std::ios::binary).close();
    fs::resize_file(source, static_cast<uintmax_t>(state.range(0)));
    const std::string archivePath = TheScratch() / "sparse.bkp";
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
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    fs::remove(source);
    fs::remove(archivePath);
}
BENCHMARK(BM_BackupPeakMemory)
    ->Arg(int64_t{1} << 20)
    ->Arg(int64_t{1} << 30)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

double g_codecMBps = 0;
double g_backupMBps = 0;

double MBps(int64_t bytes, std::chrono::steady_clock::duration d) {
    return static_cast<double>(bytes) / 1e6 / std::chrono::duration<double>(d).count();
}

void BM_CompressBlock(benchmark::State& state) {
    state.counters["corpus_bytes"] = static_cast<double>(CorpusBytes());  // built untimed
    std::vector<uint8_t> source(archive::kBufferSize);
    std::vector<uint8_t> block(archive::kBufferSize);
    int64_t bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (const auto& c : Corpus()) {
            for (size_t at = 0; at < c.data.size(); at += archive::kChunkSize) {
                const size_t n = std::min<size_t>(archive::kChunkSize, c.data.size() - at);
                std::copy_n(c.data.data() + at, n, source.data());
                benchmark::DoNotOptimize(
                    lzrw1kh::CompressBlock(source.data(), block.data(), static_cast<uint16_t>(n)));
            }
        }
        bytes += CorpusBytes();
    }
    g_codecMBps = std::max(g_codecMBps, MBps(bytes, std::chrono::steady_clock::now() - start));
    state.SetBytesProcessed(bytes);
}
// Repeated: the ratio printed at the end takes the best run of each, the one
// least disturbed by other work on the machine.
BENCHMARK(BM_CompressBlock)->Repetitions(5)->Unit(benchmark::kMillisecond);

void BM_Backup(benchmark::State& state) {
    std::vector<std::string> list;
    for (const auto& c : Corpus()) {
        list.push_back(TheScratch() / (c.name + ".bin"));
        std::ofstream(list.back(), std::ios::binary)
            .write(reinterpret_cast<const char*>(c.data.data()),
                   static_cast<std::streamsize>(c.data.size()));
    }
    archive::TBackupFile backup;
    // A handler as a window would set one: every chunk raises it.
    int64_t calls = 0;
    backup.SetOnProgress([&calls](archive::TBackupFile&, const std::string&, archive::TPercentage,
                                  bool&) { ++calls; });
    const std::string archivePath = TheScratch() / "corpus.bkp";
    int64_t bytes = 0;
    std::chrono::steady_clock::duration timed{};
    for (auto _ : state) {
        // Each run creates its archive afresh, as a first build does; the
        // removal of the previous one stays out of the figures.
        state.PauseTiming();
        fs::remove(archivePath);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        if (!backup.Backup(list, archivePath)) state.SkipWithError("backup cancelled");
        timed += std::chrono::steady_clock::now() - start;
        bytes += CorpusBytes();
    }
    g_backupMBps = std::max(g_backupMBps, MBps(bytes, timed));
    state.SetBytesProcessed(bytes);
    state.counters["archive_bytes"] = static_cast<double>(fs::file_size(archivePath));
    state.counters["ratio_to_codec"] = g_codecMBps > 0 ? g_backupMBps / g_codecMBps : 0;
}
BENCHMARK(BM_Backup)->Repetitions(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_codecMBps > 0 && g_backupMBps > 0)
        std::printf(
            "best runs: Backup %.1f MB/s, CompressBlock %.1f MB/s: ratio %.2f (target >= 0.90)\n",
            g_backupMBps, g_codecMBps, g_backupMBps / g_codecMBps);
    return 0;
}
