// Every option with a range: its first and last accepted values do what
// they say, and the first values outside it on either side are usage errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "run_in_process.h"
#include "tests/support/pe_writer.h"
#include "tests/support/temp_dir.h"
#include "updateset/UFuncUtils.h"

namespace {

namespace fs = std::filesystem;
using clitest::Output;
using clitest::RunInProcess;

// The value stays text, so a number too large for the option's type still reaches the parser
// exactly as a user would type it.
struct RangeCase {
    std::string value;
    bool accepted;
};

// A set gives the same result whatever order the directory is walked in, so two snapshots can be
// compared directly. It holds paths only, folders included, and says nothing of the files'
// contents.
std::set<fs::path> EntriesBelow(const std::string& folder) {
    std::set<fs::path> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) entries.insert(entry.path());
    return entries;
}

// The message must quote the option, as in '--system', so that a usage error with some other cause
// does not pass for a range error.
void ExpectRefused(const Output& r, const std::string& option) {
    EXPECT_EQ(r.code, cli::kExitUsage) << r.err;
    EXPECT_NE(r.err.find("'--" + option + "'"), std::string::npos) << r.err;
}

TEST(CliOptionRanges, SystemIsOneToSix) {
    // The bounds in the cases are literals. If the table gains or loses a row, the test stops here
    // instead of checking an outdated range.
    ASSERT_EQ(quimbar::kSystems.size(), 6u);
    const RangeCase cases[] = {{"0", false}, {"1", true}, {"6", true}, {"7", false}};
    for (const RangeCase& c : cases) {
        SCOPED_TRACE("--system " + c.value);
        // Each value gets a new folder, since a list file left by an earlier value would upset the
        // check that just one exists.
        testsupport::TempDir dir;
        testsupport::WriteText(dir / "a.txt", "a");
        const Output r = RunInProcess(
            {"build", dir.path(), "--mode", "copy", "--save-list", "--system", c.value});
        if (!c.accepted) {
            ExpectRefused(r, "system");
            continue;
        }
        EXPECT_EQ(r.code, cli::kExitOk) << r.err;
        // The chosen system's list file, and only that one.
        const int number = std::stoi(c.value);
        // For the value 6, the list of the row numbered 6 must exist and the lists of the other
        // five must not.
        for (const quimbar::SystemRow& system : quimbar::kSystems) {
            const fs::path list = dir / ("TempUpload/" + std::string(system.ListFileName));
            EXPECT_EQ(fs::exists(list), system.Number == number) << list;
        }
    }
}

TEST(CliOptionRanges, MaxSizeIsZeroToTheLargest32BitValue) {
    // 2147483647 is 2^31 - 1, the top of a signed 32-bit integer; one more must be refused, not
    // wrap round to a negative size.
    const RangeCase cases[] = {
        {"-1", false}, {"0", true}, {"2147483647", true}, {"2147483648", false}};
    for (const RangeCase& c : cases) {
        SCOPED_TRACE("--max-size " + c.value);
        testsupport::TempDir dir;
        testsupport::WriteText(dir / "a.txt", "abc");
        const Output r =
            RunInProcess({"backup", dir / "a.bkp", dir / "a.txt", "--max-size", c.value});
        if (!c.accepted) {
            ExpectRefused(r, "max-size");
            EXPECT_FALSE(fs::exists(dir / "a.bkp"));
            continue;
        }
        // No limit, or one far above the archive: one volume.
        EXPECT_EQ(r.code, cli::kExitOk) << r.err;
        EXPECT_TRUE(fs::exists(dir / "a.bkp"));
        EXPECT_FALSE(fs::exists(dir / "a.002"));
    }
}

TEST(CliOptionRanges, ThreadsIsOneTo1024OnEveryCommandThatTakesIt) {
    const RangeCase cases[] = {{"0", false}, {"1", true}, {"1024", true}, {"1025", false}};
    testsupport::TempDir dir;
    testsupport::WriteText(dir / "a.txt", "abc");
    // Restore, list and test need an existing archive, so it is made once, without the option,
    // before the five commands are each run with the four values.
    ASSERT_EQ(RunInProcess({"backup", dir / "a.bkp", dir / "a.txt"}).code, cli::kExitOk);
    const std::vector<std::vector<std::string>> commands = {
        {"build", dir.path(), "--mode", "compress"},
        {"backup", dir / "b.bkp", dir / "a.txt"},
        {"restore", dir / "a.bkp", dir / "out"},
        {"list", dir / "a.bkp"},
        {"test", dir / "a.bkp"},
    };
    for (const std::vector<std::string>& command : commands) {
        for (const RangeCase& c : cases) {
            SCOPED_TRACE(command[0] + " --threads " + c.value);
            // The command is reused for its other values, so the option goes on a copy.
            std::vector<std::string> args = command;
            args.insert(args.end(), {"--threads", c.value});
            // Taken anew before each run, because accepted runs add files: backup with 1 thread
            // creates b.bkp before the value 1025 is tried.
            const std::set<fs::path> before = EntriesBelow(dir.path());
            const Output r = RunInProcess(args);
            if (c.accepted) {
                EXPECT_EQ(r.code, cli::kExitOk) << r.err;
                continue;
            }
            // Refused before the run writes anything.
            ExpectRefused(r, "threads");
            EXPECT_TRUE(r.out.empty()) << r.out;
            EXPECT_EQ(EntriesBelow(dir.path()), before);
        }
    }
}

}  // namespace
