#pragma once
// Benchmark corpus: realistic data assembled from the machine the benchmark
// runs on, the same on every run there (files are taken in sorted path
// order, whole or cut at a fixed size, until the class's byte budget is
// met; nothing random).
//
// Classes, in this order:
//   "elf"        ELF executables and libraries: half the budget from
//                /usr/bin, half from /usr/lib (searched recursively),
//                at most kMaxBytesPerFile of each file.
//   "pe"         PE images from the test generator (MakePeImage with
//                `realistic`): a mix of EXE and DLL, 32- and 64-bit, code
//                sizes of 16 KiB..512 KiB, each image seeded by its index.
//                Their .text is instruction-like code (prologues and
//                epilogues, common instruction forms with their operands,
//                relative calls, calls through the import table, int3
//                padding), followed by an .rdata of import tables and names,
//                strings and address tables, a version resource and zero
//                padding to the file alignment, so they compress much like
//                real Windows executables rather than like random bytes.
//   "text"       Headers under /usr/include (*.h, *.hpp), then plain
//                documentation under /usr/share/doc (not .gz and the like),
//                half the budget each.
//   "compressed" Already-compressed files (*.gz, *.xz, *.bz2, *.zst) under
//                /usr/share/doc.
//   "repetitive" Generated: fixed-width records with few changing fields,
//                padding and long runs, as in tables and logs.
// A class whose sources are missing holds what was found, possibly nothing;
// callers skip empty classes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace benchcorpus {

inline constexpr std::size_t kDefaultBytesPerClass = 8u << 20;
inline constexpr std::size_t kMaxBytesPerFile = 512u << 10;

struct CorpusClass {
    std::string name;
    std::vector<uint8_t> data;  // files of the class, concatenated
};

// Builds every class with at most `bytesPerClass` bytes each.
std::vector<CorpusClass> BuildCorpus(std::size_t bytesPerClass = kDefaultBytesPerClass);

// Writes each non-empty class of `classes` as the file <folder>/<name>.bin
// (the folder must exist) and returns the paths written.
std::vector<std::string> WriteCorpusFiles(const std::string& folder,
                                          const std::vector<CorpusClass>& classes);

}  // namespace benchcorpus
