#pragma once
// Enumeration of the entries of a folder that match a mask, with their DOS
// attributes, as Windows FindFirst/FindNext give them.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// DOS attribute bits: on Windows the file's own attributes, on Linux
// derived from POSIX metadata as noted.
enum DosAttribute : uint32_t {
    faReadOnly = 0x01,  // Linux: no write permission for the owner
    faHidden = 0x02,    // Linux: name begins with "." or user.DOSATTRIB says so
    faSysFile = 0x04,   // Linux: user.DOSATTRIB says so
    faVolumeID = 0x08,
    faDirectory = 0x10,
    faArchive = 0x20,  // see ClearArchiveAttribute in filesystem.h
    faAnyFile = 0x3F,
};

struct SearchRec {
    std::string Name;   // name only, no folder
    uint32_t Attr = 0;  // DosAttribute bits
    int64_t Size = 0;
    int32_t Time = -1;  // last write, MS-DOS local time
};

// FindFirst semantics: `pathMask` is a folder part followed by a mask
// ("/r/*.*", "*.bkp", "C:\\data\\a?.txt"). On Windows "\\", "/" and ":"
// separate; on POSIX only "/" does, and "\\" or ":" is part of a name. A
// wildcard matches the name itself (MatchesMask), never the 8.3 alias that
// Windows also tries ("*.bkp" does not find "a.bkpx").
// Entries carrying faHidden, faSysFile or faDirectory are returned only when
// `attr` asks for that bit; plain, read-only and archive-marked files always
// are. "." and ".." come back like Windows returns them, when directories
// are asked for. Order: as NTFS lists a folder (NameOrderLess, "." and ".."
// first), on every file system and both systems.
// A folder that does not exist or cannot be read yields no entries.
//
// SearchAttributes::WithoutExtended spares Linux a look-up per entry: the
// bits it keeps in extended attributes (faHidden and faSysFile from
// user.DOSATTRIB, faArchive) are left out of Attr. For an `attr` that asks
// for faHidden and faSysFile the entries are the same. Windows reads every
// bit with the entry anyway.
//
// SearchAttributes::KindOnly gives the same entries as WithoutExtended and
// spares Linux the look-up of a plain file or folder too, whose kind the
// folder's listing tells: Attr then holds only faDirectory and the faHidden
// of a name that begins with "." (Size 0, Time -1). Links and entries of
// an unknown kind are looked up as before, and fully described. For callers
// that need names and kinds only.
enum class SearchAttributes { All, WithoutExtended, KindOnly };

// SearchOrder::Any gives the same entries in no particular order, for a
// caller that orders the few it keeps itself (NameOrderLess on their
// names, "." and ".." first, gives the order of SearchOrder::Name): the
// names are not sorted, and on Linux not even held, as the folder is read
// while the entries are taken.
enum class SearchOrder { Name, Any };
class FileSearch {
public:
    FileSearch(const std::string& pathMask, uint32_t attr,
               SearchAttributes detail = SearchAttributes::All,
               SearchOrder order = SearchOrder::Name);
    ~FileSearch();
    FileSearch(const FileSearch&) = delete;
    FileSearch& operator=(const FileSearch&) = delete;

    // Next matching entry; false at the end.
    bool Next(SearchRec& out);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Every name in `folder` (with trailing separator), "." and ".." left out,
// whatever stands there: also a link that leads nowhere, a FIFO, a device,
// which FileSearch passes over. In no particular order; none when the
// folder cannot be read.
std::vector<std::string> FolderNames(const std::string& folder);

}  // namespace platform
