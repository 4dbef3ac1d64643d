// Links, FIFOs, sockets and a full disk in a target folder: Restore
// replaces a link at a name, never writes through one, never follows a
// linked folder, passes over a FIFO or a socket at a name, and a write that
// fails leaves the old file.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/backup.h"
#include "archive/format.h"
#include "file_size_limit_linux.h"
#include "platform/codepage.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/filesystem.h"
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

TEST_P(RestoreSafety, AContinuationIsNotWrittenThroughALinkPutAtItsTemporary) {
    SaveSplitFile("C:\\a.txt", TestData(2 * archive::kChunkSize, 4, false));
    WriteFile(Out("a.txt"), "old");
    WriteFile(dir / "outside.txt", "outside");
    // While the disk is asked for, someone swaps the temporary for a link
    // (Linux lets anyone remove a file that is open).
    OnDisk([&] {
        for (const auto& e : fs::directory_iterator(target)) {
            if (e.path().filename() == "a.txt") continue;
            fs::remove(e.path());
            fs::create_symlink(dir / "outside.txt", e.path());
        }
    });
    const auto failure = Failure(target);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->Message(), "Cannot read file");
    EXPECT_EQ(failure->Path(), Out("a.txt"));
    EXPECT_EQ(ReadFile(dir / "outside.txt"), "outside");
    EXPECT_EQ(ReadFile(Out("a.txt")), "old");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Out("a.txt"))));
}

TEST_P(RestoreSafety, AFifoOrASocketAtANameIsSkippedAndTheRunGoesOn) {
    ASSERT_EQ(mkfifo(Out("p").c_str(), 0666), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = Out("s");
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(sock);
    ArchiveBytes()
        .Header("", 9, 3)
        .Record("C:\\p", kMarch15)
        .Section("abc")
        .Record("C:\\s", kMarch15)
        .Section("def")
        .Record("C:\\b.txt", kMarch15)
        .Section("ghi")
        .End()
        .Save(archivePath);
    EXPECT_EQ(c.Restore(archivePath, target), 1);
    ASSERT_EQ(c.SkippedNames().size(), 2u);
    EXPECT_EQ(c.SkippedNames()[0].Name, "C:\\p");
    EXPECT_EQ(c.SkippedNames()[1].Name, "C:\\s");
    for (const auto& s : c.SkippedNames()) EXPECT_EQ(s.Reason, archive::srNotAFile);
    EXPECT_TRUE(fs::is_fifo(Out("p")));
    EXPECT_TRUE(fs::is_socket(Out("s")));
    EXPECT_EQ(ReadFile(Out("b.txt")), "ghi");
}

TEST_P(RestoreSafety, AFullDiskEndsTheRunNamingTheWriteAndKeepsTheOldFile) {
    const std::string data = TestData(3 * archive::kChunkSize, 8, false);
    ArchiveBytes()
        .Header("", int32_t(data.size()), 1)
        .Record("C:\\a.txt", kMarch15 - 0x10000)
        .Section(data)
        .End()
        .Save(archivePath);
    WriteFile(Out("a.txt"), "old");
    platform::FileSetDate(Out("a.txt"), kMarch15);
    std::optional<platform::Exception> failure;
    bool written = false;
    {
        backup_test::FileSizeLimit full(50000);
        try {
            c.Restore(archivePath, target);
        } catch (const platform::EFWriteError& e) {
            written = true;
            failure = e;
        } catch (const platform::Exception& e) {
            failure = e;
        }
    }
    ASSERT_TRUE(failure);
    EXPECT_TRUE(written) << failure->Message();
    EXPECT_EQ(failure->Message(),
              "Cannot write file \"" + Out("a.txt") + "\". " + std::strerror(EFBIG));
    EXPECT_EQ(failure->Path(), Out("a.txt"));
    EXPECT_EQ(failure->Reason(), std::strerror(EFBIG));
    EXPECT_EQ(ReadFile(Out("a.txt")), "old");
    EXPECT_EQ(platform::FileAge(Out("a.txt")), kMarch15);
    EXPECT_EQ(FilesBelow(target), std::vector<std::string>{"a.txt"});
}

// Files are written behind the run side by side: the failure still ends
// the run at its file, with the files before it restored and nothing of
// those handed over after it.
TEST_P(RestoreSafety, AFailedWriteEndsTheRunAtItsFileAlsoWithFilesWrittenBehindIt) {
    if (GetParam() > 1) c.SetThreads(16);
    const std::string small = TestData(40000, 9, false);
    const std::string large = TestData(3 * archive::kChunkSize, 10, false);
    ArchiveBytes()
        .Header("", int32_t(3 * small.size() + large.size()), 4)
        .Record("C:\\a.txt", kMarch15)
        .Section(small)
        .Record("C:\\b.txt", kMarch15)
        .Section(large)
        .Record("C:\\c.txt", kMarch15)
        .Section(small)
        .Record("C:\\d.txt", kMarch15)
        .Section(small)
        .End()
        .Save(archivePath);
    std::string message;
    {
        backup_test::FileSizeLimit full(50000);
        try {
            c.Restore(archivePath, target);
        } catch (const platform::EFWriteError& e) {
            message = e.Message();
        }
    }
    EXPECT_EQ(message, "Cannot write file \"" + Out("b.txt") + "\". " + std::strerror(EFBIG));
    EXPECT_EQ(FilesBelow(target), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(ReadFile(Out("a.txt")), small);
}

// The way of naming unnamed files while it lives.
struct ForcedNaming {
    explicit ForcedNaming(platform::UnnamedNaming way) { platform::SetUnnamedNaming(way); }
    ~ForcedNaming() { platform::SetUnnamedNaming(platform::UnnamedNaming::Auto); }
    ForcedNaming(const ForcedNaming&) = delete;
    ForcedNaming& operator=(const ForcedNaming&) = delete;
};

// A file for a free name has no entry until it is complete, whichever way
// this process names unnamed files; without them it is written under a
// temporary. It ends up as any restored file: its data, the stored time,
// the mode a new file gets; cancelled, it leaves nothing.
TEST_P(RestoreSafety, AFileForAFreeNameHasNoEntryUntilItIsComplete) {
    const std::string data = TestData(2 * archive::kChunkSize, 6, false);
    SaveSplitFile("C:\\a.txt", data);
    const mode_t mask = umask(0);
    umask(mask);
    struct Case {
        platform::UnnamedNaming way;
        size_t entriesWhileWritten;
    };
    for (const Case k :
         {Case{platform::UnnamedNaming::Auto, 0}, Case{platform::UnnamedNaming::ByProcPath, 0},
          Case{platform::UnnamedNaming::None, 1}}) {
        SCOPED_TRACE(int(k.way));
        const ForcedNaming forced(k.way);
        size_t entries = 99;
        OnDisk([&] { entries = FilesBelow(target).size(); });
        EXPECT_EQ(c.Restore(archivePath, target), 1);
        EXPECT_EQ(entries, k.entriesWhileWritten);
        EXPECT_EQ(ReadFile(Out("a.txt")), data);
        EXPECT_EQ(platform::FileAge(Out("a.txt")), kMarch15);
        EXPECT_EQ(platform::PermissionBits(Out("a.txt")), 0666 & ~mask);
        EXPECT_EQ(FilesBelow(target), std::vector<std::string>{"a.txt"});
        fs::remove(Out("a.txt"));
        // Cancelled before it is complete: no entry at all.
        c.SetOnNeedDisk([](archive::TBackupFile&, uint16_t, bool& go) { go = false; });
        EXPECT_EQ(c.Restore(archivePath, target), 0);
        EXPECT_TRUE(fs::is_empty(target));
    }
}

// Free when the file was begun, taken before it is complete: the name is
// replaced as any other, a link at it never written through.
TEST_P(RestoreSafety, AFreeNameTakenWhileItsFileIsWrittenIsReplacedAsAnyOther) {
    WriteFile(dir / "outside.txt", "outside");
    ArchiveBytes()
        .Header("", 3, 1)
        .Record("C:\\late.txt", kMarch15)
        .Section("abc")
        .End()
        .Save(archivePath);
    const std::function<void()> takers[] = {
        [&] { WriteFile(Out("late.txt"), "someone else's"); },
        [&] { fs::create_symlink(dir / "outside.txt", Out("late.txt")); },
        [&] { fs::create_symlink(dir / "nowhere.txt", Out("late.txt")); },
    };
    for (const auto way : {platform::UnnamedNaming::Auto, platform::UnnamedNaming::ByProcPath}) {
        const ForcedNaming forced(way);
        for (size_t i = 0; i < std::size(takers); ++i) {
            SCOPED_TRACE(testing::Message() << int(way) << " " << i);
            fs::remove(Out("late.txt"));
            c.SetOnProgress(
                [&](archive::TBackupFile&, const std::string&, archive::TPercentage, bool&) {
                    if (!fs::exists(fs::symlink_status(Out("late.txt")))) takers[i]();
                });
            EXPECT_EQ(c.Restore(archivePath, target), 1);
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Out("late.txt"))));
            EXPECT_EQ(ReadFile(Out("late.txt")), "abc");
            EXPECT_EQ(platform::FileAge(Out("late.txt")), kMarch15);
            EXPECT_EQ(ReadFile(dir / "outside.txt"), "outside");
            EXPECT_FALSE(fs::exists(dir / "nowhere.txt"));
            EXPECT_EQ(FilesBelow(target), std::vector<std::string>{"late.txt"});
        }
    }
}

}  // namespace
