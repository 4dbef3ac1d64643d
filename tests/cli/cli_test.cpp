// Black-box tests of quimbar-cli: the built binary runs in a scratch folder
// with stdin from the null device, so no request can ever find a terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "archive/backup.h"
#include "platform/dostime.h"
#include "platform/files.h"
#include "platform/filesearch.h"
#include "platform/filesystem.h"
#include "platform/paths.h"
#include "run_program.h"
#include "tests/support/native_name.h"
#include "tests/support/pe_writer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wine.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadBytes;
using testsupport::WriteText;

using clitest::Result;
using clitest::Slurp;

// The tool writes text: on Windows each line ends in CR LF, as Windows
// programs expect of a console tool's output. Gives the lines with LF.
std::string FromTextMode(const std::string& text) {
#ifdef _WIN32
    // Turns "a\r\nb" into "a\nb" and checks the endings on the way. A CR that no LF follows stays
    // in the text, so a stray one still shows up when the output is compared.
    std::string lines;
    for (size_t i = 0; i < text.size(); ++i) {
        // An LF at index 0 has no character before it, so it counts as bare too; testing i == 0
        // first also keeps text[i - 1] inside the string. ADD_FAILURE marks the test failed but
        // lets the conversion finish.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            ADD_FAILURE() << "bare LF in " << text;
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        lines += text[i];
    }
    return lines;
#else
    // Elsewhere the text passes unchanged, so a CR in the output would make an exact comparison
    // fail.
    return text;
#endif
}

// Lets expectations be written with '/' and still match paths printed in the platform's form. The
// argument is taken by value, so the caller's string keeps its slashes.
std::string NativeSeparators(std::string path) {
    std::replace(path.begin(), path.end(), '/', testsupport::TempDir::kSeparator);
    return path;
}

// Fixture that gives each test its own scratch root and a way to run the built tool there.
// googletest constructs a new object per test, so neither files nor a changed binary_ carry over
// from one test to the next.
class CliTest : public ::testing::Test {
protected:
    // Full path of a name below the scratch root. Expected messages are built with it even where
    // the command got a relative name, which checks that the tool reports the resolved path.
    std::string Path(const std::string& name) const { return root_ / name; }

    // Runs the binary with `args` in `cwd` (default: the scratch root).
    Result Cli(const std::vector<std::string>& args, const std::string& cwd = "",
               bool stdoutUnwritable = false) const {
        // The capture files are named in the scratch root whatever `cwd` is, so a run inside a
        // release folder does not find its own output among the files to build. Each run uses the
        // same two names, hence the texts are returned in the Result.
        clitest::ProgramRun run{.argv = {binary_},
                                .cwd = cwd.empty() ? root_.path() : cwd,
                                .stdoutPath = Path(".stdout"),
                                .stderrPath = Path(".stderr"),
                                .stdoutUnwritable = stdoutUnwritable};
        // argv[0] is the program itself; the arguments under test must follow it in order.
        run.argv.insert(run.argv.end(), args.begin(), args.end());
        Result r = clitest::RunCapturing(run);
        // Both streams are converted, so the expectations below can use plain "\n" on every
        // platform.
        r.out = FromTextMode(r.out);
        r.err = FromTextMode(r.err);
        return r;
    }

    // A file with fixed content and last-write time.
    void MakeFile(const std::string& name, const std::string& content, int32_t dosTime) {
        // The names may hold folders, as in "src/a.txt", which have to exist before the file is
        // written.
        fs::create_directories(fs::path(Path(name)).parent_path());
        WriteText(Path(name), content);
        // The date is set after the content, since writing would replace it with the current time.
        // A failed ASSERT leaves just this helper: the calling test is marked failed but runs on.
        ASSERT_TRUE(platform::FileSetDate(Path(name), dosTime));
    }

    // Owns the scratch folder; its lifetime is that of the fixture, so paths from Path() hold for
    // the whole test.
    testsupport::TempDir root_{"quimbar-cli"};
    // The tool is located from the test program's own folder, not from the working directory,
    // which differs between runs. The member is not const because some tests copy the tool
    // elsewhere, point this at the copy and put the old value back afterwards.
    std::string binary_ = NativeSeparators(platform::ExtractFilePath(platform::ProgramFileName()) +
                                           QUIMBAR_CLI_FROM_TEST);
};

// DOS times count seconds in steps of two, so an even value comes back from an archive unrounded
// and can be compared exactly.
const int32_t kStamp = platform::EncodeDosDateTime({2024, 3, 15, 10, 30, 0});

// Data the codec cannot shrink, so that a size limit gives several volumes.
std::string Noise(size_t n) {
    // A linear congruential generator with a fixed seed: two calls with the same length give equal
    // data, so a restored file can be compared with a second call instead of a saved copy.
    std::string s(n, '\0');
    uint32_t x = 12345;
    for (char& c : s) {
        // Unsigned arithmetic wraps modulo 2^32 by definition, which the generator relies on; a
        // signed type would overflow.
        x = x * 1103515245u + 12345u;
        // Takes the top byte because the low bits of such a generator repeat after short periods,
        // which a codec could exploit. The first step gives x = 3554416254, so the first byte is
        // 0xD3.
        c = static_cast<char>(x >> 24);
    }
    return s;
}

// Text that repeats after 97 lines. Whole lines are appended until there are at least n bytes,
// then the excess is cut, so the last line may be incomplete but the size is exactly n.
std::string Compressible(size_t n) {
    std::string s;
    for (size_t i = 0; s.size() < n; ++i) s += "line " + std::to_string(i % 97) + " of the data\n";
    s.resize(n);
    return s;
}

// Each bad command line must give exit code 2, an empty stdout and a message that names the tool,
// the mistake and --help. Failed runs give 1 and cancelled ones 3, so scripts can tell the three
// apart.
TEST_F(CliTest, UsageErrorsExitTwoWithUsageOnStderr) {
    // `message` is a fragment that must occur somewhere in stderr, not the full text, so the
    // wording around it may change.
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The numeric cases sit just outside the accepted ranges: 2147483648 is one more than the
    // largest signed 32-bit value, -1 is below zero, and "12k" starts with digits but is no number
    // as a whole.
    const Case cases[] = {
        {{}, "missing command"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"build", "--bogus"}, "unknown option '--bogus'"},
        {{"build", "--mode", "zip"}, "copy or compress"},
        {{"build", "--system", "7"}, "--system"},
        {{"build", "--system", "0"}, "--system"},
        {{"build", "--join=1"}, "takes no value"},
        {{"build", "a", "b"}, "unexpected argument 'b'"},
        {{"clean", "a", "b"}, "unexpected argument 'b'"},
        {{"backup", "a.bkp"}, "missing argument"},
        {{"backup", "a.bkp", "x", "--max-size", "-1"}, "--max-size"},
        {{"backup", "a.bkp", "x", "--max-size", "2147483648"}, "--max-size"},
        {{"backup", "a.bkp", "x", "--max-size", "12k"}, "--max-size"},
        {{"backup", "a.bkp", "x", "--title"}, "needs a value"},
        {{"restore"}, "missing argument"},
        {{"restore", "a.bkp", "--mode", "newest"}, "existing-newer"},
        {{"list"}, "missing argument"},
        {{"test", "a.bkp", "b.bkp"}, "unexpected argument"},
    };
    for (const auto& c : cases) {
        // Adds the arguments to any failure in this round, since all cases share the same checks.
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Result r = Cli(c.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("quimbar-cli: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
    }
    // Several cases name a.bkp as the archive to write. Finding none shows that the arguments are
    // checked before any output is created.
    EXPECT_FALSE(fs::exists(Path("a.bkp")));
}

// Help and version are results the user asked for, so they go to stdout with exit code 0 and leave
// stderr empty, unlike the usage text that follows a mistake.
TEST_F(CliTest, HelpAndVersionGoToStdout) {
    Result r = Cli({"--version"});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.out.starts_with("quimbar-cli ")) << r.out;
    EXPECT_EQ(r.err, "");
    r = Cli({"--help"});
    EXPECT_EQ(r.code, 0);
    for (const char* command : {"build", "clean", "backup", "restore", "list", "test"}) {
        SCOPED_TRACE(command);
        // The two spaces tie the match to an indented entry of the command list, so that a word
        // such as "test" or "list" in running text does not count.
        EXPECT_NE(r.out.find(std::string("  ") + command), std::string::npos);
        // --help wins over missing or extra arguments, wherever it stands.
        for (const auto& args : {std::vector<std::string>{command, "--help"},
                                 std::vector<std::string>{"help", command},
                                 std::vector<std::string>{command, "x", "y", "z", "-h"}}) {
            // The third form has more arguments than commands such as clean or test accept, yet
            // must give help, not exit code 2.
            const Result h = Cli(args);
            EXPECT_EQ(h.code, 0);
            EXPECT_TRUE(h.out.starts_with(std::string("Usage: quimbar-cli ") + command)) << h.out;
            EXPECT_NE(h.out.find("--yes"), std::string::npos);
            EXPECT_EQ(h.err, "");
        }
    }
    EXPECT_NE(Cli({"build", "--help"}).out.find("list_atucarvelo.txt"), std::string::npos);

    // Results that cannot be written are a failure, not a silent success.
    r = Cli({"--version"}, "", true);
    // `true` asks for a stdout that cannot be written, so even a run as short as --version has to
    // report the failed write.
    EXPECT_EQ(r.code, 1);
    const std::string unwritable = "quimbar-cli: standard output: cannot write: ";
    // The text after the last colon comes from the system and differs by platform, so it is only
    // required to exist: more than the closing newline must follow the prefix. Exactly one '\n'
    // means the error is reported once, on one line.
    EXPECT_TRUE(r.err.starts_with(unwritable) && r.err.size() > unwritable.size() + 1 &&
                std::count(r.err.begin(), r.err.end(), '\n') == 1)
        << r.err;
}

// Follows one archive through backup, list, test and three restores. The steps build on each
// other, so the first ones use ASSERT: without the archive every later check would fail for the
// same reason.
TEST_F(CliTest, BackupListTestRestoreRoundTrip) {
    MakeFile("src/a.txt", "abc", kStamp);
    MakeFile("src/big.dat", Compressible(70000), kStamp);
    MakeFile("src/empty", "", kStamp);
    const std::string src = Path("src");

    // Relative masks are taken against the working directory.
    Result r =
        Cli({"backup", "--title", "Nightly", "../out.bkp", "a.txt", "big.dat", "empty"}, src);
    ASSERT_EQ(r.code, 0) << r.err;
    // "../out.bkp" was given from inside src, so the printed path has to be the resolved one
    // without "..". The sizes add up as 3 + 70000 + 0 = 70003, with the empty file counted as an
    // entry.
    EXPECT_EQ(r.out, Path("out.bkp") + ": 3 entries, 70003 bytes, 1 volume\n");
    EXPECT_EQ(r.err, "");

    r = Cli({"list", "out.bkp"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The size column is as wide as its largest number: 70000 takes five places, so 3 and 0 are
    // padded by four spaces after the two that separate the columns.
    EXPECT_EQ(r.out, "2024-03-15 10:30:00      3  " + Path("src/a.txt") + "\n" +
                         "2024-03-15 10:30:00  70000  " + Path("src/big.dat") + "\n" +
                         "2024-03-15 10:30:00      0  " + Path("src/empty") + "\n" +
                         "title: Nightly\n"
                         "total size: 70003\n"
                         "file count: 3\n"
                         "volumes: 1\n"
                         "end marker: yes\n");
    EXPECT_EQ(r.err, "");

    r = Cli({"test", "out.bkp"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, Path("out.bkp") + ": OK\n");

    r = Cli({"restore", "out.bkp", "restored"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "restored: 3\n");
    // Without --full-path the stored folders are dropped and a.txt lands directly in the target.
    EXPECT_EQ(Slurp(Path("restored/a.txt")), "abc");
    EXPECT_EQ(Slurp(Path("restored/big.dat")), Compressible(70000));
    EXPECT_TRUE(fs::exists(Path("restored/empty")));
    // The stored time must be put back as well, not just the content.
    EXPECT_EQ(platform::FileAge(Path("restored/big.dat")), kStamp);

    // no-overwrite keeps what is there; the count says so.
    WriteText(Path("restored/a.txt"), "mine");
    r = Cli({"restore", "--mode", "no-overwrite", "out.bkp", "restored"});
    EXPECT_EQ(r.code, 0) << r.err;
    // Skipping existing files is what this mode asks for, so the exit code stays 0 and the count
    // alone tells that nothing was written.
    EXPECT_EQ(r.out, "restored: 0\n");
    EXPECT_EQ(Slurp(Path("restored/a.txt")), "mine");

    // --full-path keeps the stored folders below the target.
    r = Cli({"restore", "out.bkp", "deep", "--full-path"});
    EXPECT_EQ(r.code, 0) << r.err;
    // The stored folders include the path of the scratch root, which is new for each run, so the
    // files are collected recursively and found by the end of their path.
    std::vector<std::string> deep;
    for (const auto& e : fs::recursive_directory_iterator(Path("deep"))) {
        if (e.is_regular_file()) deep.push_back(e.path().string());
    }
    // Checking the count first shows that each of the three entries gave one file, with none
    // merged or lost.
    ASSERT_EQ(deep.size(), 3u);
    const auto a = std::ranges::find_if(
        deep, [](const std::string& p) { return p.ends_with(NativeSeparators("/src/a.txt")); });
    ASSERT_NE(a, deep.end());
    EXPECT_EQ(Slurp(*a), "abc");
}

// Runs the same backup through the tool and through the library class and compares the volumes
// byte by byte, so an option the tool drops or passes on wrongly shows up. The sources have pinned
// times, so both runs store the same stamps.
TEST_F(CliTest, BackupIsByteIdenticalToTheLibrarys) {
    MakeFile("src/one.txt", Noise(100000), kStamp);
    MakeFile("src/two.txt", "two", kStamp);
    MakeFile("src/skip.log", "not matched", kStamp);
    const std::string mask = Path("src/*.txt");

    // `options` and `configure` must say the same thing, once as command-line arguments and once
    // as setter calls; a new case needs both.
    struct Case {
        std::vector<std::string> options;
        std::function<void(archive::TBackupFile&)> configure;
    };
    const Case cases[] = {
        {{}, [](archive::TBackupFile&) {}},
        {{"--title", "Release 7"}, [](archive::TBackupFile& c) { c.SetBackupTitle("Release 7"); }},
        // Several volumes: every one must match, and --yes lets them lie side by side.
        {{"--max-size", "20000", "--yes"}, [](archive::TBackupFile& c) { c.SetMaxSize(20000); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        // Both folders start empty for each case; volumes left from an earlier case would spoil
        // the count and the comparison.
        fs::remove_all(Path("cli"));
        fs::remove_all(Path("lib"));
        fs::create_directories(Path("cli"));
        fs::create_directories(Path("lib"));
        std::vector<std::string> args = {"backup", Path("cli/set.bkp"), mask};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Result r = Cli(args);
        ASSERT_EQ(r.code, 0) << r.err;

        archive::TBackupFile component;
        c.configure(component);
        // Agrees to each further disk, as --yes does for the tool. Without it the two runs would
        // not be given the same answers when a volume fills up.
        component.SetOnNeedDisk([](archive::TBackupFile&, uint16_t, bool& go) { go = true; });
        ASSERT_TRUE(component.Backup({mask}, Path("lib/set.bkp")));

        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(Path("lib"))) {
            names.push_back(entry.path().filename().string());
        }
        // 100000 bytes that do not shrink cannot fit in a few volumes of 20000, so at least four
        // files are required; without a limit there must be exactly one. This keeps the
        // several-volume case from passing with a single file.
        if (component.MaxSize() > 0) {
            EXPECT_GE(names.size(), 4u);
        } else {
            EXPECT_EQ(names.size(), 1u);
        }
        for (const auto& name : names) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(fs::exists(Path("cli/" + name)));
            EXPECT_EQ(ReadBytes(Path("cli/" + name)), ReadBytes(Path("lib/" + name)));
        }
        // Every library file was found among the tool's, so equal counts prove that the tool wrote
        // nothing extra.
        EXPECT_EQ(std::distance(fs::directory_iterator(Path("cli")), fs::directory_iterator()),
                  static_cast<long>(names.size()));
    }
}

// Checks options whose effect shows outside the archive's plain content: the id file, the title,
// the end of options and the incremental selection.
TEST_F(CliTest, BackupPropertiesReachTheComponent) {
    MakeFile("src/a.txt", "abc", kStamp);
    Result r = Cli({"backup", "ids/set.bkp", "src/a.txt", "--file-id"});
    EXPECT_EQ(r.code, 1);  // no such folder yet: the archive and the system's reason named
    // The part up to "cannot create: " is fixed; the reason after it comes from the system, so the
    // next check only asks that there is one.
    const std::string named = "quimbar-cli: backup: " + Path("ids/set.bkp") + ": cannot create: ";
    EXPECT_TRUE(r.err.starts_with(named) && r.err.size() > named.size() + 1) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // The same command succeeds once the folder exists, which shows that the missing folder was
    // the cause of the failure above.
    fs::create_directories(Path("ids"));
    r = Cli({"backup", "ids/set.bkp", "src/a.txt", "--file-id"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The id file lies beside the archive, is numbered by disk and lists the files on it by full
    // path.
    const std::string ids = Slurp(Path("ids/FILE001.ID"));
    EXPECT_TRUE(ids.starts_with("DISK:1\r\n")) << ids;
    EXPECT_NE(ids.find(Path("src/a.txt")), std::string::npos);

    // "--" ends the options: a name that starts with "-" is a name.
    r = Cli({"backup", "--title", "T", "--", "-dash.bkp", "src/a.txt"});
    EXPECT_EQ(r.code, 0) << r.err;
    // Reading the archive back needs "--" too, since its name would otherwise be taken for an
    // option.
    EXPECT_NE(Cli({"list", "--", "-dash.bkp"}).out.find("title: T\n"), std::string::npos);

    // Incremental with the archive flag: the second run finds nothing marked.
    ASSERT_EQ(Cli({"backup", "inc1.bkp", "src/a.txt", "--incremental"}).code, 0);
    // Reads the mark back after the first incremental run. If it is still set, this system does
    // not keep a cleared mark, the second run would take the file again, and the rest cannot be
    // tested; the checks above have run by then.
    const auto attr = platform::FileGetAttr(Path("src/a.txt"));
    ASSERT_TRUE(attr.has_value());
    if (*attr & platform::faArchive) {
        GTEST_SKIP() << (testsupport::RunningUnderWine()
                             ? "Wine keeps the archive attribute set when it is cleared"
                             : "no extended attributes here");
    }
    // With nothing marked the run still succeeds and writes a valid archive with no entries, which
    // list then reads.
    ASSERT_EQ(Cli({"backup", "inc2.bkp", "src/a.txt", "--incremental"}).code, 0);
    r = Cli({"list", "inc2.bkp"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("file count: 0\n"), std::string::npos) << r.out;
}

// Covers the two sides of a missing disk: writing, where someone must agree to the next volume,
// and reading, where the volume either lies beside the archive or the run fails.
TEST_F(CliTest, DiskRequestsWithoutTerminalCancelAndMissingVolumesFail) {
    MakeFile("src/data.txt", Noise(120000), kStamp);
    // No terminal and no --yes: the first request cancels the backup.
    Result r = Cli({"backup", "set.bkp", "src/data.txt", "--max-size", "20000"});
    // Exit code 3 stands for a cancelled run, apart from 1 for a failed one. stderr has to say
    // both that there was no terminal and that the run was cancelled.
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find("no terminal"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("cancelled"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Path("set.002")));

    ASSERT_EQ(Cli({"backup", "set.bkp", "src/data.txt", "--max-size", "20000", "--yes"}).code, 0);
    // A third volume is needed below, where it is removed to make a gap.
    ASSERT_TRUE(fs::exists(Path("set.003")));
    // Volumes that lie beside the archive are read without asking, with or
    // without --yes.
    const std::vector<std::vector<std::string>> beside = {{"list", "set.bkp"},
                                                          {"test", "set.bkp"},
                                                          {"restore", "set.bkp", "r"},
                                                          {"restore", "set.bkp", "ry", "--yes"}};
    for (const auto& args : beside) {
        SCOPED_TRACE(::testing::PrintToString(args));
        r = Cli(args);
        EXPECT_EQ(r.code, 0) << r.err;
        // An empty stderr shows that no disk was requested, even in the runs without --yes.
        EXPECT_EQ(r.err, "");
    }
    // Both restores are compared with freshly generated noise, which is the same as the source
    // because the seed is fixed.
    EXPECT_EQ(Slurp(Path("r/data.txt")), Noise(120000));
    EXPECT_EQ(Slurp(Path("ry/data.txt")), Noise(120000));
    r = Cli({"list", "set.bkp", "-y"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("volumes: "), std::string::npos);
    // The newline is part of the pattern, so it rules out a count of exactly 1 without also
    // matching counts such as 10 or 12.
    EXPECT_EQ(r.out.find("volumes: 1\n"), std::string::npos) << r.out;

    // A volume that is not there cannot appear by answering OK, nor without
    // anybody to ask: the run fails naming the file.
    fs::remove(Path("set.003"));
    const std::vector<std::vector<std::string>> missing = {{"list", "set.bkp", "--yes"},
                                                           {"test", "set.bkp", "--yes"},
                                                           {"restore", "set.bkp", "r2", "--yes"},
                                                           {"list", "set.bkp"},
                                                           {"test", "set.bkp"},
                                                           {"restore", "set.bkp", "r3"}};
    // Each command runs with --yes and without it, and the restores use targets of their own so
    // that neither meets the other's files.
    for (const auto& args : missing) {
        SCOPED_TRACE(::testing::PrintToString(args));
        r = Cli(args);
        // The code is 1, not 3: a volume that cannot be found is a failure, even where nobody
        // could be asked. The message names the volume by path and by number, set.003 being volume
        // 3.
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find("quimbar-cli: " + args[0] + ": " + Path("set.003") +
                             ": volume 3 not found\n"),
                  std::string::npos)
            << r.err;
    }
}

// Goes from one changed byte over an absent archive to a file too short to hold a header; each
// must give exit code 1 and a message that says which file is meant and why.
TEST_F(CliTest, DamagedAndMissingArchivesFail) {
    MakeFile("src/a.txt", "abc", kStamp);
    ASSERT_EQ(Cli({"backup", "good.bkp", "src/a.txt"}).code, 0);
    std::vector<uint8_t> bytes = ReadBytes(Path("good.bkp"));
    // Header (12) and record (4 + name + 4), then the section magic.
    const size_t magic = 12 + 4 + Path("src/a.txt").size() + 4;
    // Guards the offset worked out above: with a name of n bytes the magic starts at 20 + n. If
    // the format changes, the test stops here instead of damaging some other field. at() also
    // throws if the archive is shorter than that.
    ASSERT_EQ(bytes.at(magic), 'E');
    bytes[magic] = 'X';
    testsupport::WriteBytes(Path("bad.bkp"), bytes);

    Result r = Cli({"test", "bad.bkp"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    // The offset is left open here; the restore below pins it exactly.
    EXPECT_NE(r.err.find(Path("bad.bkp") + ": volume 1, offset "), std::string::npos) << r.err;

    r = Cli({"restore", "bad.bkp", "r"});
    EXPECT_EQ(r.code, 1);
    // The whole line is compared: the archive, the kind of error, the offset of the changed byte
    // and, in brackets, the file that was being restored.
    EXPECT_EQ(r.err, "quimbar-cli: restore: " + Path("bad.bkp") +
                         ": Invalid archive type: volume 1, offset " + std::to_string(magic) +
                         ": no section magic (for " + Path("r/a.txt") + ")\n");

    for (const char* command : {"list", "test", "restore"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> args = {command, "missing.bkp"};
        if (args[0] == "restore") args.push_back("r");  // a TARGET, or it is a usage error
        r = Cli(args);
        EXPECT_EQ(r.code, 1);
        // All three reading commands share one wording for an absent archive, with the command's
        // own name in front.
        EXPECT_EQ(r.err,
                  "quimbar-cli: " + args[0] + ": " + Path("missing.bkp") + ": no such archive\n");
    }
    // Two bytes are fewer than the four of the first length field, so reading stops inside the
    // header.
    WriteText(Path("short.bkp"), "12");
    r = Cli({"list", "short.bkp"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err,
              "quimbar-cli: list: " + Path("short.bkp") + ": cannot read: the volume ends early\n");
}

// An archive written by hand: one stored block "abc" per name.
std::vector<uint8_t> HandMadeArchive(const std::vector<std::string>& names) {
    // Writing the bytes directly allows stored names that a backup of real files would not
    // produce, such as one with ".." in it.
    std::vector<uint8_t> bytes;
    auto int32 = [&](int32_t v) {
        // Appends the value low byte first, whatever the byte order of the machine: 8 becomes 08
        // 00 00 00.
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto text = [&](const std::string& t) {
        // The length goes in front and no terminator follows, so an empty string takes exactly
        // four bytes.
        int32(static_cast<int32_t>(t.size()));
        bytes.insert(bytes.end(), t.begin(), t.end());
    };
    // An empty title, the total size and the file count make the 12 header bytes. The total is 3
    // per name because each entry holds "abc", so two names give 6.
    text("");
    int32(static_cast<int32_t>(3 * names.size()));
    int32(static_cast<int32_t>(names.size()));
    for (const auto& name : names) {
        text(name);
        int32(kStamp);
        bytes.insert(bytes.end(), {'E', 'C', 'S', 0});
        int32(8);
        int32(4);
        bytes.insert(bytes.end(), {0x80, 'a', 'b', 'c'});
    }
    int32(0);
    return bytes;
}

TEST_F(CliTest, RestoreReportsNamesRefusedAsUnsafe) {
    // After the drive come two steps up, as many as the target a/b is deep, so a name followed
    // literally would put evil.txt in the scratch root.
    const std::string evil = "C:\\..\\..\\evil.txt";
    testsupport::WriteBytes(Path("hand.bkp"), HandMadeArchive({"C:\\data\\good.txt", evil}));
    fs::create_directories(Path("a/b"));
    const Result r = Cli({"restore", "hand.bkp", "a/b", "--full-path"});
    // One refused name makes the exit code 1, but does not stop the entries that can be restored.
    EXPECT_EQ(r.code, 1) << r.err;  // after restoring the others
    EXPECT_EQ(r.out, "restored: 1\nrefused (unsafe name): " + evil + "\n");
    // --full-path keeps the "data" folder below the target and leaves out the drive.
    EXPECT_EQ(Slurp(Path("a/b/data/good.txt")), "abc");
    // Checks both places the steps up could lead to: two levels above the target and one.
    EXPECT_FALSE(fs::exists(Path("evil.txt")));
    EXPECT_FALSE(fs::exists(Path("a/evil.txt")));
}

// Builds one release folder with different options and compares the printed list with the files
// delivered, then checks which folder build and clean choose without an argument and what clean
// does with a file it cannot delete.
TEST_F(CliTest, BuildPrintsTheUpdateListAndCleanDeletesArchives) {
    const std::string dir = Path("release");
    fs::create_directories(dir);
    testsupport::PeOptions pe;
    pe.fileVersion = {1, 0, 3, 12};
    testsupport::WritePeFile(dir + "/Setup.EXE", pe);
    WriteText(dir + "/notes.txt", "no version");
    // The two archives differ in the case of their extension: old.bkp is in no expected row and is
    // deleted by clean, while keep.BKP is treated as an ordinary file and stays.
    WriteText(dir + "/old.bkp", "old archive");
    WriteText(dir + "/keep.BKP", "other case");

    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> rows;   // besides the header, in any order
        std::vector<std::string> files;  // in the upload folder
    };
    // In the default mode just the file with a version gets a row, although all three are
    // delivered; --no-version-filter lists the rest. Copy mode lists them all and lowers the
    // names, while a compressed entry keeps the extension in its original case. --join gives a
    // single row for one archive.
    const Case cases[] = {
        {{"--mode", "copy"},
         {"setup.exe;1.0.3.12;;", "notes.txt;;;", "keep.bkp;;;"},
         {"setup.exe", "notes.txt", "keep.bkp"}},
        {{}, {"setup.bkp;.EXE;1.0.3.12;;T"}, {"setup.bkp", "notes.bkp", "keep.bkp"}},
        {{"--no-version-filter", "--mode=compress"},
         {"setup.bkp;.EXE;1.0.3.12;;T", "notes.bkp;.txt;;;T", "keep.bkp;.BKP;;;T"},
         {"setup.bkp", "notes.bkp", "keep.bkp"}},
        {{"--join", "--system", "1", "--save-list"},
         {"arqlist_atucarvelo.bkp;;;;T"},
         {"arqlist_atucarvelo.bkp", "list_atucarvelo.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        // Each case must deliver its files into a fresh upload folder, or a leftover from the case
        // before could satisfy the checks.
        fs::remove_all(dir + "/TempUpload");
        std::vector<std::string> args = {"build", "release"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Result r = Cli(args);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::istringstream lines(r.out);
        std::string line;
        // The header is taken off first because it has a fixed place, while the rows after it are
        // compared without regard to order.
        std::getline(lines, line);
        EXPECT_EQ(line, "Arquivo;Extensao;Versao;subpasta;ArqCompactado");
        std::vector<std::string> rows;
        while (std::getline(lines, line)) rows.push_back(line);
        std::vector<std::string> expected = c.rows;
        // Both sides are sorted, so the comparison does not depend on the order in which the
        // system lists a folder, yet still finds missing, extra or doubled rows.
        std::ranges::sort(rows);
        std::ranges::sort(expected);
        EXPECT_EQ(rows, expected);
        for (const auto& file : c.files) {
            EXPECT_TRUE(fs::exists(dir + "/TempUpload/" + file)) << file;
        }
    }
    // This reads the upload folder of the last case, the one run with --save-list. The saved list
    // has CR LF line ends on every platform, unlike the printed one.
    EXPECT_TRUE(Slurp(dir + "/TempUpload/list_atucarvelo.txt")
                    .starts_with("Arquivo;Extensao;Versao;subpasta;ArqCompactado\r\n"));

    // Without DIR the working folder is built, never the folder of the
    // program file (a copy of the tool lies in a release folder of its own).
    fs::create_directories(Path("prog"));
    // Remembers the built tool, so that runs after this block use it again.
    const std::string built = binary_;
    binary_ = Path("prog/" + fs::path(built).filename().string());
    fs::copy_file(built, binary_);
    // Other.EXE lies beside the copied tool as bait: if the program's folder were built, a
    // TempUpload folder would appear there.
    testsupport::WritePeFile(Path("prog/Other.EXE"), pe);
    fs::remove_all(dir + "/TempUpload");
    Result r = Cli({"build", "--mode", "copy"}, dir);
    EXPECT_EQ(r.code, 0) << r.err;
    // The newlines on both sides make this match a whole row, not the end of a longer name.
    EXPECT_NE(r.out.find("\nsetup.exe;1.0.3.12;;\n"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(dir + "/TempUpload/setup.exe"));
    EXPECT_FALSE(fs::exists(Path("prog/TempUpload")));
    // One archive beside the program and one in the working folder show which of the two clean
    // empties.
    WriteText(Path("prog/prog.bkp"), "the program folder's archive");
    WriteText(dir + "/TempUpload/up.bkp", "in the upload folder");
    r = Cli({"clean"}, dir + "/TempUpload");
    // Put back before the checks, since `prog` is no longer needed and the commands below run from
    // the usual place.
    binary_ = built;
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_FALSE(fs::exists(dir + "/TempUpload/up.bkp"));
    EXPECT_TRUE(fs::exists(Path("prog/prog.bkp")));

    r = Cli({"build", "nowhere"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("quimbar-cli: build: " + Path("nowhere") + ": no such folder\n"),
              std::string::npos)
        << r.err;

    // One that cannot be deleted is named, the others go, and the command fails.
    WriteText(dir + "/ro.bkp", "read-only");
    // On Windows this sets the read-only attribute, which blocks deletion. On POSIX systems a
    // file's own mode does not prevent an unlink, so there the refusal expected below has to come
    // from the program.
    fs::permissions(dir + "/ro.bkp",
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    r = Cli({"clean", "release"});
    EXPECT_EQ(r.code, 1) << r.err;
    // Searching backwards from position 0 can match at the start alone, so a result of 0 means
    // that the text begins with this prefix.
    EXPECT_EQ(r.err.rfind("quimbar-cli: clean: " + Path("release/ro.bkp") + ": cannot delete: ", 0),
              0u)
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(fs::exists(dir + "/ro.bkp"));
    EXPECT_EQ(r.out, "");
    // old.bkp must be gone although ro.bkp failed in the same run.
    EXPECT_FALSE(fs::exists(dir + "/old.bkp"));
    EXPECT_TRUE(fs::exists(dir + "/keep.BKP"));
    EXPECT_TRUE(fs::exists(dir + "/Setup.EXE"));
    EXPECT_EQ(Cli({"clean", "nowhere"}).code, 1);
}

// A program folder, a working folder and arguments outside Windows-1252 are
// those folders themselves, never the near match the ANSI code page would
// give for them ("Orel" for "Ωrel"), which is not read, written or emptied.
TEST_F(CliTest, FoldersOutsideWindows1252AreNeverALookAlike) {
    // The name is spelled as its UTF-8 bytes; the second escape ends before 'r' because that is no
    // hex digit.
    const std::string omega = Path("\xCE\xA9rel");
    const std::string lookAlike = Path("Orel");
    ASSERT_TRUE(platform::ForceDirectories(omega));
    ASSERT_TRUE(platform::ForceDirectories(lookAlike));
    // One file for each mistake: clean in the wrong folder would delete importante.bkp, and build
    // in the wrong folder would list other.txt.
    WriteText(lookAlike + "/importante.bkp", "keep me");
    WriteText(lookAlike + "/other.txt", "not ours");
    WriteText(omega + "/a.txt", "ours");
    WriteText(omega + "/velho.bkp", "old");
    const std::string built = binary_;
    // With the tool copied into the folder, the program's own path holds the character as well as
    // the working directory.
    binary_ = omega + testsupport::TempDir::kSeparator + platform::ExtractFileName(built);
    fs::copy_file(testsupport::FsPath(built), testsupport::FsPath(binary_));

    // The program in that folder builds its working folder.
    Result r = Cli({"build", "--mode", "copy"}, omega);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("\na.txt;;;\n"), std::string::npos) << r.out;
    // The absence of other.txt shows that the look-alike was not the folder that was read; the
    // content check below shows that the right a.txt was delivered.
    EXPECT_EQ(r.out.find("other.txt"), std::string::npos) << r.out;
    EXPECT_EQ(Slurp(omega + "/TempUpload/a.txt"), "ours");

    // Named as an argument, it is no stored path: each file is refused.
    r = Cli({"build", omega, "--join"});
    EXPECT_NE(r.err.find("a.txt: not delivered: the folder's path holds a character outside "
                         "Windows-1252"),
              std::string::npos)
        << r.err;

    // In a file, a character Windows-1252 lacks is shown by its code.
#ifdef _WIN32
    const std::string shown = "\\u03a9rel";
#else
    // Elsewhere the captured text holds the name in the same UTF-8 bytes it was given.
    const std::string shown = "\xCE\xA9rel";
#endif
    r = Cli({"build", omega + "/missing"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(Path(shown + "/missing") + ": no such folder"), std::string::npos)
        << r.err;

    r = Cli({"clean"}, omega);
    binary_ = built;
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_FALSE(platform::FileExists(omega + "/velho.bkp"));
    // Checked after all the runs, so it covers build and clean together: nothing was deleted in
    // the look-alike, and no upload folder was made in it.
    EXPECT_EQ(Slurp(lookAlike + "/importante.bkp"), "keep me");
    EXPECT_FALSE(platform::DirectoryExists(lookAlike + "/TempUpload"));
}

// Removes a folder tree through the product's own calls, which take a path
// of any length.
void RemoveTree(const std::string& dir) {
    // The names are collected first and deleted later, and the inner block ends the search in
    // between, so the listing is not affected by the deletions and no search is open on the folder
    // when it is removed.
    std::vector<std::string> names;
    {
        platform::FileSearch search(dir + testsupport::TempDir::kSeparator + "*",
                                    platform::faAnyFile);
        platform::SearchRec rec;
        while (search.Next(rec)) {
            // Without this check the recursion would enter the same folder again through "." and
            // its parent through "..".
            if (rec.Name != "." && rec.Name != "..")
                names.push_back(rec.Name + ((rec.Attr & platform::faDirectory) ? "/" : ""));
        }
    }
    for (const std::string& name : names) {
        const std::string path = dir + testsupport::TempDir::kSeparator + name;
        // The mark is cut off again before the call: "sub/" leads to a call for dir plus "sub".
        if (name.ends_with('/'))
            RemoveTree(path.substr(0, path.size() - 1));
        else
            platform::RemoveFile(path);
    }
    // Comes last because the folder has to be empty by then.
    platform::RemoveEmptyFolder(dir);
}

// A release folder past 260 characters builds in both modes, and on Windows
// one given with the "\\?\" prefix builds as the same folder.
TEST_F(CliTest, LongAndPrefixedReleaseFoldersBuild) {
    // The three parts and their separators make 272 characters before the scratch root is added,
    // while each single name stays well below the 255 that common file systems allow.
    const std::string dir =
        Path(std::string(100, 'd') + "/" + std::string(100, 'e') + "/" + std::string(70, 'f'));
    ASSERT_GT(dir.size(), 270u);
    ASSERT_TRUE(platform::ForceDirectories(dir));
    const std::string file = dir + testsupport::TempDir::kSeparator + "notes.txt";
    // The temporary File object is destroyed at the end of this statement, so it no longer exists
    // when the tool reads the file.
    platform::File::Create(file).Write("notes", 5);

    struct Case {
        std::string folder;
        std::vector<std::string> options;
        std::string row;
        std::string delivered;
    };
    // The --join case ends the list, and on Windows its prefixed twin follows, so the archive read
    // after the loop comes from a joined build.
    std::vector<Case> cases = {
        {dir, {"--mode", "copy"}, "notes.txt;;;", "notes.txt"},
        {dir, {"--mode", "compress"}, "notes.bkp;.txt;;;T", "notes.bkp"},
        {dir, {"--join"}, "arqlist_atucarvelo.bkp;;;;T", "arqlist_atucarvelo.bkp"},
    };
#ifdef _WIN32
    // The literal stands for the four characters of the prefix in front of the same folder; row
    // and delivered file must not differ from the run without it.
    cases.push_back(
        {"\\\\?\\" + dir, {"--join"}, "arqlist_atucarvelo.bkp;;;;T", "arqlist_atucarvelo.bkp"});
#endif
    const std::string upload = dir + testsupport::TempDir::kSeparator + "TempUpload";
    for (const Case& c : cases) {
        // Four characters are enough to tell the prefixed case from the others without printing
        // the whole long path.
        SCOPED_TRACE(c.folder.substr(0, 4) + ::testing::PrintToString(c.options));
        std::vector<std::string> args = {"build", c.folder, "--no-version-filter"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Result r = Cli(args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("\n" + c.row + "\n"), std::string::npos) << r.out;
        // The upload path is built from `dir` without the prefix, so the prefixed run must deliver
        // into that same folder.
        EXPECT_TRUE(platform::FileExists(upload + testsupport::TempDir::kSeparator + c.delivered));
    }
    const Result list = Cli({"list", upload + "/arqlist_atucarvelo.bkp"});
    EXPECT_EQ(list.code, 0) << list.err;
    // The stored name must be the plain path, also on Windows, where the last build was given the
    // prefixed one.
    EXPECT_NE(list.out.find("  " + file + "\n"), std::string::npos) << list.out;
    // Starts at the outermost of the three nested folders, so the whole long chain goes with it.
    RemoveTree(Path(std::string(100, 'd')));
}

}  // namespace
