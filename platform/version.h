#pragma once
// Fixed version information of an executable file (VS_FIXEDFILEINFO).
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace platform {

struct FixedFileInfo {
    uint32_t FileVersionMS = 0;     // major << 16 | minor
    uint32_t FileVersionLS = 0;     // release << 16 | build
    uint32_t ProductVersionMS = 0;
    uint32_t ProductVersionLS = 0;
};

// Reads the file's version resource. nullopt for a missing, unreadable or
// non-PE file, or one without a VS_FIXEDFILEINFO. Never throws.
std::optional<FixedFileInfo> ReadFixedFileInfo(const std::string& path);

// The same on an image in memory: DOS header, PE header (PE32 and PE32+),
// section table, resource directory, RT_VERSION, VS_VERSIONINFO and the
// fixed info with signature 0xFEEF04BD. Every offset and length is checked
// against the image: a truncated or hostile image gives nullopt and is
// never read outside `image`.
std::optional<FixedFileInfo> ParsePeFixedFileInfo(std::span<const uint8_t> image);

// How many leading bytes of a file ParsePeFixedFileInfo needs, judged from
// its first bytes `head` (headers and section table, kPeHeadBytes suffice
// for ordinary images): up to the end of the section that holds the
// resource directory. nullopt when `head` shows no PE image with resources.
inline constexpr size_t kPeHeadBytes = 4096;
std::optional<uint64_t> PeVersionExtent(std::span<const uint8_t> head);

}  // namespace platform
