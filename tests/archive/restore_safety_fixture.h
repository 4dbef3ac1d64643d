#pragma once
// A restore run into a scratch folder for the safety cases: the archive in
// "arc", the target folder "out", and the failure that ends a run.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "archive/backup.h"
#include "platform/exception.h"
#include "platform/ui.h"
#include "restore_fixture.h"

namespace restore_test {

class RestoreSafety : public ::testing::Test {
protected:
    ScratchDir dir;
    FakeUi ui;
    platform::ScopedUi scopedUi{ui};
    archive::TBackupFile c;
    const std::string archivePath = dir / "arc/a.bkp";
    const std::string target = dir / "out";

    RestoreSafety() { fs::create_directories(target); }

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
    // Answers every disk request with OK, after `onRequest`.
    void OnDisk(std::function<void()> onRequest = {}) {
        c.SetOnNeedDisk([onRequest](archive::TBackupFile&, uint16_t, bool&) {
            if (onRequest) onRequest();
        });
    }
};

}  // namespace restore_test
