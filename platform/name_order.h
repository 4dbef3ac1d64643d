#pragma once
// The order in which NTFS lists a folder: names compared code unit by code
// unit in UTF-16 after upper-casing. Folder searches of every backend list
// in this order, so that one release folder gives the same update set on
// every machine and on both systems.
#include <string>
#include <string_view>

namespace platform {

// One UTF-16 code unit upper-cased as the NTFS upcase table does it for
// these blocks (every other unit keeps its value):
//   ASCII a..z; Latin-1 à..þ except ÷, and ÿ to Ÿ (U+0178); µ keeps its code;
//   Latin Extended-A case pairs (ı, ĸ, ŉ and ſ keep theirs);
//   Greek U+03AC..U+03CE to their capitals (final ς to Σ);
//   Cyrillic U+0430..U+045F to U+0410..U+040F and U+0400..U+040F, and the
//   case pairs of U+0460..U+0481, U+048A..U+04FF (ӏ to Ӏ).
char16_t UpcaseUnit(char16_t unit);

// The comparison key of a name of this system (native bytes): its UTF-16
// (NativeToUtf16) with every unit upper-cased.
std::u16string NameOrderKey(std::string_view native);

// Strict weak order, and total: names whose keys are equal ("a" and "A")
// are ordered by their bytes.
bool NameOrderLess(std::string_view a, std::string_view b);
// The same with keys computed ahead (sorting many names).
bool NameOrderLess(const std::u16string& keyA, std::string_view a, const std::u16string& keyB,
                   std::string_view b);

// NameOrderKey as bytes that compare, as unsigned bytes, as the keys do:
// each unit in the form UTF-8 gives a code point of its value (surrogates
// alike). An ASCII name's is the name upper-cased, made without a
// conversion. Cheaper to make and to compare than the UTF-16 key.
std::string NameOrderBytes(std::string_view native);
// NameOrderLess with such keys computed ahead.
bool NameOrderLess(const std::string& bytesA, std::string_view a, const std::string& bytesB,
                   std::string_view b);

}  // namespace platform
