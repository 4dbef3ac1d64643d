// The backup mark (the archive attribute) after runs that end early: only a
// file whose bytes all reached the archive loses it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "archive/backup.h"
#include "backup_run_fixture.h"
#include "platform/exception.h"

namespace {

using backup_test::ArchiveAttributeStaysSet;
using backup_test::BackupRunTest;
using backup_test::HasArchiveAttribute;
using backup_test::NoiseBytes;

TEST_P(BackupRunTest, OnlyFilesStoredWholeLoseTheirBackupMark) {
    if (const std::string reason = ArchiveAttributeStaysSet(); !reason.empty()) GTEST_SKIP() << reason;
    // Three files in one run: `whole` is stored before anything happens,
    // `big` (three chunks) is the one the run ends in, `after` comes later.
    struct Case {
        const char* what;
        // Arranges the way the run ends; `big` is the path of the big file.
        std::function<void(const std::string& big)> arrange;
        bool completes;     // Backup returns true
        bool fails;         // Backup raises
        bool bigKeepsMark;  // false: big was stored whole
    };
    int chunksOfBig = 0;
    const Case cases[] = {
        {"completed", [](const std::string&) {}, true, false, false},
        {"cancelled at the disk request in the big file",
         [&](const std::string&) {
             backup_.SetMaxSize(40000);  // the second chunk does not fit
             backup_.SetOnNeedDisk([](archive::TBackupFile&, uint16_t, bool& go) { go = false; });
         },
         false, false, true},
        {"cancelled by the progress handler after the big file's first chunk",
         [&](const std::string& big) {
             onProgress_ = [big](const std::string& file, int, bool& go) {
                 if (file == big) go = false;
             };
         },
         false, false, true},
        {"cancelled by the progress handler after the big file's last chunk",
         [&](const std::string& big) {
             onProgress_ = [&, big](const std::string& file, int, bool& go) {
                 if (file == big && ++chunksOfBig == 3) go = false;
             };
         },
         false, false, false},
        {"a handler fails in the big file",
         [&](const std::string& big) {
             onProgress_ = [big](const std::string& file, int, bool&) {
                 if (file == big) throw platform::Exception("handler failure");
             };
         },
         false, true, true},
        {"the big file grows while it is read",
         [&](const std::string& big) {
             onProgress_ = [big](const std::string& file, int, bool&) {
                 if (file == big) std::ofstream(big, std::ios::binary | std::ios::app) << "more";
             };
         },
         false, true, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++n;
        const std::string tag = std::to_string(n);
        const std::string whole = Make("whole" + tag + ".txt", "stored before");
        const std::string big = Make("big" + tag + ".bin", NoiseBytes(3 * 32773, n));
        const std::string after = Make("after" + tag + ".txt", "never reached");
        backup_.SetMaxSize(0);
        backup_.SetOnNeedDisk(nullptr);
        backup_.SetSetArchiveFlag(true);
        onProgress_ = nullptr;
        chunksOfBig = 0;
        c.arrange(big);

        bool completed = false;
        bool failed = false;
        try {
            completed = Run({whole, big, after}, dir_ / ("marks" + tag + ".bkp"));
        } catch (const platform::Exception&) {
            failed = true;
        }
        EXPECT_EQ(completed, c.completes);
        EXPECT_EQ(failed, c.fails);
        EXPECT_FALSE(HasArchiveAttribute(whole));
        EXPECT_EQ(HasArchiveAttribute(big), c.bigKeepsMark);
        EXPECT_EQ(HasArchiveAttribute(after), !c.completes);
    }
}

TEST_P(BackupRunTest, TheFilesStoredWholeAreListedAfterTheRun) {
    // For a caller that clears the marks itself once it keeps the archive.
    const std::string whole = Make("whole.txt", "stored");
    const std::string big = Make("big.bin", NoiseBytes(3 * 32773, 1));
    const std::string after = Make("after.txt", "never reached");
    ASSERT_TRUE(Run({whole, big, after}, dir_ / "all.bkp"));
    EXPECT_EQ(backup_.StoredFiles(), (std::vector<std::string>{whole, big, after}));

    onProgress_ = [&](const std::string& file, int, bool& go) {
        if (file == big) go = false;
    };
    EXPECT_FALSE(Run({whole, big, after}, dir_ / "cut.bkp"));
    EXPECT_EQ(backup_.StoredFiles(), (std::vector<std::string>{whole}));  // the last run's only
}

}  // namespace
