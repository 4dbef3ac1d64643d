#pragma once
// Scratch folders and a recording user interface for the app tests.
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/fake_ui.h"
#include "platform/ui.h"
#include "tests/support/pe_writer.h"
#include "tests/support/temp_dir.h"

namespace apptest {

namespace fs = std::filesystem;

using Scratch = testsupport::TempDir;

// Names in a folder, sorted; folders get a trailing "/".
inline std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        names.push_back(it->path().filename().string() + (it->is_directory() ? "/" : ""));
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string ReadText(const std::string& path) {
    const std::vector<uint8_t> bytes = testsupport::ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

inline void MakeReadOnly(const std::string& path) {
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
}

// Marks a file hidden (0x2) or system (0x4) the way file servers for
// Windows clients keep DOS attributes; false where the file system has no
// user extended attributes.
inline bool SetDosAttributes(const std::string& path, const char* hexValue) {
    return setxattr(path.c_str(), "user.DOSATTRIB", hexValue,
                    std::char_traits<char>::length(hexValue), 0) == 0;
}

using FakeUi = testsupport::FakeUi;

}  // namespace apptest
