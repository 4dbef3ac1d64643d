// The PE version reader on arbitrary bytes: it must never read outside the
// input, and what it finds must agree with the prefix it was judged from.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy so that any read past the end is caught.
    const std::vector<uint8_t> image(data, data + size);
    const std::span<const uint8_t> bytes(image);
    const auto info = platform::ParsePeFixedFileInfo(bytes);
    const auto extent = platform::PeVersionExtent(bytes.first(size < platform::kPeHeadBytes ? size : platform::kPeHeadBytes));
    if (info && size <= platform::kPeHeadBytes && !extent) __builtin_trap();  // a readable image has an extent
    if (extent && *extent < size) {
        // The file reader looks at the prefix only; it must not find more there.
        const auto prefix = platform::ParsePeFixedFileInfo(bytes.first(static_cast<size_t>(*extent)));
        if (prefix && !info) __builtin_trap();
    }
    return 0;
}
