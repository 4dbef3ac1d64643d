// quimbar-cli restore on archives someone else made: a TARGET or the
// explicit --original-paths, every name passed over listed with exit 1
// after the others are restored, and a file that cannot be written named
// with the system's reason. From a damaged archive or without its next
// volume the files already at the names, the release folder's own
// included, stay as they were, and the file not restored is named.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/format.h"
#include "platform/codepage.h"
#include "platform/filesystem.h"
#include "platform/paths.h"
#include "run_program.h"
#include "tests/archive/restore_fixture.h"
#include "tests/support/pe_writer.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using restore_test::ArchiveBytes;

// The stored date for all records here; the test with the release folder gives its existing file a
// different one to tell old from new.
constexpr int32_t kStamp = 0x586F53C0;

// Most tests build an archive with Archive, run the tool through Cli and then compare its exit
// code, its two output streams and the files on disk. The last two build their damaged archives by
// hand.
class CliRestore : public ::testing::Test {
protected:
    testsupport::TempDir root{"quimbar-cli"};

    // The tool's run in `cwd` (default: the scratch folder), its lines with LF.
    clitest::Result Cli(std::vector<std::string> args, const std::string& cwd = "") const {
        // The tool is found relative to the running test program, not through the working
        // directory, so the tests may start it in any folder.
        std::string binary =
            platform::ExtractFilePath(platform::ProgramFileName()) + QUIMBAR_CLI_FROM_TEST;
        std::replace(binary.begin(), binary.end(), '/', testsupport::TempDir::kSeparator);
        args.insert(args.begin(), binary);
        // Output files stay in the scratch folder even when cwd is another one, so a test can
        // require that its working directory is still empty after the run.
        clitest::Result r = clitest::RunCapturing({.argv = std::move(args),
                                                   .cwd = cwd.empty() ? root.path() : cwd,
                                                   .stdoutPath = root / ".stdout",
                                                   .stderrPath = root / ".stderr"});
        for (std::string* text : {&r.out, &r.err}) std::erase(*text, '\r');
        return r;
    }
    // The sort makes the result comparable with a literal list, and unexpected leftovers appear in
    // it too.
    std::vector<std::string> Entries(const std::string& folder) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // a.bkp in the scratch folder: a file of "abc" under each stored name.
    void Archive(const std::vector<std::string>& names) const {
        ArchiveBytes bytes;
        // The record count must agree with the loop below, so it is taken from the same list.
        bytes.Header("", 0, int32_t(names.size()));
        // Records are written in the order given. Tests rely on this, both for the order of the
        // reported lines and for one entry getting in the way of a later one.
        for (const std::string& name : names) bytes.Record(name, kStamp).Section("abc");
        bytes.End().Save(root / "a.bkp");
    }
};

// Giving no destination and giving two are both usage errors with exit code 2, and neither may
// restore anything. The archive itself is valid, so only the arguments can cause the refusal.
TEST_F(CliRestore, ATargetOrOriginalPathsIsRequired) {
    Archive({"C:\\a.txt"});
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"restore", "a.bkp"}, "missing TARGET (--original-paths restores to the stored paths)"},
        {{"restore", "a.bkp", "r", "--original-paths"},
         "TARGET and --original-paths exclude each other"},
    };
    for (const Case& k : cases) {
        const clitest::Result r = Cli(k.args);
        EXPECT_EQ(r.code, 2);
        // rfind with position 0 matches only at the very start, so the message must come first and
        // the usage text right after it; the rest of the usage is left open.
        EXPECT_EQ(r.err.rfind(
                      std::string("quimbar-cli: ") + k.message + "\nUsage: quimbar-cli restore", 0),
                  0u)
            << r.err;
        EXPECT_EQ(r.out, "");
    }
    // Neither the folder named as TARGET nor the working directory may have received the file.
    EXPECT_FALSE(fs::exists(root / "r"));
    EXPECT_FALSE(fs::exists(root / "a.txt"));
}

TEST_F(CliRestore, OriginalPathsWritesOnlyAbsoluteNamesWithoutDotDot) {
    const std::string absolute = *platform::NativeToAnsi(root / "abs/a.txt");
    // The name is derived from the scratch folder's own, so it is unlikely to meet a stranger's
    // file in the shared parent folder. A scratch folder t1 gives t1.escaped beside it.
    const std::string escaped = fs::path(root.path()).filename().string() + ".escaped";
    // This path is absolute but climbs: from abs, two steps up lead to the parent of the scratch
    // folder. Being absolute is therefore not enough for a name to be accepted.
    const std::string climbing = *platform::NativeToAnsi(root / ("abs/../../" + escaped));
    // The acceptable name comes last, so it is restored only if the run carries on after three
    // refusals.
    Archive({"..\\..\\x.txt", "x.txt", climbing, absolute});
    fs::create_directories(root / "cwd/deeper");
    // The archive is given by its full path because the tool is started in another folder than the
    // one holding it.
    const clitest::Result r =
        Cli({"restore", root / "a.bkp", "--original-paths"}, root / "cwd/deeper");
    EXPECT_EQ(r.code, 1) << r.err;
    // Refused names appear in archive order and as stored, with the climbing one converted to this
    // system's text and its dots not resolved.
    EXPECT_EQ(r.out,
              "restored: 1\nrefused (unsafe name): ..\\..\\x.txt\nrefused (unsafe name): x.txt\n"
              "refused (unsafe name): " +
                  platform::AnsiToNative(climbing) + "\n");
    EXPECT_EQ(clitest::Slurp(root / "abs/a.txt"), "abc");
    // A relative name such as x.txt would land here if it were resolved against the working
    // directory.
    EXPECT_TRUE(fs::is_empty(root / "cwd/deeper"));
    EXPECT_FALSE(fs::exists(root / "cwd/x.txt"));
    // This is where the climbing name would have been written.
    EXPECT_FALSE(fs::exists(fs::path(root.path()).parent_path() / escaped));
}

// Such a name is harmless but impossible to create, so it is reported as skipped with a reason,
// not as an unsafe name. The run still ends with exit code 1.
TEST_F(CliRestore, ANameTooLongForTheSystemIsSkippedNotRefused) {
    // 150 letters: 150 bytes stored, 300 bytes in UTF-8, 150 UTF-16 units
    // (which Windows takes, but not Wine on a Linux file system).
    std::string accented;
    // Each E9 is one byte in the archive but two in UTF-8, so the name passes the usual limit of
    // 255 bytes only after conversion. A length check on the stored bytes would let it through.
    for (int i = 0; i < 150; ++i) accented += '\xE9';
    const struct {
        const char* what;
        std::string stored;
    } cases[] = {
        {"300 letters", "C:\\" + std::string(300, 'n')},
#ifndef _WIN32
        {"150 accented letters", "C:\\" + accented},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case may have left the target folder, and the check at the end needs it
        // absent or empty.
        fs::remove_all(root / "r");
        Archive({c.stored});
        const clitest::Result r = Cli({"restore", "a.bkp", "r"});
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_EQ(r.out,
                  "restored: 0\nskipped (a name on the path is longer than the system "
                  "takes): " +
                      platform::AnsiToNative(c.stored) + "\n");
        // Creating the target folder before the name fails is allowed; leaving anything in it is
        // not.
        EXPECT_TRUE(!fs::exists(root / "r") || fs::is_empty(root / "r"));
    }
}

TEST_F(CliRestore, NamesSkippedAreListedWithTheReasonAndExitOne) {
    // The first entry makes a.txt a file, so the second cannot use it as a folder. The third shows
    // that the run goes on afterwards, which gives two restored files.
    Archive({"C:\\a.txt", "C:\\a.txt\\b.txt", "C:\\c.txt"});
    // With --full-path the stored folders are kept below r, which is what makes the second name
    // pass through a.txt.
    const clitest::Result r = Cli({"restore", "a.bkp", "r", "--full-path"});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.out, "restored: 2\nskipped (a folder on the way is a file): C:\\a.txt\\b.txt\n");
    EXPECT_EQ(clitest::Slurp(root / "r/c.txt"), "abc");
}

TEST_F(CliRestore, AFileThatCannotBeWrittenIsNamedWithTheReason) {
    Archive({"C:\\a.txt"});
    fs::create_directories(root / "r");
    testsupport::WriteText(root / "r/a.txt", "mine");
    // Only the write bits are taken away; the file stays readable, so its content can be compared
    // at the end.
    fs::permissions(root / "r/a.txt",
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    const clitest::Result r = Cli({"restore", "a.bkp", "r"});
    EXPECT_EQ(r.code, 1);
    // Unlike a skipped name, a file that cannot be created ends the run with an error and no
    // summary.
    EXPECT_EQ(r.out, "");
    const std::string named = "quimbar-cli: restore: " + (root / "r/a.txt") + ": cannot create: ";
    // The start of the message is the same on all systems. The reason after it is the system's own
    // wording, so it is compared in full only where strerror supplies it.
    EXPECT_EQ(r.err.rfind(named, 0), 0u) << r.err;
#ifndef _WIN32
    EXPECT_EQ(r.err, named + std::strerror(EACCES) + "\n");
#endif
    EXPECT_EQ(clitest::Slurp(root / "r/a.txt"), "mine");
}

TEST_F(CliRestore, OriginalPathsFromACutArchiveKeepTheReleaseFoldersFile) {
    const std::string own = root / "release/setup.exe";
    restore_test::WriteFile(own, "the release's own file");
    // The old file gets a date unlike the record's, so the test can tell if either its content or
    // its date was replaced.
    ASSERT_TRUE(platform::FileSetDate(own, kStamp - 0x10000));
    const std::string data = restore_test::TestData(100000, 4, false);
    ArchiveBytes whole = ArchiveBytes()
                             .Header("", int32_t(data.size()), 1)
                             .Record(*platform::NativeToAnsi(own), kStamp)
                             .Section(data)
                             .End();
    // The cut leaves the header and the record in place, so the tool knows which file it is
    // restoring when the data runs out.
    whole.bytes.resize(50000);
    whole.Save(root / "a.bkp");

    const clitest::Result r = Cli({"restore", "a.bkp", "--original-paths"});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.out, "");
    // The archive and where in it, and the file it was restoring.
    EXPECT_EQ(r.err.rfind("quimbar-cli: restore: " + (root / "a.bkp") +
                              ": Invalid archive type: volume 1, offset ",
                          0),
              0u)
        << r.err;
    EXPECT_TRUE(r.err.ends_with(" (for " + own + ")\n")) << r.err;
    EXPECT_EQ(clitest::Slurp(own), "the release's own file");
    // Content and date must both survive: the new data may not take the old file's place until it
    // has been read completely.
    EXPECT_EQ(platform::FileAge(own), kStamp - 0x10000);
    EXPECT_EQ(Entries(root / "release"), std::vector<std::string>{"setup.exe"});
}

TEST_F(CliRestore, AMissingVolumeNamesTheFileNotRestoredAndKeepsTheOldOne) {
    const std::string data = restore_test::TestData(2 * archive::kChunkSize, 5, false);
    // One finished file is followed by one that needs a second volume. Only volume 1 is saved, so
    // the restore gets through b.txt and then stops within a.txt.
    ArchiveBytes()
        .Header("", int32_t(data.size()), 2)
        .Record("C:\\b.txt", kStamp)
        .Section("b")
        .Record("C:\\a.txt", kStamp)
        .Section(data.substr(0, archive::kChunkSize))
        .Continuation(2)
        .Save(root / "a.bkp");
    restore_test::WriteFile(root / "r/a.txt", "old");

    const clitest::Result r = Cli({"restore", "a.bkp", "r"});
    EXPECT_EQ(r.code, 1) << r.err;
    // A missing volume is treated as a cancelled run: the summary is printed and names the
    // unfinished file, while the cause goes to the error stream.
    EXPECT_EQ(r.out,
              "restored: 1\n"
              "skipped (the run was cancelled before the file was complete): C:\\a.txt\n");
    EXPECT_NE(r.err.find("volume 2 not found"), std::string::npos) << r.err;
    EXPECT_EQ(clitest::Slurp(root / "r/a.txt"), "old");
    EXPECT_EQ(clitest::Slurp(root / "r/b.txt"), "b");
    // Both names were expected; any further entry would be a leftover of the interrupted a.txt.
    EXPECT_EQ(Entries(root / "r"), (std::vector<std::string>{"a.txt", "b.txt"}));
}

}  // namespace
