/*
 * Orders file names by an upper-cased key and lets the raw bytes decide between names whose keys
 * are equal. A name is converted to UTF-16 and folded unit by unit through UpcaseUnit, giving
 * either a UTF-16 key or a byte key that sorts the same way. Pure ASCII names skip the conversion
 * on the byte path, so its own folding has to agree with UpcaseUnit below 0x80. A key passed to a
 * comparison must come from the name passed beside it.
 */
#include "platform/name_order.h"

#include "platform/codepage.h"

namespace platform {

namespace {

// Blocks where upper and lower case alternate, each capital just before its
// small letter: capitals on the even units (on the odd ones when `upperOdd`).
struct PairRange {
    char16_t first;
    char16_t last;
    bool upperOdd;
};
// The gaps are deliberate: U+0178 pairs with U+00FF and U+04C0 with U+04CF, not with a neighbour.
constexpr PairRange kPairRanges[] = {
    {0x0100, 0x012F, false}, {0x0132, 0x0137, false}, {0x0139, 0x0148, true},
    {0x014A, 0x0177, false}, {0x0179, 0x017E, true},  {0x0460, 0x0481, false},
    {0x048A, 0x04BF, false}, {0x04C1, 0x04CE, true},  {0x04D0, 0x04FF, false},
};

}  // namespace

char16_t UpcaseUnit(char16_t u) {
    if (u < 0x80) return (u >= u'a' && u <= u'z') ? static_cast<char16_t>(u - 0x20) : u;
    if (u >= 0xE0 && u <= 0xFE && u != 0xF7) return static_cast<char16_t>(u - 0x20);
    if (u == 0xFF) return 0x0178;
    for (const PairRange& r : kPairRanges) {
        if (u < r.first || u > r.last) continue;
        const bool odd = (u & 1) != 0;
        // U+0101 is odd where capitals are even, so it becomes U+0100; U+013A is even where
        // capitals are odd, so it becomes U+0139.
        return odd != r.upperOdd ? static_cast<char16_t>(u - 1) : u;
    }
    // Greek: ά, έ ή ί, the run α..ϋ with final ς, ό, ύ ώ.
    if (u == 0x03AC) return 0x0386;
    if (u >= 0x03AD && u <= 0x03AF) return static_cast<char16_t>(u - 0x25);
    // Must come before the run below, whose offset would turn U+03C2 into U+03A2.
    if (u == 0x03C2) return 0x03A3;
    if (u >= 0x03B1 && u <= 0x03CB) return static_cast<char16_t>(u - 0x20);
    if (u == 0x03CC) return 0x038C;
    if (u == 0x03CD || u == 0x03CE) return static_cast<char16_t>(u - 0x3F);
    // Cyrillic basic: а..я, then ѐ..џ.
    if (u >= 0x0430 && u <= 0x044F) return static_cast<char16_t>(u - 0x20);
    if (u >= 0x0450 && u <= 0x045F) return static_cast<char16_t>(u - 0x50);
    if (u == 0x04CF) return 0x04C0;
    return u;
}

std::u16string NameOrderKey(std::string_view native) {
    std::u16string key = NativeToUtf16(native);
    for (char16_t& unit : key) unit = UpcaseUnit(unit);
    return key;
}

bool NameOrderLess(const std::u16string& keyA, std::string_view a, const std::u16string& keyB,
                   std::string_view b) {
    if (const int order = keyA.compare(keyB); order != 0) return order < 0;
    return a < b;  // char_traits<char> compares as unsigned bytes
}

std::string NameOrderBytes(std::string_view native) {
    std::string bytes(native);
    bool ascii = true;
    for (char& ch : bytes) {
        if (static_cast<unsigned char>(ch) >= 0x80) {
            ascii = false;
            break;
        }
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 0x20);
    }
    if (ascii) return bytes;
    // The loop may have upper-cased a leading part already, so the key is rebuilt from the
    // untouched name.
    bytes.clear();
    for (const char16_t unit : NameOrderKey(native)) {
        if (unit < 0x80) {
            bytes += static_cast<char>(unit);
        } else if (unit < 0x800) {
            // U+0416 gives 0xD0 0x96.
            bytes += static_cast<char>(0xC0 | unit >> 6);
            bytes += static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            // Surrogates stay separate three-byte units: joined into four bytes they would sort
            // after U+E000..U+FFFF, unlike in UTF-16.
            bytes += static_cast<char>(0xE0 | unit >> 12);
            bytes += static_cast<char>(0x80 | (unit >> 6 & 0x3F));
            bytes += static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    return bytes;
}

bool NameOrderLess(const std::string& bytesA, std::string_view a, const std::string& bytesB,
                   std::string_view b) {
    // char_traits<char> compares as unsigned bytes
    if (const int order = bytesA.compare(bytesB); order != 0) return order < 0;
    return a < b;
}

bool NameOrderLess(std::string_view a, std::string_view b) {
    return NameOrderLess(NameOrderKey(a), a, NameOrderKey(b), b);
}

}  // namespace platform
