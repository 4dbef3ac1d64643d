// CompressBlock then DecompressBlock must give back the input, in buffers of
// exactly the sizes the contract names: n + 6 bytes for the block, n bytes
// for the decoded data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "archive/LZRW1KH.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > lzrw1kh::kMaxInput) return 0;
    const std::vector<uint8_t> input(data, data + size);
    std::vector<uint8_t> block(size + 6);
    const uint16_t m =
        lzrw1kh::CompressBlock(input.data(), block.data(), static_cast<uint16_t>(size));
    if (m > size + 1 || m == 0) std::abort();
    if ((block[0] == 0x80) != (m == size + 1)) std::abort();
    std::vector<uint8_t> out(size);
    lzrw1kh::DecodeStatus status = lzrw1kh::DecodeStatus::Malformed;
    const uint16_t n = lzrw1kh::DecompressBlock(block.data(), out.data(), m, size, &status);
    if (status != lzrw1kh::DecodeStatus::Ok || n != size) std::abort();
    if (size != 0 && std::memcmp(out.data(), input.data(), size) != 0) std::abort();
    return 0;
}
