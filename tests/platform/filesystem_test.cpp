/*
 * Runs the file system calls against real files and folders: existence, creation, deletion,
 * renaming, path expansion and free space. Each test works in its own scratch folder, so none
 * relies on what another left behind. The current directory is the one state here shared by the
 * whole process, and the test that changes it restores it through a guard object. Failure is
 * checked in the form each call uses: a false result, an EInOutError, a reason string or -1.
 */
#include "platform/filesystem.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/paths.h"
#include "support.h"
#include "tests/support/wine.h"

namespace {

using namespace platform;
using platformtest::TempDir;

// Remembers the current directory when built and returns to it when destroyed, so it is restored
// even when a failed ASSERT leaves the test early.
class CurrentDirGuard {
public:
    CurrentDirGuard() : saved_(GetCurrentDir()) {}
    ~CurrentDirGuard() { SetCurrentDir(saved_); }

private:
    std::string saved_;
};

TEST(FileSystem, ExistenceFoldersAndDeletion) {
    TempDir scratch("quimbar-platform");
    const std::string file = scratch / "f.txt";
    testsupport::WriteText(file, "x");
    EXPECT_TRUE(FileExists(file));
    EXPECT_FALSE(FileExists(scratch.path()));
    EXPECT_TRUE(DirectoryExists(scratch.path()));
    EXPECT_FALSE(DirectoryExists(file));
    EXPECT_FALSE(FileExists(scratch / "none"));
    EXPECT_FALSE(FileExists(""));
    EXPECT_FALSE(DirectoryExists(""));

    EXPECT_TRUE(CreateDir(scratch / "one"));
    EXPECT_FALSE(CreateDir(scratch / "one"));
    EXPECT_FALSE(CreateDir(scratch / "a/b"));  // one level only
    EXPECT_FALSE(CreateDir(""));
    // Missing levels are made in one call and a trailing separator is accepted. A folder that
    // already exists counts as success, unlike with CreateDir.
    EXPECT_TRUE(ForceDirectories(scratch / "a/b/c/"));
    EXPECT_TRUE(DirectoryExists(scratch / "a/b/c"));
    EXPECT_TRUE(ForceDirectories(scratch / "a/b/c"));
    // A file cannot serve as a parent folder, so nothing can be made below it.
    EXPECT_FALSE(ForceDirectories(file + kPathDelim + "below"));
    EXPECT_FALSE(ForceDirectories(""));

    EXPECT_FALSE(RemoveFile(scratch / "one"));  // folders are not files
    EXPECT_FALSE(RemoveFile(scratch / "none"));
    EXPECT_FALSE(RemoveFile(""));
    EXPECT_TRUE(RemoveFile(file));
    EXPECT_FALSE(FileExists(file));
}

TEST(FileSystem, MkDirRaisesTheReasonAndRenameReplaces) {
    TempDir scratch("quimbar-platform");
    testsupport::WriteText(scratch / "TempUpload", "a file, not a folder");
    try {
        MkDir(scratch / "TempUpload");
        FAIL() << "a file of that name must make the creation fail";
    } catch (const EInOutError& e) {
        // The message is the bare system reason; the path that failed is carried separately in
        // Path().
        const std::string reason = platformtest::ReasonText(platformtest::Reason::AlreadyExists);
        EXPECT_EQ(e.Message(), reason);
        EXPECT_EQ(e.Reason(), reason);
        EXPECT_EQ(e.Path(), scratch / "TempUpload");
    }
    EXPECT_NO_THROW(MkDir(scratch / "fresh"));
    EXPECT_TRUE(DirectoryExists(scratch / "fresh"));
    EXPECT_THROW(MkDir(""), EInOutError);

    testsupport::WriteText(scratch / "new.txt", "new");
    testsupport::WriteText(scratch / "list.txt", "old");
    EXPECT_TRUE(RenameReplacing(scratch / "new.txt", scratch / "list.txt"));
    EXPECT_FALSE(FileExists(scratch / "new.txt"));
    EXPECT_EQ(platformtest::ReadText(scratch / "list.txt"), "new");
    std::string reason;
    EXPECT_FALSE(RenameReplacing(scratch / "missing", scratch / "list.txt", &reason));
    EXPECT_EQ(reason, platformtest::ReasonText(platformtest::Reason::NoSuchFile));
}

TEST(FileSystem, OpenFileIsNotDeleted) {
    TempDir scratch("quimbar-platform");
    const std::string file = scratch / "open.bkp";
    testsupport::WriteText(file, "x");
    {
        // An open reader blocks deletion just as a writer does. POSIX unlink alone would succeed
        // here, so the refusal has to hold on each system. The scope closes the handle before the
        // final RemoveFile.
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

TEST(FileSystem, ReadOnlyFileIsNotDeletedEvenByAnAdministrator) {
    TempDir scratch("quimbar-platform");
    const std::string file = scratch / "ro.bkp";
    testsupport::WriteText(file, "x");
    // On POSIX, deleting depends on the folder's permissions and not on the file's own mode, so
    // the read-only state must be honoured explicitly.
    platformtest::SetReadOnly(file, true);
    EXPECT_FALSE(RemoveFile(file));
    EXPECT_TRUE(FileExists(file));
    // Only the attribute changes between the two attempts, which shows that it caused the refusal.
    platformtest::SetReadOnly(file, false);
    EXPECT_TRUE(RemoveFile(file));
}

TEST(FileSystem, CurrentDirectoryAndFullPaths) {
    TempDir scratch("quimbar-platform");
    ASSERT_TRUE(CreateDir(scratch / "sub"));
    // Declared after scratch and so destroyed first: the process has left the folder before
    // scratch goes. Windows does not delete a directory that is a process's current one.
    CurrentDirGuard guard;
    ASSERT_TRUE(SetCurrentDir(scratch / "sub"));
    // The scratch path may contain links; the current directory is resolved.
    const std::string cwd = GetCurrentDir();
    EXPECT_EQ(ExtractFileName(cwd), "sub");
    EXPECT_FALSE(IsPathDelimiter(cwd.back()));
    EXPECT_FALSE(SetCurrentDir(scratch / "none"));
    EXPECT_FALSE(SetCurrentDir(""));
    // The failed changes above must leave the current directory where it was.
    EXPECT_EQ(GetCurrentDir(), cwd);

    // With cwd "/t/sub", parent is "/t/". In "x/../../b/./c.txt" the first ".." cancels x, the
    // second drops sub and "." vanishes, giving "/t/b/c.txt". The folder x does not exist, so
    // folding works on the text alone. An empty name stays empty and does not become cwd.
    const std::string parent = ExtractFilePath(cwd);  // with trailing separator
    const std::string d(1, kPathDelim);
    const struct {
        std::string name;
        std::string expected;
    } cases[] = {
        {"a.txt", cwd + d + "a.txt"},      {"./a.txt", cwd + d + "a.txt"},
        {"../a.txt", parent + "a.txt"},    {"x/../../b/./c.txt", parent + "b" + d + "c.txt"},
        {"x//y", cwd + d + "x" + d + "y"}, {"up/", cwd + d + "up" + d},
        {"", ""},
#ifdef _WIN32
        {"x\\y.txt", cwd + d + "x" + d + "y.txt"},  // on POSIX "\\" is part of the name
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExpandFileName(c.name), c.expected);
    }
}

TEST(FileSystem, DiskFreeAndProgramFile) {
    TempDir scratch("quimbar-platform");
    testsupport::WriteText(scratch / "f.txt", "x");
    EXPECT_GT(DiskFree("."), 0);
    EXPECT_GT(DiskFree(""), 0);
    EXPECT_GT(DiskFree(scratch.path()), 0);
    EXPECT_GT(DiskFree(scratch / "f.txt"), 0);  // the file system that holds the file
    // -1 marks failure, so a full disk's 0 stays distinct from a path that does not exist.
    EXPECT_EQ(DiskFree(scratch / "no/such/folder"), -1);
    const std::string program = ProgramFileName();
    ASSERT_FALSE(program.empty());
    EXPECT_EQ(ExpandFileName(program), program);  // a full path
    EXPECT_TRUE(FileExists(program));
#ifdef _WIN32
    EXPECT_TRUE(SameText(ExtractFileName(program), "test_platform.exe"));
#else
    EXPECT_EQ(ExtractFileName(program), "test_platform");
#endif
}

}  // namespace
