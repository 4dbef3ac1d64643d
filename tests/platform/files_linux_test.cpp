// Open-file-description locks: the Linux emulation of the sharing rules
// holds against other processes too, and sees only the holders that lock.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/exception.h"
#include "platform/files.h"
#include "platform/filesystem.h"
#include "support.h"

namespace {

using platform::File;

TEST(FilesLinux, LocksHoldAcrossProcesses) {
    platformtest::TempDir scratch("quimbar-platform");
    const std::string path = scratch / "held.txt";
    testsupport::WriteText(path, "held by another program");
    int toParent[2], toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Another program: holds the file open for writing until told to go.
        char c = 0;
        {
            File held = File::OpenWrite(path);
            c = 'h';
            if (write(toParent[1], &c, 1) != 1) _exit(1);
            if (read(toChild[0], &c, 1) != 1) _exit(1);
        }
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(toParent[0], &c, 1), 1);
    try {
        File::OpenRead(path);
        ADD_FAILURE() << "opened";
    } catch (const platform::EFOpenError& e) {
        EXPECT_EQ(e.Message(), "Cannot open file \"" + path + "\". " +
                                   platformtest::ReasonText(platformtest::Reason::InUse));
    }
    EXPECT_THROW(File::Create(path), platform::EFCreateError);
    ASSERT_EQ(write(toChild[1], &c, 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NO_THROW(File::OpenRead(path));
    EXPECT_EQ(platformtest::ReadText(path), "held by another program");
    for (const int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) close(fd);
}

// A reader that shares writing takes no lock, so this layer's writers do
// not see it (on Windows, where writing is exclusive, they would fail).
TEST(FilesLinux, SharedReaderDoesNotBlockWriters) {
    platformtest::TempDir scratch("quimbar-platform");
    const std::string path = scratch / "log.txt";
    testsupport::WriteText(path, "abc");
    File reader = File::OpenRead(path, platform::ShareMode::DenyNone);
    File writer = File::OpenWrite(path);
    writer.Write("X", 1);
    char c = 0;
    ASSERT_EQ(reader.Read(&c, 1), 1u);
    EXPECT_EQ(c, 'X');
}

// Unnamed files, named in each way this backend has: no entry until the
// name is given; a name taken by anything (a dangling link too) is left as
// it is and told apart; the hold asked for is taken before the name.
TEST(FilesLinux, AnUnnamedFileTakesOnlyAFreeName) {
    platformtest::TempDir scratch("quimbar-platform");
    const std::string folder = scratch / "";
    testsupport::WriteText(scratch / "taken.txt", "taken");
    std::filesystem::create_symlink(scratch / "nowhere.txt", scratch / "dangling");
    const mode_t mask = umask(0);
    umask(mask);
    auto entries = [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> before = entries();
    for (const auto way :
         {platform::UnnamedNaming::ByDescriptor, platform::UnnamedNaming::ByProcPath}) {
        SCOPED_TRACE(int(way));
        platform::SetUnnamedNaming(way);
        {
            std::optional<File> file = File::CreateUnnamed(folder, scratch / "new.txt");
            // The descriptor takes a privilege before Linux 6.10.
            if (!file && way == platform::UnnamedNaming::ByDescriptor) continue;
            ASSERT_TRUE(file);
            EXPECT_EQ(file->Path(), scratch / "new.txt");
            file->Write("fresh", 5);
            EXPECT_EQ(entries(), before);
            std::string reason;
            for (const char* name : {"taken.txt", "dangling"}) {
                EXPECT_EQ(file->NameUnnamed(scratch / name, false, &reason),
                          File::Naming::NameTaken);
                EXPECT_EQ(reason, platformtest::ReasonText(platformtest::Reason::FileExists));
            }
            EXPECT_EQ(file->NameUnnamed(scratch / "missing/x.txt"), File::Naming::Failed);
            EXPECT_EQ(entries(), before);
            EXPECT_EQ(file->NameUnnamed(scratch / "new.txt", true), File::Naming::Named);
            EXPECT_THROW(File::OpenWrite(scratch / "new.txt"), platform::EFOpenError);
        }
        EXPECT_EQ(platformtest::ReadText(scratch / "new.txt"), "fresh");
        EXPECT_EQ(platform::PermissionBits(scratch / "new.txt"), 0666 & ~mask);
        EXPECT_EQ(platformtest::ReadText(scratch / "taken.txt"), "taken");
        EXPECT_FALSE(std::filesystem::exists(scratch / "nowhere.txt"));
        std::filesystem::remove(scratch / "new.txt");
        // Closed without a name, it is gone.
        File::CreateUnnamed(folder, scratch / "new.txt")->Write("lost", 4);
        EXPECT_EQ(entries(), before);
    }
    platform::SetUnnamedNaming(platform::UnnamedNaming::None);
    EXPECT_FALSE(File::CreateUnnamed(folder, scratch / "new.txt"));
    platform::SetUnnamedNaming(platform::UnnamedNaming::Auto);
    EXPECT_TRUE(File::CreateUnnamed(folder, scratch / "new.txt"));
    try {
        File::CreateUnnamed(scratch / "missing", scratch / "missing/new.txt");
        ADD_FAILURE() << "made";
    } catch (const platform::EFCreateError& e) {
        EXPECT_EQ(e.Message(), "Cannot create file \"" + scratch / "missing/new.txt" + "\". " +
                                   platformtest::ReasonText(platformtest::Reason::NoSuchPath));
    }
}

}  // namespace
