// Writes the seed corpora of the fuzz targets into DIR/<target>/: the codec's
// test vectors and blocks at the edges of their destinations, small archives
// of the shapes the tests use (one and several files, chunks, continuation
// volumes, hostile names), and the tests' PE images. The committed corpora
// under fuzz/corpus/ are its output:
//   fuzz_make_corpus fuzz/corpus
// Every file is the same on every run.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "archive/LZRW1KH.h"
#include "archive/format.h"
#include "tests/support/pe_writer.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::string;

Bytes Repeat(char c, std::size_t n) { return Bytes(n, c); }

Bytes Text(std::size_t n) {
    Bytes s;
    for (int i = 0; s.size() < n; ++i)
        s += "line " + std::to_string(i % 37) + " of the release notes\n";
    s.resize(n);
    return s;
}

Bytes Le32(int32_t v) {
    Bytes s(4, '\0');
    archive::PutInt32(reinterpret_cast<uint8_t*>(s.data()), v);
    return s;
}

Bytes Counted(const Bytes& text) { return Le32(static_cast<int32_t>(text.size())) + text; }

Bytes Compress(const Bytes& input) {
    Bytes block(input.size() + 6, '\0');
    const uint16_t m = lzrw1kh::CompressBlock(reinterpret_cast<const uint8_t*>(input.data()),
                                              reinterpret_cast<uint8_t*>(block.data()),
                                              static_cast<uint16_t>(input.size()));
    block.resize(m);
    return block;
}

// An ECS section of `data` cut into chunks as Backup cuts it.
Bytes Section(const Bytes& data) {
    Bytes chunks;
    for (std::size_t at = 0; at < data.size(); at += archive::kChunkSize)
        chunks += Counted(Compress(data.substr(at, archive::kChunkSize)));
    return Bytes(archive::kSectionMagic, 4) + Le32(static_cast<int32_t>(chunks.size())) + chunks;
}

struct StoredFile {
    Bytes name;
    Bytes data;
};

constexpr int32_t kTime = 0x586F53C0;  // 2024-03-15 10:30:00

Bytes Header(const Bytes& title, const std::vector<StoredFile>& files) {
    int32_t total = 0;
    for (const StoredFile& f : files) total += static_cast<int32_t>(f.data.size());
    return Counted(title) + Le32(total) + Le32(static_cast<int32_t>(files.size()));
}

Bytes Record(const StoredFile& f) { return Counted(f.name) + Le32(kTime); }

Bytes Archive(const Bytes& title, const std::vector<StoredFile>& files) {
    Bytes a = Header(title, files);
    for (const StoredFile& f : files) a += Record(f) + Section(f.data);
    return a + Le32(0);
}

Bytes Continuation(int next) { return Counted(archive::ContinuationText(next)); }

// Two bytes of destination capacity, high byte first, then the block.
Bytes DecodeInput(std::size_t capacity, const Bytes& block) {
    return Bytes{static_cast<char>(capacity >> 8), static_cast<char>(capacity & 0xFF)} + block;
}

// A compressed block of one run of `run` bytes, then `literals` literals.
Bytes RunThenLiterals(uint32_t run, std::size_t literals) {
    const uint32_t stored = run - 16;
    Bytes items{'\0', static_cast<char>(stored >> 8), static_cast<char>(stored & 0xFF), 'r'};
    std::vector<bool> isRun{true};
    for (std::size_t j = 0; j < literals; ++j) {
        items += static_cast<char>('a' + j % 26);
        isRun.push_back(false);
    }
    // A control word before every sixteen items.
    Bytes block{'\x40'};
    std::size_t at = 0;
    for (std::size_t g = 0; g < isRun.size(); g += 16) {
        uint16_t control = 0;
        Bytes group;
        for (std::size_t j = g; j < std::min(isRun.size(), g + 16); ++j) {
            const std::size_t size = isRun[j] ? 4 : 1;
            if (isRun[j]) control |= static_cast<uint16_t>(0x8000u >> (j - g));
            group += items.substr(at, size);
            at += size;
        }
        block += static_cast<char>(control >> 8);
        block += static_cast<char>(control & 0xFF);
        block += group;
    }
    return block;
}

void Save(const fs::path& dir, const std::string& name, const Bytes& bytes) {
    fs::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + (dir / name).string());
}

void CodecSeeds(const fs::path& root) {
    const std::vector<std::pair<std::string, Bytes>> inputs = {
        {"empty", ""},
        {"abc", "abc"},
        {"a5", Repeat('a', 5)},
        {"a6", Repeat('a', 6)},
        {"a15", Repeat('a', 15)},
        {"a16", Repeat('a', 16)},
        {"a20", Repeat('a', 20)},
        {"abc4", "abcabcabcabc"},
        {"a4096", Repeat('a', 4096)},
        {"a4111", Repeat('a', 4111)},
        {"second-group", "abcdefghijklmnopqabc" + Repeat('x', 16)},
        {"distinct20", "ABCDEFGHIJKLMNOPQRST"},
        {"text2000", Text(2000)},
        {"literals-then-run",
         [] {
             Bytes s;
             for (int j = 0; j < 128; ++j) s += static_cast<char>(j);
             return s + Repeat('\xEE', 17);
         }()},
    };
    for (const auto& [name, input] : inputs) {
        Save(root / "fuzz_roundtrip", name, input);
        const Bytes block = Compress(input);
        Save(root / "fuzz_decompress", name, DecodeInput(input.size(), block));
        if (!input.empty())
            Save(root / "fuzz_decompress", name + "-short", DecodeInput(input.size() - 1, block));
    }
    const fs::path decode = root / "fuzz_decompress";
    // A run that fits, followed by literals that do not: the rest of its
    // group must not be written past the destination.
    Save(decode, "run390-literals", DecodeInput(400, RunThenLiterals(390, 100)));
    Save(decode, "run96-literals", DecodeInput(400, RunThenLiterals(96, 100)));
    Save(decode, "flag-alone", DecodeInput(100, "\x80"));
    Save(decode, "control-only", DecodeInput(100, Bytes("\x40\x00\x00", 3)));
    Save(decode, "longest-run", DecodeInput(4111, Bytes("\x40\x80\x00\x00\x0F\xFF\x7A", 7)));
    Save(decode, "copy-before-start", DecodeInput(100, Bytes("\x40\x40\x00\x61\x00\x20", 6)));
}

void PeSeeds(const fs::path& root) {
    const fs::path dir = root / "fuzz_pe_version";
    struct Pe {
        const char* name;
        bool pe32plus, dll, withVersion, realistic;
    };
    const Pe images[] = {
        {"exe32", false, false, true, false},
        {"dll64", true, true, true, false},
        {"no-version", false, false, false, false},
        {"realistic64", true, false, true, true},
    };
    for (const Pe& p : images) {
        testsupport::PeOptions o;
        o.pe32plus = p.pe32plus;
        o.dll = p.dll;
        o.withVersion = p.withVersion;
        o.realistic = p.realistic;
        o.fileVersion = {1, 0, 3, 12};
        o.productVersion = {1, 0, 0, 0};
        o.codeSize = 64;
        const std::vector<uint8_t> image = testsupport::MakePeImage(o);
        Save(dir, p.name, Bytes(image.begin(), image.end()));
    }
}

// The restore target takes byte 0 as its choice: bit 0 the bytes are
// volume 2, bit 1 RestoreFullPath, the rest the restore mode.
void RestoreSeeds(const fs::path& root) {
    const fs::path dir = root / "fuzz_restore";
    const auto save = [&](const std::string& name, unsigned choice, const Bytes& archive) {
        Save(dir, name, Bytes(1, static_cast<char>(choice)) + archive);
    };
    save("empty", 0, Archive("", {}));
    save("one-file", 0, Archive("weekly", {{"C:\\dir\\f.txt", "abc"}}));
    save("one-file-full-path", 2, Archive("", {{"C:\\dir\\f.txt", "abc"}}));
    save("two-files-no-overwrite", 1 << 2,
         Archive("", {{"C:\\rel\\setup.exe", Text(300)}, {"C:\\rel\\empty.txt", ""}}));
    save("two-chunks-newer", 2 | 2 << 2,
         Archive("", {{"C:\\rel\\big.txt", Text(archive::kChunkSize + 500)}}));
    save("climbing-names", 2,
         Archive("",
                 {{"..\\..\\evil.txt", "x"}, {"C:\\a\\..\\..\\b.txt", "y"}, {"/abs/c.txt", "z"}}));
    save("continued", 0,
         Header("", {{"C:\\dir\\g.txt", "abcdef"}}) + Record({"C:\\dir\\g.txt", ""}) +
             Section("abc") + Continuation(2));
    // Volume 2 behind the target's own volume 1, which ends with NEXT:DISK002.
    save("volume2-end", 1, Section("def") + Le32(0));
    save("volume2-next-file", 3,
         Section("def") + Record({"C:\\dir\\h.txt", ""}) + Section("ghi") + Le32(0));
    save("volume2-continued", 1, Section("def") + Continuation(3));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const fs::path root = argv[1];
    CodecSeeds(root);
    PeSeeds(root);
    RestoreSeeds(root);
    return 0;
}
