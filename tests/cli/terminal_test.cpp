// The terminal seams of the command line: times, the progress line and
// the answers to the libraries' questions.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/format.h"
#include "cli/progress.h"
#include "cli/terminal_ui.h"
#include "platform/dostime.h"
#include "tests/support/pe_writer.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

TEST(FormatTest, IsoLocalTimeOfDosStamps) {
    const int32_t stamp = platform::EncodeDosDateTime({2024, 3, 15, 10, 30, 0});
    EXPECT_EQ(cli::IsoLocalTime(stamp), "2024-03-15 10:30:00");
    // All bits set gives month 15, which is no date either.
    EXPECT_EQ(cli::IsoLocalTime(-1), "-");
    EXPECT_EQ(cli::IsoLocalTime(0), "-");  // month 0, day 0: no date
}

// The header's field while the files fit; beyond, the real total and the
// wrapped field, never a negative total on its own.
TEST(FormatTest, TotalSizeText) {
    // The last two rows wrap: INT32_MAX + 1 has the bits of INT32_MIN, and 2^32 + 1024 keeps only
    // 1024 in its low 32 bits. A field larger than the real total is no wrap and is shown as it
    // stands.
    const struct {
        int32_t field;
        int64_t total;
        const char* text;
    } cases[] = {
        {0, 0, "0"},
        {INT32_MAX, INT32_MAX, "2147483647"},
        {100, 40, "100"},  // a cancelled archive lists less than its header counts
        {INT32_MIN, int64_t{INT32_MAX} + 1,
         "2147483648 (the header's 32-bit field wrapped to -2147483648)"},
        {1024, (int64_t{1} << 32) + 1024,
         "4294968320 (the header's 32-bit field wrapped to 1024)"},
    };
    for (const auto& c : cases) EXPECT_EQ(cli::TotalSizeText(c.field, c.total), c.text) << c.total;
}

TEST(FormatTest, HumanBytes) {
    EXPECT_EQ(cli::HumanBytes(0), "0 B");
    // One below the step to KiB stays in whole bytes; from there on one decimal is shown, 1536 /
    // 1024 = 1.5.
    EXPECT_EQ(cli::HumanBytes(1023), "1023 B");
    EXPECT_EQ(cli::HumanBytes(1536), "1.5 KiB");
    EXPECT_EQ(cli::HumanBytes(3 * 1024 * 1024), "3.0 MiB");
}

class ProgressTest : public ::testing::Test {
protected:
    std::chrono::steady_clock::time_point now{};
    std::ostringstream out;
    // The lambda reads `now` at each call, so a test moves time by adding to the member and never
    // has to sleep.
    cli::ProgressMeter::Clock clock = [this] { return now; };
};

TEST_F(ProgressTest, RedrawsOnlyAfterTheRefreshInterval) {
    cli::ProgressMeter meter(out, true, clock);
    meter.Update(10, 100, "a.txt");
    EXPECT_EQ(out.str(), "");  // a run shorter than one interval prints nothing
    now += 150ms;
    // 50 bytes in 0.15 s make the 333 B/s of the expected line.
    meter.Update(50, 100, "a.txt");
    EXPECT_EQ(out.str(), "\r 50%  50 B / 100 B  333 B/s  a.txt");
    // Only 100 ms since the last drawing: the update to 60 bytes must leave the output untouched.
    now += 100ms;
    meter.Update(60, 100, "a.txt");
    EXPECT_EQ(out.str(), "\r 50%  50 B / 100 B  333 B/s  a.txt");
    // Now 150 ms have passed since the last drawing, so the line is due again, at 100 bytes in 0.3
    // s.
    now += 50ms;
    meter.Update(100, 100, "b");
    // The shorter line blanks out the rest of the longer one.
    EXPECT_EQ(out.str().substr(out.str().rfind('\r')), "\r100%  100 B / 100 B  333 B/s  b   ");
    out.str("");
    meter.Clear();
    // 31 is the length of the last line without its three padding blanks; the padding has already
    // wiped what the 34 characters before it left behind.
    EXPECT_EQ(out.str(), "\r" + std::string(31, ' ') + "\r");
    out.str("");
    // With the line gone there is nothing to wipe, so a second call writes nothing, not even a
    // carriage return.
    meter.Clear();
    EXPECT_EQ(out.str(), "");
}

TEST_F(ProgressTest, DisabledMeterPrintsNothing) {
    {
        cli::ProgressMeter meter(out, false, clock);
        // A full second is well past the refresh interval, so only the disabled flag can keep the
        // meter silent. The meter's scope closes before the check, which therefore covers its
        // destruction too.
        now += 1s;
        meter.Update(1, 2, "x");
        meter.Clear();
    }
    EXPECT_EQ(out.str(), "");
}

TEST(ProgressLineTest, UnknownTotalAndLongNames) {
    // A total of 0 means unknown: the percentage and the "/ total" part drop out, while the rate
    // stays, 2048 bytes in 2 s being 1.0 KiB/s. With no time elapsed the rate drops out as well.
    EXPECT_EQ(cli::ProgressMeter::Line(2048, 0, 2.0, "v"), "2.0 KiB  1.0 KiB/s  v");
    EXPECT_EQ(cli::ProgressMeter::Line(0, 0, 0.0, ""), "0 B");
    const std::string name = "/very/long/" + std::string(100, 'd') + "/setup.exe";
    const std::string line = cli::ProgressMeter::Line(1, 2, 1.0, name);
    // A name too long for the line is cut to fill the width exactly. Its end survives, since that
    // is where the file name stands, and "..." marks the cut.
    EXPECT_EQ(line.size(), cli::ProgressMeter::kWidth);
    EXPECT_TRUE(line.ends_with("d/setup.exe")) << line;
    EXPECT_NE(line.find("..."), std::string::npos);
}

// A terminal UI answering from `input`, its messages in `err`.
struct Answerer {
    Answerer(cli::Answering answering, const std::string& input)
        : in(input), ui(answering, in, err, meter) {}
    std::istringstream in;
    std::ostringstream err, progressOut;
    cli::ProgressMeter meter{progressOut, false};
    // Declared last because members are built in declaration order: the streams and the meter must
    // exist before they are handed to the UI.
    cli::TerminalUi ui;
};

struct AnswerCase {
    const char* name;
    cli::Answering answering;
    const char* input;
    bool ok;
    bool asked;  // a prompt was written
    bool cancelled;
};

// The pair in each row is {interactive, yes}. Yes wins even on a terminal where a "q" waits in the
// input. Without either, the waiting newline is not taken as an answer and the question counts as
// cancelled, as it does at the end of the input.
TEST(TerminalUiTest, AnswersOkCancelByTerminalAndYes) {
    const AnswerCase cases[] = {
        {"yes", {false, true}, "", true, false, false},
        {"yes on a terminal", {true, true}, "q\n", true, false, false},
        {"no terminal", {false, false}, "\n", false, false, true},
        {"enter", {true, false}, "\n", true, true, false},
        {"any text goes on", {true, false}, "ok\n", true, true, false},
        {"q", {true, false}, "q\n", false, true, true},
        {"Q with blanks", {true, false}, "  Q \n", false, true, true},
        {"end of input", {true, false}, "", false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Answerer a(c.answering, c.input);
        const std::ostringstream& err = a.err;
        cli::TerminalUi& ui = a.ui;
        EXPECT_EQ(ui.AskOkCancel("Por favor, insira o disco 2"), c.ok);
        EXPECT_EQ(err.str().find("[Enter: go on, q: cancel]") != std::string::npos, c.asked);
        EXPECT_EQ(ui.Cancelled(), c.cancelled);
        // When nobody can answer, the cancellation must be explained on the error stream.
        if (!c.answering.interactive && !c.answering.yes) {
            EXPECT_NE(err.str().find("no terminal"), std::string::npos) << err.str();
        }
    }
}

// The file's presence is checked before anything else, so a volume that is there is never asked
// for. For a missing one --yes does not help, even on a terminal: agreeing cannot supply the file,
// and a prompt would defeat the option.
TEST(TerminalUiTest, AVolumeToReadIsAskedForOnlyWhenMissingAndOnATerminal) {
    testsupport::TempDir dir;
    const std::string present = dir / "set.002";
    const std::string missing = dir / "set.003";
    testsupport::WriteText(present, "volume");
    struct Case {
        const char* name;
        cli::Answering answering;
        // A reference to one of the two strings above, which outlive the table.
        const std::string& path;
        const char* input;
        bool ok;
        bool asked;
        bool missing;  // VolumeMissing: the run ends, the file named
        bool cancelled;
    };
    const Case cases[] = {
        {"present, no terminal", {false, false}, present, "", true, false, false, false},
        {"present, terminal", {true, false}, present, "q\n", true, false, false, false},
        {"present, --yes", {false, true}, present, "", true, false, false, false},
        {"missing, no terminal", {false, false}, missing, "\n", false, false, true, false},
        {"missing, --yes", {false, true}, missing, "", false, false, true, false},
        {"missing, --yes on a terminal", {true, true}, missing, "\n", false, false, true, false},
        {"missing, terminal, Enter", {true, false}, missing, "\n", true, true, false, false},
        {"missing, terminal, q", {true, false}, missing, "q\n", false, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answerer a(c.answering, c.input);
        const std::ostringstream& err = a.err;
        cli::TerminalUi& ui = a.ui;
        EXPECT_EQ(ui.RequestVolumeToRead(3, c.path), c.ok);
        EXPECT_EQ(err.str().find("Insert disk 3 with " + c.path) != std::string::npos, c.asked)
            << err.str();
        // Missing and cancelled are separate outcomes: a "q" at the prompt cancels without
        // reporting the volume missing, and a run with nobody to ask reports it missing without
        // being cancelled.
        EXPECT_EQ(ui.VolumeMissing(), c.missing);
        EXPECT_EQ(err.str().find(c.path + ": volume 3 not found") != std::string::npos, c.missing)
            << err.str();
        EXPECT_EQ(ui.Cancelled(), c.cancelled);
        // What remains are the rows with the volume present, which must not write a word.
        if (!c.asked && !c.missing) {
            EXPECT_EQ(err.str(), "");
        }
    }
    // A volume to write is asked for as before: nobody to ask cancels.
    Answerer nobody({false, false}, "");
    // The path exists here, yet that does not settle the question as it does for reading.
    EXPECT_FALSE(nobody.ui.RequestVolumeToWrite(2, present));
    EXPECT_TRUE(nobody.ui.Cancelled());
}

}  // namespace
