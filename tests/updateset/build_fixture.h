#pragma once
// The fixture of the update-set builds: a program folder "rel/" with its
// upload folder in a scratch folder, the archive component with the stored
// settings, and the controls of the two modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "archive/backup.h"
#include "platform/ui.h"
#include "tests/support/pe_writer.h"
#include "tests/updateset/app_fixture.h"
#include "updateset/update_list.h"
#include "updateset/update_set.h"

namespace apptest {

using Lines = std::vector<std::string>;

class BuildTest : public ::testing::Test {
protected:
    void SetUp() override {
        pf_ = scratch_ / "rel/";
        fs::create_directory(pf_);
        quimbar::EnsureUploadFolder(pf_);
        up_ = quimbar::UploadDirOf(pf_);
        archive::LoadStoredProperties(component_, quimbar::BackupFile1StoredSettings());
    }

    void Write(const std::string& name, const std::string& text) {
        testsupport::WriteText(pf_ + name, text);
    }
    void WritePe(const std::string& name, std::array<uint16_t, 4> version, size_t codeSize = 512) {
        testsupport::PeOptions o;
        o.fileVersion = version;
        o.codeSize = codeSize;
        testsupport::WritePeFile(pf_ + name, o);
    }

    Lines Build(const quimbar::FixedControls& controls,
                quimbar::BuildOutcome expected = quimbar::BuildOutcome::Completed) {
        list_ = quimbar::UpdateList();
        EXPECT_EQ(quimbar::BuildUpdateSet(pf_, up_, controls, list_, component_), expected);
        return list_.Lines();
    }

    // The rows after the header, sorted: the scan order is the file system's.
    static Lines Rows(Lines lines) {
        EXPECT_FALSE(lines.empty());
        if (lines.empty()) return {};
        EXPECT_EQ(lines.front(), quimbar::kUpdateListHeader);
        lines.erase(lines.begin());
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    // Restores an archive of the upload folder into a fresh folder: name -> bytes.
    std::map<std::string, std::string> Restored(const std::string& archiveName) {
        const std::string target = scratch_ / "restore" + std::to_string(++restores_) + "/";
        fs::create_directory(target);
        archive::TBackupFile reader;
        archive::LoadStoredProperties(reader, quimbar::BackupFile1StoredSettings());
        const int32_t count = reader.Restore(up_ + archiveName, target);
        std::map<std::string, std::string> files;
        for (const std::string& name : Entries(target)) files[name] = ReadText(target + name);
        EXPECT_EQ(static_cast<size_t>(count), files.size()) << archiveName;
        return files;
    }
    std::string Source(const std::string& name) { return ReadText(pf_ + name); }

    Scratch scratch_;
    FakeUi ui_;
    platform::ScopedUi scopedUi_{ui_};
    std::string pf_, up_;
    archive::TBackupFile component_;
    quimbar::UpdateList list_;
    int restores_ = 0;
};

// The mode changes during the scan: the first file found is copied, the
// later ones are compressed.
struct CopyFirstControls : quimbar::FixedControls {
    mutable int reads = 0;
    int OptionIndex() const override { return reads++ == 0 ? 0 : 1; }
};

inline quimbar::FixedControls Copy() {
    quimbar::FixedControls c;
    c.option = 0;
    return c;
}
inline quimbar::FixedControls Compress(bool versionFilter = true, bool join = false,
                                       int system = 0) {
    quimbar::FixedControls c;
    c.option = 1;
    c.versionFilter = versionFilter;
    c.join = join;
    c.systemIndex = system;
    return c;
}

}  // namespace apptest
