#pragma once
// Internal to the POSIX backend: DOS attributes from POSIX metadata.
//
// Read-only: no write permission for the owner. Hidden: the name begins with
// "." or the DOS attribute extended attribute (`user.DOSATTRIB`, as file
// servers for Windows clients keep it) has the hidden bit. System: that
// attribute's system bit. Archive: see IsArchiveMarked.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace platform::posix {

// Attribute bits of a `user.DOSATTRIB` value: either text "0x<hex>" or a
// binary blob (16-bit version, repeated, then the version's fields with the
// attribute word). nullopt for anything unrecognised or truncated.
std::optional<uint32_t> ParseDosAttribXattr(std::span<const uint8_t> value);

// The archive attribute is kept inverted: a file is archive-marked unless a
// `user.quimbar.archive-cleared` record matches its current identity, size,
// and modification time. Any write, truncation or touch therefore marks it
// again; so does replacing the file. Without xattr support every regular
// file is marked.
bool IsArchiveMarked(const std::string& path, const struct stat& st);
// Records the cleared state of a regular file. False when it was already
// clear or cannot be recorded.
bool ClearArchive(const std::string& path);
// Drops the cleared record of an open file (a write through this layer).
void MarkArchive(int fd);

// DOS attribute bits of the entry `path` whose file name is `name`, from an
// already taken stat.
uint32_t DosAttributes(const std::string& path, const std::string& name, const struct stat& st);
// Those of them that the stat and the name alone give (folder, read-only,
// hidden by a leading "."), without a look-up of extended attributes.
uint32_t DosAttributesOfStat(const std::string& name, const struct stat& st);

}  // namespace platform::posix
