// Letter case over whole ranges, byte by byte: names change case and match
// masks over A..Z and a..z; the update list's look-up folds the letters of
// Windows-1252 besides. Every byte outside the table stays as it is.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/paths.h"
#include "updateset/update_list.h"

namespace {

struct LetterPair {
    unsigned char capital;
    unsigned char small;
    bool ascii;  // changed by the name operations too, not only by FoldCase
};

// Every letter pair, ASCII and Windows-1252.
std::map<unsigned char, LetterPair> Letters() {
    std::map<unsigned char, LetterPair> byCapital;
    for (unsigned char c = 'A'; c <= 'Z'; ++c)
        byCapital[c] = {c, static_cast<unsigned char>(c - 'A' + 'a'), true};
    for (unsigned c = 0xC0; c <= 0xDE; ++c) {
        if (c == 0xD7) continue;  // × is no letter
        byCapital[static_cast<unsigned char>(c)] = {static_cast<unsigned char>(c),
                                                    static_cast<unsigned char>(c + 0x20), false};
    }
    for (const auto& [capital, small] :
         {std::pair<unsigned, unsigned>{0x8A, 0x9A}, {0x8C, 0x9C}, {0x8E, 0x9E}, {0x9F, 0xFF}})
        byCapital[static_cast<unsigned char>(capital)] = {static_cast<unsigned char>(capital),
                                                          static_cast<unsigned char>(small), false};
    return byCapital;
}

std::string Byte(unsigned char b) { return std::string(1, static_cast<char>(b)); }

TEST(LetterCase, EachLetterPairFoldsAndMatches) {
    for (const auto& [capital, pair] : Letters()) {
        const std::string big = Byte(pair.capital);
        const std::string small = Byte(pair.small);
        SCOPED_TRACE(static_cast<int>(pair.capital));
        EXPECT_EQ(quimbar::FoldCase("F." + big), "f." + small);
        EXPECT_EQ(quimbar::FoldCase("F." + small), "f." + small);
        // The name operations change ASCII letters only.
        EXPECT_EQ(platform::AsciiLower(big), pair.ascii ? small : big);
        EXPECT_EQ(platform::AsciiUpper(small), pair.ascii ? big : small);
        EXPECT_EQ(platform::AsciiLower(small), small);
        EXPECT_EQ(platform::AsciiUpper(big), big);
        EXPECT_EQ(platform::SameText(big, small), pair.ascii);
        if (pair.ascii) {
            // As "*.ZIP" takes "a.zip": a letter of the mask takes either case.
            EXPECT_TRUE(platform::MatchesMask("a." + small, "*." + big));
            EXPECT_TRUE(platform::MatchesMask("A." + big, "*." + small));
            EXPECT_TRUE(platform::MatchesMask(small + "x", big + "?"));
            EXPECT_TRUE(platform::MatchesMask(big + ".x", small + "*.X"));
        }
    }
}

TEST(LetterCase, EveryOtherByteStays) {
    const auto letters = Letters();
    for (unsigned b = 1; b < 256; ++b) {
        const auto c = static_cast<unsigned char>(b);
        SCOPED_TRACE(static_cast<int>(b));
        const std::string s = Byte(c);
        if (letters.count(c) == 0) {
            EXPECT_EQ(quimbar::FoldCase(s), s);
        }
        const bool asciiLetter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!asciiLetter) {
            EXPECT_EQ(platform::AsciiLower(s), s);
            EXPECT_EQ(platform::AsciiUpper(s), s);
        }
        // A mask byte takes only itself and, for an ASCII letter, its other case.
        if (c == '*' || c == '?' || c == '.') continue;
        for (unsigned other = 1; other < 256; ++other) {
            if (other == b || other == '*' || other == '?' || other == '.') continue;
            const auto o = static_cast<unsigned char>(other);
            const bool otherCase = asciiLetter && o == (c ^ 0x20);
            if (platform::MatchesMask(s, Byte(o)) != otherCase)
                ADD_FAILURE() << "mask byte " << other << " on the name of byte " << b;
        }
    }
}

}  // namespace
