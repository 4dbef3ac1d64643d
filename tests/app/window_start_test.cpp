// The window's release folder at start: the command line's, else the
// program's own, else (installed) the one the user picks.
#include "app/window_start.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/filesystem.h"
#include "tests/updateset/app_fixture.h"

namespace {

namespace fs = std::filesystem;
using quimbar::DecideWindowStart;
using quimbar::WindowStart;
using Action = WindowStart::Action;

class WindowStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An installed layout: the program in bin/, the marker under share/.
        bin_ = scratch_ / "usr/bin/";
        programFile_ = bin_ + "quimbar";
        fs::create_directories(bin_);
        testsupport::WriteText(programFile_, "program");
        const std::string marker = bin_ + std::string(quimbar::InstalledMarker());
        fs::create_directories(fs::path(marker).parent_path());
        testsupport::WriteText(marker, "installed");
        release_ = scratch_ / "release/";
        fs::create_directory(release_);
        fs::create_directory(scratch_ / "work");
        saved_ = platform::GetCurrentDir();
        ASSERT_TRUE(platform::SetCurrentDir(scratch_ / "work"));
    }
    void TearDown() override { ASSERT_TRUE(platform::SetCurrentDir(saved_)); }

    // A start of the installed program whose folder dialog gives `answers`
    // in turn (then none), recording where it opened.
    WindowStart Start(const std::vector<std::string>& args, bool installed,
                      std::vector<std::optional<std::string>> answers = {}) {
        quimbar::WindowStartContext context{programFile_, installed, {}};
        context.chooseFolder = [this, answers](const std::string& startFolder) {
            const size_t i = asked_.size();
            asked_.push_back(startFolder);
            return i < answers.size() ? answers[i] : std::nullopt;
        };
        return DecideWindowStart(args, context);
    }

    apptest::Scratch scratch_;
    apptest::FakeUi ui_;
    platform::ScopedUi scopedUi_{ui_};
    std::string bin_, programFile_, release_, saved_;
    std::vector<std::string> asked_;
};

TEST_F(WindowStartTest, TheMarkerBesideTheProgramMakesItInstalled) {
    EXPECT_TRUE(quimbar::IsInstalledProgram(programFile_));
    fs::create_directory(scratch_ / "usr/rel");
    EXPECT_FALSE(quimbar::IsInstalledProgram(scratch_ / "usr/rel/quimbar"));
    EXPECT_FALSE(quimbar::IsInstalledProgram(release_ + "quimbar"));
    EXPECT_FALSE(quimbar::IsInstalledProgram(platform::ProgramFileName()));
}

TEST_F(WindowStartTest, ArgumentsAndTheFolderTheyName) {
    fs::create_directory(scratch_ / "work/-dash");
    const std::string work = scratch_ / "work/";
    const struct {
        std::vector<std::string> args;
        Action action;
        std::string folder;  // Show
        std::string text;    // found in the text
    } cases[] = {
        {{}, Action::Show, "", ""},  // the folder of the program file
        {{release_}, Action::Show, release_, ""},
        {{"../release"}, Action::Show, release_, ""},  // against the working folder
        {{"."}, Action::Show, work, ""},
        {{"--", "-dash"}, Action::Show, scratch_ / "work/-dash/", ""},
        {{bin_}, Action::Show, bin_, ""},  // named on purpose, when not installed
        {{"--help"}, Action::Print, "", "Usage: quimbar [FOLDER]"},
        {{"-V"}, Action::Print, "", "quimbar "},
        {{"a", "b"}, Action::Usage, "", "unexpected argument 'b'"},
        {{"--bogus"}, Action::Usage, "", "unknown option '--bogus'"},
        {{"missing"}, Action::Fail, "", "no such folder: " + scratch_ / "work/missing/"},
        {{scratch_ / "usr/bin/quimbar"}, Action::Fail, "", "no such folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const WindowStart start = Start(c.args, false);
        EXPECT_EQ(start.action, c.action);
        EXPECT_EQ(start.folder, c.folder);
        EXPECT_NE(start.text.find(c.text), std::string::npos) << start.text;
    }
    EXPECT_TRUE(asked_.empty());
    EXPECT_TRUE(ui_.errors.empty());
}

TEST_F(WindowStartTest, AnInstalledProgramAsksForTheFolderAtTheWorkingFolder) {
    WindowStart start = Start({}, true, {release_});
    EXPECT_EQ(start.action, Action::Show);
    EXPECT_EQ(start.folder, release_);
    EXPECT_EQ(asked_, std::vector<std::string>{scratch_ / "work"});

    asked_.clear();
    EXPECT_EQ(Start({}, true, {std::nullopt}).action, Action::Quit);
    EXPECT_EQ(asked_.size(), 1u);

    // Its own folder is refused, in any spelling, and asked for again.
    asked_.clear();
    start = Start({}, true, {bin_, scratch_ / "usr/bin/../bin", scratch_ / "release"});
    EXPECT_EQ(start.action, Action::Show);
    EXPECT_EQ(start.folder, release_);
    EXPECT_EQ(asked_.size(), 3u);
    EXPECT_EQ(ui_.errors, std::vector<std::string>(2, std::string(quimbar::kProgramFolderRefused)));

    // A folder on the command line needs no question; the own one is refused.
    asked_.clear();
    EXPECT_EQ(Start({release_}, true).folder, release_);
    start = Start({"../usr/bin"}, true);
    EXPECT_EQ(start.action, Action::Fail);
    EXPECT_NE(start.text.find("own folder"), std::string::npos) << start.text;
    EXPECT_TRUE(asked_.empty());
}

}  // namespace
