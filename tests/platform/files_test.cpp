#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/exception.h"
#include "platform/filesystem.h"
#include "scratch.h"

namespace {

using platform::File;
using platform::ShareMode;

constexpr const char* kInUse =
    "The process cannot access the file because it is being used by another process.";

class Files : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(scratch.ok()); }
    std::string Content(const std::string& path) {
        const auto bytes = testsupport::ReadBytes(path);
        return std::string(bytes.begin(), bytes.end());
    }
    platformtest::Scratch scratch;
};

TEST_F(Files, ReadWriteSeekAndSize) {
    const std::string path = scratch / "data.bin";
    std::vector<uint8_t> data(100000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    {
        File f = File::Create(path);
        f.Write(data.data(), data.size());
        EXPECT_EQ(f.Position(), 100000);
        EXPECT_EQ(f.Size(), 100000);
    }
    File f = File::OpenRead(path);
    std::vector<uint8_t> back(data.size());
    f.ReadExact(back.data(), back.size());
    EXPECT_EQ(back, data);
    uint8_t byte = 0;
    EXPECT_EQ(f.Read(&byte, 1), 0u);
    EXPECT_THROW(f.ReadExact(&byte, 1), platform::EReadError);
    f.Seek(10);
    ASSERT_EQ(f.Read(&byte, 1), 1u);
    EXPECT_EQ(byte, data[10]);
    f.SeekEnd();
    EXPECT_EQ(f.Position(), 100000);
    try {
        f.ReadExact(&byte, 1);
    } catch (const platform::EReadError& e) {
        EXPECT_EQ(e.Message(), "Stream read error");
    }
    // Writing to a file opened for reading only.
    try {
        f.Write("x", 1);
        FAIL() << "write to a read-only handle";
    } catch (const platform::EWriteError& e) {
        EXPECT_EQ(e.Message(), "Stream write error");
    }
}

TEST_F(Files, CreateEmptiesAndOpenWriteKeeps) {
    const std::string path = scratch / "f.txt";
    testsupport::WriteText(path, "0123456789");
    {
        File f = File::OpenWrite(path);
        EXPECT_EQ(f.Position(), 0);
        f.Write("ab", 2);
    }
    EXPECT_EQ(Content(path), "ab23456789");
    File::Create(path).Write("xyz", 3);
    EXPECT_EQ(Content(path), "xyz");
}

TEST_F(Files, FailuresNameTheFullPathAndReason) {
    const std::string saved = platform::GetCurrentDir();
    ASSERT_TRUE(platform::SetCurrentDir(scratch.dir()));
    struct Restore {
        std::string dir;
        ~Restore() { platform::SetCurrentDir(dir); }
    } restore{saved};
    const struct {
        const char* what;
        std::string expected;
        std::function<void()> open;
    } cases[] = {
        {"missing source",
         "Cannot open file \"" + scratch / "none.txt" + "\". No such file or directory",
         [] { File::OpenRead("none.txt"); }},
        {"missing folder",
         "Cannot create file \"" + scratch / "no/dir.txt" + "\". No such file or directory",
         [] { File::Create("no/dir.txt"); }},
        {"folder as source", "Cannot open file \"" + scratch.dir() + "\". Is a directory",
         [this] { File::OpenRead(scratch.dir()); }},
        {"open for writing missing",
         "Cannot open file \"" + scratch / "none.txt" + "\". No such file or directory",
         [] { File::OpenWrite("none.txt"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.open();
            ADD_FAILURE() << "opened";
        } catch (const platform::Exception& e) {
            EXPECT_EQ(e.Message(), c.expected);
        }
    }
    EXPECT_THROW(File::OpenRead("none.txt"), platform::EFOpenError);
    EXPECT_THROW(File::Create("no/dir.txt"), platform::EFCreateError);
}

TEST_F(Files, ReadOnlyFileIsNotWrittenEvenByRoot) {
    const std::string path = scratch / "ro.txt";
    testsupport::WriteText(path, "keep");
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    EXPECT_THROW(File::Create(path), platform::EFCreateError);
    EXPECT_THROW(File::OpenWrite(path), platform::EFOpenError);
    EXPECT_EQ(Content(path), "keep");
    EXPECT_NO_THROW(File::OpenRead(path));
}

// Every spelling of one file: the same path, another path to it, a hard link.
std::vector<std::string> SpellingsOf(const platformtest::Scratch& scratch,
                                     const std::string& name) {
    const std::string link = scratch / "hardlink.txt";
    EXPECT_EQ(::link((scratch / name).c_str(), link.c_str()), 0);
    return {scratch / name, scratch.dir() + "/./sub/../" + name, link};
}

TEST_F(Files, CreateOfAFileOpenForSharedReadingFailsAndKeepsIt) {
    ASSERT_TRUE(platform::CreateDir(scratch / "sub"));
    testsupport::WriteText(scratch / "src.txt", "precious content");
    for (const std::string& spelling : SpellingsOf(scratch, "src.txt")) {
        SCOPED_TRACE(spelling);
        File source = File::OpenRead(scratch / "src.txt", ShareMode::DenyWrite);
        try {
            File::Create(spelling);
            ADD_FAILURE() << "created";
        } catch (const platform::EFCreateError& e) {
            EXPECT_EQ(e.Message(), "Cannot create file \"" + platform::ExpandFileName(spelling) +
                                       "\". " + kInUse);
        }
        EXPECT_THROW(File::OpenWrite(spelling), platform::EFOpenError);
        // Other readers are welcome.
        EXPECT_NO_THROW(File::OpenRead(spelling, ShareMode::DenyWrite));
        EXPECT_NO_THROW(File::OpenRead(spelling, ShareMode::DenyNone));
        EXPECT_EQ(Content(scratch / "src.txt"), "precious content");
    }
    // Once the reader is gone the file can be had again.
    EXPECT_NO_THROW(File::Create(scratch / "src.txt"));
}

TEST_F(Files, ExclusiveHolderKeepsEveryoneOut) {
    const std::string path = scratch / "w.txt";
    File writer = File::Create(path);
    writer.Write("partial", 7);
    EXPECT_THROW(File::Create(path), platform::EFCreateError);
    EXPECT_THROW(File::OpenWrite(path), platform::EFOpenError);
    EXPECT_THROW(File::OpenRead(path, ShareMode::DenyWrite), platform::EFOpenError);
    EXPECT_THROW(File::OpenRead(path, ShareMode::DenyNone), platform::EFOpenError);
    EXPECT_EQ(Content(path), "partial");
    // Moving the handle keeps the lock; closing releases it.
    File moved = std::move(writer);
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_THROW(File::OpenWrite(path), platform::EFOpenError);
    moved.Close();
    EXPECT_NO_THROW(File::OpenWrite(path));
}

TEST_F(Files, LocksHoldAcrossProcesses) {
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
        EXPECT_EQ(e.Message(), "Cannot open file \"" + path + "\". " + kInUse);
    }
    EXPECT_THROW(File::Create(path), platform::EFCreateError);
    ASSERT_EQ(write(toChild[1], &c, 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NO_THROW(File::OpenRead(path));
    EXPECT_EQ(Content(path), "held by another program");
    for (const int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) close(fd);
}

TEST_F(Files, SharedReaderDoesNotBlockWriters) {
    const std::string path = scratch / "log.txt";
    testsupport::WriteText(path, "abc");
    File reader = File::OpenRead(path, ShareMode::DenyNone);
    File writer = File::OpenWrite(path);
    writer.Write("X", 1);
    char c = 0;
    ASSERT_EQ(reader.Read(&c, 1), 1u);
    EXPECT_EQ(c, 'X');
}

TEST_F(Files, IdentitySeesThroughSpellings) {
    ASSERT_TRUE(platform::CreateDir(scratch / "sub"));
    testsupport::WriteText(scratch / "a.txt", "a");
    testsupport::WriteText(scratch / "b.txt", "b");
    const auto spellings = SpellingsOf(scratch, "a.txt");
    const platform::FileIdentity id = File::OpenRead(spellings[0]).Identity();
    for (const std::string& s : spellings) EXPECT_EQ(platform::IdentityOf(s), id) << s;
    EXPECT_NE(platform::IdentityOf(scratch / "b.txt"), id);
    EXPECT_FALSE(platform::IdentityOf(scratch / "none").has_value());
}

}  // namespace
