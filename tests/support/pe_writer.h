#pragma once
// Writes minimal, valid PE images that carry a VS_VERSIONINFO resource, so
// tests, benchmarks and the demo folder need no Windows toolchain.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct PeOptions {
    bool pe32plus = false;        // PE32+ (64-bit) optional header
    bool dll = false;             // IMAGE_FILE_DLL
    bool withVersion = true;      // false: no resource section at all
    std::array<uint16_t, 4> fileVersion{1, 0, 0, 0};
    std::array<uint16_t, 4> productVersion{1, 0, 0, 0};
    std::size_t codeSize = 512;   // bytes of pseudo code in .text (deterministic filler)
    uint32_t seed = 1;            // filler seed
    // false (default): .text holds the filler above and the image has no
    // other code or data section. true: .text holds instruction-like code
    // (functions with prologues and epilogues, a weighted mix of common
    // instructions with their operands, calls to other functions and to the
    // import table, int3 padding between functions) and an .rdata section
    // follows with import tables and names, strings (narrow and wide) and
    // tables of code addresses, padded with zeros; its size grows with
    // codeSize. Deterministic from `seed`, as the filler is.
    bool realistic = false;
};

std::vector<uint8_t> MakePeImage(const PeOptions& options);
void WritePeFile(const std::string& path, const PeOptions& options);

// Writes `bytes` to `path` (replacing it); throws std::runtime_error on failure.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
void WriteText(const std::string& path, const std::string& text);
std::vector<uint8_t> ReadBytes(const std::string& path);

}  // namespace testsupport
