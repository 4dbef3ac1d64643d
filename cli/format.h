#pragma once
// Texts the command line prints: times, sizes, rates.
#include <cstdint>
#include <string>

namespace cli {

// An MS-DOS local time stamp as "YYYY-MM-DD HH:MM:SS" in local time; "-"
// for -1 and for any value that is no valid date.
std::string IsoLocalTime(int32_t dosTime);

// A byte count for people: "512 B", "1.5 KiB", "12.0 MiB", "2.1 GiB".
std::string HumanBytes(int64_t bytes);

}  // namespace cli
