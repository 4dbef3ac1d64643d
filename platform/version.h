#pragma once
// Fixed version information of an executable file (VS_FIXEDFILEINFO).
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace platform {

struct FixedFileInfo {
    uint32_t FileVersionMS = 0;  // major << 16 | minor
    uint32_t FileVersionLS = 0;  // release << 16 | build
    uint32_t ProductVersionMS = 0;
    uint32_t ProductVersionLS = 0;
};

// Reads the file's version resource the way the system does (on Windows
// GetFileVersionInfoSizeA/GetFileVersionInfoA/VerQueryValueA, elsewhere the
// own reader below). nullopt for a missing, unreadable or non-PE file, or
// one without a VS_FIXEDFILEINFO. Never throws.
std::optional<FixedFileInfo> ReadFixedFileInfo(const std::string& path);

// The own reader on a file: its headers, then its resource section alone.
// Same contract as ReadFixedFileInfo; the same on every system.
std::optional<FixedFileInfo> ReadPeFileFixedFileInfo(const std::string& path);

// The same on an image in memory: DOS header, PE header (PE32 and PE32+),
// section table, resource directory, RT_VERSION, VS_VERSIONINFO and the
// fixed info with signature 0xFEEF04BD. Every offset and length is checked
// against the image: a truncated or hostile image gives nullopt and is
// never read outside `image`.
std::optional<FixedFileInfo> ParsePeFixedFileInfo(std::span<const uint8_t> image);

// The same without the whole image: `head` is the file's start (up to
// kPeHeadBytes; headers and section table must lie inside it) and `range`
// the file's bytes from `rangeOffset` on, as PeResourceRange names them.
// Reads that fall into neither piece fail, so the result is never more than
// the whole image would give.
std::optional<FixedFileInfo> ParsePeFixedFileInfo(std::span<const uint8_t> head,
                                                  uint64_t rangeOffset,
                                                  std::span<const uint8_t> range);

struct FileRange {
    uint64_t offset = 0;
    uint64_t length = 0;
};
inline constexpr size_t kPeHeadBytes = 64 * 1024;
// The part of the file that holds the resource section (its raw data as the
// section table gives it; the caller clips it to the file), judged from
// `head`. nullopt when `head` shows no PE image with resources.
std::optional<FileRange> PeResourceRange(std::span<const uint8_t> head);

}  // namespace platform
