// A failure is one line on stderr, "quimbar-cli: COMMAND: FILE: what
// failed: the system's reason": the file the user knows (never a
// temporary or the staging folder), the real action, the reason, and for
// a damaged archive its volume and offset and the file being restored.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>

#include "tests/archive/file_size_limit_linux.h"
#endif
#include "platform/filesystem.h"
#include "platform/paths.h"
#include "run_in_process.h"
#include "run_program.h"
#include "tests/archive/restore_fixture.h"
#include "tests/support/noise.h"
#include "tests/support/pe_writer.h"
#include "tests/support/temp_dir.h"
#include "updateset/update_set.h"

namespace {

namespace fs = std::filesystem;
using restore_test::ArchiveBytes;

constexpr int32_t kStamp = 0x586F53C0;

// Where the reason stands in an expected line.
constexpr std::string_view kReason = "{R}";

struct Case {
    const char* what;
    // Lays out the case in `dir` and gives the command line; nullopt when
    // this system cannot show the case (a root user reads any file).
    std::function<std::optional<std::vector<std::string>>(const testsupport::TempDir& dir)> setup;
    // The line, "%" the test folder, "/" the separator, {R} the system's
    // reason (checked to be there, and on Linux to be strerror(error)).
    std::string line;
    int error = 0;
};

// A folder that refuses new files to this process, or nullopt when it
// takes them all the same (root, or Windows, where the read-only
// attribute of a folder does not refuse).
std::optional<std::string> ReadOnlyFolder(const std::string& folder) {
    fs::permissions(folder,
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    const fs::path probe = fs::path(folder) / "probe";
    if (std::ofstream(probe)) {
        fs::remove(probe);
        return std::nullopt;
    }
    return folder;
}

// "abc" stored under C:\a.txt, then a chunk that does not decode.
void MalformedArchive(const std::string& path) {
    ArchiveBytes()
        .Header("", 3, 1)
        .Record("C:\\a.txt", kStamp)
        .RawSection({std::string("\x40\xff", 2)})
        .End()
        .Save(path);
}

// Offset of MalformedArchive's chunk: header, record, section magic and length.
const int64_t kMalformedChunk = 12 + 4 + 8 + 4 + 8;

std::string Expected(std::string line, const testsupport::TempDir& dir) {
    std::replace(line.begin(), line.end(), '/', testsupport::TempDir::kSeparator);
    for (size_t at; (at = line.find('%')) != std::string::npos;) line.replace(at, 1, dir.path());
    return line;
}

// The line as expected, its reason any one-line text on Windows.
void ExpectLine(const std::string& err, const std::string& line, int error) {
    const size_t at = line.find(kReason);
    if (at == std::string::npos) {
        EXPECT_EQ(err, line + "\n");
        return;
    }
    const std::string before = line.substr(0, at), after = line.substr(at + kReason.size()) + "\n";
    ASSERT_TRUE(err.starts_with(before) && err.ends_with(after) &&
                err.size() > before.size() + after.size())
        << err;
    const std::string reason = err.substr(before.size(), err.size() - before.size() - after.size());
    EXPECT_EQ(reason.find('\n'), std::string::npos) << err;
#ifndef _WIN32
    EXPECT_EQ(reason, std::strerror(error)) << err;
#else
    static_cast<void>(error);
#endif
}

TEST(CliMessages, EachFailureIsOneLineOfFileActionAndReason) {
    const Case cases[] = {
        {"a damaged archive: its volume and offset, the file being restored",
         [](const testsupport::TempDir& dir) -> std::optional<std::vector<std::string>> {
             MalformedArchive(dir / "bad.bkp");
             return std::vector<std::string>{"restore", dir / "bad.bkp", dir / "r"};
         },
         "quimbar-cli: restore: %/bad.bkp: Invalid archive type: volume 1, offset " +
             std::to_string(kMalformedChunk) + ": malformed block (for %/r/a.txt)"},
        {"list of a damaged archive: the archive, the fault and where",
         [](const testsupport::TempDir& dir) -> std::optional<std::vector<std::string>> {
             MalformedArchive(dir / "bad.bkp");
             return std::vector<std::string>{"list", dir / "bad.bkp"};
         },
         "quimbar-cli: list: %/bad.bkp: malformed block (volume 1, offset " +
             std::to_string(kMalformedChunk) + ")"},
        {"an archive past its thousandth volume: the archive and why",
         [](const testsupport::TempDir& dir) -> std::optional<std::vector<std::string>> {
             // At one byte a volume, every volume holds an empty section.
             testsupport::WriteText(dir / "a.bin", "x");
             return std::vector<std::string>{
                 "backup", dir / "many.bkp", dir / "a.bin", "--max-size", "1", "--yes"};
         },
         "quimbar-cli: backup: %/many.bkp: cannot write: it would take more than 999 volumes"},
        {"a file where the upload folder belongs",
         [](const testsupport::TempDir& dir) -> std::optional<std::vector<std::string>> {
             fs::create_directory(dir / "rel");
             testsupport::WriteText(dir / "rel/a.txt", "a");
             testsupport::WriteText(dir / "rel/TempUpload", "in the way");
             return std::vector<std::string>{"build", dir / "rel"};
         },
         "quimbar-cli: build: %/rel/" + std::string(quimbar::kCreatedUploadFolderName) +
             ": cannot create the folder: {R}",
         EEXIST},
        {"an upload folder that takes no file: the archive, not the staging folder",
         [](const testsupport::TempDir& dir) -> std::optional<std::vector<std::string>> {
             fs::create_directories(dir / "rel/TempUpload");
             testsupport::WriteText(dir / "rel/a.txt", "a");
             if (!ReadOnlyFolder(dir / "rel/TempUpload")) return std::nullopt;
             return std::vector<std::string>{"build", dir / "rel", "--join"};
         },
         "quimbar-cli: build: %/rel/TempUpload/arqlist_atucarvelo.bkp: cannot create: {R}", EACCES},
        {"build of a file",
         [](const testsupport::TempDir& dir) -> std::optional<std::vector<std::string>> {
             testsupport::WriteText(dir / "file.txt", "a");
             return std::vector<std::string>{"build", dir / "file.txt"};
         },
         "quimbar-cli: build: %/file.txt: not a folder"},
        {"list of a folder",
         [](const testsupport::TempDir& dir) -> std::optional<std::vector<std::string>> {
             fs::create_directory(dir / "sub");
             return std::vector<std::string>{"list", dir / "sub"};
         },
         "quimbar-cli: list: %/sub: a folder, not an archive"},
        {"test of a volume too short for its header",
         [](const testsupport::TempDir& dir) -> std::optional<std::vector<std::string>> {
             testsupport::WriteText(dir / "short.bkp", "12");
             return std::vector<std::string>{"test", dir / "short.bkp"};
         },
         "quimbar-cli: test: %/short.bkp: cannot read: the volume ends early"},
        {"test of an archive that cannot be opened",
         [](const testsupport::TempDir& dir) -> std::optional<std::vector<std::string>> {
             MalformedArchive(dir / "locked.bkp");
             fs::permissions(dir / "locked.bkp", fs::perms::none);
             if (std::ifstream(dir / "locked.bkp")) return std::nullopt;
             return std::vector<std::string>{"test", dir / "locked.bkp"};
         },
         "quimbar-cli: test: %/locked.bkp: cannot open: {R}", EACCES},
#ifndef _WIN32
        {"list of a FIFO",
         [](const testsupport::TempDir& dir) -> std::optional<std::vector<std::string>> {
             if (mkfifo((dir / "pipe").c_str(), 0600) != 0) return std::nullopt;
             return std::vector<std::string>{"list", dir / "pipe"};
         },
         "quimbar-cli: list: %/pipe: not a regular file"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir("quimbar-messages");
        const auto args = c.setup(dir);
        if (!args) continue;
        const clitest::Output r = clitest::RunInProcess(*args);
        EXPECT_EQ(r.code, 1);
        ExpectLine(r.err, Expected(c.line, dir), c.error);
    }
}

#ifndef _WIN32
TEST(CliMessages, AFullDiskNamesTheFileRestoredAndTheReason) {
    testsupport::TempDir dir("quimbar-messages");
    ArchiveBytes()
        .Header("", 100000, 1)
        .Record("C:\\a.txt", kStamp)
        .Section(testsupport::NoiseBytes(100000, 5))
        .End()
        .Save(dir / "a.bkp");
    clitest::Output r;
    {
        backup_test::FileSizeLimit full(50000);
        r = clitest::RunInProcess({"restore", dir / "a.bkp", dir / "r"});
    }
    EXPECT_EQ(r.code, 1);
    ExpectLine(r.err, Expected("quimbar-cli: restore: %/r/a.txt: cannot write: {R}", dir), EFBIG);
}

TEST(CliMessages, ResultsThatCannotBeWrittenSayWhy) {
    testsupport::TempDir dir("quimbar-messages");
    testsupport::WriteText(dir / "a.txt", "a");
    ASSERT_EQ(clitest::RunInProcess({"backup", dir / "a.bkp", dir / "a.txt"}).code, 0);
    // Not through RunCapturing: it removes the file that took the output.
    const clitest::ProgramRun run{
        .argv = {platform::ExtractFilePath(platform::ProgramFileName()) + QUIMBAR_CLI_FROM_TEST,
                 "list", dir / "a.bkp"},
        .cwd = dir.path(),
        .stdoutPath = "/dev/full",
        .stderrPath = dir / ".stderr"};
    EXPECT_EQ(clitest::RunProgram(run), 1);
    ExpectLine(clitest::Slurp(dir / ".stderr"),
               "quimbar-cli: list: standard output: cannot write: {R}", ENOSPC);
}
#endif

}  // namespace
