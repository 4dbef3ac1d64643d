#pragma once
// Texts the command line prints: times, sizes, rates, and names from
// archives made safe for a terminal.
#include <cstdint>
#include <string>
#include <string_view>

namespace cli {

// An MS-DOS local time stamp as "YYYY-MM-DD HH:MM:SS" in local time; "-"
// for -1 and for any value that is no valid date.
std::string IsoLocalTime(int32_t dosTime);

// A byte count for people: "512 B", "1.5 KiB", "12.0 MiB", "2.1 GiB".
std::string HumanBytes(int64_t bytes);

// An archive's total size: the header's 32-bit field, or, when the files
// add up to more than it holds (`total`, counted in 64 bits), that total
// and the field it wrapped to.
std::string TotalSizeText(int32_t headerField, int64_t total);

// This system's text as it is printed: every control character a name can
// carry is written \xHH, HH being its byte in the ANSI code page in lower
// case: the C0 codes 00..1F (\x0a for a line feed, \x1b for escape), DEL
// (\x7f), and the five bytes Windows-1252 leaves undefined (81 8D 8F 90 9D,
// which are C1 controls as Unicode characters). So a name stays on its line
// and sends nothing to the terminal. A backslash stays as it is, since
// Windows names are full of them, except one followed by "x" and two hex
// digits, which is written \x5c: reading "\xHH" back as that byte and any
// other backslash as itself gives the text again.
std::string PrintableText(std::string_view text);
// A stored name or title (ANSI bytes) as this system's text, printable as
// PrintableText makes it.
std::string PrintableStoredText(std::string_view ansi);

}  // namespace cli
