// quimbar-cli verify: a set as the build leaves it is true in every mode;
// each way a set can differ from the folder's set is named on stderr.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/filesystem.h"
#include "platform/paths.h"
#include "run_in_process.h"
#include "run_program.h"
#include "tests/support/noise.h"
#include "tests/support/pe_writer.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using clitest::RunInProcess;
using clitest::Slurp;
using testsupport::WriteText;
using Options = std::vector<std::string>;

// 98219 bytes: three chunks of 32773, the last one 100 bytes short.
const std::string kBig = testsupport::NoiseBytes(3 * 32773 - 100, 7);

// Puts the lines in a fixed order, so that the tests do not depend on the order in which
// differences are reported. A last line without a newline still counts, and empty text gives no
// lines.
std::vector<std::string> SortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::ranges::sort(lines);
    return lines;
}

// The 32-bit field at `offset` of a file set to `value`.
void Poke(const std::string& path, size_t offset, int32_t value) {
    // The low byte comes first: 7 at offset 4 becomes 07 00 00 00 in bytes 4 to 7. The file is
    // rewritten at its old length and must already hold the four bytes, as nothing here checks the
    // range.
    std::string bytes = Slurp(path);
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    WriteText(path, bytes);
}

// Each test starts from the same small release folder. Build delivers its set to the TempUpload
// folder below it, and Verify then compares that set with the release files. Both run the command
// inside the test process, so changes to the environment reach them.
class VerifyTest : public ::testing::Test {
protected:
    // A program with a version, a file that maps to its per-file archive
    // too, files without versions (one of three chunks) and an old archive,
    // which no build delivers.
    void SetUp() override {
        testsupport::PeOptions pe;
        pe.fileVersion = {1, 0, 3, 12};
        testsupport::WritePeFile(Release("Setup.EXE"), pe);
        WriteText(Release("setup.ini"), "[setup]\n");
        WriteText(Release("notes.txt"), "hello\n");
        WriteText(Release("big.bin"), kBig);
        WriteText(Release("old.bkp"), "an old archive");
    }

    std::string Release(const std::string& name = "") const { return dir_ / name; }
    // Without a name the result keeps its trailing slash, which is how the command prints the
    // folder. Release("TempUpload") gives the same folder without the slash.
    std::string Upload(const std::string& name = "") const { return dir_ / ("TempUpload/" + name); }

    void Build(const Options& options) {
        Options args = {"build", dir_.path()};
        args.insert(args.end(), options.begin(), options.end());
        const clitest::Output r = RunInProcess(args);
        // A fatal failure here leaves only this helper; the calling test goes on and may report
        // follow-up failures.
        ASSERT_EQ(r.code, 0) << r.err;
    }

    clitest::Output Verify(const Options& options) {
        // The tests compare stderr word for word, and their expectations hold for a run with -q.
        Options args = {"verify", dir_.path(), "-q"};
        args.insert(args.end(), options.begin(), options.end());
        return RunInProcess(args);
    }

    // Moves a release file's time stamp back a day: another stored time.
    void Backdate(const std::string& name) {
        // Only the time moves; the bytes stay, so the stamp is the only difference left to find.
        fs::last_write_time(Release(name),
                            fs::last_write_time(Release(name)) - std::chrono::hours(24));
    }

    testsupport::TempDir dir_{"quimbar-verify"};
};

const Options kCopy = {"--mode", "copy"};
const Options kList = {"--save-list"};
const Options kCopyList = {"--mode", "copy", "--save-list"};
const Options kJoined = {"--join"};

TEST_F(VerifyTest, TheSetAsBuiltIsTrueInEveryMode) {
    struct Case {
        Options options;  // of build and verify alike
        size_t files;
        std::string shown;  // the list file, or "" for the upload folder
    };
    // The release folder holds five files, and old.bkp is never delivered. Compressing gives 3
    // archives because Setup.EXE and setup.ini share one, copying gives 4 files, and joining gives
    // 1. A saved list adds one file to each count.
    const Case cases[] = {
        {{}, 3, ""},  // setup.bkp (with setup.ini), notes.bkp, big.bkp
        {kList, 4, "list_atucarvelo.txt"},
        {{"--no-version-filter", "--save-list"}, 4, "list_atucarvelo.txt"},
        {kCopy, 4, ""},
        {kCopyList, 5, "list_atucarvelo.txt"},
        {kJoined, 1, ""},
        {{"--join", "--system", "4", "--save-list", "--threads", "3"}, 2, "list_atutalvek.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        // Files left from the previous row's options would count as strays in this one.
        fs::remove_all(Upload());
        Build(c.options);
        const clitest::Output r = Verify(c.options);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, Upload(c.shown) + ": OK, " + std::to_string(c.files) +
                             (c.files == 1 ? " file\n" : " files\n"));
    }
    // The upload folder is as the build left it.
    EXPECT_EQ(std::distance(fs::directory_iterator(Upload()), fs::directory_iterator()), 2);
}

#ifndef _WIN32
TEST_F(VerifyTest, TheScratchFolderGoes) {
    const std::string temp = Release("temp");
    fs::create_directory(temp);
    const char* old = std::getenv("TMPDIR");
    // The value is copied because setenv may invalidate the pointer getenv returned.
    const std::string kept = old ? old : "";
    setenv("TMPDIR", temp.c_str(), 1);
    Build({});
    const clitest::Output r = Verify({});
    // Restored before the expectations, so that later tests get their old setting whatever happens
    // here. A variable that was not set is removed, since an empty value is not the same as none.
    old ? setenv("TMPDIR", kept.c_str(), 1) : unsetenv("TMPDIR");
    EXPECT_EQ(r.code, 0) << r.err;
    // Covers the build as well as the check, as both ran with this folder as TMPDIR.
    EXPECT_TRUE(fs::is_empty(temp));
}
#endif

// Each row builds a sound set, spoils it in one way and lists the exact findings. Positions in the
// messages count from one: "hellO" for "hello" differs from byte 5.
TEST_F(VerifyTest, EveryDifferenceIsNamed) {
    const std::string notes = "\"" + Release("notes.txt") + "\"";
    const std::string big = "\"" + Release("big.bin") + "\"";
    struct Case {
        const char* what;
        Options options;               // of build and verify alike
        // Captures by reference and runs only after the row's build, so it finds the delivered
        // files in place.
        std::function<void()> change;  // after the build
        // On stderr after "quimbar-cli: verify: "; one ending in "..." up to
        // there.
        std::vector<std::string> lines;
        // The default lets rows leave this out. An engaged but empty value is something else:
        // verify then runs with no options.
        std::optional<Options> verifyWith = std::nullopt;  // when not `options`
    };
    const Case cases[] = {
        {"a versioned file added after the build",
         {},
         [&] {
             testsupport::PeOptions pe;
             pe.dll = true;
             testsupport::WritePeFile(Release("Novo.dll"), pe);
         },
         {"novo.bkp: missing from the upload folder"}},
        {"a row and its archive removed by hand",
         kList,
         [&] {
             // Archive and row go together, so the list and the upload folder still agree with
             // each other. Both must be reported all the same, because the set is compared with
             // the release folder and not with its own list.
             fs::remove(Upload("setup.bkp"));
             std::string list = Slurp(Upload("list_atucarvelo.txt"));
             // Erases from the archive's name through the end of its row; the + 2 takes the "\r\n"
             // along.
             list.erase(list.find("setup.bkp;"),
                        list.find("\r\n", list.find("setup.bkp;")) - list.find("setup.bkp;") + 2);
             WriteText(Upload("list_atucarvelo.txt"), list);
         },
         {"list_atucarvelo.txt: it has ...", "setup.bkp: missing from the upload folder"}},
        {"a duplicated row",
         kCopyList,
         [&] {
             const std::string list = Slurp(Upload("list_atucarvelo.txt"));
             // Starts behind the first line and copies the second, line end included, to the end
             // of the list. One row too many is reported as a count.
             const size_t row = list.find("\r\n") + 2;
             WriteText(Upload("list_atucarvelo.txt"),
                       list + list.substr(row, list.find("\r\n", row) + 2 - row));
         },
         {"list_atucarvelo.txt: it has ..."}},
        {"two rows swapped",
         kCopyList,
         [&] {
             std::istringstream in(Slurp(Upload("list_atucarvelo.txt")));
             std::vector<std::string> lines;
             // getline drops only the "\n", so each line keeps its "\r" and adding "\n" restores
             // the original line end.
             for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
             // The list keeps its length and number of rows, so the finding must name the first
             // differing byte instead of a count.
             std::swap(lines[1], lines[2]);
             std::string list;
             for (const std::string& line : lines) list += line;
             WriteText(Upload("list_atucarvelo.txt"), list);
         },
         {"list_atucarvelo.txt: it differs from byte ..."}},
        {"a copy has other bytes",
         kCopy,
         [&] { WriteText(Upload("notes.txt"), "hellO\n"); },
         {"notes.txt: it differs from byte 5"}},
        {"a stray file",
         {},
         [&] { WriteText(Upload("config.002"), "x"); },
         {"config.002: lies in the upload folder, and the build makes no such file"}},
        {"a folder where a copy belongs",
         kCopy,
         [&] {
             // The copy has to go first: a folder cannot be created where a file of that name
             // stands.
             fs::remove(Upload("notes.txt"));
             fs::create_directory(Upload("notes.txt"));
         },
         {"notes.txt: is a folder, not the build's file"}},
        {"a changed stored time stamp",
         {},
         [&] { Backdate("notes.txt"); },
         {"notes.bkp: " + notes + ": the stored time stamp differs"}},
        {"a changed chunk",
         {},
         [&] {
             // Rewriting the file would also change its time stamp. The old one is put back, so
             // that the changed chunk is the only finding.
             const auto time = fs::last_write_time(Release("big.bin"));
             std::string bytes = kBig;
             // Chunk 1 ends after 32773 bytes, so index 40000 lies in chunk 2. Flipping a bit is
             // certain to change the byte, whatever value it had.
             bytes[40000] ^= 1;
             WriteText(Release("big.bin"), bytes);
             fs::last_write_time(Release("big.bin"), time);
         },
         {"big.bkp: " + big + ": chunk 2 differs"}},
        {"a changed title",
         {},
         [&] {
             const std::string bytes = Slurp(Upload("notes.bkp"));
             // The header opens with the title's length in four bytes, here 0. They are replaced
             // by length 1 and "T". The explicit 5 is needed because the literal holds zero bytes
             // that would end it early. With the empty title the total size stands at offset 4 and
             // the file count at 8, where the next two rows write.
             WriteText(Upload("notes.bkp"), std::string("\1\0\0\0T", 5) + bytes.substr(4));
         },
         {"notes.bkp: the header's title is \"T\", the build's \"\""}},
        {"a changed total size",
         {},
         [&] { Poke(Upload("notes.bkp"), 4, 7); },
         {"notes.bkp: the header's total size is 7, the build's 6"}},
        {"a changed file count",
         {},
         [&] { Poke(Upload("notes.bkp"), 8, 2); },
         {"notes.bkp: the header's file count is 2, the build's 1"}},
        {"an archive cut short",
         {},
         [&] { fs::resize_file(Upload("big.bkp"), fs::file_size(Upload("big.bkp")) - 10); },
         {"big.bkp: no sound archive: ..."}},
        {"an archive cut inside its header",
         {},
         [&] { fs::resize_file(Upload("big.bkp"), 6); },
         {"big.bkp: no sound archive: it cannot be read as one..."}},
        {"a file the build leaves out",
         kCopy,
         [&] { WriteText(Release("a;b.txt"), "x"); },
         {"a;b.txt: left out by the build: the name holds a ;, which would split its row"}},
#ifndef _WIN32
        {"a dangling link",
         {},
         [&] { fs::create_symlink(Release("gone"), Upload("notes.bkp.link")); },
         {"notes.bkp.link: lies in the upload folder, and the build makes no such file (it is a "
          "link)"}},
        {"the upload folder is a link",
         {},
         [&] {
             // The files behind the link are exactly those of the build; the link itself is the
             // whole difference.
             fs::rename(Upload(), Release("elsewhere"));
             fs::create_directory_symlink(Release("elsewhere"), Release("TempUpload"));
         },
         {"TempUpload: is a link, not a folder"}},
#endif
        // Options that disagree with the set: one line.
        {"a joined set verified per file",
         kJoined,
         [] {},
         {"TempUpload: the set was built with --join"},
         Options{}},
        {"copies verified as archives",
         kCopy,
         [] {},
         {"TempUpload: the set was built with --mode copy"},
         Options{}},
        {"another system's list",
         {"--save-list", "--system", "3"},
         [] {},
         {"TempUpload: the set was built with --system 3"},
         kList},
        {"a list file verified without one",
         kList,
         [] {},
         {"TempUpload: the set was built with --save-list"},
         Options{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The name without a trailing slash matters when the previous row left a link here: the
        // link itself is removed, and the folder behind it goes with the next line.
        fs::remove_all(Release("TempUpload"));
        fs::remove_all(Release("elsewhere"));
        // Only single rows create these two files, and removing a file that does not exist is no
        // error.
        fs::remove(Release("Novo.dll"));
        fs::remove(Release("a;b.txt"));
        // Undoes changed bytes and also gives a backdated file a fresh time stamp before the next
        // build.
        WriteText(Release("notes.txt"), "hello\n");
        WriteText(Release("big.bin"), kBig);
        Build(c.options);
        c.change();
        const clitest::Output r = Verify(c.verifyWith.value_or(c.options));
        EXPECT_EQ(r.code, 1);
        // A set with differences must not print its OK line.
        EXPECT_EQ(r.out, "");
        std::vector<std::string> expected;
        for (const std::string& line : c.lines) expected.push_back("quimbar-cli: verify: " + line);
        std::ranges::sort(expected);
        std::vector<std::string> actual = SortedLines(r.err);
        // With a different number of lines nothing is adjusted, and the comparison below fails
        // showing the real messages.
        if (actual.size() == expected.size()) {
            for (size_t i = 0; i < actual.size(); ++i) {
                const std::string& e = expected[i];
                // Lines are paired by their place after sorting, so an open-ended one must differ
                // from its neighbours before the dots. On a match the actual line is replaced by
                // the pattern: "it has ..." accepts whatever follows "it has ".
                if (e.ends_with("...") && actual[i].starts_with(e.substr(0, e.size() - 3)))
                    actual[i] = e;
            }
        }
        EXPECT_EQ(actual, expected);
    }
}

// Unlike the tests above, this one starts the real program as a child process, which lets it have
// a working folder of its own.
TEST_F(VerifyTest, TheProgramChecksTheWorkingFolderAndRefusesBadArguments) {
    Build({});
    const std::string binary =
        platform::ExtractFilePath(platform::ProgramFileName()) + QUIMBAR_CLI_FROM_TEST;
    // Turns the slashes of the joined path into the platform's own separators.
    const std::string exe = fs::path(binary).make_preferred().string();
    auto run = [&](const Options& args) {
        // The capture files lie in the release folder itself, yet the run below still counts 3
        // files.
        clitest::ProgramRun program{.argv = {exe},
                                    .cwd = dir_.path(),
                                    .stdoutPath = Release(".stdout"),
                                    .stderrPath = Release(".stderr")};
        program.argv.insert(program.argv.end(), args.begin(), args.end());
        clitest::Result r = clitest::RunCapturing(program);
        // Carriage returns are dropped so that one expected text fits Windows line ends too.
        r.out.erase(std::remove(r.out.begin(), r.out.end(), '\r'), r.out.end());
        r.err.erase(std::remove(r.err.begin(), r.err.end(), '\r'), r.err.end());
        return r;
    };
    // No folder is named, so the working folder set above is the one verified.
    clitest::Result r = run({"verify", "-q"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, Upload() + ": OK, 3 files\n");

    // Arguments that cannot be used exit with 2, which keeps them apart from the 1 of a failed
    // verification.
    for (const Options& args : {Options{"verify", "a", "b"},
                                {"verify", "--system", "7"},
                                {"verify", "--mode", "zip"},
                                {"verify", "--threads", "0"}}) {
        EXPECT_EQ(run(args).code, 2) << ::testing::PrintToString(args);
    }
    // The arguments are well formed here and only the folder is missing, so this counts as a
    // failed run.
    r = run({"verify", "nowhere"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("no such folder"), std::string::npos) << r.err;
}

}  // namespace
