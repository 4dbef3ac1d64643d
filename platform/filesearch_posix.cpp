#include <dirent.h>
#include <sys/stat.h>

#include "platform/attributes_posix.h"
#include "platform/dostime.h"
#include "platform/filesearch.h"
#include "platform/paths.h"

namespace platform {

struct FileSearch::Impl {
    DIR* dir = nullptr;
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
    impl_->dir = opendir(folder.empty() ? "." : folder.c_str());
}

FileSearch::~FileSearch() = default;

bool FileSearch::Next(SearchRec& out) {
    Impl& s = *impl_;
    if (!s.dir) return false;
    while (const dirent* entry = readdir(s.dir)) {
        const std::string name = entry->d_name;
        if (!MatchesMask(name, s.mask)) continue;
        const std::string path = s.folder + name;
        struct stat st {};
        // Entries Windows would not show: dangling links, FIFOs, sockets, devices.
        if (stat(path.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) continue;
        const uint32_t attr = posix::DosAttributes(path, name, st);
        // Special entries appear only when asked for, as on Windows.
        if (attr & (faHidden | faSysFile | faDirectory) & ~s.attr) continue;
        out.Name = name;
        out.Attr = attr;
        out.Size = S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
        out.Time = DosTimeFromUnix(st.st_mtim.tv_sec);
        return true;
    }
    closedir(s.dir);
    s.dir = nullptr;
    return false;
}

}  // namespace platform
