// Block codec throughput beside memcpy and two general-purpose block codecs
// (LZ4 default, zstd level 1), on the corpus cut into independent blocks of
// the archive's chunk size. Every figure is MB/s of uncompressed input. A
// summary at the end gives our speed as a ratio of LZ4's in the same run and
// the compressed sizes, per class and for the whole corpus.
//
//   bench_codec [--corpus_mib=N] [benchmark flags]   (N MiB per class, default 8)
#include <benchmark/benchmark.h>
#include <lz4.h>
#include <zstd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/LZRW1KH.h"
#include "bench/corpus.h"

namespace {

// Prepare cuts the corpus at this size and compresses each block with the three codecs, Verify
// decodes our blocks again, and Run times all of them on the same blocks. Our codec takes lengths
// as uint16_t, so the casts below rely on no block being longer than this.
constexpr std::size_t kBlock = lzrw1kh::kMaxInput;

// The four vectors run in parallel: ours[j], lz4[j] and zstd[j] are the compressed forms of
// raw[j]. Prepare fills them and adds up the byte totals; afterwards they are only read, so that
// each decompression run gets the same input.
struct Blocks {
    std::string name;
    std::vector<std::vector<uint8_t>> raw;
    std::vector<std::vector<uint8_t>> ours, lz4, zstd;
    std::size_t inputBytes = 0, oursBytes = 0, lz4Bytes = 0, zstdBytes = 0;
};

// One context for each direction, reused for all blocks, so that creating them is not part of a
// block's time. The member initialisers run before the constructor's body, which can therefore
// check both.
struct ZstdContexts {
    ZSTD_CCtx* c = ZSTD_createCCtx();
    ZSTD_DCtx* d = ZSTD_createDCtx();
    ZstdContexts() {
        if (c == nullptr || d == nullptr) throw std::runtime_error("zstd contexts");
    }
    ~ZstdContexts() {
        ZSTD_freeCCtx(c);
        ZSTD_freeDCtx(d);
    }
    ZstdContexts(const ZstdContexts&) = delete;
    ZstdContexts& operator=(const ZstdContexts&) = delete;
};

// Created at the first call, which Prepare makes, so before any timing starts. A context holds
// working state and must not be used by two threads at once; the benchmarks here run on one.
ZstdContexts& Zstd() {
    static ZstdContexts contexts;
    return contexts;
}

std::size_t OursCompress(const std::vector<uint8_t>& in, uint8_t* out) {
    return lzrw1kh::CompressBlock(in.data(), out, static_cast<uint16_t>(in.size()));
}
// Returns the compressed size, or 0 if the result does not fit in cap. Both callers pass a buffer
// of at least LZ4_compressBound(kBlock), which rules that out for a block.
std::size_t Lz4Compress(const std::vector<uint8_t>& in, uint8_t* out, int cap) {
    return static_cast<std::size_t>(LZ4_compress_default(reinterpret_cast<const char*>(in.data()),
                                                         reinterpret_cast<char*>(out),
                                                         static_cast<int>(in.size()), cap));
}
// The result is a size or an error code in the same type; ZSTD_isError tells them apart.
std::size_t ZstdCompress(const std::vector<uint8_t>& in, uint8_t* out, std::size_t cap) {
    return ZSTD_compressCCtx(Zstd().c, out, cap, in.data(), in.size(), 1);
}

// Each source is cut on its own, so no block spans two classes and each source may end in a short
// block: 2 * kBlock + 10 bytes give two full blocks and one of 10.
Blocks Prepare(const std::string& name, const std::vector<const std::vector<uint8_t>*>& sources) {
    Blocks b;
    b.name = name;
    // Sized for the largest worst case of the three codecs, so that one buffer serves them all in
    // turn.
    std::vector<uint8_t> tmp(std::max<std::size_t>(
        {lzrw1kh::kBufferSize, static_cast<std::size_t>(LZ4_compressBound(kBlock)),
         ZSTD_compressBound(kBlock)}));
    for (const auto* data : sources) {
        for (std::size_t at = 0; at < data->size(); at += kBlock) {
            const std::size_t n = std::min(kBlock, data->size() - at);
            b.raw.emplace_back(data->begin() + static_cast<std::ptrdiff_t>(at),
                               data->begin() + static_cast<std::ptrdiff_t>(at + n));
            // Valid until the next emplace_back on b.raw, which may move the elements; it is not
            // used beyond this pass.
            const auto& raw = b.raw.back();
            b.inputBytes += n;
            std::size_t m = OursCompress(raw, tmp.data());
            b.ours.emplace_back(tmp.begin(), tmp.begin() + static_cast<std::ptrdiff_t>(m));
            b.oursBytes += m;
            m = Lz4Compress(raw, tmp.data(), static_cast<int>(tmp.size()));
            b.lz4.emplace_back(tmp.begin(), tmp.begin() + static_cast<std::ptrdiff_t>(m));
            b.lz4Bytes += m;
            m = ZstdCompress(raw, tmp.data(), tmp.size());
            // Must come before the copy: an error code is a huge number as a size and would run
            // far past the end of tmp.
            if (ZSTD_isError(m)) throw std::runtime_error("zstd compress");
            b.zstd.emplace_back(tmp.begin(), tmp.begin() + static_cast<std::ptrdiff_t>(m));
            b.zstdBytes += m;
        }
    }
    return b;
}

// Decodes each of our blocks with an output limit and a status and compares it with the raw bytes.
// main calls it before registering anything, so a codec that fails the round trip throws and
// yields no figures.
void Verify(const Blocks& b) {
    std::vector<uint8_t> out(lzrw1kh::kBufferSize);
    for (std::size_t j = 0; j < b.raw.size(); ++j) {
        lzrw1kh::DecodeStatus status{};
        const uint16_t n = lzrw1kh::DecompressBlock(
            b.ours[j].data(), out.data(), static_cast<uint16_t>(b.ours[j].size()), kBlock, &status);
        // The length is compared before memcmp, which thus never reads past the raw block.
        if (status != lzrw1kh::DecodeStatus::Ok || n != b.raw[j].size() ||
            std::memcmp(out.data(), b.raw[j].data(), n) != 0)
            throw std::runtime_error("round trip failed in class " + b.name);
    }
}

enum class Op { Memcpy, OursC, OursD, Lz4C, Lz4D, ZstdC, ZstdD };

// Handles all operations in one loop, so that each bears the same overhead for the switch and the
// barriers, memcpy included. The output buffer is allocated before the timed loop.
void Run(benchmark::State& state, const Blocks* b, Op op) {
    std::vector<uint8_t> out(std::max<std::size_t>(
        {lzrw1kh::kBufferSize, static_cast<std::size_t>(LZ4_compressBound(kBlock)),
         ZSTD_compressBound(kBlock)}));
    uint8_t* const dst = out.data();
    const int lz4Cap = static_cast<int>(out.size());
    for (auto _ : state) {
        std::size_t sum = 0;
        for (std::size_t j = 0; j < b->raw.size(); ++j) {
            const auto& raw = b->raw[j];
            switch (op) {
                case Op::Memcpy:
                    std::memcpy(dst, raw.data(), raw.size());
                    sum += raw.size();
                    break;
                case Op::OursC:
                    sum += OursCompress(raw, dst);
                    break;
                case Op::OursD:
                    // Called without the output limit and status that Verify passes; these same
                    // blocks have already gone through that check.
                    sum += lzrw1kh::DecompressBlock(b->ours[j].data(), dst,
                                                    static_cast<uint16_t>(b->ours[j].size()));
                    break;
                case Op::Lz4C:
                    sum += Lz4Compress(raw, dst, lz4Cap);
                    break;
                case Op::Lz4D:
                    sum += static_cast<std::size_t>(LZ4_decompress_safe(
                        reinterpret_cast<const char*>(b->lz4[j].data()),
                        reinterpret_cast<char*>(dst), static_cast<int>(b->lz4[j].size()),
                        static_cast<int>(kBlock)));
                    break;
                case Op::ZstdC:
                    sum += ZstdCompress(raw, dst, out.size());
                    break;
                case Op::ZstdD:
                    sum += ZSTD_decompressDCtx(Zstd().d, dst, kBlock, b->zstd[j].data(),
                                               b->zstd[j].size());
                    break;
            }
            // Makes the compiler treat the output as read, so that a block's writes are not
            // dropped because the next block overwrites them.
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(sum);
    }
    // Decompression too counts the raw bytes, not the compressed ones it reads, which keeps both
    // directions and memcpy comparable.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(b->inputBytes));
}

// First part of a benchmark's name. main appends "/" and the class when registering, and
// PrintSummary builds the same key to find the result, so the two must stay alike.
const char* OpName(Op op) {
    switch (op) {
        case Op::Memcpy:
            return "memcpy";
        case Op::OursC:
            return "compress/lzrw1kh";
        case Op::OursD:
            return "decompress/lzrw1kh";
        case Op::Lz4C:
            return "compress/lz4";
        case Op::Lz4D:
            return "decompress/lz4";
        case Op::ZstdC:
            return "compress/zstd1";
        case Op::ZstdD:
            return "decompress/zstd1";
    }
    return "?";
}

// Records MB/s per benchmark name for the summary: the best of its
// repetitions, the one least disturbed by other work on the machine.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    // Keyed by operation and class, such as "compress/lz4/all".
    std::map<std::string, double> mbps;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Passes over aggregates such as mean and standard deviation, which are not runs of
            // their own.
            if (run.run_type != Run::RT_Iteration) continue;
            const auto it = run.counters.find("bytes_per_second");
            if (it == run.counters.end()) continue;
            // function_name leaves out the suffix that MinTime adds to the full name, so it
            // matches the key PrintSummary looks up. A new entry starts at 0, so the first run
            // sets it.
            double& best = mbps[run.run_name.function_name];
            best = std::max(best, it->second.value / 1e6);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

void PrintSummary(const std::vector<Blocks>& all, const SummaryReporter& rep) {
    // Gives 0 for a benchmark that did not run, for instance because a filter left it out.
    auto get = [&](Op op, const std::string& cls) {
        const auto it = rep.mbps.find(std::string(OpName(op)) + "/" + cls);
        return it == rep.mbps.end() ? 0.0 : it->second;
    };
    std::printf("\nSummary: MB/s of input, blocks of %zu bytes; ratio = ours / LZ4 in this run\n",
                kBlock);
    std::printf("%-11s %8s | %8s %8s %6s | %8s %8s %6s | %8s %8s | %6s %6s %6s\n", "class",
                "memcpy", "ours C", "lz4 C", "ratio", "ours D", "lz4 D", "ratio", "zstd C",
                "zstd D", "ours%", "lz4%", "zstd%");
    for (const Blocks& b : all) {
        const double oc = get(Op::OursC, b.name), lc = get(Op::Lz4C, b.name);
        const double od = get(Op::OursD, b.name), ld = get(Op::Lz4D, b.name);
        // No line for a class where neither direction of our codec ran, as under a filter that
        // selects LZ4 alone.
        if (oc == 0 && od == 0) continue;
        const double in = static_cast<double>(b.inputBytes);
        std::printf(
            "%-11s %8.0f | %8.0f %8.0f %6.2f | %8.0f %8.0f %6.2f | %8.0f %8.0f | %6.1f %6.1f "
            "%6.1f\n",
            b.name.c_str(), get(Op::Memcpy, b.name), oc, lc, lc > 0 ? oc / lc : 0.0, od, ld,
            ld > 0 ? od / ld : 0.0, get(Op::ZstdC, b.name), get(Op::ZstdD, b.name),
            100.0 * static_cast<double>(b.oursBytes) / in,
            100.0 * static_cast<double>(b.lz4Bytes) / in,
            100.0 * static_cast<double>(b.zstdBytes) / in);
    }
    std::printf("Targets on elf, pe and text: compress ratio >= 0.60, decompress ratio >= 0.50.\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t mib = benchcorpus::kDefaultBytesPerClass >> 20;
    std::vector<char*> args;
    for (int a = 0; a < argc; ++a) {
        // The benchmark library prints its own flags and ends the program.
        if (std::strcmp(argv[a], "--help") == 0)
            std::printf(
                "bench_codec [--corpus_mib=N] [benchmark flags]\n"
                "  --corpus_mib=N   MiB of each corpus class (default %zu)\n\n",
                mib);
        // The prefix is 13 characters long, so the number starts at argv[a] + 13. The flag is kept
        // out of args, which is all the benchmark library gets to see; "--corpus_mib=4" leads to 4
        // << 20 = 4194304 bytes per class.
        if (std::strncmp(argv[a], "--corpus_mib=", 13) == 0)
            mib = static_cast<std::size_t>(std::strtoul(argv[a] + 13, nullptr, 10));
        else
            args.push_back(argv[a]);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());

    const std::vector<benchcorpus::CorpusClass> corpus = benchcorpus::BuildCorpus(mib << 20);
    std::vector<Blocks> all;
    // Pointers into corpus, which must stay unchanged until the "all" entry has been prepared from
    // them.
    std::vector<const std::vector<uint8_t>*> everything;
    for (const auto& c : corpus) {
        std::printf("corpus class %-11s %9zu bytes\n", c.name.c_str(), c.data.size());
        if (c.data.empty()) continue;
        all.push_back(Prepare(c.name, {&c.data}));
        everything.push_back(&c.data);
    }
    all.push_back(Prepare("all", everything));
    for (const Blocks& b : all) Verify(b);

    // The registered benchmarks keep the address of each element, so all must not grow or move
    // from here until they have run.
    for (const Blocks& b : all) {
        for (const Op op :
             {Op::Memcpy, Op::OursC, Op::Lz4C, Op::ZstdC, Op::OursD, Op::Lz4D, Op::ZstdD}) {
            benchmark::RegisterBenchmark((std::string(OpName(op)) + "/" + b.name).c_str(), Run, &b,
                                         op)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.3);
        }
    }
    SummaryReporter reporter;
    // Runs everything registered and feeds the results to reporter, so the summary can only be
    // printed after it returns.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintSummary(all, reporter);
    benchmark::Shutdown();
    return 0;
}
