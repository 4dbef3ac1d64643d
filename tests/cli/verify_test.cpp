// quimbar-cli verify: a set as the build leaves it is true in every mode;
// each kind of discrepancy is named on stderr with its row or file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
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

std::string Noise(size_t n) { return testsupport::NoiseBytes(n, 7); }

std::vector<std::string> SortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::ranges::sort(lines);
    return lines;
}

void Replace(const std::string& path, const std::string& from, const std::string& to) {
    std::string text = Slurp(path);
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from << " not in " << path;
    WriteText(path, text.replace(at, from.size(), to));
}

class VerifyTest : public ::testing::Test {
protected:
    // A release folder: a program with a version, a file that maps to its
    // per-file archive too, files without versions (one of three chunks)
    // and an old archive, which no build delivers.
    void SetUp() override {
        testsupport::PeOptions pe;
        pe.fileVersion = {1, 0, 3, 12};
        testsupport::WritePeFile(Release("Setup.EXE"), pe);
        WriteText(Release("setup.ini"), "[setup]\n");
        WriteText(Release("notes.txt"), "hello\n");
        WriteText(Release("big.bin"), Noise(3 * 32773 - 100));
        WriteText(Release("old.bkp"), "an old archive");
    }

    std::string Release(const std::string& name = "") const { return dir_ / name; }
    std::string Upload(const std::string& name = "") const {
        return dir_ / ("TempUpload/" + name);
    }

    void Build(const std::vector<std::string>& options) {
        std::vector<std::string> args = {"build", dir_.path(), "--save-list"};
        args.insert(args.end(), options.begin(), options.end());
        const clitest::Output r = RunInProcess(args);
        ASSERT_EQ(r.code, 0) << r.err;
    }

    clitest::Output Verify(const std::vector<std::string>& options = {}) {
        std::vector<std::string> args = {"verify", dir_.path()};
        args.insert(args.end(), options.begin(), options.end());
        return RunInProcess(args);
    }

    testsupport::TempDir dir_{"quimbar-verify"};
};

const std::vector<std::string> kCopy = {"--mode", "copy"};
const std::vector<std::string> kPerFile = {"--no-version-filter"};
const std::vector<std::string> kJoined = {"--join"};

TEST_F(VerifyTest, TheSetAsBuiltIsTrueInEveryMode) {
    struct Case {
        std::vector<std::string> options;
        size_t rows;
    };
    const Case cases[] = {
        {kCopy, 4},
        {kPerFile, 4},  // Setup.EXE and setup.ini: two rows, one archive
        {kJoined, 1},
        {{"--join", "--system", "4"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        fs::remove_all(Upload());
        Build(c.options);
        const auto system = std::ranges::find(c.options, "--system");
        std::vector<std::string> options;
        if (system != c.options.end()) options = {"--system", *(system + 1)};
        const clitest::Output r = Verify(options);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const std::string list = system == c.options.end() ? "list_atucarvelo.txt" : "list_atutalvek.txt";
        EXPECT_EQ(r.out, Upload(list) + ": OK, " + std::to_string(c.rows) +
                             (c.rows == 1 ? " row\n" : " rows\n"));
    }
}

TEST_F(VerifyTest, EveryDiscrepancyIsNamedWithItsRowOrFile) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::function<void()> change;  // after the build
        // On stderr after "quimbar-cli: verify: "; one ending in "..." up to
        // there (the rest says where in the archive).
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"a copy is missing", kCopy, [&] { fs::remove(Upload("notes.txt")); },
         {"notes.txt;;;: notes.txt is missing from the upload folder"}},
        {"a copy has other bytes", kCopy, [&] { Replace(Upload("notes.txt"), "l", "L"); },
         {"notes.txt;;;: the copy differs from notes.txt of the program folder from byte 2"}},
        {"a copy has another size", kCopy,
         [&] { WriteText(Upload("big.bin"), "short"); },
         {"big.bin;;;: the copy has 5 bytes, big.bin of the program folder 98219"}},
        {"a copy is a folder", kCopy,
         [&] {
             fs::remove(Upload("notes.txt"));
             fs::create_directory(Upload("notes.txt"));
         },
         {"notes.txt;;;: notes.txt in the upload folder is a folder"}},
        {"a row's version is not the file's", kCopy,
         [&] { Replace(Upload("list_atucarvelo.txt"), "1.0.3.12", "1.0.3.11"); },
         {"setup.exe;1.0.3.11;;: the row says version 1.0.3.11, Setup.EXE has version 1.0.3.12"}},
        {"a copied file left the program folder", kCopy, [&] { fs::remove(Release("notes.txt")); },
         {"notes.txt;;;: no file of the program folder is copied as notes.txt"}},
        {"a file no row names", kCopy, [&] { WriteText(Upload("stray.txt"), "left over"); },
         {"stray.txt: lies in the upload folder, and no row names it"}},
        {"archives of files the version filter leaves unlisted", {},
         [] {},
         {"big.bkp: lies in the upload folder, and no row names it",
          "notes.bkp: lies in the upload folder, and no row names it"}},
        {"an archive is damaged", kPerFile,
         [&] { fs::resize_file(Upload("big.bkp"), fs::file_size(Upload("big.bkp")) - 10); },
         {"big.bkp;.bin;;;T: the archive fails its test: section length 98234 out of range..."}},
        {"a file grew after the build", kPerFile,
         [&] { WriteText(Release("notes.txt"), "hello again\n"); },
         {"notes.bkp;.txt;;;T: the archive holds 6 bytes of notes.txt, the file has 12"}},
        {"a file changed after the build", kPerFile,
         [&] { Replace(Release("big.bin"), Noise(3 * 32773 - 100).substr(40000, 5), "12345"); },
         {"big.bkp;.bin;;;T: the archive holds other bytes of big.bin than the file, from byte "
          "40000"}},
        {"a file that maps to an archive came later", kPerFile,
         [&] { WriteText(Release("SETUP.txt"), "new"); },
         {"setup.bkp;.EXE;1.0.3.12;;T: the archive does not hold SETUP.txt"}},
        {"an archive row's version is not the file's", kPerFile,
         [&] { Replace(Upload("list_atucarvelo.txt"), "1.0.3.12", "1.0.3.11"); },
         {"setup.bkp;.EXE;1.0.3.11;;T: the row says version 1.0.3.11, Setup.EXE has version "
          "1.0.3.12"}},
        {"an archived file left the program folder", kPerFile,
         [&] { fs::remove(Release("notes.txt")); },
         {"notes.bkp;.txt;;;T: no file of the program folder maps to notes.bkp"}},
        {"a row's extension maps no file", kPerFile,
         [&] { Replace(Upload("list_atucarvelo.txt"), "notes.bkp;.txt", "notes.bkp;.TXT"); },
         {"notes.bkp;.TXT;;;T: no file with the extension .TXT maps to notes.bkp"}},
        {"a file joined in the archive left the program folder", kJoined,
         [&] { fs::remove(Release("setup.ini")); },
         {"arqlist_atucarvelo.bkp;;;;T: the archive holds " + Release("setup.ini") +
          ", which is no file of the program folder that belongs in it"}},
        {"a line that is no row", kCopy,
         [&] {
             WriteText(Upload("list_atucarvelo.txt"),
                       Slurp(Upload("list_atucarvelo.txt")) + "a;b;c;d;e;f\r\n\r\n");
         },
         {"a;b;c;d;e;f: not a row of an update list",
          "list_atucarvelo.txt, line 7: not a row of an update list"}},
        {"the list lost its header and its last line end", kCopy,
         [&] {
             const std::string list = Slurp(Upload("list_atucarvelo.txt"));
             WriteText(Upload("list_atucarvelo.txt"),
                       list.substr(list.find("\r\n") + 2, list.size() - list.find("\r\n") - 4));
         },
         {"list_atucarvelo.txt: its first line is not the header "
          "Arquivo;Extensao;Versao;subpasta;ArqCompactado",
          "list_atucarvelo.txt: its last line does not end with CR LF",
          // the first row stood where the header is read
          "big.bin: lies in the upload folder, and no row names it"}},
        {"no list file", kCopy, [&] { fs::remove(Upload("list_atucarvelo.txt")); },
         {"list_atucarvelo.txt: no list file of the system in the upload folder"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Upload());
        for (const char* name : {"notes.txt", "setup.ini"}) WriteText(Release(name), "hello\n");
        fs::remove(Release("SETUP.txt"));
        WriteText(Release("big.bin"), Noise(3 * 32773 - 100));
        Build(c.options);
        c.change();
        const clitest::Output r = Verify();
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, "");
        std::vector<std::string> expected;
        for (const std::string& line : c.lines) expected.push_back("quimbar-cli: verify: " + line);
        std::ranges::sort(expected);
        std::vector<std::string> actual = SortedLines(r.err);
        if (actual.size() == expected.size()) {
            for (size_t i = 0; i < actual.size(); ++i) {
                const std::string& e = expected[i];
                if (e.ends_with("...") && actual[i].starts_with(e.substr(0, e.size() - 3)))
                    actual[i] = e;
            }
        }
        EXPECT_EQ(actual, expected);
    }
}

TEST_F(VerifyTest, TheProgramChecksTheWorkingFolderAndRefusesBadArguments) {
    Build(kCopy);
    const std::string binary =
        platform::ExtractFilePath(platform::ProgramFileName()) + QUIMBAR_CLI_FROM_TEST;
    const std::string exe = fs::path(binary).make_preferred().string();
    auto run = [&](const std::vector<std::string>& args) {
        clitest::ProgramRun program{.argv = {exe},
                                    .cwd = dir_.path(),
                                    .stdoutPath = Release(".stdout"),
                                    .stderrPath = Release(".stderr")};
        program.argv.insert(program.argv.end(), args.begin(), args.end());
        clitest::Result r = clitest::RunCapturing(program);
        r.out.erase(std::remove(r.out.begin(), r.out.end(), '\r'), r.out.end());
        r.err.erase(std::remove(r.err.begin(), r.err.end(), '\r'), r.err.end());
        return r;
    };
    clitest::Result r = run({"verify"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, Upload("list_atucarvelo.txt") + ": OK, 4 rows\n");

    WriteText(Upload("notes.txt"), "other\n");
    r = run({"verify", "."});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err,
              "quimbar-cli: verify: notes.txt;;;: the copy differs from notes.txt of the program "
              "folder from byte 0\n");

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"verify", "a", "b"}, {"verify", "--system", "7"},
          {"verify", "--mode", "copy"}}) {
        EXPECT_EQ(run(args).code, 2) << ::testing::PrintToString(args);
    }
    r = run({"verify", "nowhere"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("no such folder"), std::string::npos) << r.err;
}

}  // namespace
