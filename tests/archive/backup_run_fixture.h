#pragma once
// The fixture of the Backup runs: a scratch folder, a recording user
// interface, the component under test and the progress calls it made.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "archive/backup.h"
#include "archive/format.h"
#include "backup_test_reader.h"
#include "platform/filesearch.h"
#include "platform/filesystem.h"
#include "platform/ui.h"
#include "tests/support/fake_ui.h"
#include "tests/support/noise.h"
#include "tests/support/threads_param.h"
#include "tests/support/wine.h"

namespace backup_test {

using testsupport::NoiseBytes;

inline std::string Le32(int32_t v) {
    std::string s(4, '\0');
    archive::PutInt32(reinterpret_cast<uint8_t*>(s.data()), v);
    return s;
}
inline std::string Counted(const std::string& text) {
    return Le32(static_cast<int32_t>(text.size())) + text;
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            ADD_FAILURE() << "line without CR LF: " << text.substr(at);
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

inline bool HasArchiveAttribute(const std::string& path) {
    const auto attr = platform::FileGetAttr(path);
    return attr && (*attr & platform::faArchive) != 0;
}

// Why the archive attribute cannot be cleared here, "" where it can: Wine
// keeps it set whatever SetFileAttributesA is told, where Windows clears it.
inline std::string ArchiveAttributeStaysSet() {
    if (!testsupport::RunningUnderWine()) return "";
    return "Wine " + testsupport::WineVersion() +
           " keeps the archive attribute set whatever SetFileAttributesA is told";
}

// For a case that checks the archive attribute among other things: true
// where the attribute can be checked, else prints why it is not.
inline bool ArchiveAttributeCheckable() {
    const std::string reason = ArchiveAttributeStaysSet();
    if (!reason.empty()) std::cout << "archive attribute not checked: " << reason << "\n";
    return reason.empty();
}

struct ProgressCall {
    std::string file;
    int percent;
    friend bool operator==(const ProgressCall&, const ProgressCall&) = default;
};
inline std::ostream& operator<<(std::ostream& os, const ProgressCall& c) {
    return os << "(\"" << c.file << "\", " << c.percent << ")";
}

class BackupRunTest : public ::testing::TestWithParam<int> {
protected:
    BackupRunTest() : scoped_(ui_) {
        backup_.SetThreads(GetParam());
        savedDir_ = platform::GetCurrentDir();
        backup_.SetOnProgress([this](archive::TBackupFile& sender, const std::string& file,
                                     archive::TPercentage percent, bool& cont) {
            EXPECT_EQ(&sender, &backup_);
            EXPECT_TRUE(sender.Busy());
            calls_.push_back({file, percent});
            if (onProgress_) onProgress_(file, percent, cont);
        });
    }
    ~BackupRunTest() override {
        EXPECT_EQ(platform::GetCurrentDir(), savedDir_) << "current directory not restored";
        EXPECT_FALSE(backup_.Busy());
    }

    std::string Make(const std::string& name, const std::string& bytes) {
        const std::string path = dir_ / name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        WriteBytes(path, bytes);
        return path;
    }
    bool Run(const std::vector<std::string>& list, const std::string& archiveName) {
        return backup_.Backup(list, archiveName);
    }
    // Calls with a file name: one per chunk.
    std::vector<ProgressCall> ChunkCalls() const {
        std::vector<ProgressCall> out;
        for (const ProgressCall& c : calls_)
            if (!c.file.empty()) out.push_back(c);
        return out;
    }

    ScratchDir dir_;
    testsupport::FakeUi ui_;
    platform::ScopedUi scoped_;
    archive::TBackupFile backup_;
    std::vector<ProgressCall> calls_;
    std::function<void(const std::string&, int, bool&)> onProgress_;
    std::string savedDir_;
};

}  // namespace backup_test
