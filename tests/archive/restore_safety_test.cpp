// Restore against archives and target folders that someone else prepared:
// it never writes over the archive it reads, through a hard link, outside
// the target folder or to relative stored paths, reports every name it
// passes over, and names the file that ends a run. Links: the _linux file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "archive/backup.h"
#include "archive/format.h"
#include "archive/restore_target.h"
#include "platform/codepage.h"
#include "platform/filesystem.h"
#include "restore_safety_fixture.h"

namespace {

using archive::TBackupFile;
using archive::TSkippedName;
using namespace restore_test;

std::vector<std::pair<std::string, archive::TSkipReason>> Skipped(const TBackupFile& c) {
    std::vector<std::pair<std::string, archive::TSkipReason>> skipped;
    for (const TSkippedName& s : c.SkippedNames()) skipped.emplace_back(s.Name, s.Reason);
    return skipped;
}

// Whether the file system makes hard links (Wine's and FAT's may not).
bool HardLink(const std::string& existing, const std::string& link) {
    std::error_code ec;
    fs::create_hard_link(existing, link, ec);
    return !ec;
}

TEST_P(RestoreSafety, TheArchiveAndItsVolumesAreNeverRestoredOver) {
    const std::string data = TestData(2 * archive::kChunkSize, 5, false);
    ArchiveBytes()
        .Header("", int32_t(data.size()) + 8, 3)
        .Record("C:\\x\\a.bkp", kMarch15)  // volume 1 itself
        .Section("evil")
        .Record("C:\\x\\a.002", kMarch15)  // the next volume, beside it
        .Section("evil")
        .Record("C:\\x\\ok.txt", kMarch15)
        .Section(data.substr(0, archive::kChunkSize))
        .Continuation(2)
        .Save(archivePath);
    ArchiveBytes().Section(data.substr(archive::kChunkSize)).End().Save(dir / "arc/a.002");
    const std::string volume1 = ReadFile(archivePath), volume2 = ReadFile(dir / "arc/a.002");
    OnDisk();

    // Into the archive's own folder.
    EXPECT_EQ(c.Restore(archivePath, dir / "arc"), 1);
    EXPECT_EQ(c.RefusedNames(), (std::vector<std::string>{"C:\\x\\a.bkp", "C:\\x\\a.002"}));
    EXPECT_EQ(ReadFile(archivePath), volume1);
    EXPECT_EQ(ReadFile(dir / "arc/a.002"), volume2);
    EXPECT_EQ(ReadFile(dir / "arc/ok.txt"), data);

    // A name of the target folder that is a hard link of the archive.
    if (!HardLink(archivePath, Out("a.bkp"))) GTEST_SKIP() << "no hard links on this file system";
    EXPECT_EQ(c.Restore(archivePath, target), 2);
    EXPECT_EQ(c.RefusedNames(), std::vector<std::string>{"C:\\x\\a.bkp"});
    EXPECT_EQ(ReadFile(archivePath), volume1);
}

TEST_P(RestoreSafety, ALaterVolumesNameIsRefusedBeforeItsDiskComes) {
    ArchiveBytes()
        .Header("", 9, 2)
        .Record("C:\\x\\a.002", kMarch15)
        .Section("evil")
        .Record("C:\\x\\b.txt", kMarch15)
        .Section("")
        .Continuation(2)
        .Save(archivePath);
    ArchiveBytes volume2;
    volume2.Section("abcde").End();
    // The second volume arrives only when asked for.
    OnDisk([&] { volume2.Save(dir / "arc/a.002"); });
    EXPECT_EQ(c.Restore(archivePath, dir / "arc"), 1);
    EXPECT_EQ(c.RefusedNames(), std::vector<std::string>{"C:\\x\\a.002"});
    EXPECT_EQ(ReadFile(dir / "arc/b.txt"), "abcde");
}

TEST_P(RestoreSafety, AFileIsMadeAfreshSoAHardLinksOtherNameKeepsItsContent) {
    WriteFile(dir / "theirs.txt", "theirs");
    if (!HardLink(dir / "theirs.txt", Out("a.txt")))
        GTEST_SKIP() << "no hard links on this file system";
    ArchiveBytes()
        .Header("", 3, 1)
        .Record("C:\\a.txt", kMarch15)
        .Section("abc")
        .End()
        .Save(archivePath);
    EXPECT_EQ(c.Restore(archivePath, target), 1);
    EXPECT_EQ(ReadFile(Out("a.txt")), "abc");
    EXPECT_EQ(ReadFile(dir / "theirs.txt"), "theirs");
}

TEST_P(RestoreSafety, ANameStoredTwiceTakesTheLaterFile) {
    ArchiveBytes()
        .Header("", 9, 2)
        .Record("C:\\a.txt", kMarch15)
        .Section("first")
        .Record("C:\\a.txt", kMarch15)
        .Section("last")
        .End()
        .Save(archivePath);
    EXPECT_EQ(c.Restore(archivePath, target), 2);
    EXPECT_EQ(ReadFile(Out("a.txt")), "last");
}

TEST_P(RestoreSafety, AFileSpanningVolumesTakesItsNameOnlyFromItsOwnTemporary) {
    const std::string data = TestData(2 * archive::kChunkSize, 9, false);
    SaveSplitFile("C:\\a.txt", data);
    WriteFile(Out("a.txt"), "old");
    // While the disk is asked for, the old file is still there, beside one
    // temporary; someone then puts another file at the temporary's name (on
    // Windows the restore's hold on it keeps it from being deleted).
    bool replaced = false;
    OnDisk([&] {
        for (const auto& e : fs::directory_iterator(target)) {
            if (e.path().filename() == "a.txt") {
                EXPECT_EQ(ReadFile(e.path().string()), "old");
                continue;
            }
            EXPECT_TRUE(archive::IsTemporaryName(e.path().filename().string()));
            std::error_code ec;
            if (!fs::remove(e.path(), ec)) continue;
            WriteFile(e.path().string(), "someone else's");
            replaced = true;
        }
    });
    const auto failure = Failure(target);
    if (!replaced) {
        EXPECT_FALSE(failure) << failure->Message();
        EXPECT_EQ(ReadFile(Out("a.txt")), data);
        EXPECT_EQ(FilesBelow(target), std::vector<std::string>{"a.txt"});
        return;
    }
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->Message(), "Cannot read file");
    EXPECT_EQ(failure->Path(), Out("a.txt"));
    EXPECT_FALSE(failure->Reason().empty());
    EXPECT_EQ(ReadFile(Out("a.txt")), "old");
}

TEST_P(RestoreSafety, StoredPathsAreRestoredOnlyWhenAbsoluteAndWithoutDotDot) {
    const std::string absolute = *platform::NativeToAnsi(dir / "abs/a.txt");
    // Names that would climb out of the scratch folder are its own, so that
    // nothing else can stand where they would land.
    const std::string escaped = fs::path(dir.path()).filename().string() + ".escaped";
    const std::string climbing = *platform::NativeToAnsi(dir / ("abs/../../" + escaped));
    std::vector<std::string> refused = {climbing, "rel\\x.txt", "..\\..\\" + escaped, "x.txt"};
#ifdef _WIN32
    refused.insert(refused.end(), {"\\rooted.txt", "C:drive-relative.txt", "\\\\.\\dev\\x.txt"});
#else
    refused.push_back("C:\\data\\b.txt");  // a name relative to the current folder here
#endif
    ArchiveBytes bytes;
    bytes.Header("", 0, int32_t(refused.size()) + 1);
    for (const std::string& name : refused) bytes.Record(name, kMarch15).Section("no");
    bytes.Record(absolute, kMarch15).Section("yes").End().Save(archivePath);

    fs::create_directories(dir / "cwd");
    const std::string saved = platform::GetCurrentDir();
    ASSERT_TRUE(platform::SetCurrentDir(dir / "cwd"));
    const int32_t restored = c.Restore(archivePath, "");
    platform::SetCurrentDir(saved);
    EXPECT_EQ(restored, 1);
    EXPECT_EQ(c.RefusedNames(), refused);
    EXPECT_EQ(ReadFile(dir / "abs/a.txt"), "yes");
    EXPECT_EQ(FilesBelow(dir.path()), (std::vector<std::string>{"abs/a.txt", "arc/a.bkp"}));
    EXPECT_FALSE(fs::exists(fs::path(dir.path()).parent_path() / escaped));
}

TEST_P(RestoreSafety, NamesThatCannotBePlacedAreSkippedWithTheirReasonAndNothingMade) {
    std::string deep = "C:\\";
    // Deeper than any system takes below the target (on Windows 32767 UTF-16
    // units, "\\?\" included), and still a name the format holds.
    for (int i = 0; i < 16375; ++i) deep += "d\\";
    deep += "x.txt";
    ArchiveBytes()
        .Header("", 0, 4)
        .Record("C:\\a.txt", kMarch15)
        .Section("a")
        .Record("C:\\a.txt\\b.txt", kMarch15)  // below the file restored just before
        .Section("b")
        .Record(deep, kMarch15)
        .Section("deep")
        .Record("C:\\c.txt", kMarch15)
        .Section("c")
        .End()
        .Save(archivePath);
    c.SetRestoreFullPath(true);
    EXPECT_EQ(c.Restore(archivePath, target), 2);
    EXPECT_TRUE(c.RefusedNames().empty());
    EXPECT_EQ(Skipped(c),
              (std::vector<std::pair<std::string, archive::TSkipReason>>{
                  {"C:\\a.txt\\b.txt", archive::srFolderIsFile}, {deep, archive::srTooDeep}}));
    EXPECT_EQ(ReadFile(Out("a.txt")), "a");
    EXPECT_EQ(ReadFile(Out("c.txt")), "c");
    // Not one folder was made for the deep name.
    std::vector<std::string> entries;
    for (const auto& e : fs::directory_iterator(target))
        entries.push_back(e.path().filename().string());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"a.txt", "c.txt"}));
}

TEST_P(RestoreSafety, NamesThatCannotFormAFileAreRefusedAndTheRestRestored) {
    const std::vector<std::string> refused = {"C:\\", "C:\\x\\", ".", "C:\\x\\."};
    // A name only too long for the system is skipped, as a path too long is.
    const std::string tooLong = "C:\\" + std::string(300, 'n') + ".txt";
    ArchiveBytes bytes;
    bytes.Header("", 0, int32_t(refused.size()) + 2);
    for (const std::string& name : refused) bytes.Record(name, kMarch15).Section("no");
    bytes.Record(tooLong, kMarch15).Section("no");
    bytes.Record("C:\\ok.txt", kMarch15).Section("ok").End().Save(archivePath);
    for (const bool fullPath : {false, true}) {
        SCOPED_TRACE(fullPath ? "full path" : "names only");
        c.SetRestoreFullPath(fullPath);
        EXPECT_EQ(c.Restore(archivePath, target), 1);
        EXPECT_EQ(c.RefusedNames(), refused);
        EXPECT_EQ(Skipped(c), (std::vector<std::pair<std::string, archive::TSkipReason>>{
                                  {tooLong, archive::srNameTooLong}}));
        EXPECT_EQ(FilesBelow(target), std::vector<std::string>{"ok.txt"});
    }
}

TEST_P(RestoreSafety, ATargetThatCannotBeWrittenEndsTheRunNamingTheFileAndReason) {
    WriteFile(Out("ro.txt"), "mine");
    fs::permissions(Out("ro.txt"),
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    struct Case {
        const char* name;
        std::string reason;  // "": the system's words, only required
    };
    const Case cases[] = {
#ifdef _WIN32
        {"ro.txt", ""},
#else
        {"ro.txt", std::strerror(EACCES)},
#endif
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ArchiveBytes()
            .Header("", 3, 1)
            .Record(std::string("C:\\") + k.name, kMarch15)
            .Section("abc")
            .End()
            .Save(archivePath);
        const auto failure = Failure(target);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->Message(), "Cannot read file");
        EXPECT_EQ(failure->Path(), Out(k.name));
        EXPECT_FALSE(failure->Reason().empty());
        if (!k.reason.empty()) {
            EXPECT_EQ(failure->Reason(), k.reason);
        }
    }
    EXPECT_EQ(ReadFile(Out("ro.txt")), "mine");
    EXPECT_EQ(FilesBelow(target), std::vector<std::string>{"ro.txt"});
}

TEST_P(RestoreSafety, AFilePutAtAFreeNameWhileItIsWrittenIsNotReplacedUnchecked) {
    ArchiveBytes()
        .Header("", 3, 1)
        .Record("C:\\late.txt", kMarch15)
        .Section("abc")
        .End()
        .Save(archivePath);
    // Nothing at the name when the file is begun; a read-only file there
    // before it is complete.
    c.SetOnProgress([&](TBackupFile&, const std::string&, archive::TPercentage, bool&) {
        if (fs::exists(Out("late.txt"))) return;
        WriteFile(Out("late.txt"), "mine");
        fs::permissions(Out("late.txt"),
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    });
    const auto failure = Failure(target);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->Message(), "Cannot read file");
    EXPECT_EQ(failure->Path(), Out("late.txt"));
    EXPECT_EQ(ReadFile(Out("late.txt")), "mine");
    EXPECT_EQ(FilesBelow(target), std::vector<std::string>{"late.txt"});
}

TEST_P(RestoreSafety, AFolderAtANameIsSkippedAndTheRunGoesOn) {
    fs::create_directories(Out("dir.txt/inside"));
    ArchiveBytes()
        .Header("", 6, 2)
        .Record("C:\\dir.txt", kMarch15)
        .Section("abc")
        .Record("C:\\b.txt", kMarch15)
        .Section("def")
        .End()
        .Save(archivePath);
    // rmNoOverwrite takes a folder for no file and tries the name too.
    for (const archive::TRestoreMode mode : {archive::rmAll, archive::rmNoOverwrite}) {
        SCOPED_TRACE(int(mode));
        fs::remove(Out("b.txt"));
        c.SetRestoreMode(mode);
        EXPECT_EQ(c.Restore(archivePath, target), 1);
        EXPECT_EQ(Skipped(c), (std::vector<std::pair<std::string, archive::TSkipReason>>{
                                  {"C:\\dir.txt", archive::srNotAFile}}));
        EXPECT_EQ(ReadFile(Out("b.txt")), "def");
        EXPECT_TRUE(fs::is_directory(Out("dir.txt/inside")));
        EXPECT_EQ(FilesBelow(target), std::vector<std::string>{"b.txt"});
    }
}

TEST_P(RestoreSafety, ANameTheHandlerChoosesIsCheckedAsItStandsThen) {
    // The stored name has nothing at it; the one chosen instead has.
    ArchiveBytes()
        .Header("", 3, 1)
        .Record("C:\\new.txt", kMarch15)
        .Section("abc")
        .End()
        .Save(archivePath);
    const std::string volume1 = ReadFile(archivePath);
    fs::create_directories(Out("dir"));
    using Skips = std::vector<std::pair<std::string, archive::TSkipReason>>;
    struct Case {
        std::string chosen;
        std::vector<std::string> refused;
        Skips skipped;
    };
    const Case cases[] = {
        {archivePath, {"C:\\new.txt"}, {}},
        {Out("dir"), {}, {{"C:\\new.txt", archive::srNotAFile}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.chosen);
        c.SetOnRestoreFile([&](TBackupFile&, std::string& name, bool&) { name = k.chosen; });
        EXPECT_EQ(c.Restore(archivePath, target), 0);
        EXPECT_EQ(c.RefusedNames(), k.refused);
        EXPECT_EQ(Skipped(c), k.skipped);
        EXPECT_EQ(ReadFile(archivePath), volume1);
        EXPECT_TRUE(fs::is_directory(Out("dir")));
        EXPECT_EQ(FilesBelow(target), std::vector<std::string>{});
    }
}

// The cases of the _linux file too.
QUIMBAR_ONE_AND_MORE_THREADS(RestoreSafety);

}  // namespace
