// The PE version reader on arbitrary bytes: it must never read outside the
// input, and reading a file piecewise (head and resource section, as the
// file reader does) must not find what the whole image does not hold.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy so that any read past the end is caught.
    const std::vector<uint8_t> image(data, data + size);
    const std::span<const uint8_t> bytes(image);
    const auto whole = platform::ParsePeFixedFileInfo(bytes);

    const auto head = bytes.first(size < platform::kPeHeadBytes ? size : platform::kPeHeadBytes);
    const auto range = platform::PeResourceRange(head);
    if (!range || range->offset > size) return 0;
    const uint64_t left = size - range->offset;
    const std::vector<uint8_t> resources(
        image.begin() + static_cast<std::ptrdiff_t>(range->offset),
        image.begin() + static_cast<std::ptrdiff_t>(range->offset +
                                                    (range->length < left ? range->length : left)));
    const auto piecewise = platform::ParsePeFixedFileInfo(head, range->offset, resources);
    if (piecewise && (!whole || piecewise->FileVersionMS != whole->FileVersionMS ||
                      piecewise->FileVersionLS != whole->FileVersionLS)) {
        __builtin_trap();
    }
    return 0;
}
