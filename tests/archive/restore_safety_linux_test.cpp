// Links and FIFOs in a target folder: Restore replaces a link at a name,
// never writes through one, never follows a linked folder, and does not
// open a FIFO.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "archive/backup.h"
#include "archive/format.h"
#include "platform/codepage.h"
#include "restore_safety_fixture.h"

namespace {

using namespace restore_test;

TEST_P(RestoreSafety, ALinkAtANameIsReplacedNeverWrittenThrough) {
    WriteFile(dir / "outside.txt", "outside");
    fs::create_symlink(dir / "outside.txt", Out("a.txt"));
    fs::create_symlink(dir / "nowhere.txt", Out("b.txt"));  // leads nowhere
    ArchiveBytes()
        .Header("", 6, 2)
        .Record("C:\\a.txt", kMarch15)
        .Section("abc")
        .Record("C:\\b.txt", kMarch15)
        .Section("def")
        .End()
        .Save(archivePath);
    struct Case {
        archive::TRestoreMode mode;
        int32_t restored;
    };
    // all: both names; no-overwrite: the dangling link counts as no file.
    for (const Case k : {Case{archive::rmNoOverwrite, 1}, Case{archive::rmAll, 2}}) {
        SCOPED_TRACE(int(k.mode));
        c.SetRestoreMode(k.mode);
        EXPECT_EQ(c.Restore(archivePath, target), k.restored);
        EXPECT_EQ(ReadFile(dir / "outside.txt"), "outside");
        EXPECT_FALSE(fs::exists(dir / "nowhere.txt"));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Out("b.txt"))));
        EXPECT_EQ(ReadFile(Out("b.txt")), "def");
    }
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Out("a.txt"))));
    EXPECT_EQ(ReadFile(Out("a.txt")), "abc");
}

TEST_P(RestoreSafety, ALinkedFolderOnTheWayIsNeverFollowed) {
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", Out("data"));
    fs::create_directory_symlink(dir / "elsewhere", dir / "linked");
    const std::string original = *platform::NativeToAnsi(dir / "linked/x.txt");
    ArchiveBytes()
        .Header("", 0, 3)
        .Record("C:\\data\\a.txt", kMarch15)
        .Section("a")
        .Record("C:\\data\\sub\\b.txt", kMarch15)
        .Section("b")
        .Record("C:\\other\\c.txt", kMarch15)
        .Section("c")
        .Record(original, kMarch15)
        .Section("x")
        .End()
        .Save(archivePath);
    c.SetRestoreFullPath(true);
    EXPECT_EQ(c.Restore(archivePath, target), 2);  // other/c.txt, and linked/x.txt outside "out"
    const auto skipped = c.SkippedNames();
    ASSERT_EQ(skipped.size(), 2u);
    EXPECT_EQ(skipped[0].Name, "C:\\data\\a.txt");
    EXPECT_EQ(skipped[1].Name, "C:\\data\\sub\\b.txt");
    for (const auto& s : skipped) EXPECT_EQ(s.Reason, archive::srFolderIsLink);
    EXPECT_EQ(ReadFile(Out("other/c.txt")), "c");

    // To the stored paths, a link on the way is refused alike.
    EXPECT_EQ(c.Restore(archivePath, ""), 0);
    ASSERT_EQ(c.SkippedNames().size(), 1u);
    EXPECT_EQ(c.SkippedNames()[0].Name, original);
    EXPECT_EQ(c.SkippedNames()[0].Reason, archive::srFolderIsLink);
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

TEST_P(RestoreSafety, AContinuationIsNotAppendedThroughALink) {
    SaveSplitFile("C:\\a.txt", TestData(2 * archive::kChunkSize, 4, false));
    WriteFile(dir / "outside.txt", "outside");
    OnDisk([&] {
        fs::remove(Out("a.txt"));
        fs::create_symlink(dir / "outside.txt", Out("a.txt"));
    });
    const auto failure = Failure(target);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->Path(), Out("a.txt"));
    EXPECT_EQ(failure->Reason(), std::strerror(ELOOP));
    EXPECT_EQ(ReadFile(dir / "outside.txt"), "outside");
}

TEST_P(RestoreSafety, AFifoAtANameEndsTheRunNamingIt) {
    ASSERT_EQ(mkfifo(Out("p").c_str(), 0666), 0);
    ArchiveBytes().Header("", 3, 1).Record("C:\\p", kMarch15).Section("abc").End().Save(archivePath);
    const auto failure = Failure(target);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->Message(), "Cannot read file");
    EXPECT_EQ(failure->Path(), Out("p"));
    EXPECT_EQ(failure->Reason(), std::strerror(EACCES));
    EXPECT_TRUE(fs::is_fifo(Out("p")));
}

}  // namespace
