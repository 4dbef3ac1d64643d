#pragma once
// Shared pieces of the restore and inspection tests: a scratch folder, an
// in-memory archive builder that can also write what no writer would, and a
// scripted user interface.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "archive/LZRW1KH.h"
#include "archive/format.h"
#include "platform/ui.h"
#include "tests/support/disk_requests.h"
#include "tests/support/fake_ui.h"
#include "tests/support/native_name.h"
#include "tests/support/temp_dir.h"
#include "tests/support/threads_param.h"

namespace restore_test {

namespace fs = std::filesystem;

using ScratchDir = testsupport::TempDir;

inline void WriteFile(const std::string& path, std::string_view bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(testsupport::FsPath(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}
inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    WriteFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(testsupport::FsPath(path), std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Windows takes "/" and "\\" alike in paths; there a path is compared with
// each "\\" written as "/".
inline std::string Slashed(std::string path) {
#ifdef _WIN32
    std::replace(path.begin(), path.end(), '\\', '/');
#endif
    return path;
}
inline std::optional<std::string> Slashed(const std::optional<std::string>& path) {
    if (!path) return path;
    return Slashed(*path);
}

// Every regular file below `root`, relative to it with "/" between folders,
// sorted.
inline std::vector<std::string> FilesBelow(const std::string& root) {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) found.push_back(fs::relative(e.path(), root).generic_string());
    std::sort(found.begin(), found.end());
    return found;
}

// Deterministic data: `compressible` gives text-like repeats, otherwise
// noise that every block stores.
inline std::string TestData(size_t n, uint32_t seed, bool compressible) {
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s[i] = compressible ? static_cast<char>("abcdefgh ij\n"[(x >> 24) % 12 / (i % 7 ? 1 : 2)])
                            : static_cast<char>(x >> 24);
    }
    return s;
}

// The blocks of `data` in chunks of 32773 bytes, each compressed as a
// writer does.
inline std::vector<std::string> Blocks(std::string_view data) {
    std::vector<std::string> blocks;
    std::vector<uint8_t> block(archive::kBufferSize);
    for (size_t at = 0; at < data.size(); at += archive::kChunkSize) {
        const size_t n = std::min<size_t>(archive::kChunkSize, data.size() - at);
        const uint16_t length =
            lzrw1kh::CompressBlock(reinterpret_cast<const uint8_t*>(data.data() + at), block.data(),
                                   static_cast<uint16_t>(n));
        blocks.emplace_back(reinterpret_cast<const char*>(block.data()), length);
    }
    return blocks;
}

// Builds archive bytes item by item.
class ArchiveBytes {
public:
    std::vector<uint8_t> bytes;

    ArchiveBytes& Int32(int32_t v) {
        uint8_t b[4];
        archive::PutInt32(b, v);
        bytes.insert(bytes.end(), b, b + 4);
        return *this;
    }
    ArchiveBytes& Raw(std::string_view s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    ArchiveBytes& Text(std::string_view s) { return Int32(static_cast<int32_t>(s.size())).Raw(s); }
    ArchiveBytes& Header(std::string_view title = "", int32_t total = 0, int32_t count = 0) {
        return Text(title).Int32(total).Int32(count);
    }
    ArchiveBytes& Record(std::string_view name, int32_t time) { return Text(name).Int32(time); }
    // A section of `data` in chunks of 32773 bytes, each compressed.
    ArchiveBytes& Section(std::string_view data) { return RawSection(Blocks(data)); }
    // A section holding the given raw chunks (block bytes as given).
    ArchiveBytes& RawSection(const std::vector<std::string>& blocks) {
        int32_t length = 0;
        for (const auto& b : blocks) length += 4 + static_cast<int32_t>(b.size());
        Raw(std::string_view("ECS\0", 4)).Int32(length);
        for (const auto& b : blocks) Text(b);
        return *this;
    }
    ArchiveBytes& Continuation(int next) { return Text(archive::ContinuationText(next)); }
    ArchiveBytes& End() { return Int32(0); }
    size_t Size() const { return bytes.size(); }
    void Save(const std::string& path) const { WriteFile(path, bytes); }
};

using FakeUi = testsupport::FakeUi;

}  // namespace restore_test
