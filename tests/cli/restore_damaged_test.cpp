// quimbar-cli restore from a damaged archive or without its next volume:
// the files already at the names, the release folder's own included, stay
// as they were, and the file not restored is named.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/format.h"
#include "platform/codepage.h"
#include "platform/filesystem.h"
#include "platform/paths.h"
#include "run_program.h"
#include "tests/archive/restore_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using restore_test::ArchiveBytes;

// Records carry this date, while the file already in place is given another one, so a restore that
// touched the old file's date would show.
constexpr int32_t kStamp = 0x586F53C0;

// Runs the built program as a child process inside a scratch folder, so relative names such as
// a.bkp and r in the arguments are resolved there.
class CliRestoreDamaged : public ::testing::Test {
protected:
    testsupport::TempDir root{"quimbar-cli"};

    clitest::Result Cli(std::vector<std::string> args) const {
        std::string binary =
            platform::ExtractFilePath(platform::ProgramFileName()) + QUIMBAR_CLI_FROM_TEST;
        // The path from the test program to the tool is joined with forward slashes, so they are
        // turned into the system's separator before the program is started.
        std::replace(binary.begin(), binary.end(), '/', testsupport::TempDir::kSeparator);
        args.insert(args.begin(), binary);
        // The captured streams lie in the scratch folder only during the run; RunCapturing removes
        // them after reading, so they do not show up in later looks at the folder.
        clitest::Result r = clitest::RunCapturing({.argv = std::move(args),
                                                   .cwd = root.path(),
                                                   .stdoutPath = root / ".stdout",
                                                   .stderrPath = root / ".stderr"});
        // Dropping carriage returns lets one expected text with plain line feeds serve systems
        // that write CR LF.
        for (std::string* text : {&r.out, &r.err}) std::erase(*text, '\r');
        return r;
    }
    // Sorted because a directory is walked in no fixed order. Listing everything, not just the
    // expected names, also brings a leftover partial file to light.
    std::vector<std::string> Entries(const std::string& folder) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(CliRestoreDamaged, OriginalPathsFromACutArchiveKeepTheReleaseFoldersFile) {
    const std::string own = root / "release/setup.exe";
    restore_test::WriteFile(own, "the release's own file");
    // The checks on the old file's date mean something only if the date was really set, so a
    // failure here ends the test.
    ASSERT_TRUE(platform::FileSetDate(own, kStamp - 0x10000));
    const std::string data = restore_test::TestData(100000, 4, false);
    ArchiveBytes whole = ArchiveBytes()
                             .Header("", int32_t(data.size()), 1)
                             .Record(*platform::NativeToAnsi(own), kStamp)
                             .Section(data)
                             .End();
    // The archive is built whole and then cut at byte 50000, so its header and record are intact
    // and the reading fails inside the file's data.
    whole.bytes.resize(50000);
    whole.Save(root / "a.bkp");

    const clitest::Result r = Cli({"restore", "a.bkp", "--original-paths"});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("Cannot read file \"" + own + "\". ", 0), 0u) << r.err;
    EXPECT_EQ(clitest::Slurp(own), "the release's own file");
    EXPECT_EQ(platform::FileAge(own), kStamp - 0x10000);
    // The folder must hold the old file alone: whatever the restore wrote before the cut must be
    // gone.
    EXPECT_EQ(Entries(root / "release"), std::vector<std::string>{"setup.exe"});
}

TEST_F(CliRestoreDamaged, AMissingVolumeNamesTheFileNotRestoredAndKeepsTheOldOne) {
    // Two chunks are declared but one is stored below, so a.txt cannot be completed from volume 1.
    const std::string data = restore_test::TestData(2 * archive::kChunkSize, 5, false);
    // b.txt comes first and is complete. a.txt breaks off after one chunk, and the continuation
    // mark points to volume 2, which is never saved.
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
    // The summary is still printed: b.txt counts as restored, and a.txt is listed under its stored
    // name, not under its target path.
    EXPECT_EQ(r.out,
              "restored: 1\n"
              "skipped (the run was cancelled before the file was complete): C:\\a.txt\n");
    EXPECT_NE(r.err.find("volume 2 not found"), std::string::npos) << r.err;
    EXPECT_EQ(clitest::Slurp(root / "r/a.txt"), "old");
    EXPECT_EQ(clitest::Slurp(root / "r/b.txt"), "b");
    // No third entry may remain, such as a partly written a.txt.
    EXPECT_EQ(Entries(root / "r"), (std::vector<std::string>{"a.txt", "b.txt"}));
}

}  // namespace
