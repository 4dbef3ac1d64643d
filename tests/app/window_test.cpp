// The window on Qt's offscreen platform, with a recording user interface.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScreen>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <filesystem>
#include <string>
#include <vector>

#include "app/UQuimbar.h"
#include "app/dev_paths.h"
#include "app/ui_qt.h"
#include "platform/files.h"
#include "tests/support/pe_writer.h"
#include "tests/updateset/app_fixture.h"
#include "updateset/update_list.h"

namespace {

namespace fs = std::filesystem;
using apptest::Entries;
using apptest::ReadText;
using apptest::Scratch;
using quimbar::TFQuimbar;

std::vector<std::string> MemoLines(const QPlainTextEdit& memo) {
    std::vector<std::string> lines;
    for (QTextBlock b = memo.document()->begin(); b.isValid(); b = b.next())
        lines.push_back(b.text().toStdString());
    return lines;
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        pf_ = scratch_ / "rel/";
        fs::create_directory(pf_);
    }
    void Write(const std::string& name, const std::string& text) {
        testsupport::WriteText(pf_ + name, text);
    }

    Scratch scratch_;
    apptest::FakeUi ui_;
    platform::ScopedUi scopedUi_{ui_};
    std::string pf_;
};

TEST_F(WindowTest, StatesAfterShow) {
    TFQuimbar w(pf_);
    w.show();
    EXPECT_TRUE(ui_.errors.empty());
    EXPECT_EQ(w.UploadDir(), pf_ + "TempUpload/");
    EXPECT_EQ(Entries(pf_), std::vector<std::string>{"TempUpload/"});

    EXPECT_EQ(w.windowTitle(), QStringLiteral("Cria arquivos para atualização"));
    EXPECT_EQ(w.size(), QSize(913, 456));
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    EXPECT_FALSE(w.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(w.font().family(), QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(w.mmLista.font().family(), QStringLiteral("Courier New"));

    ASSERT_EQ(w.rgmodulos.Count(), 6);
    const char* systems[] = {"Carvelo", "Dunesta", "Ombrin", "Talvek", "Brisoma", "Ventuli"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(w.rgmodulos.Item(i)->text().toStdString(), systems[i]);
    EXPECT_EQ(w.rgmodulos.ItemIndex(), 0);
    EXPECT_EQ(w.rgmodulos.title(), QStringLiteral("Sistemas"));
    ASSERT_EQ(w.rgOpcao.Count(), 2);
    EXPECT_EQ(w.rgOpcao.title(), QStringLiteral("Opções"));
    EXPECT_EQ(w.rgOpcao.Item(0)->text(), QStringLiteral("Não Compactar"));
    EXPECT_EQ(w.rgOpcao.Item(1)->text(), QStringLiteral("Compactar todos os Arquivos"));
    EXPECT_EQ(w.rgOpcao.ItemIndex(), 1);
    EXPECT_TRUE(w.cbCriarUmArqCompactado.isVisible());
    EXPECT_FALSE(w.cbCriarUmArqCompactado.isChecked());
    EXPECT_TRUE(w.cbcontroleVersao.isChecked());
    EXPECT_FALSE(w.cbArqLista.isChecked());
    EXPECT_EQ(MemoLines(w.mmLista), std::vector<std::string>{""});
    EXPECT_FALSE(w.mmLista.isReadOnly());
    EXPECT_FALSE(w.Button1.isVisible());
    EXPECT_FALSE(w.Button2.isVisible());
    EXPECT_FALSE(w.pbProgresso.isVisible());

    const struct {
        QWidget* control;
        QRect geometry;
        const char* caption;
    } table[] = {
        {&w.btnIniciar, {353, 163, 137, 25}, "Criar arquivos"},
        {&w.cbCriarUmArqCompactado,
         {308, 137, 244, 17},
         "Juntar arquivos compactados, num só arquivo"},
        {&w.btndeletar, {353, 195, 137, 25}, "deletar bakups"},
        {&w.rgmodulos, {16, 8, 281, 224}, nullptr},
        {&w.rgOpcao, {309, 8, 234, 123}, nullptr},
        {&w.mmLista, {14, 237, 523, 191}, nullptr},
        {&w.Button1, {288, 430, 75, 25}, "b"},
        {&w.Button2, {368, 428, 75, 25}, "r"},
        {&w.cbArqLista, {632, 16, 225, 17}, "Criar arquivo com a lista de atualização"},
        {&w.cbcontroleVersao, {632, 40, 225, 17}, "Somente arquivos com controle de versão"},
    };
    // The stored places; a control whose caption does not fit in the
    // font drawn here is wider, no narrower.
    for (const auto& row : table) {
        const QRect got = row.control->geometry();
        const char* name = row.control->metaObject()->className();
        if (!row.caption) {
            EXPECT_EQ(got, row.geometry) << name;
            continue;
        }
        EXPECT_EQ(got.topLeft(), row.geometry.topLeft()) << row.caption;
        EXPECT_EQ(got.height(), row.geometry.height()) << row.caption;
        EXPECT_GE(got.width(), row.geometry.width()) << row.caption;
        if (const auto* button = qobject_cast<QAbstractButton*>(row.control))
            EXPECT_EQ(button->text(), QString::fromUtf8(row.caption));
    }
    // The systems' items lie inside their group, one under the other.
    EXPECT_TRUE(w.rgmodulos.rect().contains(w.rgmodulos.Item(5)->geometry()));
    EXPECT_LT(w.rgmodulos.Item(0)->y(), w.rgmodulos.Item(1)->y());
}

// True on any screen and at any scale factor (ctest runs it under several):
// the frame lies inside the screen's free area, and each caption fits its
// control as the style measures it.
TEST_F(WindowTest, FitsTheScreenWithEveryCaptionWhole) {
    TFQuimbar w(pf_);
    w.show();
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
        EXPECT_DOUBLE_EQ(w.devicePixelRatioF(), qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());
    const QRect area = w.screen()->availableGeometry();
    EXPECT_TRUE(area.contains(w.frameGeometry()))
        << "frame " << w.frameGeometry().x() << "," << w.frameGeometry().y() << " "
        << w.frameGeometry().width() << "x" << w.frameGeometry().height() << " on " << area.width()
        << "x" << area.height();
    const QRect client = w.rect();
    for (const QWidget* child : w.findChildren<QWidget*>()) {
        if (!child->isVisible()) continue;
        const QRect inWindow(child->mapTo(&w, QPoint(0, 0)), child->size());
        EXPECT_TRUE(client.contains(inWindow)) << child->metaObject()->className();
        if (const auto* button = qobject_cast<const QAbstractButton*>(child)) {
            EXPECT_LE(button->sizeHint().width(), button->width()) << button->text().toStdString();
        }
        if (const auto* group = qobject_cast<const QGroupBox*>(child)) {
            EXPECT_LE(group->minimumSizeHint().width(), group->width())
                << group->title().toStdString();
        }
    }
}

TEST_F(WindowTest, UploadFolderFailureOpensWithAnEmptySystemsList) {
    Write("TempUpload", "a file, not a folder");
    TFQuimbar w(pf_);
    w.show();
    ASSERT_EQ(ui_.errors.size(), 1u);
    EXPECT_FALSE(ui_.errors[0].empty());
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.rgmodulos.Count(), 0);
    EXPECT_EQ(w.rgmodulos.ItemIndex(), -1);
    EXPECT_EQ(w.UploadDir(), pf_ + "TempUpload/");

    // The first delivery fails; the window stays usable.
    Write("a.txt", "a");
    w.btnIniciar.click();
    EXPECT_EQ(ui_.errors.size(), 2u);
    EXPECT_TRUE(ui_.messages.empty());
    EXPECT_TRUE(w.btnIniciar.isEnabled());
}

TEST_F(WindowTest, PickingTheModeHidesAndShowsTheJoinOption) {
    TFQuimbar w(pf_);
    w.show();
    w.cbCriarUmArqCompactado.setChecked(true);
    w.rgOpcao.Item(0)->click();
    EXPECT_EQ(w.rgOpcao.ItemIndex(), 0);
    EXPECT_FALSE(w.cbCriarUmArqCompactado.isVisible());
    EXPECT_TRUE(w.cbCriarUmArqCompactado.isChecked());
    w.rgOpcao.Item(1)->click();
    EXPECT_TRUE(w.cbCriarUmArqCompactado.isVisible());
    EXPECT_TRUE(w.cbCriarUmArqCompactado.isChecked());
    w.rgOpcao.SetItemIndex(0);  // as the arrow keys select
    EXPECT_FALSE(w.cbCriarUmArqCompactado.isVisible());
}

TEST_F(WindowTest, TabChainFollowsTheTableWithoutTheHiddenButtons) {
    TFQuimbar w(pf_);
    w.show();
    std::vector<QWidget*> stops;
    QWidget* at = &w.btnIniciar;
    do {
        const bool tabStop =
            (at->focusPolicy() & Qt::TabFocus) && at->isVisibleTo(&w) && at->isEnabled();
        // Tab enters a radio group once: record the group.
        QWidget* stop = qobject_cast<QRadioButton*>(at) ? at->parentWidget() : at;
        if (tabStop && (stops.empty() || stops.back() != stop)) stops.push_back(stop);
        at = at->nextInFocusChain();
    } while (at != &w.btnIniciar && at != nullptr);
    const std::vector<QWidget*> expected{&w.btnIniciar, &w.cbCriarUmArqCompactado,
                                         &w.btndeletar, &w.rgmodulos,
                                         &w.rgOpcao,    &w.mmLista,
                                         &w.cbArqLista, &w.cbcontroleVersao};
    EXPECT_EQ(stops, expected);
    EXPECT_EQ(w.Button1.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(w.Button2.focusPolicy(), Qt::NoFocus);
}

// The keyboard as the user has it: Tab from the focused control, radio
// groups entered at their selected item, the memo handing Tab on.
TEST_F(WindowTest, TabKeyWalksTheTableOrder) {
    TFQuimbar w(pf_);
    w.show();
    QApplication::setActiveWindow(&w);
    w.btnIniciar.setFocus();
    ASSERT_EQ(QApplication::focusWidget(), &w.btnIniciar);

    auto pressTab = [](QWidget* at) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
        QApplication::sendEvent(at, &press);
    };
    const std::vector<QWidget*> expected{
        &w.cbCriarUmArqCompactado, &w.btndeletar, w.rgmodulos.Item(0),
        w.rgOpcao.Item(1),         &w.mmLista,    &w.cbArqLista,
        &w.cbcontroleVersao,       &w.btnIniciar};
    std::vector<QWidget*> reached;
    for (size_t i = 0; i < expected.size(); ++i) {
        pressTab(QApplication::focusWidget());
        reached.push_back(QApplication::focusWidget());
    }
    EXPECT_EQ(reached, expected);
    EXPECT_EQ(w.mmLista.toPlainText(), QString());  // no tab typed into the memo

    // After another system is picked, Tab enters the systems at that one.
    w.rgmodulos.Item(3)->click();
    w.btndeletar.setFocus();
    pressTab(&w.btndeletar);
    EXPECT_EQ(QApplication::focusWidget(), w.rgmodulos.Item(3));
    // Inside a group the arrow keys move the selection.
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QApplication::sendEvent(w.rgmodulos.Item(3), &up);
    EXPECT_EQ(w.rgmodulos.ItemIndex(), 2);
    EXPECT_EQ(QApplication::focusWidget(), w.rgmodulos.Item(2));
}

TEST_F(WindowTest, CompressedBuildKeepsCommandsDisabledAndMirrorsTheList) {
    testsupport::PeOptions pe;
    pe.fileVersion = {1, 0, 3, 12};
    pe.codeSize = 200000;  // several chunks, several pumps
    testsupport::WritePeFile(pf_ + "Setup.EXE", pe);
    Write("notes.txt", "no version");
    TFQuimbar w(pf_);
    w.show();
    w.cbArqLista.setChecked(true);
    w.mmLista.setPlainText("typed by the user");

    int pumpsWhileRunning = 0;
    ui_.onPump = [&] {
        ++pumpsWhileRunning;
        EXPECT_TRUE(w.CommandRunning());
        for (QWidget* c :
             std::vector<QWidget*>{&w.btnIniciar, &w.btndeletar, &w.cbCriarUmArqCompactado,
                                   &w.rgmodulos, &w.rgOpcao, &w.cbArqLista, &w.cbcontroleVersao}) {
            EXPECT_FALSE(c->isEnabled()) << c->metaObject()->className();
        }
        EXPECT_TRUE(w.mmLista.isReadOnly());
        w.btndeletar.click();  // disabled: nothing runs nested
        EXPECT_TRUE(w.pbProgresso.isVisible());
        EXPECT_TRUE(w.lblArquivo.isVisible());
    };
    w.btnIniciar.click();
    ui_.onPump = nullptr;

    EXPECT_GT(pumpsWhileRunning, 2);
    EXPECT_TRUE(ui_.errors.empty());
    EXPECT_EQ(ui_.messages, std::vector<std::string>{"Concluído."});
    EXPECT_EQ(MemoLines(w.mmLista),
              (std::vector<std::string>{std::string(quimbar::kUpdateListHeader),
                                        "setup.bkp;.EXE;1.0.3.12;;T"}));
    EXPECT_EQ(ReadText(w.UploadDir() + "list_atucarvelo.txt"),
              std::string(quimbar::kUpdateListHeader) + "\r\nsetup.bkp;.EXE;1.0.3.12;;T\r\n");
    // The progress display is there only while a build runs.
    EXPECT_FALSE(w.pbProgresso.isVisible());
    EXPECT_FALSE(w.lblArquivo.isVisible());
    EXPECT_TRUE(w.lblArquivo.text().isEmpty());
    EXPECT_FALSE(w.BackupFile1.OnProgress());  // the handler lives for the build only
    EXPECT_FALSE(w.CommandRunning());
    for (QWidget* c :
         std::vector<QWidget*>{&w.btnIniciar, &w.btndeletar, &w.cbCriarUmArqCompactado,
                               &w.rgmodulos, &w.rgOpcao, &w.cbArqLista, &w.cbcontroleVersao}) {
        EXPECT_TRUE(c->isEnabled()) << c->metaObject()->className();
    }
    EXPECT_FALSE(w.mmLista.isReadOnly());
    EXPECT_TRUE(w.isVisible());
}

TEST_F(WindowTest, FailedBuildShowsTheErrorAndReleasesTheControls) {
    Write("held.txt", "held");
    TFQuimbar w(pf_);
    w.show();
    w.rgOpcao.Item(0)->click();
    w.cbArqLista.setChecked(true);
    {
        platform::File writer = platform::File::OpenWrite(pf_ + "held.txt");
        w.btnIniciar.click();
    }
    ASSERT_EQ(ui_.errors.size(), 1u);
    EXPECT_NE(ui_.errors[0].find("held.txt"), std::string::npos) << ui_.errors[0];
    EXPECT_TRUE(ui_.messages.empty());
    EXPECT_EQ(MemoLines(w.mmLista),
              std::vector<std::string>{std::string(quimbar::kUpdateListHeader)});
    EXPECT_FALSE(fs::exists(w.UploadDir() + "list_atucarvelo.txt"));
    EXPECT_TRUE(w.btnIniciar.isEnabled());
    EXPECT_TRUE(w.rgOpcao.isEnabled());
    EXPECT_FALSE(w.mmLista.isReadOnly());
    EXPECT_FALSE(w.BackupFile1.OnProgress());
}

// A build that a failure or a cancel ends clears the file name shown and
// lists the files passed over all the same; a cancel has its error box, and
// the list file is saved in neither case.
TEST_F(WindowTest, FailedOrCancelledCompressedBuildsEndInTheErrorBox) {
    Write("a.txt", "archived first");
    Write("held.txt", "held by a writer");
    Write("0;x.txt", "a ; would split its row");  // found first
    TFQuimbar w(pf_);
    w.show();
    w.cbArqLista.setChecked(true);
    w.cbcontroleVersao.setChecked(false);
    {
        platform::File writer = platform::File::OpenWrite(pf_ + "held.txt");
        w.btnIniciar.click();
    }
    ASSERT_EQ(ui_.errors.size(), 1u);
    EXPECT_NE(ui_.errors[0].find("held.txt"), std::string::npos) << ui_.errors[0];
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_NE(ui_.messages[0].find("0;x.txt - o nome tem ;"), std::string::npos) << ui_.messages[0];
    EXPECT_TRUE(w.lblArquivo.text().isEmpty());
    EXPECT_EQ(
        MemoLines(w.mmLista),
        (std::vector<std::string>{std::string(quimbar::kUpdateListHeader), "a.bkp;.txt;;;T"}));

    // No room on the disk, and the request for another answered Cancel.
    ui_.errors.clear();
    ui_.messages.clear();
    w.BackupFile1.SetFreeSpaceSource([](const std::string&) { return int64_t{0}; });
    w.btnIniciar.click();
    EXPECT_EQ(ui_.questions.size(), 1u);
    EXPECT_EQ(ui_.errors, std::vector<std::string>{std::string(quimbar::kCancelledMessage)});
    ASSERT_EQ(ui_.messages.size(), 1u);  // the files passed over, no "Concluído."
    EXPECT_EQ(ui_.messages[0].rfind("Arquivos não entregues até o cancelamento: 1\n", 0), 0u)
        << ui_.messages[0];
    EXPECT_TRUE(w.lblArquivo.text().isEmpty());
    EXPECT_EQ(MemoLines(w.mmLista),
              std::vector<std::string>{std::string(quimbar::kUpdateListHeader)});
    EXPECT_FALSE(fs::exists(w.UploadDir() + "list_atucarvelo.txt"));
    EXPECT_EQ(Entries(w.UploadDir()), std::vector<std::string>{"a.bkp"});
    EXPECT_TRUE(w.btnIniciar.isEnabled());
}

// Names that no row can carry are listed before the completion message, at
// most kMaxNotDeliveredListed of them, in scan order.
TEST_F(WindowTest, FilesPassedOverForTheirNamesAreListedBeforeCompletion) {
    Write("ok.txt", "delivered");
    Write("\xE6\x97\xA5\xE6\x9C\xAC.txt", "outside Windows-1252");  // 日本.txt
    const size_t broken = quimbar::kMaxNotDeliveredListed;
    for (size_t i = 0; i < broken; ++i) Write("line\n" + std::to_string(100 + i), "x");
    TFQuimbar w(pf_);
    w.show();
    w.rgOpcao.Item(0)->click();
    w.btnIniciar.click();

    EXPECT_TRUE(ui_.errors.empty());
    ASSERT_EQ(ui_.messages.size(), 2u);
    EXPECT_EQ(ui_.messages[1], "Concluído.");
    const std::string& box = ui_.messages[0];
    EXPECT_EQ(box.rfind("Arquivos não entregues: " + std::to_string(broken + 1) + "\n", 0), 0u)
        << box;
    // The NTFS order puts "line..." before the CJK name, which falls out of the listing.
    EXPECT_NE(box.find("\nline\\n100 - o nome tem quebra de linha"), std::string::npos) << box;
    EXPECT_EQ(box.find("\xE6\x97\xA5"), std::string::npos) << box;
    EXPECT_NE(box.find("\n... e mais 1"), std::string::npos) << box;
    EXPECT_EQ(MemoLines(w.mmLista),
              (std::vector<std::string>{std::string(quimbar::kUpdateListHeader), "ok.txt;;;"}));
}

// Enter clicks the focused push button and nothing else: the window has no
// default button.
TEST_F(WindowTest, EnterClicksTheFocusedPushButton) {
    Write("a.bkp", "old");
    TFQuimbar w(pf_);
    w.show();
    QApplication::setActiveWindow(&w);
    auto press = [](Qt::Key key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(QApplication::focusWidget(), &event);
    };
    w.cbArqLista.setFocus();
    press(Qt::Key_Return);
    EXPECT_FALSE(w.cbArqLista.isChecked());
    EXPECT_TRUE(ui_.messages.empty());
    EXPECT_TRUE(fs::exists(pf_ + "a.bkp"));

    w.btndeletar.setFocus();
    press(Qt::Key_Return);
    EXPECT_EQ(ui_.messages, std::vector<std::string>{"Concluído."});
    EXPECT_FALSE(fs::exists(pf_ + "a.bkp"));
    press(Qt::Key_Enter);  // the keypad's
    EXPECT_EQ(ui_.messages.size(), 2u);
    EXPECT_EQ(QApplication::focusWidget(), &w.btndeletar);
}

// Closing during a compressed build stops it as a cancelled disk request
// does: no archive or list file is left, no cancel box, and the window
// closes once the build has stopped.
TEST_F(WindowTest, ClosingDuringABuildCancelsItAndThenCloses) {
    testsupport::PeOptions pe;
    pe.codeSize = 200000;  // several chunks, several pumps
    testsupport::WritePeFile(pf_ + "Setup.EXE", pe);
    testsupport::WritePeFile(pf_ + "Tool.EXE", pe);
    TFQuimbar w(pf_);
    w.show();
    w.cbArqLista.setChecked(true);
    w.cbcontroleVersao.setChecked(false);
    int closes = 0;
    ui_.onPump = [&] {
        if (closes++ == 0) {
            EXPECT_FALSE(w.close());  // stays until the build has stopped
        }
        EXPECT_TRUE(w.isVisible());
    };
    w.btnIniciar.click();
    ui_.onPump = nullptr;

    EXPECT_EQ(closes, 1);  // nothing pumps once the build is asked to stop
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(ui_.errors.empty());
    EXPECT_TRUE(ui_.messages.empty());
    EXPECT_EQ(Entries(w.UploadDir()), std::vector<std::string>{});
    EXPECT_FALSE(w.CommandRunning());
    EXPECT_FALSE(w.BackupFile1.OnProgress());

    // Shown again, the window runs builds as before.
    w.show();
    w.btnIniciar.click();
    EXPECT_EQ(ui_.messages, std::vector<std::string>{"Concluído."});
    EXPECT_TRUE(w.close());
}

// After any build ends, the progress display is hidden: a compressed one,
// a copy build after it, a failed one.
TEST_F(WindowTest, ProgressIsShownOnlyWhileABuildRuns) {
    Write("a.txt", "a");
    TFQuimbar w(pf_);
    w.show();
    bool shownWhileRunning = false;
    ui_.onPump = [&] { shownWhileRunning = shownWhileRunning || w.pbProgresso.isVisible(); };
    const auto hidden = [&] { return !w.pbProgresso.isVisible() && !w.lblArquivo.isVisible(); };
    w.btnIniciar.click();
    EXPECT_TRUE(shownWhileRunning);
    EXPECT_TRUE(hidden());
    EXPECT_EQ(w.pbProgresso.value(), 0);

    w.rgOpcao.Item(0)->click();
    w.btnIniciar.click();
    EXPECT_TRUE(hidden());

    w.rgOpcao.Item(1)->click();
    Write("held.txt", "held");
    {
        platform::File writer = platform::File::OpenWrite(pf_ + "held.txt");
        w.btnIniciar.click();
    }
    ui_.onPump = nullptr;
    EXPECT_EQ(ui_.errors.size(), 1u);
    EXPECT_TRUE(hidden());
}

// A list file that cannot be saved: the error box names it.
TEST_F(WindowTest, FailedListSaveNamesTheFile) {
    Write("a.txt", "a");
    TFQuimbar w(pf_);
    w.show();
    w.rgOpcao.Item(0)->click();
    w.cbArqLista.setChecked(true);
    fs::create_directories(w.UploadDir() + "list_atucarvelo.txt/in the way");
    w.btnIniciar.click();
    ASSERT_EQ(ui_.errors.size(), 1u);
    EXPECT_EQ(ui_.errors[0], "Cannot create file \"" + w.UploadDir() +
                                 "list_atucarvelo.txt\". Is a directory\n" + w.UploadDir() +
                                 "list_atucarvelo.txt: cannot create: Is a directory");
    EXPECT_TRUE(ui_.messages.empty());
}

TEST_F(WindowTest, DeleteCommandEndsWithTheCompletionMessage) {
    Write("a.bkp", "old");
    Write("b.BKP", "kept");
    TFQuimbar w(pf_);
    w.show();
    w.btndeletar.click();
    EXPECT_EQ(ui_.messages, std::vector<std::string>{"Concluído."});
    EXPECT_EQ(Entries(pf_), (std::vector<std::string>{"TempUpload/", "b.BKP"}));
    w.btndeletar.click();  // nothing left: the message all the same
    EXPECT_EQ(ui_.messages.size(), 2u);
}

TEST_F(WindowTest, DeveloperCommandsWithoutTheirFolder) {
    if (fs::exists("/opt/quimbar-dev")) GTEST_SKIP() << "the development folder exists here";
    TFQuimbar w(pf_);
    w.show();
    // The handler itself catches nothing; a click goes through the error box.
    EXPECT_THROW(w.Button1Click(), std::exception);
    EXPECT_TRUE(w.btnIniciar.isEnabled());  // the guard let go
    w.Button1.click();                      // hidden: only code reaches it
    // The message first, the file and the system's reason on the next line.
    EXPECT_EQ(ui_.errors,
              std::vector<std::string>{"Cannot write to archive\n" + quimbar::DevTestArchive() +
                                       ": cannot create: No such file or directory"});
    w.Button2.click();
    EXPECT_EQ(ui_.errors.size(), 1u);
    EXPECT_TRUE(ui_.messages.empty());
    EXPECT_TRUE(w.btnIniciar.isEnabled());
}

// Answers the next modal box with `button` and records what it showed.
struct BoxSeen {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString text;
    int buttons = 0;
};
void AnswerNextBox(QMessageBox::StandardButton button, BoxSeen& seen) {
    QTimer::singleShot(0, [button, &seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        seen.icon = box->icon();
        seen.text = box->text();
        seen.buttons = static_cast<int>(box->buttons().size());
        box->button(button)->click();
    });
}

TEST(QtUiServices, BoxesAndTheEventLoop) {
    quimbar::QtUiServices ui;
    BoxSeen seen;
    AnswerNextBox(QMessageBox::Ok, seen);
    ui.ShowMessage("Concluído.");
    EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
    EXPECT_EQ(seen.text, QStringLiteral("Concluído."));
    EXPECT_EQ(seen.buttons, 1);

    AnswerNextBox(QMessageBox::Ok, seen);
    EXPECT_TRUE(ui.AskOkCancel("Por favor, insira o disco 2"));
    EXPECT_EQ(seen.icon, QMessageBox::Information);
    EXPECT_EQ(seen.buttons, 2);
    AnswerNextBox(QMessageBox::Cancel, seen);
    EXPECT_FALSE(ui.AskOkCancel("Por favor, insira o disco 3"));

    AnswerNextBox(QMessageBox::Ok, seen);
    ui.ShowError("Cannot write to archive");
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.text, QStringLiteral("Cannot write to archive"));

    bool ran = false;
    QTimer::singleShot(0, [&ran] { ran = true; });
    ui.ProcessMessages();
    EXPECT_TRUE(ran);
}

}  // namespace

int main(int argc, char** argv) {
    // Qt's offscreen screen at 1280 x 1024, as a user's (its own default,
    // 800 x 600, is smaller than the window).
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen")
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" QUIMBAR_TEST_OFFSCREEN_SCREEN);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

namespace {

// A name that is not valid UTF-8 passes into its row as the bytes it is;
// the memo shows those bytes as the Windows-1252 characters they are, and
// the list file keeps the bytes.
TEST_F(WindowTest, NamesThatAreNotUtf8ShowAsWindows1252) {
    Write("\xE7\xE3o.txt", "bytes of another code page");  // "ção.txt" in Windows-1252
    TFQuimbar w(pf_);
    w.show();
    w.rgOpcao.Item(0)->click();
    w.cbArqLista.setChecked(true);
    w.btnIniciar.click();
    ASSERT_TRUE(ui_.errors.empty());
    EXPECT_EQ(w.mmLista.toPlainText().split('\n').value(1), QStringLiteral("ção.txt;;;"));
    EXPECT_EQ(ReadText(w.UploadDir() + "list_atucarvelo.txt"),
              std::string(quimbar::kUpdateListHeader) + "\r\n\xE7\xE3o.txt;;;\r\n");
}

}  // namespace
