/*
 * Fills one byte buffer per class of data and can write the buffers out as files. Three classes
 * gather bytes from system folders through Collect, which walks a folder in sorted order, lets a
 * predicate judge the start of each file and appends what it accepts. The other two are generated
 * from counters and fixed seeds. The budget given to Collect limits the whole buffer, not one
 * call, which is how two folders share a class.
 */
#include "bench/corpus.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "tests/support/pe_writer.h"

namespace benchcorpus {
namespace {

namespace fs = std::filesystem;

using Accept = std::function<bool(const fs::path&, const std::vector<uint8_t>& head)>;

// Regular files (not symbolic links) below `root`, in sorted path order.
std::vector<fs::path> SortedFiles(const fs::path& root) {
    std::vector<fs::path> files;
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    // A missing root sets ec and gives an empty list instead of throwing; an error while advancing
    // ends the walk and keeps the paths found so far.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // A separate error code, so an entry whose status cannot be read is passed over without
        // ending the walk.
        std::error_code sec;
        const fs::file_status st = it->symlink_status(sec);
        if (!sec && fs::is_regular_file(st)) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> ReadPrefix(const fs::path& path, std::size_t limit) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes(limit);
    if (!in) return {};
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(limit));
    // A file shorter than the limit puts the stream in a failed state, but gcount still tells how
    // many bytes arrived; the rest of the buffer is cut off.
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return bytes;
}

// Appends accepted files below `root` to `out` until it holds `budget` bytes.
void Collect(const fs::path& root, const Accept& accept, std::size_t budget,
             std::vector<uint8_t>& out) {
    for (const fs::path& path : SortedFiles(root)) {
        // This check also keeps the unsigned subtraction below from wrapping when the buffer is
        // already full.
        if (out.size() >= budget) return;
        const std::vector<uint8_t> head = ReadPrefix(path, 4096);
        if (head.empty() || !accept(path, head)) continue;
        // With a budget of 8 MiB and 7.75 MiB held, the next file gives at most 256 KiB, not the
        // usual 512 KiB.
        const std::size_t take = std::min(kMaxBytesPerFile, budget - out.size());
        const std::vector<uint8_t> bytes = ReadPrefix(path, take);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
}

bool IsElf(const fs::path&, const std::vector<uint8_t>& head) {
    return head.size() >= 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' &&
           head[3] == 'F';
}

bool HasExtension(const fs::path& path, std::initializer_list<const char*> extensions) {
    // Only the last extension counts, with its case: "notes.txt.gz" gives ".gz", and ".H" does not
    // match ".h".
    const std::string ext = path.extension().string();
    return std::any_of(extensions.begin(), extensions.end(),
                       [&](const char* e) { return ext == e; });
}

bool IsCompressedName(const fs::path& path) {
    return HasExtension(path, {".gz", ".xz", ".bz2", ".zst", ".lz4", ".zip"});
}

bool LooksLikeText(const std::vector<uint8_t>& head) {
    // A zero byte in the head marks the file as binary, which also leaves out UTF-16 text with
    // ASCII characters.
    return std::find(head.begin(), head.end(), uint8_t{0}) == head.end();
}

std::vector<uint8_t> Elf(std::size_t budget) {
    std::vector<uint8_t> out;
    Collect("/usr/bin", IsElf, budget / 2, out);
    // The full budget here lets this folder make up for the first: if /usr/bin gave 1 MiB of its
    // 4, up to 7 MiB can come from /usr/lib.
    Collect("/usr/lib", IsElf, budget, out);
    return out;
}

std::vector<uint8_t> Pe(std::size_t budget) {
    std::vector<uint8_t> out;
    static constexpr std::array<std::size_t, 6> kCodeSizes = {16u << 10,  512u << 10, 64u << 10,
                                                              256u << 10, 32u << 10,  128u << 10};
    // The index alone decides each image: n = 5 gives a 64-bit DLL with 128 KiB of code, seed 6
    // and version 1.5.5.12. Bitness, kind and code size repeat after six images; the seed goes on
    // changing.
    for (uint32_t n = 0; out.size() < budget; ++n) {
        testsupport::PeOptions options;
        options.pe32plus = n % 2 == 1;
        options.dll = n % 3 == 2;
        options.codeSize = kCodeSizes[n % kCodeSizes.size()];
        options.seed = 1 + n;
        options.realistic = true;
        options.fileVersion = {1, static_cast<uint16_t>(n % 7), static_cast<uint16_t>(n), 12};
        const std::vector<uint8_t> image = testsupport::MakePeImage(options);
        // An empty image would never fill the buffer, and the loop would not end.
        if (image.empty()) break;
        out.insert(out.end(), image.begin(),
                   image.begin() +
                       static_cast<std::ptrdiff_t>(std::min(image.size(), budget - out.size())));
    }
    return out;
}

std::vector<uint8_t> Text(std::size_t budget) {
    std::vector<uint8_t> out;
    Collect(
        "/usr/include",
        [](const fs::path& p, const std::vector<uint8_t>& head) {
            return HasExtension(p, {".h", ".hpp"}) && LooksLikeText(head);
        },
        budget / 2, out);
    Collect(
        "/usr/share/doc",
        [](const fs::path& p, const std::vector<uint8_t>& head) {
            return !IsCompressedName(p) && LooksLikeText(head);
        },
        budget, out);
    return out;
}

std::vector<uint8_t> Compressed(std::size_t budget) {
    std::vector<uint8_t> out;
    Collect(
        "/usr/share/doc",
        [](const fs::path& p, const std::vector<uint8_t>&) { return IsCompressedName(p); }, budget,
        out);
    return out;
}

std::vector<uint8_t> Repetitive(std::size_t budget) {
    std::vector<uint8_t> out;
    out.reserve(budget);
    // A fixed start makes the sequence repeatable; it must not be 0, since xorshift would then
    // give nothing but zeros.
    uint32_t x = 0x9E3779B9u;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    char line[96];
    for (uint32_t n = 0; out.size() < budget; ++n) {
        // A record is 57 bytes while the counter has eight digits, so it fits the buffer and len
        // is the number of bytes really written.
        const int len = std::snprintf(line, sizeof line, "%08u;CLIENTE %04u;%-20s;%10.2f;%c\r\n", n,
                                      next() % 50, n % 3 == 0 ? "ATIVO" : "PENDENTE",
                                      (next() % 100000) / 100.0, "ABC"[n % 3]);
        out.insert(out.end(), line, line + len);
        // Runs of 200 to 4199 zeros follow each 64th record.
        if (n % 64 == 63) out.insert(out.end(), 200 + next() % 4000, uint8_t{0});
        if (n % 97 == 96) out.insert(out.end(), 40 + next() % 100, uint8_t{' '});
    }
    // The last record or run may pass the budget, so the excess is cut.
    out.resize(budget);
    return out;
}

}  // namespace

std::vector<CorpusClass> BuildCorpus(std::size_t bytesPerClass) {
    std::vector<CorpusClass> classes;
    classes.push_back({"elf", Elf(bytesPerClass)});
    classes.push_back({"pe", Pe(bytesPerClass)});
    classes.push_back({"text", Text(bytesPerClass)});
    classes.push_back({"compressed", Compressed(bytesPerClass)});
    classes.push_back({"repetitive", Repetitive(bytesPerClass)});
    return classes;
}

std::vector<std::string> WriteCorpusFiles(const std::string& folder,
                                          const std::vector<CorpusClass>& classes) {
    std::vector<std::string> paths;
    for (const CorpusClass& c : classes) {
        // Skipped classes get no path, so paths match classes by index only if none is empty.
        if (c.data.empty()) continue;
        const std::string path = (fs::path(folder) / (c.name + ".bin")).string();
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(c.data.data()),
                  static_cast<std::streamsize>(c.data.size()));
        // A failed open shows here too, because the stream stays failed and the write does
        // nothing.
        if (!out) throw std::runtime_error("cannot write corpus file " + path);
        paths.push_back(path);
    }
    return paths;
}

}  // namespace benchcorpus
