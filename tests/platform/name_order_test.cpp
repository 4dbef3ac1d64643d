// The NTFS listing order of names.
#include "platform/name_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

TEST(NameOrder, PairsInOrder) {
    // Each pair: first sorts before second.
    const struct {
        std::string first, second;
    } cases[] = {
        {"a", "B"},              // case does not count...
        {"A", "a"},              // ...until the keys are equal: then the bytes
        {"ab", "a_b"},           // '_' (0x5F) after the capitals
        {"Z", "_"},
        {"a_b", "a~b"},
        {"x-y.txt", "x.txt"},    // '-' 0x2D before '.' 0x2E
        {"x.txt", "x0.txt"},
        {"file10", "file2"},     // digits one by one, no numeric order
        {"9", "A"},
        {"a", "ab"},             // a prefix first
        {"zz", "\xC3\xA0"},      // à (as À) after ASCII
        {"\xC3\xA0" "b", "\xC3\x81"},  // àb < Á: À (C0) < Á (C1)
        {"\xC3\xBE", "\xC3\xBF"},      // þ (Þ, DE) before ÿ (Ÿ, 178)
        {"\xC4\x80", "\xC3\xBF"},      // Ā (100) before ÿ (Ÿ, 178)
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(platform::NameOrderLess(c.first, c.second)) << c.first << " < " << c.second;
        EXPECT_FALSE(platform::NameOrderLess(c.second, c.first)) << c.second << " < " << c.first;
    }
}

TEST(NameOrder, UpcaseOfTheCoveredBlocks) {
    const struct {
        char16_t unit, upper;
    } cases[] = {
        {u'a', u'A'}, {u'z', u'Z'}, {u'_', u'_'}, {u'ç', u'Ç'}, {u'þ', u'Þ'}, {u'÷', u'÷'},
        {u'ÿ', u'Ÿ'}, {u'ß', u'ß'}, {u'µ', u'µ'}, {u'ā', u'Ā'}, {u'Ā', u'Ā'}, {u'ı', u'ı'},
        {u'ĺ', u'Ĺ'}, {u'ň', u'Ň'}, {u'ŋ', u'Ŋ'}, {u'š', u'Š'}, {u'ž', u'Ž'}, {u'ſ', u'ſ'},
        {u'α', u'Α'}, {u'ς', u'Σ'}, {u'σ', u'Σ'}, {u'ω', u'Ω'}, {u'ά', u'Ά'}, {u'ί', u'Ί'},
        {u'ό', u'Ό'}, {u'ώ', u'Ώ'}, {u'а', u'А'}, {u'я', u'Я'}, {u'ё', u'Ё'}, {u'џ', u'Џ'},
        {u'ѡ', u'Ѡ'}, {u'ӂ', u'Ӂ'}, {u'ӏ', u'Ӏ'}, {u'ӿ', u'Ӿ'}, {u'日', u'日'},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::UpcaseUnit(c.unit), c.upper) << static_cast<int>(c.unit);
}

TEST(NameOrder, SortsAFolderAsNtfsLists) {
    std::vector<std::string> names = {"setup.exe", "_readme", "Readme.txt", "a_b", "ab", "AB",
                                      "B",         "a",       "10.dll",     "2.dll", "x.txt",
                                      "x-y.txt",   "\xC3\xA7" "a",  "\xC3\x87" "b", "zeta"};
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return platform::NameOrderLess(a, b); });
    const std::vector<std::string> expected = {
        "10.dll", "2.dll", "a", "AB", "ab", "a_b", "B", "Readme.txt", "setup.exe",
        "x-y.txt", "x.txt", "zeta", "_readme", "\xC3\xA7" "a", "\xC3\x87" "b"};
    EXPECT_EQ(names, expected);
}

}  // namespace
