#pragma once
// The main window on Qt: the controls of window_definition.h as widgets,
// and the shared handlers (window_handlers.h) run on their events. The
// commands and their guard are the handlers'; this file only shows.
//
// Scale: Qt maps the window's logical pixels to the display's itself. The
// stored layout is widened where a caption, measured in the font drawn,
// does not fit, and drawn at a smaller scale where the window would not fit
// the free area of its screen (window::FittedLayout).
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <array>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/window_handlers.h"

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

class TFQuimbar : public QDialog, private WindowView, public WindowHandlers {
    Q_OBJECT

public:
    // `programFolder` with trailing separator; "" = the folder of the
    // program file, taken afresh by each command.
    explicit TFQuimbar(std::string programFolder = {}, QWidget* parent = nullptr);
    ~TFQuimbar() override;

    // Controls in declaration order (BackupFile1 is the handlers').
    QPushButton btnIniciar{this};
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

    // Showing the window first fits its layout to the screen's free area.
    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget& Widget(window::ControlId id);
    const QWidget& Widget(window::ControlId id) const;
    TRadioGroup& Group(window::ControlId id);
    const TRadioGroup& Group(window::ControlId id) const;
    void SetTabChain();
    // Sets the fonts of `scale` and measures with them.
    window::TextMeasure MeasureAt(double scale);
    std::array<std::span<const std::string_view>, window::kControlCount> ItemCaptions();
    void ApplyLayout();

    // WindowView
    int ItemIndex(window::ControlId group) const override;
    bool Checked(window::ControlId box) const override;
    void SetVisible(window::ControlId control, bool visible) override;
    void SetItems(window::ControlId group, std::span<const std::string_view> captions) override;
    void SetItemIndex(window::ControlId group, int index) override;
    bool Enabled(window::ControlId control) const override;
    void SetEnabled(window::ControlId control, bool enabled) override;
    bool MemoReadOnly() const override;
    void SetMemoReadOnly(bool readOnly) override;
    void RememberFocus() override;
    void RestoreFocus() override;
    void ClearMemo() override;
    void AddMemoLine(std::string_view ansi) override;
    void ShowProgress(std::string_view ansiFileName, int percent) override;
    void EndProgress() override;
    void CloseWindow() override;

    QPointer<QWidget> focus_;
    window::Layout layout_;
    window::TextMeasure measure_;                        // with the fonts set, at layout_.scale
    std::array<std::vector<std::string>, 2> itemTexts_;  // the groups' captions
    std::array<std::vector<std::string_view>, 2> itemViews_;
};

}  // namespace quimbar
