#pragma once
// Scratch folders for the platform tests: a fresh folder per test, removed
// with everything in it afterwards.
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "platform/filesystem.h"
#include "platform/paths.h"
#include "tests/support/pe_writer.h"

namespace platformtest {

class Scratch {
public:
    // A fresh folder under `parent` (default: the system's temporary folder).
    explicit Scratch(const std::string& parent = TempParent()) {
        std::string pattern = parent + "/quimbar-platform-XXXXXX";
        if (mkdtemp(pattern.data())) dir_ = pattern;
    }
    ~Scratch() {
        if (dir_.empty()) return;
        std::error_code ec;
        // Read-only entries are made writable again so that removal works for
        // every user.
        for (auto it = std::filesystem::recursive_directory_iterator(dir_, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        }
        std::filesystem::remove_all(dir_, ec);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    bool ok() const { return !dir_.empty(); }
    const std::string& dir() const { return dir_; }
    std::string operator/(const std::string& name) const { return dir_ + "/" + name; }

    static std::string TempParent() {
        const char* tmp = std::getenv("TMPDIR");
        return tmp && *tmp ? tmp : "/tmp";
    }

private:
    std::string dir_;
};

inline bool UserXattrsWork(const std::string& dir) {
    const std::string probe = dir + "/.xattr-probe";
    testsupport::WriteText(probe, "x");
    const bool works = setxattr(probe.c_str(), "user.quimbar.probe", "1", 1, 0) == 0;
    unlink(probe.c_str());
    return works;
}

// A parent folder whose file system keeps user extended attributes: the
// temporary folder when it does (tmpfs may not), else the folder of the test
// program, which lies in the build tree on the main disk.
inline std::optional<std::string> XattrParent() {
    for (const std::string& parent :
         {Scratch::TempParent(), platform::ExtractFilePath(platform::ProgramFileName())}) {
        if (parent.empty()) continue;
        Scratch probe(parent);
        if (probe.ok() && UserXattrsWork(probe.dir())) return parent;
    }
    return std::nullopt;
}

}  // namespace platformtest
