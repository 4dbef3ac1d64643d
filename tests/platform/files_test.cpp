/*
 * Exercises the File class on real files: sequential and positional access, the sharing rules
 * between open handles, the facts carried by its exceptions, and file identity. Each test gets its
 * own scratch folder from the fixture and sets up its files by path, then opens them through File.
 * Blocks and temporaries matter throughout, because an open writer keeps others out: the content
 * can be read back by path once the writer is closed. Refused operations are followed by a look at
 * the content, to show that nothing was changed before the refusal.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/exception.h"
#include "platform/filesearch.h"
#include "platform/filesystem.h"
#include "support.h"
#include "tests/support/wine.h"

namespace {

using platform::File;
using platform::ShareMode;
using platformtest::ReadText;
using platformtest::Reason;
using platformtest::ReasonText;

class Files : public ::testing::Test {
protected:
    platformtest::TempDir scratch{"quimbar-platform"};
};

TEST_F(Files, ReadWriteSeekAndSize) {
    const std::string path = scratch / "data.bin";
    std::vector<uint8_t> data(100000);
    // Multiplying by 7 runs through all 256 byte values before repeating, so data read from a
    // wrong offset shows up unless the error is a multiple of 256.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    {
        File f = File::Create(path);
        f.Write(data.data(), data.size());
        EXPECT_EQ(f.Position(), 100000);
        EXPECT_EQ(f.Size(), 100000);
    }
    File::Stamp seen;
    // This form of OpenRead also fills in the stamp, which must match the size and write time that
    // the handle itself reports.
    File f = File::OpenRead(path, platform::ShareMode::DenyWrite, seen);
    EXPECT_EQ(seen, (File::Stamp{100000, f.LastWriteTime()}));
    std::vector<uint8_t> back(data.size());
    f.ReadExact(back.data(), back.size());
    EXPECT_EQ(back, data);
    uint8_t byte = 0;
    // At the end Read returns 0 without an error, while ReadExact throws because it cannot deliver
    // the byte asked for.
    EXPECT_EQ(f.Read(&byte, 1), 0u);
    EXPECT_THROW(f.ReadExact(&byte, 1), platform::EReadError);
    f.Seek(10);
    ASSERT_EQ(f.Read(&byte, 1), 1u);
    EXPECT_EQ(byte, data[10]);
    // Positional reads are short only at the end; several threads may read
    // one file at once.
    {
        std::vector<std::thread> readers;
        // Each thread counts in its own element, so no lock is needed, and the values are looked
        // at after the joins.
        std::vector<int> good(4, 0);
        for (int t = 0; t < 4; ++t)
            readers.emplace_back([&, t] {
                std::vector<uint8_t> piece(40000);
                // The threads start 1000 bytes apart, so their pieces of 40000 overlap heavily.
                // ReadAt takes the offset with each call, so the threads do not depend on a shared
                // position.
                for (int64_t at = t * 1000; at < 100000; at += 7919) {
                    const size_t got = f.ReadAt(at, piece.data(), piece.size());
                    // Near the end less than a full piece is left: thread 0 reads last at 12 *
                    // 7919 = 95028 and must get 4972 bytes.
                    const size_t want = std::min<size_t>(piece.size(), 100000 - at);
                    if (got == want &&
                        std::equal(piece.begin(), piece.begin() + got, data.begin() + at))
                        ++good[t];
                    else
                        good[t] = -1000000;
                }
            });
        for (auto& r : readers) r.join();
        // Each thread makes 13 reads. One bad read sets the count to -1000000, which the good
        // reads after it cannot bring back above zero.
        for (int t = 0; t < 4; ++t) EXPECT_GT(good[t], 0) << "thread " << t;
        EXPECT_EQ(f.CurrentStamp(), (File::Stamp{100000, f.LastWriteTime()}));
        // A positional read that starts at the end or beyond it gives 0 bytes and does not throw.
        EXPECT_EQ(f.ReadAt(100000, back.data(), 10), 0u);
        EXPECT_EQ(f.ReadAt(200000, back.data(), 10), 0u);
    }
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

// Pieces written at their offsets from several threads at once, the last
// first, end where they belong; a write past the end leaves zeros before it.
TEST_F(Files, WriteAtPutsEachPieceAtItsOffsetFromAnyThread) {
    const std::string path = scratch / "at.bin";
    std::string data(100000, '\0');
    // 13 is odd, so this pattern too takes 256 bytes to repeat, and a piece put at a wrong offset
    // is noticed.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13 + 1);
    constexpr size_t kPiece = 3333;  // no divisor of the size: the last piece is short
    {
        File f = File::Create(path);
        std::vector<std::thread> writers;
        for (size_t t = 0; t < 4; ++t)
            writers.emplace_back([&, t] {
                // Thread t: pieces t, t + 4, ..., the last of them first.
                const size_t pieces = (data.size() + kPiece - 1) / kPiece;
                // There are 31 pieces, and the start is the highest index that leaves remainder t
                // when divided by 4: 28, 29, 30 and 27 for threads 0 to 3. The index is unsigned,
                // so subtracting 4 from a value below 4 wraps to a huge number, and k < pieces
                // ends the loop.
                for (size_t k = pieces - 1 - (pieces - 1 + 4 - t) % 4; k < pieces; k -= 4) {
                    const size_t at = k * kPiece;
                    // The last piece starts at 30 * 3333 = 99990 and is 10 bytes long. The pieces
                    // do not overlap, so the order in which the threads write them makes no
                    // difference.
                    f.WriteAt(static_cast<int64_t>(at), data.data() + at,
                              std::min(kPiece, data.size() - at));
                }
            });
        for (auto& w : writers) w.join();
        // Starts 10 bytes past the end at 100000, so the size becomes 100013 and the gap has to
        // read as zeros.
        f.WriteAt(100010, "end", 3);
        EXPECT_EQ(f.Size(), 100013);
    }
    EXPECT_EQ(ReadText(path), data + std::string(10, '\0') + "end");
    // Through a handle opened for reading only: Write's failure.
    File f = File::OpenRead(path);
    try {
        // A failed positional write gives the same message as Write and also carries the path and
        // the system's reason.
        f.WriteAt(0, "x", 1);
        FAIL() << "write to a read-only handle";
    } catch (const platform::EWriteError& e) {
        EXPECT_EQ(e.Message(), "Stream write error");
        EXPECT_EQ(e.Path(), path);
        EXPECT_FALSE(e.Reason().empty());
    }
}

// A file whose size and time come out as they were marks itself for backup
// by the write alone.
TEST_F(Files, WriteAtMarksTheFileForBackup) {
    const std::string path = scratch / "mark.txt";
    constexpr int32_t kTime = 0x586F53C0;
    testsupport::WriteText(path, "0123456789");
    // The time is set before the attribute is cleared, and the same value is set again after the
    // write below, so that the time does not betray the change.
    ASSERT_TRUE(platform::FileSetDate(path, kTime));
    // Wine keeps the attribute set whatever it is told.
    if (!platform::ClearArchiveAttribute(path) ||
        (*platform::FileGetAttr(path) & platform::faArchive))
        GTEST_SKIP() << "the archive attribute does not stay cleared here";
    {
        File f = File::OpenWrite(path);
        // Replaces one byte inside the file, which keeps the size at 10. With the time put back as
        // well, the archive attribute is what still tells that the content changed.
        f.WriteAt(4, "x", 1);
        ASSERT_TRUE(f.SetDosTime(kTime));
    }
    EXPECT_EQ(ReadText(path), "0123x56789");
    EXPECT_TRUE(*platform::FileGetAttr(path) & platform::faArchive);
}

TEST_F(Files, CreateEmptiesAndOpenWriteKeeps) {
    const std::string path = scratch / "f.txt";
    testsupport::WriteText(path, "0123456789");
    {
        File f = File::OpenWrite(path);
        EXPECT_EQ(f.Position(), 0);
        f.Write("ab", 2);
    }
    EXPECT_EQ(ReadText(path), "ab23456789");
    // The temporary File is closed at the end of this statement, so the file can be read on the
    // next line. The result is "xyz" without the old tail, because Create empties the file first.
    File::Create(path).Write("xyz", 3);
    EXPECT_EQ(ReadText(path), "xyz");
}

TEST_F(Files, FailuresNameTheFullPathAndReason) {
    // The cases open relative names from inside the scratch folder, while the exceptions must name
    // the full path.
    const std::string saved = platform::GetCurrentDir();
    ASSERT_TRUE(platform::SetCurrentDir(scratch.path()));
    // The current folder belongs to the whole process. This local puts it back on each way out of
    // the test, and before the fixture's scratch folder is destroyed.
    struct Restore {
        std::string dir;
        ~Restore() { platform::SetCurrentDir(dir); }
    } restore{saved};
    // A missing file and a missing folder on the way to it have different reasons, and a folder
    // opened as a file has a third. The prefix also decides which action the exception must
    // report.
    const struct {
        const char* what;
        std::string path;
        std::string prefix;
        Reason reason;
        std::function<void()> open;
    } cases[] = {
        {"missing source", scratch / "none.txt", "Cannot open file", Reason::NoSuchFile,
         [] { File::OpenRead("none.txt"); }},
        {"missing folder", scratch / "no/dir.txt", "Cannot create file", Reason::NoSuchPath,
         [] { File::Create("no/dir.txt"); }},
        {"folder as source", scratch.path(), "Cannot open file", Reason::FolderAsFile,
         [this] { File::OpenRead(scratch.path()); }},
        {"folder as destination", scratch.path(), "Cannot create file", Reason::FolderAsFile,
         [this] { File::Create(scratch.path()); }},
        {"open for writing missing", scratch / "none.txt", "Cannot open file", Reason::NoSuchFile,
         [] { File::OpenWrite("none.txt"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.open();
            ADD_FAILURE() << "opened";
        } catch (const platform::Exception& e) {
            const std::string reason = ReasonText(c.reason);
            EXPECT_EQ(e.Message(), c.prefix + " \"" + c.path + "\". " + reason);
            EXPECT_EQ(e.Path(), c.path);
            EXPECT_EQ(e.Reason(), reason);
            // Callers branch on the code and the action, never on the text.
            EXPECT_EQ(e.Code(), ReasonCode(c.reason));
            EXPECT_EQ(e.Failed(), c.prefix == "Cannot open file" ? platform::Action::Open
                                                                 : platform::Action::Create);
        }
    }
    // The loop catches the common base class, so the exact classes are checked here.
    EXPECT_THROW(File::OpenRead("none.txt"), platform::EFOpenError);
    EXPECT_THROW(File::Create("no/dir.txt"), platform::EFCreateError);
}

TEST_F(Files, ReadOnlyFileIsNotWrittenEvenByAnAdministrator) {
    if (testsupport::WineRunsAsRoot())
        GTEST_SKIP() << "Wine run by root opens read-only files for writing";
    const std::string path = scratch / "ro.txt";
    testsupport::WriteText(path, "keep");
    platformtest::SetReadOnly(path, true);
    // Create would normally empty the file, so the refusal has to come before that; the text read
    // below shows that it did.
    EXPECT_THROW(File::Create(path), platform::EFCreateError);
    EXPECT_THROW(File::OpenWrite(path), platform::EFOpenError);
    EXPECT_EQ(ReadText(path), "keep");
    EXPECT_NO_THROW(File::OpenRead(path));
}

// Every spelling of one file: the same path, another path to it, a hard link.
std::vector<std::string> SpellingsOf(const platformtest::TempDir& scratch,
                                     const std::string& name) {
    // Call this once for each scratch folder, as making the link throws when "hardlink.txt" is
    // already there. The folder "sub" has to exist first, because Linux looks it up even when ".."
    // follows.
    std::filesystem::create_hard_link(scratch / name, scratch / "hardlink.txt");
    return {scratch / name, scratch / ("./sub/../" + name), scratch / "hardlink.txt"};
}

TEST_F(Files, CreateOfAFileOpenForSharedReadingFailsAndKeepsIt) {
    ASSERT_TRUE(platform::CreateDir(scratch / "sub"));
    testsupport::WriteText(scratch / "src.txt", "precious content");
    for (const std::string& spelling : SpellingsOf(scratch, "src.txt")) {
        SCOPED_TRACE(spelling);
        // Opened anew in each round and closed at its end, so each spelling meets exactly one
        // reader. The source goes by its plain path, and the attempts below use the other
        // spellings to reach the same file.
        File source = File::OpenRead(scratch / "src.txt", ShareMode::DenyWrite);
        try {
            File::Create(spelling);
            ADD_FAILURE() << "created";
        } catch (const platform::EFCreateError& e) {
            EXPECT_EQ(e.Message(), "Cannot create file \"" + platform::ExpandFileName(spelling) +
                                       "\". " + ReasonText(Reason::InUse));
        }
        EXPECT_THROW(File::OpenWrite(spelling), platform::EFOpenError);
        // Other readers are welcome.
        EXPECT_NO_THROW(File::OpenRead(spelling, ShareMode::DenyWrite));
        EXPECT_NO_THROW(File::OpenRead(spelling, ShareMode::DenyNone));
        // Create empties what it opens, so intact content shows that the hold was noticed before
        // the file was touched.
        EXPECT_EQ(ReadText(scratch / "src.txt"), "precious content");
    }
    // Once the reader is gone the file can be had again.
    EXPECT_NO_THROW(File::Create(scratch / "src.txt"));
}

TEST_F(Files, ExclusiveHolderKeepsEveryoneOut) {
    const std::string path = scratch / "w.txt";
    // Create holds the file exclusively, so even a reader that would share everything is refused
    // below.
    File writer = File::Create(path);
    writer.Write("partial", 7);
    EXPECT_THROW(File::Create(path), platform::EFCreateError);
    EXPECT_THROW(File::OpenWrite(path), platform::EFOpenError);
    EXPECT_THROW(File::OpenRead(path, ShareMode::DenyWrite), platform::EFOpenError);
    EXPECT_THROW(File::OpenRead(path, ShareMode::DenyNone), platform::EFOpenError);
    // Moving the handle keeps the hold; closing releases it.
    File moved = std::move(writer);
    // The handle moved from reports itself closed, yet the file is still held, now through the new
    // object.
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_THROW(File::OpenWrite(path), platform::EFOpenError);
    // Closed explicitly because the object lives on to the end of the test and would keep the file
    // from being read below.
    moved.Close();
    EXPECT_EQ(ReadText(path), "partial");
    EXPECT_NO_THROW(File::OpenWrite(path));
}

TEST_F(Files, IdentitySeesThroughSpellings) {
    ASSERT_TRUE(platform::CreateDir(scratch / "sub"));
    testsupport::WriteText(scratch / "a.txt", "a");
    testsupport::WriteText(scratch / "b.txt", "b");
    const auto spellings = SpellingsOf(scratch, "a.txt");
    // The temporary File is closed after this statement; the identity is a value that stays usable
    // without an open handle.
    const platform::FileIdentity id = File::OpenRead(spellings[0]).Identity();
    // The same path, a detour through "sub" and a hard link must give one identity, so it belongs
    // to the file and not to its name. The file with another name and content gives a different
    // one.
    for (const std::string& s : spellings) EXPECT_EQ(platform::IdentityOf(s), id) << s;
    EXPECT_NE(platform::IdentityOf(scratch / "b.txt"), id);
    // A missing file gives an empty result and not an exception.
    EXPECT_FALSE(platform::IdentityOf(scratch / "none").has_value());
}

// Only a regular file at the name itself has one: not a link to it.
TEST_F(Files, RegularFileIdentityAtLooksAtTheNameItself) {
    ASSERT_TRUE(platform::CreateDir(scratch / "sub"));
    testsupport::WriteText(scratch / "a.txt", "a");
    EXPECT_EQ(platform::RegularFileIdentityAt(scratch / "a.txt"),
              File::OpenRead(scratch / "a.txt").Identity());
    EXPECT_FALSE(platform::RegularFileIdentityAt(scratch / "sub").has_value());
    EXPECT_FALSE(platform::RegularFileIdentityAt(scratch / "none").has_value());
    std::error_code linkError;  // Windows makes links only with a privilege
    // The form with an error code does not throw, so where links cannot be made the check on them
    // is left out and the rest of the test still counts.
    std::filesystem::create_symlink(scratch / "a.txt", scratch / "link", linkError);
    if (!linkError) {
        EXPECT_FALSE(platform::RegularFileIdentityAt(scratch / "link").has_value());
    }
}

}  // namespace
