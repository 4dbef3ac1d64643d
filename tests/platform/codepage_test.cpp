// The Windows-1252 table and the UTF-8 coding (the same on every system),
// and the conversions of this system's names.
#include "platform/codepage.h"

#include <gtest/gtest.h>

namespace {

using platform::Utf8Conversion;

TEST(Cp1252, EveryByteHasOneCharacterThatConvertsBack) {
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<unsigned char>(b);
        const char16_t unit = platform::Cp1252ToUnicode(byte);
        EXPECT_EQ(platform::UnicodeToCp1252(unit), byte) << "byte " << b;
        std::string back;
        const std::string one(1, static_cast<char>(byte));
        ASSERT_EQ(platform::Utf8ToCp1252(platform::Cp1252ToUtf8(one), back),
                  Utf8Conversion::Converted);
        EXPECT_EQ(back, one);
    }
}

TEST(Cp1252, TypographicBytesAndUndefinedOnes) {
    const struct {
        unsigned char byte;
        char16_t unit;
    } cases[] = {
        {0x80, u'€'},   {0x8A, u'Š'},   {0x8C, u'Œ'},   {0x8E, u'Ž'},
        {0x9A, u'š'},   {0x9C, u'œ'},   {0x9E, u'ž'},   {0x9F, u'Ÿ'},
        {0x96, u'–'},   {0x81, 0x0081}, {0x8D, 0x008D}, {0x8F, 0x008F},
        {0x90, 0x0090}, {0x9D, 0x009D}, {0xE7, u'ç'},   {0xC5, u'Å'},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::Cp1252ToUnicode(c.byte), c.unit) << int{c.byte};
    // C1 controls the table does not hold, and characters beyond it.
    for (const char32_t cp :
         {char32_t{0x80}, char32_t{0x9F}, char32_t{0x100}, char32_t{0x65E5}, char32_t{0x1F600}})
        EXPECT_FALSE(platform::UnicodeToCp1252(cp)) << static_cast<uint32_t>(cp);
}

TEST(Cp1252, Utf8ToCp1252Outcomes) {
    const struct {
        std::string utf8;
        Utf8Conversion outcome;
        std::string bytes;
    } cases[] = {
        {"setup.exe", Utf8Conversion::Converted, "setup.exe"},
        {"a\xC3\xA7\xC3\xA3o.txt", Utf8Conversion::Converted, "a\xE7\xE3o.txt"},  // ação
        {"\xE2\x82\xACuro", Utf8Conversion::Converted, "\x80uro"},                // €uro
        {"\xC5\xA0", Utf8Conversion::Converted, "\x8A"},                          // Š
        {"\xE6\x97\xA5.txt", Utf8Conversion::OutsideCp1252, ""},                  // 日
        {"\xF0\x9F\x98\x80", Utf8Conversion::OutsideCp1252, ""},                  // U+1F600
        {"\xE7\xE3o", Utf8Conversion::NotUtf8, ""},         // Windows-1252 bytes already
        {"\xC0\xAF", Utf8Conversion::NotUtf8, ""},          // overlong "/"
        {"\xED\xA0\x80", Utf8Conversion::NotUtf8, ""},      // surrogate
        {"\xF4\x90\x80\x80", Utf8Conversion::NotUtf8, ""},  // past U+10FFFF
        {"\xC3", Utf8Conversion::NotUtf8, ""},              // cut short
        {"\xE6\x97\xA5\xFF", Utf8Conversion::NotUtf8, ""},  // outside, then invalid
    };
    for (const auto& c : cases) {
        std::string out = "untouched";
        EXPECT_EQ(platform::Utf8ToCp1252(c.utf8, out), c.outcome) << c.utf8;
        EXPECT_EQ(out, c.outcome == Utf8Conversion::Converted ? c.bytes : "untouched") << c.utf8;
    }
}

TEST(Cp1252, Utf8ToUtf16) {
    EXPECT_EQ(platform::Utf8ToUtf16("a\xC3\xA7\xE2\x82\xAC\xF0\x9F\x98\x80"),
              std::u16string(u"aç€\U0001F600"));
    EXPECT_FALSE(platform::Utf8ToUtf16("\xE7"));
}

// Native names are UTF-8 on both systems; the systems differ only in bytes
// that are no UTF-8, which name a Linux file but no Windows one.
TEST(NativeNames, Utf8ConvertsToWindows1252AndBack) {
    EXPECT_EQ(platform::NativeToAnsi("\xC3\x85ngstr\xC3\xB6m.DLL"),
              std::optional<std::string>("\xC5ngstr\xF6m.DLL"));
    EXPECT_EQ(platform::NativeToAnsi("\xE6\x97\xA5\xE6\x9C\xAC.txt"), std::nullopt);
    EXPECT_EQ(platform::NativeToAnsi("\xCE\xA9rel"), std::nullopt);  // Ω is no O
    EXPECT_EQ(platform::NativeToAnsi("\\\\?\\Z:\\rel\\a.txt"),
              std::optional<std::string>("\\\\?\\Z:\\rel\\a.txt"));
    EXPECT_EQ(platform::AnsiToNative("\xC5ngstr\xF6m.DLL"), "\xC3\x85ngstr\xC3\xB6m.DLL");
    EXPECT_EQ(platform::NativeToUtf16("\xE2\x82\xAC"), u"€");
    EXPECT_EQ(platform::NativeToUtf16("\x80\xE7"), u"€ç");  // not UTF-8: read as Windows-1252
#ifdef _WIN32
    EXPECT_EQ(platform::NativeToAnsi("\xE7\xE3o"), std::nullopt);
#else
    EXPECT_EQ(platform::NativeToAnsi("\xE7\xE3o"), std::optional<std::string>("\xE7\xE3o"));
#endif
}

}  // namespace
