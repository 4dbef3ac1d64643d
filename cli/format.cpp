/*
 * Turns time stamps, byte counts and archive names into text for the command line.
 * PrintableStoredText converts ANSI bytes to this system's text and hands them to PrintableText,
 * which walks the text once: ControlAt recognises a control character and its length,
 * ReadsAsEscape a backslash that needs escaping, and AppendEscape writes both. Nothing is kept
 * between calls apart from a table that UndefinedBytes builds once.
 */
#include "cli/format.h"

#include <array>
#include <cstdio>
#include <optional>
#include <utility>

#include "platform/codepage.h"
#include "platform/dostime.h"

namespace cli {

std::string IsoLocalTime(int32_t dosTime) {
    // A DOS time stamp is local time already: no time-zone conversion.
    if (dosTime == -1 || !platform::IsValidDosDateTime(dosTime)) return "-";
    const platform::DosDateTime t = platform::DecodeDosDateTime(dosTime);
    std::array<char, 32> text{};
    const int n = std::snprintf(text.data(), text.size(), "%04d-%02d-%02d %02d:%02d:%02d", t.year,
                                t.month, t.day, t.hour, t.minute, t.second);
    // A valid date gives 19 characters, which fit the 32-byte buffer; n does not count the
    // terminating zero.
    return n <= 0 ? "-" : std::string(text.data(), static_cast<size_t>(n));
}

std::string TotalSizeText(int32_t headerField, int64_t total) {
    // Up to 2147483647 the field is printed as it stands; a total of 4294967396 bytes, 2^32 + 100,
    // appears together with its wrapped field of 100.
    if (total <= INT32_MAX) return std::to_string(headerField);
    return std::to_string(total) + " (the header's 32-bit field wrapped to " +
           std::to_string(headerField) + ")";
}

std::string HumanBytes(int64_t bytes) {
    // Negative counts also end here, as plain bytes.
    if (bytes < 1024) return std::to_string(bytes) + " B";
    static constexpr std::array<const char*, 4> kUnits = {"KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes) / 1024.0;
    size_t unit = 0;
    // 1536 bytes never enter the loop and give "1.5 KiB"; the bound on the unit stops it at TiB,
    // so 2048 TiB stays "2048.0 TiB".
    while (value >= 1024.0 && unit + 1 < kUnits.size()) {
        value /= 1024.0;
        ++unit;
    }
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.1f %s", value, kUnits[unit]);
    return text.data();
}

namespace {

void AppendEscape(std::string& out, unsigned char byte) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The five undefined bytes of Windows-1252 in this system's text: two-byte
// UTF-8 sequences of the C1 controls.
const std::array<std::pair<std::string, unsigned char>, 5>& UndefinedBytes() {
    // Initialised on the first call and shared from then on, so that ControlAt does not convert
    // the five bytes again for each character.
    static const auto table = [] {
        std::array<std::pair<std::string, unsigned char>, 5> t;
        const unsigned char bytes[] = {0x81, 0x8D, 0x8F, 0x90, 0x9D};
        for (size_t i = 0; i < t.size(); ++i) {
            t[i] = {platform::AnsiToNative(std::string(1, static_cast<char>(bytes[i]))), bytes[i]};
        }
        return t;
    }();
    return table;
}

// The control character at text[i], if one begins there: its ANSI byte and
// its length in `text`.
std::optional<std::pair<unsigned char, size_t>> ControlAt(std::string_view text, size_t i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return std::pair{byte, size_t{1}};
    for (const auto& [native, ansi] : UndefinedBytes()) {
        if (text.substr(i).starts_with(native)) return std::pair{ansi, native.size()};
    }
    return std::nullopt;
}

// A backslash that would read as the start of an escape.
bool ReadsAsEscape(std::string_view text, size_t i) {
    // The length test comes before the look ahead, so "\x4" at the end of a text stays as it is.
    return text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
           IsHexDigit(text[i + 2]) && IsHexDigit(text[i + 3]);
}

}  // namespace

std::string PrintableText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (const auto control = ControlAt(text, i)) {
            AppendEscape(out, control->first);
            i += control->second;
            continue;
        }
        if (ReadsAsEscape(text, i)) {
            // Only the backslash is replaced, and later passes copy the rest: "\x41" becomes
            // "\x5cx41".
            AppendEscape(out, '\\');
        } else {
            out += text[i];
        }
        ++i;
    }
    return out;
}

std::string PrintableStoredText(std::string_view ansi) {
    return PrintableText(platform::AnsiToNative(ansi));
}

}  // namespace cli
