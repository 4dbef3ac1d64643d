// Folder search. The entries are read at once and sorted: NTFS lists in
// this order already, FAT and network shares do not.
//
// The names are read in UTF-16 (FindFirstFileW) and converted to the ANSI
// code page without best-fit letters: FindFirstFileA would hand out a name
// outside the code page as a near match ("Ωmega.txt" as "Omega.txt"), which
// names another file or none. Here such a name comes out with "?" for each
// character the code page lacks, which no real name holds, so callers see
// that it cannot be had through the ANSI functions.
#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/filesearch.h"
#include "platform/handle_win32.h"
#include "platform/name_order.h"
#include "platform/paths.h"

namespace platform {

struct FileSearch::Impl {
    std::vector<SearchRec> entries;  // in NTFS order
    size_t next = 0;
};

namespace {

// The record of a found entry, or false when `attrMask` does not ask for
// its kind.
std::wstring Wide(const std::string& ansi) {
    const int size = static_cast<int>(ansi.size());
    const int units = MultiByteToWideChar(CP_ACP, 0, ansi.data(), size, nullptr, 0);
    if (units <= 0) return std::wstring();
    std::wstring text(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), size, text.data(), units);
    return text;
}

std::string AnsiWithoutBestFit(const wchar_t* wide) {
    const int units = static_cast<int>(wcslen(wide));
    if (units == 0) return std::string();
    const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, units, nullptr, 0,
                                         "?", nullptr);
    if (size <= 0) return std::string(static_cast<size_t>(units), '?');
    std::string text(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, units, text.data(), size, "?",
                        nullptr);
    return text;
}

bool Describe(const WIN32_FIND_DATAW& data, uint32_t attrMask, SearchRec& out) {
    const uint32_t attr = data.dwFileAttributes & faAnyFile;
    if (attr & (faHidden | faSysFile | faDirectory) & ~attrMask) return false;
    out.Name = AnsiWithoutBestFit(data.cFileName);
    out.Attr = attr;
    out.Size = (attr & faDirectory)
                   ? 0
                   : static_cast<int64_t>(uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow);
    out.Time = win32::DosTimeFromFileTime(data.ftLastWriteTime);
    return true;
}

}  // namespace

FileSearch::FileSearch(const std::string& pathMask, uint32_t attr)
    : impl_(std::make_unique<Impl>()) {
    const std::string mask = ExtractFileName(pathMask);
    if (mask.empty()) return;
    // The system also matches a wildcard against the short 8.3 alias of a
    // name, so that "*.bkp" would find "a.bkpx" (alias "A~1.BKP"); a match
    // counts only when the name itself matches. A plain name is looked up
    // directly, and its alias is the same file.
    const bool wildcards = mask.find_first_of("*?") != std::string::npos;
    struct Match {
        std::u16string key;
        SearchRec rec;
    };
    std::vector<Match> matches;
    {
        WIN32_FIND_DATAW data;
        const win32::OwnedFind find(FindFirstFileW(Wide(pathMask).c_str(), &data));
        if (!find.valid()) return;
        do {
            SearchRec rec;
            if (!Describe(data, attr, rec)) continue;
            if (wildcards && !MatchesMask(rec.Name, mask)) continue;
            // "." and ".." come first, as NTFS gives them.
            const bool dots = rec.Name == "." || rec.Name == "..";
            matches.push_back({dots ? std::u16string() : NameOrderKey(rec.Name), std::move(rec)});
        } while (FindNextFileW(find.get(), &data));
    }
    std::sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
        return NameOrderLess(a.key, a.rec.Name, b.key, b.rec.Name);
    });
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
