// Arbitrary bytes as a block: the first two bytes choose the destination's
// capacity, the rest is the block. Decoding must stay inside both buffers
// (the sanitizer checks) and never report more bytes than the destination
// holds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "archive/LZRW1KH.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const std::size_t capacity = (static_cast<std::size_t>(data[0]) << 8 | data[1]) % 40000;
    const std::vector<uint8_t> block(data + 2, data + std::min<std::size_t>(size, 2 + 0xFFFF));
    std::vector<uint8_t> dest(capacity);
    lzrw1kh::DecodeStatus status{};
    const uint16_t n = lzrw1kh::DecompressBlock(
        block.data(), dest.data(), static_cast<uint16_t>(block.size()), capacity, &status);
    if (n > capacity) std::abort();
    return 0;
}
