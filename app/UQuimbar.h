#pragma once
// The main window: builds the update set of the chosen system from the
// files of the program folder, deletes old archives, and carries the two
// hidden developer commands.
//
// Every handler runs on the GUI thread. A failure that leaves a handler is
// shown by the standard error box (platform::Ui().ShowError) and ends the
// command; the window stays usable. While a command runs (a compressed
// build pumps the event loop after every chunk), the commands, the options
// and the memo's editing are disabled and the window does not close, so no
// second run can start on BackupFile1.
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/dev_paths.h"
#include "archive/backup.h"

namespace quimbar {

// A captioned box of exclusive items, arranged top to bottom over its
// height, with an item index (-1: none).
class TRadioGroup : public QGroupBox {
public:
    TRadioGroup(const QString& caption, QWidget* parent);

    void ClearItems();
    void AddItem(const QString& caption);
    int Count() const { return static_cast<int>(items_.size()); }
    QRadioButton* Item(int index) const { return items_.at(static_cast<size_t>(index)).get(); }
    int ItemIndex() const;
    void SetItemIndex(int index);  // out of range: no item selected

    // Runs when an item becomes the selected one.
    std::function<void()> OnClick;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Arrange();
    void SetTabStop();

    QButtonGroup group_{this};
    std::vector<std::unique_ptr<QRadioButton>> items_;
};

class TFQuimbar : public QDialog {
    Q_OBJECT

public:
    // `programFolder` with trailing separator; "" = the folder of the
    // program file, taken afresh by each command.
    explicit TFQuimbar(std::string programFolder = {}, QWidget* parent = nullptr);
    ~TFQuimbar() override;

    // Controls and the archive component, in declaration order.
    QPushButton btnIniciar{this};
    archive::TBackupFile BackupFile1;  // stored settings; no handler outside a build
    QCheckBox cbCriarUmArqCompactado{this};
    QPushButton btndeletar{this};
    TRadioGroup rgmodulos;
    TRadioGroup rgOpcao;
    QPlainTextEdit mmLista{this};
    QPushButton Button1{this};
    QPushButton Button2{this};
    QCheckBox cbArqLista{this};
    QCheckBox cbcontroleVersao{this};
    // Progress of a compressed build, in the free area right of the memo.
    QLabel lblArquivo{this};
    QProgressBar pbProgresso{this};

    // Handlers. The Click handlers catch nothing; the controls run them
    // through the error box.
    void btnIniciarClick();  // the build command
    void btndeletarClick();  // deletes the program folder's ".bkp" files
    void FormShow();         // upload folder and systems list; raises EInOutError
    void rgOpcaoClick();     // the join option is shown in the compressed mode only
    void Button1Click();     // fixed backup
    void Button2Click();     // fixed restore

    const std::string& UploadDir() const { return FUploadDir; }
    bool CommandRunning() const { return commandRunning_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    class CommandGuard;
    class ProgressScope;
    class WindowControls;

    std::string ProgramFolderNow() const;
    void SetTabChain();
    // Runs a handler; a failure goes to the standard error box.
    void Run(void (TFQuimbar::*handler)());
    void BackupFile1Progress(archive::TBackupFile& Sender, const std::string& Filename,
                             archive::TPercentage Percent, bool& Continue);

    std::string FUploadDir;
    std::string programFolder_;
    bool commandRunning_ = false;
};

}  // namespace quimbar
