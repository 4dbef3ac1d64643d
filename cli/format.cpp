#include "cli/format.h"

#include <array>
#include <cstdio>
#include <ctime>

#include "platform/dostime.h"

namespace cli {

std::string IsoLocalTime(int32_t dosTime) {
    if (dosTime == -1) return "-";
    const int64_t unixSeconds = platform::UnixFromDosTime(dosTime);
    if (unixSeconds == -1) return "-";
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) return "-";
    std::array<char, 32> text{};
    const size_t n = std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S", &local);
    return n == 0 ? "-" : std::string(text.data(), n);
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
