// Folder search. The entries are read at once and sorted: NTFS lists in
// this order already, FAT and network shares do not. The names are read in
// UTF-16 and given as UTF-8, as every name of this backend.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/filesearch.h"
#include "platform/filetime_win32.h"
#include "platform/handle_win32.h"
#include "platform/name_order.h"
#include "platform/paths.h"
#include "platform/wide_win32.h"

namespace platform {

struct FileSearch::Impl {
    std::vector<SearchRec> entries;  // in NTFS order
    size_t next = 0;
};

namespace {

// The record of a found entry, or false when `attrMask` does not ask for
// its kind.
bool Describe(const WIN32_FIND_DATAW& data, uint32_t attrMask, SearchRec& out) {
    const uint32_t attr = data.dwFileAttributes & faAnyFile;
    if (attr & (faHidden | faSysFile | faDirectory) & ~attrMask) return false;
    out.Name = win32::ToUtf8(data.cFileName);
    out.Attr = attr;
    out.Size = (attr & faDirectory)
                   ? 0
                   : static_cast<int64_t>(uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow);
    out.Time = win32::DosTimeFromFileTime(data.ftLastWriteTime);
    return true;
}

}  // namespace

FileSearch::FileSearch(const std::string& pathMask, uint32_t attr, SearchAttributes,
                       SearchOrder order)
    : impl_(std::make_unique<Impl>()) {
    const std::string mask = ExtractFileName(pathMask);
    if (mask.empty()) return;
    // The system also matches a wildcard against the short 8.3 alias of a
    // name, so that "*.bkp" would find "a.bkpx" (alias "A~1.BKP"); a match
    // counts only when the name itself matches. A plain name is looked up
    // directly, and its alias is the same file.
    const bool wildcards = mask.find_first_of("*?") != std::string::npos;
    struct Match {
        std::string key;
        SearchRec rec;
    };
    std::vector<Match> matches;
    {
        WIN32_FIND_DATAW data;
        const win32::OwnedFind find(FindFirstFileW(win32::SystemPath(pathMask).c_str(), &data));
        if (!find.valid()) return;
        do {
            SearchRec rec;
            if (!Describe(data, attr, rec)) continue;
            if (wildcards && !MatchesMask(rec.Name, mask)) continue;
            // "." and ".." come first, as NTFS gives them.
            const bool dots = rec.Name == "." || rec.Name == "..";
            matches.push_back(
                {dots || order == SearchOrder::Any ? std::string() : NameOrderBytes(rec.Name),
                 std::move(rec)});
        } while (FindNextFileW(find.get(), &data));
    }
    if (order == SearchOrder::Name) {
        std::sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
            return NameOrderLess(a.key, a.rec.Name, b.key, b.rec.Name);
        });
    }
    impl_->entries.reserve(matches.size());
    for (Match& m : matches) impl_->entries.push_back(std::move(m.rec));
}

FileSearch::~FileSearch() = default;

bool FileSearch::Next(SearchRec& out) {
    Impl& s = *impl_;
    if (s.next >= s.entries.size()) return false;
    out = std::move(s.entries[s.next++]);
    return true;
}

std::vector<std::string> FolderNames(const std::string& folder) {
    // Windows lists every entry, a reparse point too.
    std::vector<std::string> names;
    FileSearch search(folder + "*", faAnyFile);
    for (SearchRec rec; search.Next(rec);) {
        if (rec.Name != "." && rec.Name != "..") names.push_back(std::move(rec.Name));
    }
    return names;
}

}  // namespace platform
