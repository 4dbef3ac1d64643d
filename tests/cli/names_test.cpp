// The command line prints rows and stored names as this system's text and
// reports the names a build does not deliver.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "platform/codepage.h"
#include "run_in_process.h"
#include "tests/support/pe_writer.h"
#include "tests/support/temp_dir.h"

namespace {

using clitest::Output;
using clitest::RunInProcess;

// Both names come from one folder: the first fits Windows-1252 and must be delivered and printed,
// the second does not and must be reported. The joined build runs before the copy build, and list
// at the end reads the archive the joined build named.
TEST(CliNames, BuildAndListPrintThisSystemsNames) {
    testsupport::TempDir dir;
    // The bytes E7 and E3 are converted first, so the same literal gives a file name and an
    // expected text that fit whichever system runs the test.
    const std::string name = platform::AnsiToNative("a\xE7\xE3o.txt");
    testsupport::WriteText(dir / name, "x");
    const std::string outside = "\xE6\x97\xA5\xE6\x9C\xAC.txt";  // 日本.txt
    testsupport::WriteText(dir / outside, "y");

    const Output build = RunInProcess({"build", dir.path(), "--mode", "compress", "--join"});
    EXPECT_EQ(build.out,
              "Arquivo;Extensao;Versao;subpasta;ArqCompactado\n"
              "arqlist_atucarvelo.bkp;;;;T\n");
    // The others delivered, the one left out makes the build fail.
    EXPECT_EQ(build.code, cli::kExitFailure);
    // The message gives the name relative to the built folder, without the folder's path, and a
    // count line closes the report.
    EXPECT_EQ(build.err, "quimbar-cli: build: " + outside +
                             ": not delivered: the name holds a character outside Windows-1252\n"
                             "quimbar-cli: build: 1 file was not delivered\n");

    // A copy build prints a row for each file instead of the joined archive's single row. The line
    // end before the name and the three semicolons after it make the search match a whole row, not
    // the tail of a longer name.
    const Output copy = RunInProcess({"build", dir.path(), "--mode", "copy"});
    EXPECT_NE(copy.out.find("\n" + name + ";;;\n"), std::string::npos) << copy.out;

    // The joined archive has to outlast the copy run above. Its entry carries the full path, so
    // the expected line is built from dir / name.
    const Output list = RunInProcess({"list", dir / "TempUpload/arqlist_atucarvelo.bkp"});
    EXPECT_EQ(list.code, cli::kExitOk) << list.err;
    EXPECT_NE(list.out.find("  " + (dir / name) + "\n"), std::string::npos) << list.out;
}

TEST(CliNames, BackupOfANameOutsideWindows1252FailsWithoutAnArchive) {
    testsupport::TempDir dir;
    const std::string outside = dir / "\xE6\x97\xA5\xE6\x9C\xAC.txt";  // 日本.txt
    testsupport::WriteText(outside, "y");
    const Output backup = RunInProcess({"backup", dir / "x.bkp", outside});
    EXPECT_EQ(backup.code, cli::kExitFailure);
    EXPECT_EQ(backup.err, "quimbar-cli: backup: " + outside +
                              ": cannot store the name: It holds a character outside the ANSI "
                              "code page\n");
    // A name that cannot be stored must leave nothing at the archive's path, not even an empty
    // file.
    EXPECT_FALSE(std::filesystem::exists(dir / "x.bkp"));

    // The title speaks the same code page.
    testsupport::WriteText(dir / "a.txt", "a");
    // The file's own name is plain ASCII here, so the title alone makes this run fail.
    const Output titled = RunInProcess(
        {"backup", dir / "x.bkp", dir / "a.txt", "--title", "\xE6\x97\xA5\xE6\x9C\xAC"});
    EXPECT_EQ(titled.code, cli::kExitFailure);
    EXPECT_EQ(
        titled.err,
        "quimbar-cli: backup: Cannot store the title \"\xE6\x97\xA5\xE6\x9C\xAC\". It holds a "
        "character outside the ANSI code page\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "x.bkp"));
}

#ifndef _WIN32
TEST(CliNames, ANameWithControlCharactersIsNotDeliveredAndPrintedEscaped) {
    // It would reach the terminal, the log and the list file as an escape
    // sequence; no Windows name holds one.
    testsupport::TempDir dir;
    // Byte 0x1B is written raw into the file name; the expected message further down holds it as
    // the four printable characters \x1b.
    testsupport::WriteText(dir / "a\x1b[2J.txt", "x");
    testsupport::WriteText(dir / "ok.txt", "ok");
    const Output build = RunInProcess({"build", dir.path(), "--mode", "copy"});
    EXPECT_EQ(build.code, cli::kExitFailure);
    // The other file is still delivered and gets its row, although the exit code reports failure.
    EXPECT_EQ(build.out, "Arquivo;Extensao;Versao;subpasta;ArqCompactado\nok.txt;;;\n");
    EXPECT_EQ(build.err,
              "quimbar-cli: build: a\\x1b[2J.txt: not delivered: the name holds a control "
              "character\n"
              "quimbar-cli: build: 1 file was not delivered\n");
}
#endif

TEST(CliNames, TheTitleIsStoredInWindows1252AndListedInThisSystemsText) {
    testsupport::TempDir dir;
    testsupport::WriteText(dir / "a.txt", "a");
    const std::string title = platform::AnsiToNative("Vers\xE3o 1.0.3");
    // The checks below read this archive, so a failed backup ends the test here.
    ASSERT_EQ(RunInProcess({"backup", dir / "x.bkp", dir / "a.txt", "--title", title}).code,
              cli::kExitOk);
    const std::vector<uint8_t> bytes = testsupport::ReadBytes(dir / "x.bkp");
    // The length is passed because the literal holds zero bytes that would end it early: four
    // bytes of count, 0C 00 00 00 for 12, and the 12 one-byte characters of the title make 16.
    const std::string stored("\x0C\0\0\0Vers\xE3o 1.0.3", 16);  // the counted title
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + stored.size()), stored);
    const Output list = RunInProcess({"list", dir / "x.bkp"});
    EXPECT_NE(list.out.find("\ntitle: " + title + "\n"), std::string::npos) << list.out;
}

}  // namespace
