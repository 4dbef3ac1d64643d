#pragma once
// Systems table and the small file utilities of the build command.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace quimbar {

struct SystemRow {
    int32_t Number;
    std::string_view DisplayName;
    std::string_view ListFileName;
};

// The six systems, numbered 1..6 in table order: the window's item index
// plus one is the system number.
extern const std::array<SystemRow, 6> kSystems;

// List-file name of system `number`, "" when no row has that number.
std::string SystemListFileName(int32_t number);

// File version of the file's version resource as "major.minor.release.build"
// (the file version, not the product version; each value in decimal), ""
// when it carries none (missing file, folder, non-PE file). Never throws.
// The text is held to kMaxVersionTextLength bytes; the longest real one,
// "65535.65535.65535.65535", has 23.
inline constexpr size_t kMaxVersionTextLength = 255;
std::string FileVersionString(const std::string& path);

// Copies the content of `source` to `dest`, replacing it: the source is
// opened for reading with writers kept out, the destination created
// exclusively. Only the bytes are copied; the copy carries the time of the
// copy and ordinary attributes. Returns true;
// failures are raised: the source's open error, the destination's create
// error (the source is then left unchanged, also when both name the same
// file), read and write errors, a source changed while it was read (as
// CopyFileContent). A copy that fails part-way keeps the bytes written so
// far.
bool CopyFileTo(const std::string& source, const std::string& dest);
// The copy itself: the source's size in bytes from its start, written at
// the destination's position. `cancelled` is asked before every block; when
// it answers true the copy stops there and gives false (the destination
// keeps the blocks written). Read and write errors are raised, and a source
// whose size or last-write time differ after the reads from those before
// them, or that ends early, raises archive::ESourceChanged naming it: its
// bytes may belong to no version of it.
bool CopyFileContent(platform::File& source, platform::File& dest,
                     const std::function<bool()>& cancelled = {});

}  // namespace quimbar
