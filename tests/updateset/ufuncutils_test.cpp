/*
 * Tests the helpers that give a system's list file name, read a file's version and copy one file
 * over another. The tests that touch the disk build their inputs in a Scratch folder of their own,
 * call the helper and compare what it returns or leaves behind. For copying, one test covers
 * success by exact bytes, and the other pairs each refusal with the exception it raises and the
 * state of the files afterwards.
 */
#include "updateset/UFuncUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/exception.h"
#include "platform/files.h"
#include "tests/support/pe_writer.h"
#include "tests/updateset/app_fixture.h"

namespace {

using apptest::ReadText;
using apptest::Scratch;

// Both edges of the range are probed: 1 and 6 have names, while 0, 7 and -1 give an empty string
// instead of an exception.
TEST(SystemListFileName, NumbersOfTheTableAndOthers) {
    const struct {
        int32_t number;
        const char* name;
    } cases[] = {
        {1, "list_atucarvelo.txt"},
        {2, "list_atudunesta.txt"},
        {3, "list_atuombrin.txt"},
        {4, "list_atutalvek.txt"},
        {5, "list_atubrisoma.txt"},
        {6, "list_atuventuli.txt"},
        {0, ""},
        {7, ""},
        {-1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quimbar::SystemListFileName(c.number), c.name) << c.number;
}

TEST(SystemsTable, DisplayNamesInTableOrderNumberedFromOne) {
    const char* names[] = {"Carvelo", "Dunesta", "Ombrin", "Talvek", "Brisoma", "Ventuli"};
    // The bound comes from kSystems and not from names, so an entry added to the table needs its
    // name added above. Index 0 must carry number 1.
    for (size_t i = 0; i < quimbar::kSystems.size(); ++i) {
        EXPECT_EQ(quimbar::kSystems[i].Number, static_cast<int32_t>(i + 1));
        EXPECT_EQ(quimbar::kSystems[i].DisplayName, names[i]);
    }
}

TEST(FileVersionString, FileVersionOrEmpty) {
    Scratch s;
    testsupport::WriteText(s / "notes.txt", "plain text, no version\r\n");
    const struct {
        const char* name;
        std::array<uint16_t, 4> file;
        std::array<uint16_t, 4> product;
        const char* expected;
    } images[] = {
        {"zeros.exe", {1, 0, 0, 0}, {1, 0, 0, 0}, "1.0.0.0"},
        {"setup.exe", {1, 0, 3, 12}, {1, 0, 3, 12}, "1.0.3.12"},
        {"max.dll", {65535, 65535, 65535, 65535}, {1, 0, 0, 0}, "65535.65535.65535.65535"},
        {"product.exe", {2, 1, 0, 7}, {9, 8, 7, 6}, "2.1.0.7"},
    };
    for (const auto& image : images) {
        testsupport::PeOptions o;
        o.fileVersion = image.file;
        o.productVersion = image.product;
        testsupport::WritePeFile(s / image.name, o);
        EXPECT_EQ(quimbar::FileVersionString(s / image.name), image.expected) << image.name;
    }
    testsupport::PeOptions bare;
    bare.withVersion = false;
    testsupport::WritePeFile(s / "bare.exe", bare);

    // The empty name stands for the scratch folder itself, so a folder also gives an empty string,
    // as do a missing file and an executable without a version.
    for (const char* none : {"notes.txt", "missing.exe", "", "bare.exe"}) {
        EXPECT_EQ(quimbar::FileVersionString(s / none), "") << none;
    }
    // The longest result possible: four numbers of five digits and three dots, 4 * 5 + 3 = 23
    // characters.
    EXPECT_EQ(quimbar::FileVersionString(s / "max.dll").size(), 23u);
}

TEST(CopyFileTo, CopiesExactBytesReplacingTheDestination) {
    Scratch s;
    // Two rows start with a destination longer than the source, so old bytes left past the new end
    // would show. The last source needs its explicit length 4, because it begins with a zero byte
    // that would otherwise end the string.
    const struct {
        std::string source;
        std::string before;  // destination content before, "" = no destination
    } cases[] = {
        {"", ""},
        {"", "old and longer"},
        {"short", "a much longer destination file"},
        {std::string(200000, 'x') + "tail", "x"},
        {std::string("\0\r\n\xff", 4), ""},
    };
    int i = 0;
    for (const auto& c : cases) {
        const std::string src = s / "src" + std::to_string(i);
        // The counter moves on only here, after src has used it, so both names of a row carry the
        // same number.
        const std::string dst = s / "dst" + std::to_string(i++);
        testsupport::WriteText(src, c.source);
        if (!c.before.empty()) testsupport::WriteText(dst, c.before);
        EXPECT_TRUE(quimbar::CopyFileTo(src, dst));
        EXPECT_EQ(ReadText(dst), c.source);
        EXPECT_EQ(ReadText(src), c.source);
    }
}

// Trouble with the source raises EFOpenError and trouble with the destination EFCreateError.
TEST(CopyFileTo, FailuresRaiseTheFileErrorsAndChangeNothing) {
    Scratch s;
    const std::string file = s / "a.exe";
    testsupport::WriteText(file, "content");

    // Same file: the source is open and shared for reading only.
    EXPECT_THROW(quimbar::CopyFileTo(file, file), platform::EFCreateError);
    EXPECT_EQ(ReadText(file), "content");

    EXPECT_THROW(quimbar::CopyFileTo(s / "missing", s / "out"), platform::EFOpenError);
    EXPECT_FALSE(apptest::fs::exists(s / "out"));

    EXPECT_THROW(quimbar::CopyFileTo(file, s / "no/such/folder/out"), platform::EFCreateError);

    // Another program holds the source open for writing.
    {
        // The writer lives only in this block. Were it still open further down, the copy onto the
        // held file would fail at its source, with the other exception.
        platform::File writer = platform::File::OpenWrite(file);
        try {
            quimbar::CopyFileTo(file, s / "copy");
            ADD_FAILURE() << "copy of a file held by a writer succeeded";
        } catch (const platform::EFOpenError& e) {
            EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
        }
    }
    EXPECT_FALSE(apptest::fs::exists(s / "copy"));

    // The destination is held by another program: it stays as it was.
    const std::string held = s / "held";
    testsupport::WriteText(held, "keep");
    {
        platform::File reader = platform::File::OpenRead(held, platform::ShareMode::DenyWrite);
        EXPECT_THROW(quimbar::CopyFileTo(file, held), platform::EFCreateError);
    }
    EXPECT_EQ(ReadText(held), "keep");
}

}  // namespace
