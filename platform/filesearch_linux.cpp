#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>
#include <string_view>
#include <vector>

#include "platform/attributes_linux.h"
#include "platform/dostime.h"
#include "platform/filesearch.h"
#include "platform/name_order.h"
#include "platform/paths.h"

namespace platform {

struct FileSearch::Impl {
    bool exactPending = false;  // a mask without wildcards that names an entry directly
    struct stat exact {};       // its look-up, which Next describes
    std::string folder;         // with trailing "/", or empty for the current directory
    std::string mask;
    uint32_t attr = 0;
    bool extended = true;              // the bits kept in extended attributes are read
    bool kindOnly = false;             // the listing's entry type stands for a look-up where it can
    std::vector<std::string> names;    // matching names in NTFS order, described as handed out
    std::vector<unsigned char> types;  // their d_type, beside names
    size_t next = 0;
    // SearchOrder::Any: the folder, read as the entries are taken.
    std::unique_ptr<DIR, int (*)(DIR*)> dir{nullptr, closedir};
};

namespace {

// The names of `folder` that match `mask`, sorted as NTFS lists a folder:
// the order a POSIX file system keeps differs between file systems and
// machines, and the update set must not. Their entry types go to `types`.
std::vector<std::string> SortedMatches(const std::string& folder, const std::string& mask,
                                       std::vector<unsigned char>& types) {
    std::vector<std::string> found;
    std::vector<unsigned char> foundTypes;
    {
        const std::unique_ptr<DIR, int (*)(DIR*)> dir(
            opendir(folder.empty() ? "." : folder.c_str()), closedir);
        if (!dir) return {};
        while (const dirent* entry = readdir(dir.get())) {
            std::string name = entry->d_name;
            if (!MatchesMask(name, mask)) continue;
            found.push_back(std::move(name));
            foundTypes.push_back(entry->d_type);
        }
    }
    // Positions are sorted, not the names: a swap moves one number.
    std::vector<std::string> keys;
    keys.reserve(found.size());
    for (const std::string& name : found) {
        // "." and ".." come first, as NTFS gives them.
        keys.push_back(name == "." || name == ".." ? std::string() : NameOrderBytes(name));
    }
    std::vector<uint32_t> order(found.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return NameOrderLess(keys[a], found[a], keys[b], found[b]);
    });
    std::vector<std::string> names;
    names.reserve(found.size());
    types.reserve(found.size());
    for (const uint32_t i : order) {
        names.push_back(std::move(found[i]));
        types.push_back(foundTypes[i]);
    }
    return names;
}

}  // namespace

FileSearch::FileSearch(const std::string& pathMask, uint32_t attr, SearchAttributes detail,
                       SearchOrder order)
    : impl_(std::make_unique<Impl>()) {
    // Only "/" separates the folders of a real path here: a "\" or ":" in a
    // folder's or a file's name is an ordinary character.
    const size_t slash = pathMask.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : pathMask.substr(0, slash + 1);
    impl_->folder = folder;
    impl_->mask = pathMask.substr(folder.size());
    impl_->attr = attr;
    impl_->extended = detail == SearchAttributes::All;
    impl_->kindOnly = detail == SearchAttributes::KindOnly;
    if (impl_->mask.empty()) return;
    // A plain name is looked up directly rather than by reading the whole
    // folder, so that naming N files of one folder costs N look-ups, not
    // N scans. Only when that exact name is missing is the folder scanned,
    // for a spelling that differs in letter case.
    if (impl_->mask.find_first_of("*?") == std::string::npos &&
        stat((folder + impl_->mask).c_str(), &impl_->exact) == 0) {
        impl_->exactPending = true;
        return;
    }
    if (order == SearchOrder::Any)
        impl_->dir.reset(opendir(folder.empty() ? "." : folder.c_str()));
    else
        impl_->names = SortedMatches(folder, impl_->mask, impl_->types);
}

FileSearch::~FileSearch() = default;

namespace {

// Fills `out` for the entry `name` of `folder` as `st`, its look-up,
// shows it; false for entries Windows would not show or that `attrMask`
// does not ask for.
bool DescribeStat(const std::string& folder, const std::string& name, const struct stat& st,
                  uint32_t attrMask, bool extended, SearchRec& out) {
    const std::string path = folder + name;
    // Entries Windows would not show: FIFOs, sockets, devices.
    if (!(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) return false;
    const uint32_t attr =
        extended ? posix::DosAttributes(path, name, st) : posix::DosAttributesOfStat(name, st);
    // Special entries appear only when asked for, as on Windows.
    if (attr & (faHidden | faSysFile | faDirectory) & ~attrMask) return false;
    out.Name = name;
    out.Attr = attr;
    out.Size = S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
    out.Time = DosTimeFromUnix(st.st_mtim.tv_sec);
    return true;
}

bool Describe(const std::string& folder, const std::string& name, uint32_t attrMask, bool extended,
              SearchRec& out) {
    struct stat st {};
    // A dangling link is not shown either.
    if (stat((folder + name).c_str(), &st) != 0) return false;
    return DescribeStat(folder, name, st, attrMask, extended, out);
}

// Fills `out` from the listing alone for a plain file or folder (not a
// link, which is followed): false when its type does not tell, or when
// `attrMask` does not ask for the entry (then `skip` is set).
bool DescribeByType(const std::string& name, unsigned char type, uint32_t attrMask, SearchRec& out,
                    bool& skip) {
    skip = false;
    if (type != DT_REG && type != DT_DIR) return false;
    const bool dots = name == "." || name == "..";
    uint32_t attr = type == DT_DIR ? uint32_t{faDirectory} : 0;
    if (name[0] == '.' && !dots) attr |= faHidden;
    if (attr & (faHidden | faDirectory) & ~attrMask) {
        skip = true;
        return false;
    }
    out.Name = name;
    out.Attr = attr;
    out.Size = 0;
    out.Time = -1;
    return true;
}

}  // namespace

bool FileSearch::Next(SearchRec& out) {
    Impl& s = *impl_;
    if (s.exactPending) {
        s.exactPending = false;
        // The constructor's look-up answers for the entry.
        return DescribeStat(s.folder, s.mask, s.exact, s.attr, s.extended, out);
    }
    // The entry `name` of the listing, of d_type `type`, into `out`; false
    // when it is not shown.
    auto take = [&s, &out](const std::string& name, unsigned char type) {
        if (s.kindOnly) {
            bool skip = false;
            if (DescribeByType(name, type, s.attr, out, skip)) return true;
            if (skip) return false;
        }
        return Describe(s.folder, name, s.attr, s.extended, out);
    };
    if (s.dir) {
        while (const dirent* entry = readdir(s.dir.get())) {
            const std::string name = entry->d_name;
            if (MatchesMask(name, s.mask) && take(name, entry->d_type)) return true;
        }
        return false;
    }
    while (s.next < s.names.size()) {
        const size_t i = s.next++;
        if (take(s.names[i], s.types[i])) return true;
    }
    return false;
}

std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir) return names;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    return names;
}

}  // namespace platform
