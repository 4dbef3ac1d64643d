#pragma once
// Scratch folders and a recording user interface for the app tests.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/fake_ui.h"
#include "platform/ui.h"
#include "tests/support/native_name.h"
#include "tests/support/pe_writer.h"
#include "tests/support/temp_dir.h"

namespace apptest {

namespace fs = std::filesystem;

using Scratch = testsupport::TempDir;

#ifdef _WIN32
inline constexpr bool kWindows = true;
#else
inline constexpr bool kWindows = false;
#endif

// Names in a folder, sorted; folders get a trailing "/".
inline std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        names.push_back(testsupport::NativeName(it->path().filename()) +
                        (it->is_directory() ? "/" : ""));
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

// Gives a file the DOS attributes `bits` (platform::faHidden, faSysFile):
// on Windows its own, on Linux the way file servers for Windows clients keep
// them; false where the file system cannot keep them.
bool SetDosAttributes(const std::string& path, uint32_t bits);

using FakeUi = testsupport::FakeUi;

}  // namespace apptest
