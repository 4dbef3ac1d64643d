// The installed window's start on Qt's offscreen platform: the folder
// dialog opens at the working folder, the chosen folder is the one the
// window delivers, and nothing is made beside the program file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <string>

#include "app/UQuimbar.h"
#include "app/folder_dialog_qt.h"
#include "app/window_start.h"
#include "platform/filesystem.h"
#include "tests/updateset/app_fixture.h"

namespace {

namespace fs = std::filesystem;
using apptest::Entries;
using Action = quimbar::WindowStart::Action;

// What the next folder dialog showed; `answer` then closes it.
struct DialogSeen {
    bool shown = false;
    std::string folder;
    std::string caption;
};
// Call this before the dialog opens: the timer fires only once an event loop runs, which is the
// modal dialog's own. `seen` is held by reference and must live until then; `answer` is copied.
void AnswerNextDialog(DialogSeen& seen, std::function<void(QFileDialog&)> answer) {
    QTimer::singleShot(0, [&seen, answer] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // A failed assertion leaves only this lambda, so `seen.shown` stays false and no answer is
        // given.
        ASSERT_NE(dialog, nullptr);
        seen.shown = true;
        // encodeName gives the name in the file system's bytes, so it compares with a plain path
        // string.
        seen.folder = QFile::encodeName(dialog->directory().absolutePath()).toStdString();
        seen.caption = dialog->windowTitle().toStdString();
        answer(*dialog);
    });
}

class InstalledWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        programFile_ = scratch_ / "usr/bin/quimbar";
        fs::create_directories(scratch_ / "usr/bin");
        testsupport::WriteText(programFile_, "program");
        fs::create_directories(scratch_ / "work/Versão 1.0");  // a name beyond ASCII
        release_ = scratch_ / "work/Versão 1.0";
        // The working folder belongs to the whole process, so it is kept here for TearDown to put
        // back.
        saved_ = platform::GetCurrentDir();
        ASSERT_TRUE(platform::SetCurrentDir(scratch_ / "work"));
    }
    void TearDown() override { ASSERT_TRUE(platform::SetCurrentDir(saved_)); }

    // Passes the real folder dialog, so an answer must be queued first or the call waits for a
    // user.
    quimbar::WindowStart Start() {
        return quimbar::DecideWindowStart({}, {programFile_, true, quimbar::ChooseFolderDialog});
    }

    apptest::Scratch scratch_;
    apptest::FakeUi ui_;
    // Declared after ui_: it is destroyed first and takes the fake out of use while that still
    // exists.
    platform::ScopedUi scopedUi_{ui_};
    std::string programFile_, release_, saved_;
};

TEST_F(InstalledWindowTest, DeliversTheFolderChosenInTheDialog) {
    DialogSeen seen;
    const std::string release = release_;
    AnswerNextDialog(seen, [release](QFileDialog& dialog) {
        dialog.setDirectory(QFile::decodeName(QByteArray::fromStdString(release)));
        // QFileDialog makes accept() protected, QDialog has it public; the call is virtual, so the
        // file dialog's version still runs.
        static_cast<QDialog&>(dialog).accept();  // the dialog's own accept, as its button
    });
    const quimbar::WindowStart start = Start();
    EXPECT_TRUE(seen.shown);
    // SetUp made this the working folder, and the dialog had no other hint of it.
    EXPECT_EQ(seen.folder, scratch_ / "work");
    EXPECT_EQ(seen.caption, quimbar::kChooseFolderCaption);
    // Stops here otherwise, as the window below is built from the folder.
    ASSERT_EQ(start.action, Action::Show);
    EXPECT_EQ(start.folder, release_ + "/");

    quimbar::TFQuimbar window(start.folder);
    window.show();
    EXPECT_TRUE(ui_.errors.empty());
    EXPECT_EQ(window.UploadDir(), release_ + "/TempUpload/");
    // Opening the window adds its upload folder to the chosen folder and nothing else.
    EXPECT_EQ(Entries(release_), std::vector<std::string>{"TempUpload/"});
    EXPECT_EQ(Entries(scratch_ / "usr/bin"), std::vector<std::string>{"quimbar"});
}

TEST_F(InstalledWindowTest, EndsQuietlyWhenNoFolderIsChosen) {
    DialogSeen seen;
    AnswerNextDialog(seen, [](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_EQ(Start().action, Action::Quit);
    // Shows that Quit followed from the rejected dialog and not from a decision made without
    // asking.
    EXPECT_TRUE(seen.shown);
    EXPECT_TRUE(ui_.errors.empty());
    EXPECT_EQ(Entries(scratch_ / "usr/bin"), std::vector<std::string>{"quimbar"});
}

}  // namespace
