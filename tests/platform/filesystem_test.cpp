#include "platform/filesystem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "scratch.h"

namespace {

using namespace platform;

class CurrentDirGuard {
public:
    CurrentDirGuard() : saved_(GetCurrentDir()) {}
    ~CurrentDirGuard() { SetCurrentDir(saved_); }

private:
    std::string saved_;
};

TEST(FileSystem, ExistenceFoldersAndDeletion) {
    platformtest::Scratch scratch;
    ASSERT_TRUE(scratch.ok());
    const std::string file = scratch / "f.txt";
    testsupport::WriteText(file, "x");
    EXPECT_TRUE(FileExists(file));
    EXPECT_FALSE(FileExists(scratch.dir()));
    EXPECT_TRUE(DirectoryExists(scratch.dir()));
    EXPECT_FALSE(DirectoryExists(file));
    EXPECT_FALSE(FileExists(scratch / "none"));

    EXPECT_TRUE(CreateDir(scratch / "one"));
    EXPECT_FALSE(CreateDir(scratch / "one"));
    EXPECT_FALSE(CreateDir(scratch / "a/b"));  // one level only
    EXPECT_TRUE(ForceDirectories(scratch / "a/b/c/"));
    EXPECT_TRUE(DirectoryExists(scratch / "a/b/c"));
    EXPECT_TRUE(ForceDirectories(scratch / "a/b/c"));
    EXPECT_FALSE(ForceDirectories(file + "/below"));
    // "\\" is part of a POSIX name, not a separator, when folders are made.
    EXPECT_TRUE(ForceDirectories(scratch / "w\\x"));
    EXPECT_TRUE(DirectoryExists(scratch / "w\\x"));
    EXPECT_FALSE(DirectoryExists(scratch / "w"));
    EXPECT_FALSE(ForceDirectories(""));

    EXPECT_FALSE(RemoveFile(scratch / "one"));  // folders are not files
    EXPECT_FALSE(RemoveFile(scratch / "none"));
    EXPECT_TRUE(RemoveFile(file));
    EXPECT_FALSE(FileExists(file));
}

TEST(FileSystem, MkDirRaisesTheReasonAndRenameReplaces) {
    platformtest::Scratch scratch;
    ASSERT_TRUE(scratch.ok());
    testsupport::WriteText(scratch / "TempUpload", "a file, not a folder");
    try {
        MkDir(scratch / "TempUpload");
        FAIL() << "a file of that name must make the creation fail";
    } catch (const EInOutError& e) {
        EXPECT_STREQ(e.what(), "File exists");
    }
    EXPECT_NO_THROW(MkDir(scratch / "fresh"));
    EXPECT_TRUE(DirectoryExists(scratch / "fresh"));

    testsupport::WriteText(scratch / "new.txt", "new");
    testsupport::WriteText(scratch / "list.txt", "old");
    EXPECT_TRUE(RenameReplacing(scratch / "new.txt", scratch / "list.txt"));
    EXPECT_FALSE(FileExists(scratch / "new.txt"));
    const auto bytes = testsupport::ReadBytes(scratch / "list.txt");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "new");
    std::string reason;
    EXPECT_FALSE(RenameReplacing(scratch / "missing", scratch / "list.txt", &reason));
    EXPECT_FALSE(reason.empty());
}

TEST(FileSystem, OpenFileIsNotDeleted) {
    platformtest::Scratch scratch;
    ASSERT_TRUE(scratch.ok());
    const std::string file = scratch / "open.bkp";
    testsupport::WriteText(file, "x");
    {
        const platform::File reader = platform::File::OpenRead(file);
        EXPECT_FALSE(RemoveFile(file));
    }
    {
        const platform::File writer = platform::File::OpenWrite(file);
        EXPECT_FALSE(RemoveFile(file));
    }
    EXPECT_TRUE(FileExists(file));
    EXPECT_TRUE(RemoveFile(file));
}

TEST(FileSystem, ReadOnlyFileIsNotDeletedEvenByRoot) {
    platformtest::Scratch scratch;
    ASSERT_TRUE(scratch.ok());
    const std::string file = scratch / "ro.bkp";
    testsupport::WriteText(file, "x");
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    EXPECT_FALSE(RemoveFile(file));
    EXPECT_TRUE(FileExists(file));
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    EXPECT_TRUE(RemoveFile(file));
}

TEST(FileSystem, CurrentDirectoryAndFullPaths) {
    platformtest::Scratch scratch;
    ASSERT_TRUE(scratch.ok());
    ASSERT_TRUE(CreateDir(scratch / "sub"));
    CurrentDirGuard guard;
    ASSERT_TRUE(SetCurrentDir(scratch / "sub"));
    // The scratch path may contain links; the current directory is resolved.
    const std::string cwd = GetCurrentDir();
    EXPECT_EQ(ExtractFileName(cwd), "sub");
    EXPECT_NE(cwd.back(), '/');
    EXPECT_FALSE(SetCurrentDir(scratch / "none"));
    EXPECT_FALSE(SetCurrentDir(""));
    EXPECT_EQ(GetCurrentDir(), cwd);

    const std::string parent = ExtractFilePath(cwd);  // with trailing "/"
    const struct {
        std::string name;
        std::string expected;
    } cases[] = {
        {"a.txt", cwd + "/a.txt"},
        {"./a.txt", cwd + "/a.txt"},
        {"../a.txt", parent + "a.txt"},
        {"x/../../b/./c.txt", parent + "b/c.txt"},
        {"x//y", cwd + "/x/y"},
        {"x\\y.txt", cwd + "/x/y.txt"},
        {"up/", cwd + "/up/"},
        {"/abs/../r/s", "/r/s"},
        {"/../..", "/"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExpandFileName(c.name), c.expected);
    }
    SetCurrentDir("/");
    EXPECT_EQ(GetCurrentDir(), "/");
    EXPECT_EQ(ExpandFileName("etc"), "/etc");
}

TEST(FileSystem, DiskFreeAndProgramFile) {
    EXPECT_GT(DiskFree("."), 0);
    EXPECT_GT(DiskFree("/"), 0);
    EXPECT_EQ(DiskFree("/no/such/folder"), -1);
    const std::string program = ProgramFileName();
    ASSERT_FALSE(program.empty());
    EXPECT_EQ(program[0], '/');
    EXPECT_TRUE(FileExists(program));
    EXPECT_EQ(ExtractFileName(program), "test_platform");
}

}  // namespace
