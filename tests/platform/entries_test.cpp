// What Restore builds on, on both systems: exclusive creation, what stands
// at a name, removing a name, and the limits of names and paths.
#include <gtest/gtest.h>

#include <string>

#include "platform/exception.h"
#include "platform/files.h"
#include "platform/filesystem.h"
#include "platform/paths.h"
#include "support.h"

namespace {

using namespace platform;
using platformtest::TempDir;

TEST(Entries, CreateNewMakesOnlyANewFile) {
    TempDir scratch("quimbar-platform");
    {
        File file = File::CreateNew(scratch / "new.txt");
        file.Write("abc", 3);
    }
    EXPECT_EQ(platformtest::ReadText(scratch / "new.txt"), "abc");

    // Whatever is at the name stays as it is.
    CreateDir(scratch / "folder");
    // A file and a folder at the name must give the same exception and the same reason, so a
    // caller need not tell them apart.
    for (const char* name : {"new.txt", "folder"}) {
        SCOPED_TRACE(name);
        try {
            File::CreateNew(scratch / name);
            ADD_FAILURE() << "created over an existing entry";
        } catch (const EFCreateError& e) {
            EXPECT_EQ(e.Path(), scratch / name);
            EXPECT_EQ(e.Reason(), platformtest::ReasonText(platformtest::Reason::FileExists));
        }
    }
    EXPECT_EQ(platformtest::ReadText(scratch / "new.txt"), "abc");
    EXPECT_TRUE(DirectoryExists(scratch / "folder"));
    // The parent folder is not made on the way; its absence raises the same class as a name
    // already taken.
    EXPECT_THROW(File::CreateNew(scratch / "missing/x.txt"), EFCreateError);
}

TEST(Entries, KindsOfEntriesAndTheirRemoval) {
    TempDir scratch("quimbar-platform");
    const std::string file = scratch / "f.txt", folder = scratch / "d";
    testsupport::WriteText(file, "x");
    CreateDir(folder);
    EXPECT_EQ(EntryKindOf(file), EntryKind::File);
    EXPECT_EQ(EntryKindOf(folder), EntryKind::Folder);
    EXPECT_EQ(EntryKindOf(scratch / "none"), EntryKind::Missing);
    // A path that runs on below a plain file counts as Missing, just like a name that is not
    // there, and does not raise an error.
    EXPECT_EQ(EntryKindOf(scratch / "f.txt/below"), EntryKind::Missing);
    EXPECT_EQ(EntryKindOf(""), EntryKind::Missing);

    std::string reason;
    EXPECT_FALSE(RemoveName(folder, &reason));
    EXPECT_FALSE(reason.empty());
    // Cleared before the next call, so that a text found afterwards must come from that call and
    // not from the one before.
    reason.clear();
    EXPECT_FALSE(RemoveName(scratch / "none", &reason));
    EXPECT_FALSE(reason.empty());

    // A read-only file is not removed, also not by root or an administrator.
    platformtest::SetReadOnly(file, true);
    reason.clear();
    EXPECT_FALSE(RemoveName(file, &reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(EntryKindOf(file), EntryKind::File);
    platformtest::SetReadOnly(file, false);
    {
        // A file held open under a sharing rule stays, as Windows keeps it.
        File held = File::OpenWrite(file);
        // The reason needs no clearing here because it is compared with the exact text. The block
        // has to close the file before the removal below can succeed.
        EXPECT_FALSE(RemoveName(file, &reason));
        EXPECT_EQ(reason, platformtest::ReasonText(platformtest::Reason::InUse));
    }
    EXPECT_TRUE(RemoveName(file));
    EXPECT_EQ(EntryKindOf(file), EntryKind::Missing);

    testsupport::WriteText(folder + kPathDelim + "in.txt", "x");
    // A folder with something in it is refused and keeps its content; once the file is removed the
    // same call succeeds.
    EXPECT_FALSE(RemoveEmptyFolder(folder));
    EXPECT_TRUE(RemoveName(folder + kPathDelim + "in.txt"));
    EXPECT_TRUE(RemoveEmptyFolder(folder));
    EXPECT_FALSE(DirectoryExists(folder));
}

TEST(Entries, OpenWriteRefusingLinksOpensAPlainFile) {
    TempDir scratch("quimbar-platform");
    testsupport::WriteText(scratch / "f.txt", "abc");
    {
        File file = File::OpenWrite(scratch / "f.txt", LinkPolicy::Refuse);
        // The file opens at position 0 with its content kept. Without this step the "d" would
        // replace the "a" and give "dbc".
        file.SeekEnd();
        file.Write("d", 1);
    }
    EXPECT_EQ(platformtest::ReadText(scratch / "f.txt"), "abcd");
}

TEST(Entries, NamesThatCannotBeASegment) {
    // The length limit for one segment lies between these lists: 255 characters pass and 256 fail.
    const std::string good[] = {"a.txt", "x", std::string(255, 'n'), "10 30.log"};
    for (const std::string& name : good) EXPECT_TRUE(IsValidFileName(name)) << name;
    // The last name is given its length of 3, since a string built from the bare literal would end
    // at the null and be the valid name "a".
    const std::string bad[] = {"", ".", "..", std::string(256, 'n'), "a/b", std::string("a\0b", 3)};
    for (const std::string& name : bad) EXPECT_FALSE(IsValidFileName(name)) << name;
}

}  // namespace
