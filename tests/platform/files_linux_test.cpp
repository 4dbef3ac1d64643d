// Open-file-description locks: the Linux emulation of the sharing rules
// holds against other processes too, and sees only the holders that lock.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/exception.h"
#include "platform/files.h"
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

}  // namespace
