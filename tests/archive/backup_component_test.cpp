/*
 * Checks TBackupFile's settings and the percent calculation in memory, with no backup or restore
 * run and no file touched. A new component's defaults come first, and the later tests build on
 * them: the mode cases start from bmAll with the archive flag off. Setting the backup mode can
 * also switch that flag, so the order of the setters matters, both in direct calls and when stored
 * properties are loaded.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/backup.h"
#include "platform/exception.h"

namespace {

using archive::TBackupFile;

TEST(BackupComponent, NewInstanceDefaultsAndVersion) {
    TBackupFile c;
    EXPECT_EQ(c.Version(), "1.30");
    // The call is accepted but leaves the reported version unchanged.
    c.SetVersion("2.00");
    EXPECT_EQ(c.Version(), "1.30");
    EXPECT_EQ(c.BackupTitle(), "");
    EXPECT_EQ(c.BackupMode(), archive::bmAll);
    EXPECT_EQ(c.RestoreMode(), archive::rmAll);
    EXPECT_EQ(c.MaxSize(), 0);
    EXPECT_FALSE(c.SetArchiveFlag());
    EXPECT_FALSE(c.RestoreFullPath());
    EXPECT_FALSE(c.SaveFileID());
    EXPECT_FALSE(c.OnProgress());
    EXPECT_FALSE(c.OnNeedDisk());
    EXPECT_FALSE(c.OnRestoreFile());
    EXPECT_FALSE(c.Busy());
}

// The flag follows a change of mode, not the mode itself: only going from another mode to
// bmIncremental turns it on.
TEST(BackupComponent, BackupModeRule) {
    struct Case {
        const char* what;
        std::vector<archive::TBackupMode> modes;  // set in this order
        bool flagBefore;                          // SetArchiveFlag before the last mode
        bool expectedFlag;
    };
    const Case cases[] = {
        {"to incremental sets the flag", {archive::bmIncremental}, false, true},
        {"incremental again keeps a cleared flag",
         {archive::bmIncremental, archive::bmIncremental},
         false,
         false},
        {"back to all keeps the flag", {archive::bmIncremental, archive::bmAll}, true, true},
        {"all again changes nothing", {archive::bmAll}, false, false},
    };
    for (const Case& c : cases) {
        TBackupFile b;
        for (size_t i = 0; i < c.modes.size(); ++i) {
            // Set just before the last mode, so only that last call can alter the flag under test.
            // In the second case the first bmIncremental turns it on, this clears it, and the
            // repeated bmIncremental leaves it false.
            if (i + 1 == c.modes.size()) b.SetSetArchiveFlag(c.flagBefore);
            b.SetBackupMode(c.modes[i]);
        }
        EXPECT_EQ(b.SetArchiveFlag(), c.expectedFlag) << c.what;
        EXPECT_EQ(b.BackupMode(), c.modes.back()) << c.what;
    }
}

TEST(BackupComponent, LoadingStoredSettingsAppliesThemInOrder) {
    TBackupFile b;
    archive::LoadStoredProperties(b, {{"Version", "1.30"},
                                      {"BackupTitle", "Set"},
                                      {"BackupMode", "bmIncremental"},
                                      {"RestoreMode", "rmExistingNewer"},
                                      {"MaxSize", "-5"},
                                      {"SetArchiveFlag", "False"},
                                      {"RestoreFullPath", "True"},
                                      {"SaveFileID", "True"}});
    EXPECT_EQ(b.BackupTitle(), "Set");
    EXPECT_EQ(b.BackupMode(), archive::bmIncremental);
    EXPECT_FALSE(b.SetArchiveFlag());  // stored after BackupMode, so it wins
    EXPECT_EQ(b.RestoreMode(), archive::rmExistingNewer);
    // A negative size is kept as given, neither refused nor clamped.
    EXPECT_EQ(b.MaxSize(), -5);
    EXPECT_TRUE(b.RestoreFullPath());
    EXPECT_TRUE(b.SaveFileID());

    // One property per list, so a throw can only come from that entry. 99999999999 is all digits
    // but exceeds the 32-bit range.
    const std::vector<archive::TStoredProperty> bad[] = {
        {{"Colour", "1"}},
        {{"MaxSize", "12x"}},
        {{"MaxSize", ""}},
        {{"MaxSize", "99999999999"}},
        {{"SaveFileID", "yes"}},
        {{"BackupMode", "bmSome"}},
        {{"OnProgress", "BackupFile1Progress"}},
    };
    for (const auto& props : bad)
        EXPECT_THROW(archive::LoadStoredProperties(b, props), platform::Exception)
            << props[0].Name << "=" << props[0].Value;
}

TEST(BackupComponent, ProgressPercentStaysWithin0To100) {
    struct Case {
        int64_t processed, total;
        int expected;
    };
    // 50,000,000 * 100 is 5,000,000,000, past the 32-bit limit of 2,147,483,647. A total of zero
    // or less gives 0, 150 of 100 is capped at 100, and -5 of 10 is raised to 0.
    const Case cases[] = {
        {50'000'000, 100'000'000, 50},  // needs the 64-bit product
        {2, 3, 66},                     // remainder dropped
        {2'147'483'647, 2'147'483'647, 100},
        {0, 0, 0},
        {10, 0, 0},       // nothing counted, chunks still processed
        {150, 100, 100},  // files grew after counting
        {5, -1, 0},
        {-5, 10, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(archive::ProgressPercent(c.processed, c.total), c.expected)
            << c.processed << "/" << c.total;
}

}  // namespace
