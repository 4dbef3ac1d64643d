#pragma once
// A restore run into a scratch folder for the safety cases: the archive in
// "arc", the target folder "out", and the failure that ends a run.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "archive/backup.h"
#include "archive/format.h"
#include "platform/exception.h"
#include "platform/ui.h"
#include "restore_fixture.h"

namespace restore_test {

inline constexpr int32_t kMarch15 = 0x586F53C0;  // 2024-03-15 10:30:00

class RestoreSafety : public ::testing::TestWithParam<int> {
protected:
    ScratchDir dir;
    FakeUi ui;
    platform::ScopedUi scopedUi{ui};
    archive::TBackupFile c;
    const std::string archivePath = dir / "arc/a.bkp";
    const std::string target = dir / "out";

    RestoreSafety() {
        c.SetThreads(GetParam());
        fs::create_directories(target);
    }

    std::string Out(std::string_view relative) const {
        return dir / ("out/" + std::string(relative));
    }
    // The failure that ends a run into `folder`; nullopt when it returns.
    std::optional<platform::Exception> Failure(const std::string& folder) {
        try {
            c.Restore(archivePath, folder);
        } catch (const platform::Exception& e) {
            return e;
        }
        return std::nullopt;
    }
    // An archive of one file stored as `name`, its first chunk on volume 1
    // and the rest on volume 2.
    void SaveSplitFile(const std::string& name, const std::string& data) const {
        ArchiveBytes()
            .Header("", int32_t(data.size()), 1)
            .Record(name, kMarch15)
            .Section(data.substr(0, archive::kChunkSize))
            .Continuation(2)
            .Save(archivePath);
        ArchiveBytes().Section(data.substr(archive::kChunkSize)).End().Save(dir / "arc/a.002");
    }
    // Answers disk requests with OK, after `onRequest`, until a volume is
    // asked for again and again.
    void OnDisk(std::function<void()> onRequest = {}) {
        c.SetOnNeedDisk([onRequest, answer = testsupport::AnswerDiskRequests()](
                            archive::TBackupFile& sender, uint16_t disk, bool& go) {
            if (onRequest) onRequest();
            answer(sender, disk, go);
        });
    }
};

}  // namespace restore_test
