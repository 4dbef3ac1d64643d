// The attributes are the system's own: hidden and system as Windows keeps
// them, and an archive attribute that the file system sets on every change.
#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/filesearch.h"
#include "platform/filesystem.h"
#include "support.h"
#include "tests/support/win32.h"
#include "tests/support/wine.h"

namespace {

using namespace platform;

size_t Count(const std::string& pathMask, uint32_t attr) {
    FileSearch search(pathMask, attr);
    SearchRec rec;
    size_t n = 0;
    while (search.Next(rec)) ++n;
    return n;
}

TEST(SearchWin32, HiddenAndSystemAttributes) {
    platformtest::TempDir scratch("quimbar-platform");
    const std::string path = scratch / "Setup.EXE";
    testsupport::WriteText(path, "exe");
    ASSERT_TRUE(SetFileAttributesA(
        path.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(FileGetAttr(path), std::optional<uint32_t>(faHidden | faSysFile | faArchive));
    EXPECT_EQ(Count(scratch / "setup.exe", 0), 0u);
    EXPECT_EQ(Count(scratch / "*.*", faHidden), 0u);  // still system
    EXPECT_EQ(Count(scratch / "*.*", faHidden | faSysFile), 1u);
}

TEST(SearchWin32, ArchiveAttributeIsClearedUntilTheFileChanges) {
    if (testsupport::RunningUnderWine())
        GTEST_SKIP() << "Wine " << testsupport::WineVersion()
                     << " keeps the archive attribute set whatever SetFileAttributesA is told";
    platformtest::TempDir scratch("quimbar-platform");
    const std::string path = scratch / "data.txt";
    testsupport::WriteText(path, "0123456789");
    platformtest::SetReadOnly(path, true);
    platformtest::MarkHidden(path);
    EXPECT_EQ(FileGetAttr(path), std::optional<uint32_t>(faReadOnly | faHidden | faArchive));
    ASSERT_TRUE(ClearArchiveAttribute(path));
    EXPECT_EQ(FileGetAttr(path), std::optional<uint32_t>(faReadOnly | faHidden));
    EXPECT_FALSE(ClearArchiveAttribute(path));  // nothing left to clear
    EXPECT_EQ(platformtest::ReadText(path), "0123456789");
    EXPECT_FALSE(ClearArchiveAttribute(scratch / "missing"));
    EXPECT_FALSE(ClearArchiveAttribute(scratch.path()));  // folders are not backed up

    platformtest::SetReadOnly(path, false);
    ClearArchiveAttribute(path);  // in case the attribute change marked it
    ASSERT_FALSE(*FileGetAttr(path) & faArchive);
    File::OpenWrite(path).Write("A", 1);
    EXPECT_TRUE(*FileGetAttr(path) & faArchive);
    FileSearch search(path, faAnyFile);
    SearchRec rec;
    ASSERT_TRUE(search.Next(rec));
    EXPECT_TRUE(rec.Attr & faArchive);
}

}  // namespace

namespace {

// A name outside the ANSI code page comes out as itself, never as a near
// match that names another file, and opens as that file.
TEST(SearchWin32, NamesOutsideTheCodePageAreThemselves) {
    platformtest::TempDir scratch("quimbar-platform");
    const std::wstring folder(scratch.path().begin(), scratch.path().end());
    const std::wstring name = folder + L"\\\x03A9mega.txt";  // Greek capital omega
    HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD put = 0;
    WriteFile(h, "omega", 5, &put, nullptr);
    CloseHandle(h);
    testsupport::WriteText(scratch / "Omega.txt", "look-alike");

    FileSearch search(scratch / "*mega.txt", 0);
    SearchRec rec;
    ASSERT_TRUE(search.Next(rec));
    EXPECT_EQ(rec.Name, "Omega.txt");
    ASSERT_TRUE(search.Next(rec));
    EXPECT_EQ(rec.Name, "\xCE\xA9mega.txt");
    EXPECT_FALSE(search.Next(rec));
    char bytes[16] = {};
    EXPECT_EQ(File::OpenRead(scratch / rec.Name).Read(bytes, sizeof bytes), 5u);
    EXPECT_EQ(std::string(bytes), "omega");

    // Bytes that are no UTF-8 name nothing, not the file named U+FFFD.
    const std::wstring replacement = folder + L"\\\xFFFD.txt";
    h = CreateFileW(replacement.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_TRUE(FileExists(scratch / "\xEF\xBF\xBD.txt"));
    EXPECT_FALSE(FileExists(scratch / "\xFF.txt"));
    EXPECT_EQ(Count(scratch / "\xFF*", 0), 0u);
}

}  // namespace
