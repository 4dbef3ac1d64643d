#include "cli/format.h"

#include <array>
#include <cstdio>

#include "platform/dostime.h"

namespace cli {

std::string IsoLocalTime(int32_t dosTime) {
    // A DOS time stamp is local time already: no time-zone conversion.
    if (dosTime == -1 || !platform::IsValidDosDateTime(dosTime)) return "-";
    const platform::DosDateTime t = platform::DecodeDosDateTime(dosTime);
    std::array<char, 32> text{};
    const int n = std::snprintf(text.data(), text.size(), "%04d-%02d-%02d %02d:%02d:%02d", t.year,
                                t.month, t.day, t.hour, t.minute, t.second);
    return n <= 0 ? "-" : std::string(text.data(), static_cast<size_t>(n));
}

std::string HumanBytes(int64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    static constexpr std::array<const char*, 4> kUnits = {"KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes) / 1024.0;
    size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < kUnits.size()) {
        value /= 1024.0;
        ++unit;
    }
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.1f %s", value, kUnits[unit]);
    return text.data();
}

}  // namespace cli
