#include <dirent.h>
#include <sys/stat.h>

#include "platform/attributes_linux.h"
#include "platform/dostime.h"
#include "platform/filesearch.h"
#include "platform/paths.h"

namespace platform {

struct FileSearch::Impl {
    DIR* dir = nullptr;
    bool exactPending = false;  // a mask without wildcards that names an entry directly
    std::string folder;  // with trailing "/", or empty for the current directory
    std::string mask;
    uint32_t attr = 0;

    ~Impl() {
        if (dir) closedir(dir);
    }
};

FileSearch::FileSearch(const std::string& pathMask, uint32_t attr)
    : impl_(std::make_unique<Impl>()) {
    std::string folder = ExtractFilePath(pathMask);
    // A folder part written with "\" names the same folder on this system.
    for (char& c : folder) {
        if (c == '\\') c = '/';
    }
    impl_->folder = folder;
    impl_->mask = ExtractFileName(pathMask);
    impl_->attr = attr;
    if (impl_->mask.empty()) return;
    // A plain name is looked up directly rather than by reading the whole
    // folder, so that naming N files of one folder costs N look-ups, not
    // N scans. Only when that exact name is missing is the folder scanned,
    // for a spelling that differs in letter case.
    struct stat st {};
    if (impl_->mask.find_first_of("*?") == std::string::npos &&
        stat((folder + impl_->mask).c_str(), &st) == 0) {
        impl_->exactPending = true;
        return;
    }
    impl_->dir = opendir(folder.empty() ? "." : folder.c_str());
}

FileSearch::~FileSearch() = default;

namespace {

// Fills `out` for the entry `name` of `folder`; false for entries Windows
// would not show or that `attrMask` does not ask for.
bool Describe(const std::string& folder, const std::string& name, uint32_t attrMask,
              SearchRec& out) {
    const std::string path = folder + name;
    struct stat st {};
    // Entries Windows would not show: dangling links, FIFOs, sockets, devices.
    if (stat(path.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) return false;
    const uint32_t attr = posix::DosAttributes(path, name, st);
    // Special entries appear only when asked for, as on Windows.
    if (attr & (faHidden | faSysFile | faDirectory) & ~attrMask) return false;
    out.Name = name;
    out.Attr = attr;
    out.Size = S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
    out.Time = DosTimeFromUnix(st.st_mtim.tv_sec);
    return true;
}

}  // namespace

bool FileSearch::Next(SearchRec& out) {
    Impl& s = *impl_;
    if (s.exactPending) {
        s.exactPending = false;
        return Describe(s.folder, s.mask, s.attr, out);
    }
    if (!s.dir) return false;
    while (const dirent* entry = readdir(s.dir)) {
        const std::string name = entry->d_name;
        if (MatchesMask(name, s.mask) && Describe(s.folder, name, s.attr, out)) return true;
    }
    closedir(s.dir);
    s.dir = nullptr;
    return false;
}

}  // namespace platform
