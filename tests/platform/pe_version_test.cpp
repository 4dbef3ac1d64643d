/*
 * Checks that the version numbers in a Windows executable's resources are read back correctly,
 * from bytes in memory and from files on disk. Images come from the test writer, go through the
 * parser or a file reader, and the result is turned into dotted text, so that one comparison
 * covers both the value and its absence. Damaged variants start from an image that parses and have
 * bytes changed at offsets that Layout takes from that image. The fixed offsets inside the
 * resource section rest on the order in which the writer lays out its directories.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/version.h"
#include "support.h"
#include "tests/support/pe_writer.h"
#include "tests/support/wine.h"

namespace {

using platform::FixedFileInfo;
using testsupport::PeOptions;

std::string VersionOf(const std::optional<FixedFileInfo>& info) {
    if (!info) return "none";
    return std::to_string(info->FileVersionMS >> 16) + "." +
           std::to_string(info->FileVersionMS & 0xFFFF) + "." +
           std::to_string(info->FileVersionLS >> 16) + "." +
           std::to_string(info->FileVersionLS & 0xFFFF);
}

PeOptions Options(bool pe32plus, bool dll, std::array<uint16_t, 4> file,
                  std::array<uint16_t, 4> product) {
    PeOptions o;
    o.pe32plus = pe32plus;
    o.dll = dll;
    o.fileVersion = file;
    o.productVersion = product;
    return o;
}

TEST(PeVersion, ReadsWhatTheWriterWrote) {
    const struct {
        PeOptions options;
        const char* expected;
    } cases[] = {
        {Options(false, false, {1, 0, 3, 12}, {1, 0, 3, 12}), "1.0.3.12"},
        {Options(false, true, {2, 5, 0, 7}, {2, 5, 0, 0}), "2.5.0.7"},
        {Options(true, false, {3, 1, 4, 1}, {9, 9, 9, 9}), "3.1.4.1"},  // product version differs
        {Options(true, true, {1, 0, 0, 0}, {1, 0, 0, 0}), "1.0.0.0"},
        {Options(false, false, {65535, 65535, 65535, 65535}, {0, 0, 0, 0}),
         "65535.65535.65535.65535"},
        {Options(true, false, {0, 0, 0, 0}, {1, 2, 3, 4}), "0.0.0.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        const std::vector<uint8_t> image = testsupport::MakePeImage(c.options);
        const auto info = platform::ParsePeFixedFileInfo(image);
        // Compared before the assertion below, so that a missing version is reported beside the
        // expected text; the assertion then ends the test before info is dereferenced.
        EXPECT_EQ(VersionOf(info), c.expected);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->ProductVersionMS,
                  uint32_t{c.options.productVersion[0]} << 16 | c.options.productVersion[1]);
        EXPECT_EQ(info->ProductVersionLS,
                  uint32_t{c.options.productVersion[2]} << 16 | c.options.productVersion[3]);
    }
}

TEST(PeVersion, WriterIsDeterministic) {
    PeOptions o = Options(true, true, {4, 3, 2, 1}, {4, 3, 0, 0});
    o.codeSize = 3000;
    o.seed = 77;
    EXPECT_EQ(testsupport::MakePeImage(o), testsupport::MakePeImage(o));
    PeOptions other = o;
    // The seed alone differs here, so unequal bytes prove that it reaches the image.
    other.seed = 78;
    EXPECT_NE(testsupport::MakePeImage(o), testsupport::MakePeImage(other));
}

TEST(PeVersion, ImagesWithoutAVersionGiveNothing) {
    PeOptions o;
    o.withVersion = false;
    EXPECT_FALSE(platform::ParsePeFixedFileInfo(testsupport::MakePeImage(o)));
    const std::string text = "Notas da vers\xE3o";
    EXPECT_FALSE(platform::ParsePeFixedFileInfo(
        std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())));
    EXPECT_FALSE(platform::ParsePeFixedFileInfo({}));
}

// Every prefix of a small image: nothing or the right value, never a read
// outside the prefix (the sanitizers watch that).
TEST(PeVersion, EveryTruncationIsSafe) {
    for (const bool plus : {false, true}) {
        PeOptions o = Options(plus, false, {7, 6, 5, 4}, {1, 1, 1, 1});
        // Each prefix is copied, so the work grows with the square of the image size; little code
        // keeps it small.
        o.codeSize = 16;
        const std::vector<uint8_t> image = testsupport::MakePeImage(o);
        // One more than the longest prefix stands for no success so far.
        size_t firstGood = image.size() + 1;
        for (size_t n = 0; n <= image.size(); ++n) {
            // A copy of exactly n bytes, so that reading past it is caught.
            const std::vector<uint8_t> prefix(image.begin(),
                                              image.begin() + static_cast<std::ptrdiff_t>(n));
            const auto info = platform::ParsePeFixedFileInfo(prefix);
            if (info) {
                EXPECT_EQ(VersionOf(info), "7.6.5.4") << n;
                if (firstGood > n) firstGood = n;
            } else {
                // Before the first success the starting value exceeds every n, so this passes.
                // Afterwards firstGood is below n, so a failure after a success is reported: once
                // a prefix parses, all longer ones must.
                EXPECT_GT(firstGood, n) << "good prefix followed by a failing longer one at " << n;
            }
        }
        // Fails if no prefix parsed, as firstGood is then size + 1, and also if only the whole
        // image did.
        EXPECT_LT(firstGood, image.size());
    }
}

// Reads the low byte first, whatever the host's byte order. The cast keeps a top byte of 0x80 or
// more out of int's sign bit. All four bytes from at on must lie inside b.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Offsets of the writer's layout, found from the image itself.
struct Layout {
    size_t pe, optional, sections, rsrc;
    explicit Layout(const std::vector<uint8_t>& image) {
        // 0x3C holds the file offset of the PE signature. The optional header follows 4 signature
        // bytes and a 20-byte file header, hence 24.
        pe = Le32(image, 0x3C);
        optional = pe + 24;
        // The optional header's size stands at pe + 20. It differs between PE32 and PE32+, so the
        // section table is found through it and not by a constant.
        sections = optional + (image[pe + 20] | image[pe + 21] << 8);
        // A section header takes 40 bytes and keeps the file offset of its raw data at byte 20.
        rsrc = Le32(image, sections + 40 + 20);  // second section: .rsrc
    }
};

TEST(PeVersion, CorruptionsGiveNothing) {
    // Must be PE32, as the cases below use its offsets: the directory count at 92 and the
    // directories from 96, which PE32+ has at 108 and 112.
    const std::vector<uint8_t> good =
        testsupport::MakePeImage(Options(false, false, {1, 2, 3, 4}, {1, 2, 3, 4}));
    const Layout at(good);
    // Inside .rsrc the directories start at 0, 24 and 48, each a 16-byte header and one 8-byte
    // entry. The data entry follows at 72 and the version block at 88. The entry's second word, 20
    // bytes into its directory, has the top bit set when it leads to another directory, so a plain
    // 24 there is taken for data.
    const struct {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> corrupt;
    } cases[] = {
        {"no MZ", [](auto& b) { b[0] = 'X'; }},
        {"PE offset past the end", [](auto& b) { Put32(b, 0x3C, 0xFFFFFFF0u); }},
        {"no PE signature", [&](auto& b) { b[at.pe] = 'Q'; }},
        {"unknown optional magic", [&](auto& b) { Put16(b, at.optional, 0x107); }},
        {"too few data directories", [&](auto& b) { Put32(b, at.optional + 92, 2); }},
        {"optional header too small", [&](auto& b) { Put16(b, at.pe + 20, 96); }},
        {"section count past the end", [&](auto& b) { Put16(b, at.pe + 6, 0xFFFF); }},
        {"resource RVA in no section",
         [&](auto& b) { Put32(b, at.optional + 96 + 16, 0x00F00000); }},
        {"section raw data past the end",
         [&](auto& b) { Put32(b, at.sections + 40 + 20, 0x7FFFFFF0); }},
        {"no version type", [&](auto& b) { Put32(b, at.rsrc + 16, 3); }},
        {"type entry is data", [&](auto& b) { Put32(b, at.rsrc + 20, 24); }},
        {"entry count past the section",
         [&](auto& b) {
             // The false count matters only if the search goes on past the real entry, so that
             // entry's type is changed as well; otherwise the version could be found before the
             // count is put to use.
             Put16(b, at.rsrc + 14, 0xFFFF);
             Put32(b, at.rsrc + 16, 3);
         }},
        {"empty name directory", [&](auto& b) { Put16(b, at.rsrc + 24 + 14, 0); }},
        {"directory loop", [&](auto& b) { Put32(b, at.rsrc + 48 + 20, 0x80000000u | 48); }},
        {"directory offset past the section",
         [&](auto& b) { Put32(b, at.rsrc + 24 + 20, 0x8FFFFFF0u); }},
        {"data RVA outside", [&](auto& b) { Put32(b, at.rsrc + 72, 0x10); }},
        {"data size past the section", [&](auto& b) { Put32(b, at.rsrc + 76, 0x10000); }},
        {"block longer than its data", [&](auto& b) { Put16(b, at.rsrc + 88, 0xFFFF); }},
        {"wrong key", [&](auto& b) { b[at.rsrc + 88 + 6] = 'W'; }},
        {"value too short", [&](auto& b) { Put16(b, at.rsrc + 88 + 2, 20); }},
        {"wrong signature", [&](auto& b) { Put32(b, at.rsrc + 88 + 40, 0xFEEF04BC); }},
    };
    // The untouched image must parse, or the refusals below would prove nothing.
    ASSERT_EQ(VersionOf(platform::ParsePeFixedFileInfo(good)), "1.2.3.4");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bad = good;
        c.corrupt(bad);
        EXPECT_FALSE(platform::ParsePeFixedFileInfo(bad));
    }
    // A section that claims more raw data than the file has is read as far
    // as the file goes.
    std::vector<uint8_t> overlong = good;
    // The section's start offset stays right. Added to this size it no longer fits 32 bits, so the
    // sum must not wrap round to a small end.
    Put32(overlong, at.sections + 40 + 16, 0xFFFFFFFF);
    EXPECT_EQ(VersionOf(platform::ParsePeFixedFileInfo(overlong)), "1.2.3.4");
}

// The file reader reads the head and the resource section only.
TEST(PeVersion, HeadAndResourceSectionSuffice) {
    for (const size_t codeSize : {size_t{16}, size_t{200000}}) {
        SCOPED_TRACE(codeSize);
        // The small image is PE32 and lies wholly in the head; the large one is PE32+ with its
        // resources beyond the head.
        PeOptions o = Options(codeSize > 1000, false, {8, 7, 6, 5}, {1, 0, 0, 0});
        o.codeSize = codeSize;
        const std::vector<uint8_t> image = testsupport::MakePeImage(o);
        const std::span<const uint8_t> whole(image);
        const auto head = whole.first(std::min(image.size(), platform::kPeHeadBytes));
        const auto range = platform::PeResourceRange(head);
        ASSERT_TRUE(range);
        // Guards the iterator arithmetic below, which is undefined past the end.
        ASSERT_LE(range->offset + range->length, image.size());
        const std::vector<uint8_t> resources(
            image.begin() + static_cast<std::ptrdiff_t>(range->offset),
            image.begin() + static_cast<std::ptrdiff_t>(range->offset + range->length));
        EXPECT_EQ(VersionOf(platform::ParsePeFixedFileInfo(head, range->offset, resources)),
                  "8.7.6.5");
        // Without the section nothing is found beyond the head.
        const auto headOnly = platform::ParsePeFixedFileInfo(head, range->offset, {});
        // An image that fits the head needs no separate section bytes, so only the large one loses
        // its version.
        EXPECT_EQ(VersionOf(headOnly), codeSize > 1000 ? "none" : "8.7.6.5");
    }
    PeOptions none;
    none.withVersion = false;
    EXPECT_FALSE(platform::PeResourceRange(testsupport::MakePeImage(none)));
}

// The system's reader (Windows) and the own one (every system) on files.
TEST(PeVersion, FromFiles) {
    platformtest::TempDir scratch("quimbar-platform");
    PeOptions o = Options(true, false, {5, 4, 3, 2}, {5, 0, 0, 0});
    o.codeSize = 300000;  // the resource lies past the first read
    testsupport::WritePeFile(scratch / "big.exe", o);
    testsupport::WriteText(scratch / "notes.txt", "MZ but nothing more");
    using Reader = std::optional<FixedFileInfo> (*)(const std::string&);
    // Both readers are held to the same answers; a missing file, a folder and an empty name must
    // give nothing, not an exception.
    for (const Reader read :
         {Reader{platform::ReadFixedFileInfo}, Reader{platform::ReadPeFileFixedFileInfo}}) {
        EXPECT_EQ(VersionOf(read(scratch / "big.exe")), "5.4.3.2");
        EXPECT_FALSE(read(scratch / "notes.txt"));
        EXPECT_FALSE(read(scratch / "missing.exe"));
        EXPECT_FALSE(read(scratch.path()));
        EXPECT_FALSE(read(""));
    }
    // Beyond the size limit the own reader does not read the file at all.
    const std::string huge = scratch / "huge.exe";
    testsupport::WritePeFile(huge, o);
    // Growing the file leaves the image at its start intact, so its size of 268435457 bytes, one
    // over 256 MiB, is the only reason to refuse it.
    std::filesystem::resize_file(huge, (256ull << 20) + 1);
    EXPECT_FALSE(platform::ReadPeFileFixedFileInfo(huge));
}

TEST(PeVersion, ResourcesPastTheEndOfTheFile) {
    platformtest::TempDir scratch("quimbar-platform");
    const std::vector<uint8_t> image =
        testsupport::MakePeImage(Options(false, false, {1, 2, 3, 4}, {1, 2, 3, 4}));
    const Layout at(image);
    // Cut inside the version resource: no version from either reader.
    const std::string cut = scratch / "cut.exe";
    // The cut falls 12 bytes into the version block, within its key and before the fixed values,
    // which start at byte 40 of the block.
    testsupport::WriteBytes(
        cut, std::vector<uint8_t>(image.begin(),
                                  image.begin() + static_cast<std::ptrdiff_t>(at.rsrc + 100)));
    EXPECT_FALSE(platform::ReadPeFileFixedFileInfo(cut));
    EXPECT_FALSE(platform::ReadFixedFileInfo(cut));

    // Whole, but its resource data entry claims bytes past the end.
    std::vector<uint8_t> overlong = image;
    Put32(overlong, at.rsrc + 76, 0x10000);
    const std::string path = scratch / "overlong.exe";
    testsupport::WriteBytes(path, overlong);
    EXPECT_FALSE(platform::ReadPeFileFixedFileInfo(path));
    // Stands after the own reader's checks, since a skip leaves the test at once and those must
    // run under Wine too.
    if (testsupport::RunningUnderWine())
        GTEST_SKIP() << "Wine " << testsupport::WineVersion()
                     << " page-faults in GetFileVersionInfoA on resource data past the end of "
                        "the file";
    // The system's reader may read the fixed part that is there; it must
    // give that or nothing.
    const auto info = platform::ReadFixedFileInfo(path);
    if (info) {
        EXPECT_EQ(VersionOf(info), "1.2.3.4");
    }
}

}  // namespace
