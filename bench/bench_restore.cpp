// Restore throughput next to the block decoder alone, on the same archive:
// Restore streams the volume chunk by chunk, decodes and writes, so its
// rate should stay close to the decoder's when the target is in memory.
//
// The archive holds one file per class of the benchmark corpus (generated
// data when the corpus is empty). It and the target lie in /dev/shm (a file
// system in memory), or in the temporary folder when /dev/shm is missing.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/LZRW1KH.h"
#include "archive/backup.h"
#include "archive/format.h"
#include "bench/corpus.h"
#include "platform/files.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kFileSize = 2 * 1024 * 1024;  // of a generated file

// Deterministic data of mixed kind: words with repeats (compressed blocks)
// and every fourth 64 KiB stretch noise (stored blocks).
std::string MakeData(size_t n, uint32_t seed) {
    static const char* const words[] = {"update ",  "release ",  "system ",   "file ", "version ",
                                        "archive ", "1.0.3.12 ", "setup\r\n", "data ", "quimbar "};
    std::string s;
    s.reserve(n);
    uint32_t x = seed * 2654435761u + 1;
    auto next = [&] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    while (s.size() < n) {
        if ((s.size() / 65536) % 4 == 3)
            s.push_back(static_cast<char>(next() >> 24));
        else
            s += words[next() % 10];
    }
    s.resize(n);
    return s;
}

struct Fixture {
    std::string root;
    std::string archivePath;
    std::string target;
    std::vector<std::string> contents;         // the stored files
    std::vector<std::vector<uint8_t>> blocks;  // every block of the archive
    int64_t decodedBytes = 0;

    Fixture() {
        const fs::path base =
            fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string tmpl = (base / "bench_restore_XXXXXX").string();
        if (!mkdtemp(tmpl.data())) abort();
        root = tmpl;
        archivePath = root + "/bench.bkp";
        target = root + "/out";

        for (const auto& c : benchcorpus::BuildCorpus())
            if (!c.data.empty()) contents.emplace_back(c.data.begin(), c.data.end());
        if (contents.empty())
            for (uint32_t seed = 1; seed <= 4; ++seed)
                contents.push_back(MakeData(kFileSize, seed));
        int64_t total = 0;
        for (const auto& c : contents) total += static_cast<int64_t>(c.size());

        std::string bytes;
        auto put32 = [&](int32_t v) {
            uint8_t b[4];
            archive::PutInt32(b, v);
            bytes.append(reinterpret_cast<const char*>(b), 4);
        };
        put32(0);
        put32(static_cast<int32_t>(total));
        put32(static_cast<int32_t>(contents.size()));
        std::vector<uint8_t> block(archive::kBufferSize);
        for (size_t f = 0; f < contents.size(); ++f) {
            const std::string name = "C:\\bench\\file" + std::to_string(f) + ".dat";
            put32(static_cast<int32_t>(name.size()));
            bytes += name;
            put32(0x586F53C0);
            const std::string& data = contents[f];
            std::string section;
            for (size_t at = 0; at < data.size(); at += archive::kChunkSize) {
                const size_t n = std::min<size_t>(archive::kChunkSize, data.size() - at);
                const uint16_t len =
                    lzrw1kh::CompressBlock(reinterpret_cast<const uint8_t*>(data.data() + at),
                                           block.data(), static_cast<uint16_t>(n));
                blocks.emplace_back(block.begin(), block.begin() + len);
                uint8_t b[4];
                archive::PutInt32(b, len);
                section.append(reinterpret_cast<const char*>(b), 4);
                section.append(reinterpret_cast<const char*>(block.data()), len);
            }
            bytes.append("ECS\0", 4);
            put32(static_cast<int32_t>(section.size()));
            bytes += section;
            decodedBytes += static_cast<int64_t>(data.size());
        }
        put32(0);
        std::ofstream(archivePath, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

void BM_DecompressBlock(benchmark::State& state) {
    Fixture& f = Shared();
    std::vector<uint8_t> out(archive::kBufferSize);
    for (auto _ : state) {
        for (const auto& b : f.blocks) {
            const uint16_t n =
                lzrw1kh::DecompressBlock(b.data(), out.data(), static_cast<uint16_t>(b.size()));
            benchmark::DoNotOptimize(n);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * f.decodedBytes);
}

// Restore of the whole archive into a fresh folder (the files of the last
// iteration are removed untimed); `read past` passes over every section
// (rmExisting into an empty folder), decoding for the byte count only.
void BM_Restore(benchmark::State& state) {
    Fixture& f = Shared();
    const bool readPast = state.range(0) != 0;
    archive::TBackupFile component;
    component.SetRestoreMode(readPast ? archive::rmExisting : archive::rmAll);
    const std::string folder = f.target + (readPast ? "_empty" : "");
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ec;
        fs::remove_all(folder, ec);
        state.ResumeTiming();
        const int32_t count = component.Restore(f.archivePath, folder);
        if (count != (readPast ? 0 : static_cast<int32_t>(f.contents.size())))
            state.SkipWithError("unexpected count");
    }
    state.SetBytesProcessed(state.iterations() * f.decodedBytes);
    state.SetLabel(readPast ? "read past" : "written to " + f.root.substr(0, f.root.find('/', 1)));
}

// The floor of the file system: the same bytes written chunk by chunk into
// fresh files, without reading or decoding anything.
void BM_WriteOnly(benchmark::State& state) {
    Fixture& f = Shared();
    const std::string folder = f.target + "_write";
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ec;
        fs::remove_all(folder, ec);
        fs::create_directories(folder);
        state.ResumeTiming();
        for (size_t n = 0; n < f.contents.size(); ++n) {
            const std::string& data = f.contents[n];
            platform::File out = platform::File::Create(folder + "/file" + std::to_string(n));
            for (size_t at = 0; at < data.size(); at += archive::kChunkSize)
                out.Write(data.data() + at,
                          std::min<size_t>(archive::kChunkSize, data.size() - at));
        }
    }
    state.SetBytesProcessed(state.iterations() * f.decodedBytes);
}

BENCHMARK(BM_DecompressBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Restore)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
