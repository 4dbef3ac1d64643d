#pragma once
// Deterministic bytes that do not compress: every block of them is stored.
#include <cstddef>
#include <cstdint>
#include <string>

namespace testsupport {

inline std::string NoiseBytes(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (char& c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

}  // namespace testsupport
