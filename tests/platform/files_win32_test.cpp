// Files held by other programs with the system's own share modes, and
// names that are devices rather than files.
#include <gtest/gtest.h>

#include <functional>

#include "platform/exception.h"
#include "platform/files.h"
#include "support.h"
#include "tests/support/win32.h"

namespace {

using platform::File;
using platform::ShareMode;

// What another program's handle lets this layer do. Windows decides: the
// test shows that each open asks for the access and sharing it promises.
TEST(FilesWin32, OtherProgramsHandlesDecide) {
    // Runs every kind of open against each way another program might hold the file. The file is
    // put back to "held" after each holder, so the cases do not depend on one another.
    platformtest::TempDir scratch("quimbar-platform");
    const std::string path = scratch / "held.txt";
    testsupport::WriteText(path, "held");
    // Windows checks sharing both ways: the new open's access must be allowed by the holder's
    // share mode, and the holder's access by the new open's. A holder with GENERIC_WRITE that
    // shares everything therefore refuses an open that denies writing, yet lets deny none through.
    // A handle with only FILE_READ_ATTRIBUTES takes no part in the check, so its share mode of 0
    // blocks nothing.
    const struct {
        const char* holder;
        DWORD access, share;
        bool readDenyWrite, readDenyNone, create, openWrite;
    } cases[] = {
        {"reader sharing reading", GENERIC_READ, FILE_SHARE_READ, true, true, false, false},
        // Writing here is exclusive: any other holder of the data keeps it out.
        {"reader sharing all", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true, true, false,
         false},
        {"writer sharing all", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, false, true,
         false, false},
        {"writer sharing nothing", GENERIC_WRITE, 0, false, false, false, false},
        {"attributes only", FILE_READ_ATTRIBUTES, 0, true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.holder);
        const HANDLE held = CreateFileA(path.c_str(), c.access, c.share, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        // Each lambda drops its File at once. The attributes-only case needs that, as its four
        // opens must succeed one after another.
        const struct {
            const char* open;
            bool allowed;
            std::function<void()> run;
        } opens[] = {
            {"read, deny write", c.readDenyWrite, [&] { File::OpenRead(path); }},
            {"read, deny none", c.readDenyNone, [&] { File::OpenRead(path, ShareMode::DenyNone); }},
            {"create", c.create, [&] { File::Create(path); }},
            {"open for writing", c.openWrite, [&] { File::OpenWrite(path); }},
        };
        for (const auto& o : opens) {
            SCOPED_TRACE(o.open);
            // Both outcomes are checked: an open that succeeds must be an allowed one, and a
            // refused one must give the in-use reason, not just any error.
            try {
                o.run();
                EXPECT_TRUE(o.allowed) << "opened";
            } catch (const platform::Exception& e) {
                EXPECT_FALSE(o.allowed) << e.what();
                EXPECT_EQ(e.Reason(), platformtest::ReasonText(platformtest::Reason::InUse));
            }
        }
        // Closed before the read back, since a holder sharing nothing would block that too.
        CloseHandle(held);
        // A refused create must not have emptied the file. Where create is allowed it has done so,
        // and there is nothing to compare.
        if (!c.create) {
            EXPECT_EQ(platformtest::ReadText(path), "held");
        }
        testsupport::WriteText(path, "held");
    }
}

TEST(FilesWin32, DevicesAreNoFiles) {
    // Windows itself opens NUL as a device, so the refusal cannot be left to CreateFile.
    for (const char* device : {"NUL", "CON"}) {
        SCOPED_TRACE(device);
        EXPECT_THROW(File::OpenRead(device), platform::EFOpenError);
        EXPECT_THROW(File::Create(device), platform::EFCreateError);
        EXPECT_THROW(File::OpenWrite(device), platform::EFOpenError);
    }
}

TEST(FilesWin32, CreateEmptiesAHiddenFileAndKeepsItsAttributes) {
    platformtest::TempDir scratch("quimbar-platform");
    const std::string path = scratch / "h.txt";
    testsupport::WriteText(path, "old content");
    // CREATE_ALWAYS without the hidden attribute fails with access denied on a hidden file, so
    // Create has to deal with the attribute.
    platformtest::MarkHidden(path);
    // Without truncation the file would read "new content", as both texts begin with a
    // three-letter word.
    File::Create(path).Write("new", 3);
    EXPECT_EQ(platformtest::ReadText(path), "new");
    EXPECT_TRUE(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_HIDDEN);
}

}  // namespace
