// The NTFS listing order of names.
#include "platform/name_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/codepage.h"

namespace {

// Names are written as Windows-1252 bytes (octal escapes) and compared as
// this system's names.
std::string Native(const std::string& ansi) { return platform::AnsiToNative(ansi); }

TEST(NameOrder, PairsInOrder) {
    // Each pair: first sorts before second.
    const struct {
        std::string first, second;
    } cases[] = {
        {"a", "B"},            // case does not count...
        {"A", "a"},            // ...until the keys are equal: then the bytes
        {"\212", "\232"},      // Š and š likewise
        {"ab", "a_b"},         // '_' (0x5F) after the capitals
        {"Z", "_"},            //
        {"a_b", "a~b"},        //
        {"x-y.txt", "x.txt"},  // '-' 0x2D before '.' 0x2E
        {"x.txt", "x0.txt"},   //
        {"file10", "file2"},   // digits one by one, no numeric order
        {"9", "A"},            //
        {"a", "ab"},           // a prefix first
        {"zz", "\340"},        // à (as À) after ASCII
        {"\340b", "\301"},     // àb < Á: À (C0) < Á (C1)
        {"\376", "\377"},      // þ (Þ, DE) before ÿ (Ÿ, 178)
        {"\377", "\200"},      // Ÿ (178) before € (20AC)
    };
    for (const auto& c : cases) {
        const std::string first = Native(c.first), second = Native(c.second);
        EXPECT_TRUE(platform::NameOrderLess(first, second)) << first << " < " << second;
        EXPECT_FALSE(platform::NameOrderLess(second, first)) << second << " < " << first;
    }
}

TEST(NameOrder, BytesKeysCompareAsTheUtf16Keys) {
    // UTF-8 names (a surrogate pair sorts before U+E000 and later units in
    // UTF-16, after them as UTF-8), units of one, two and three bytes, and
    // bytes that are no UTF-8 (read as Windows-1252).
    const std::vector<std::string> names = {
        "",
        "a",
        "A",
        "ab",
        "a_b",
        "zz",
        "\x7f",
        "\xc3\xa0",
        "\xc3\x80b",
        "\xc3\xbf",
        "\xc5\xb8",
        "\xdf\xbf",
        "\xe0\xa0\x80",
        "\xe2\x82\xac",
        "\xee\x80\x80",
        "\xef\xbf\xbd",
        "\xf0\x9f\x98\x80",
        "x\xf0\x9f\x98\x80",
        "x\xee\x80\x80",
        "\xe9",
        "\xe9t\xe9",
        "\xff",
        "\x80",
        "\xc3",
    };
    for (const std::string& a : names) {
        for (const std::string& b : names) {
            SCOPED_TRACE(testing::PrintToString(a) + " " + testing::PrintToString(b));
            const int bytes = platform::NameOrderBytes(a).compare(platform::NameOrderBytes(b));
            const int units = platform::NameOrderKey(a).compare(platform::NameOrderKey(b));
            EXPECT_EQ(bytes < 0, units < 0);
            EXPECT_EQ(bytes == 0, units == 0);
            EXPECT_EQ(platform::NameOrderLess(platform::NameOrderBytes(a), a,
                                              platform::NameOrderBytes(b), b),
                      platform::NameOrderLess(a, b));
        }
    }
    EXPECT_EQ(platform::NameOrderBytes("Setup.exe"), "SETUP.EXE");
}

TEST(NameOrder, UpcaseOfTheCoveredBlocks) {
    const struct {
        char16_t unit, upper;
    } cases[] = {
        {u'a', u'A'}, {u'z', u'Z'}, {u'_', u'_'}, {u'ç', u'Ç'}, {u'þ', u'Þ'},   {u'÷', u'÷'},
        {u'ÿ', u'Ÿ'}, {u'ß', u'ß'}, {u'µ', u'µ'}, {u'ā', u'Ā'}, {u'Ā', u'Ā'},   {u'ı', u'ı'},
        {u'ĺ', u'Ĺ'}, {u'ň', u'Ň'}, {u'ŋ', u'Ŋ'}, {u'š', u'Š'}, {u'ž', u'Ž'},   {u'ſ', u'ſ'},
        {u'α', u'Α'}, {u'ς', u'Σ'}, {u'σ', u'Σ'}, {u'ω', u'Ω'}, {u'ά', u'Ά'},   {u'ί', u'Ί'},
        {u'ό', u'Ό'}, {u'ώ', u'Ώ'}, {u'а', u'А'}, {u'я', u'Я'}, {u'ё', u'Ё'},   {u'џ', u'Џ'},
        {u'ѡ', u'Ѡ'}, {u'ӂ', u'Ӂ'}, {u'ӏ', u'Ӏ'}, {u'ӿ', u'Ӿ'}, {u'日', u'日'},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::UpcaseUnit(c.unit), c.upper) << static_cast<int>(c.unit);
}

TEST(NameOrder, SortsAFolderAsNtfsLists) {
    const std::vector<std::string> ansiInOrder = {
        "10.dll",    "2.dll",   "a",     "AB",   "ab",      "a_b",   "B",     "Readme.txt",
        "setup.exe", "x-y.txt", "x.txt", "zeta", "_readme", "\347a", "\307b",
    };
    std::vector<std::string> expected, names;
    for (const std::string& ansi : ansiInOrder) expected.push_back(Native(ansi));
    names.assign(expected.rbegin(), expected.rend());
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return platform::NameOrderLess(a, b);
    });
    EXPECT_EQ(names, expected);
}

}  // namespace
