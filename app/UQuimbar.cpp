/*
 * Builds the dialog from the window definition table and sits between Qt and the shared handlers:
 * clicks and show or close events go in through Run and RequestClose, and the handlers answer
 * through the WindowView overrides at the end. Sizes take one path: MeasureAt sets the fonts and
 * measures them, the window functions turn that measure into layout_, and ApplyLayout puts layout_
 * on the widgets. Fonts, measure_ and layout_ must stay at one scale, because SetItems lays out
 * again from the stored two. New radio items also need SetTabChain before the layout is applied.
 */
#include "app/UQuimbar.h"

#include <QCloseEvent>
#include <QFont>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QWindow>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "platform/codepage.h"

namespace quimbar {

using window::ControlId;

namespace {

// The length is passed along because a string_view need not end in a zero byte.
QString Text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Rows and stored names are ANSI bytes; shown as this system's text.
QString AnsiText(std::string_view ansi) { return Text(platform::AnsiToNative(ansi)); }

QRect Geometry(const window::Rect& r) { return {r.left, r.top, r.width, r.height}; }

// Where the named fonts are missing, fonts of like width keep the captions
// inside the controls' fixed sizes.
QFont Font(const window::FontDef& def, double scale, const QStringList& alike,
           QFont::StyleHint hint) {
    QFont font;
    font.setFamilies(QStringList{Text(def.family)} + alike);
    font.setStyleHint(hint);
    // The sign is dropped because Qt wants a positive pixel size. A height of -11 at scale 1.5
    // gives 16.5, rounded to 17; the floor of 1 keeps a tiny scale from giving 0, which Qt
    // refuses.
    const int height = def.height < 0 ? -def.height : def.height;
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(height * scale))));
    return font;
}

QFont WindowFont(double scale) {
    return Font(window::kWindowFont, scale,
                {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Arial"),
                 QStringLiteral("Liberation Sans"), QStringLiteral("Nimbus Sans")},
                QFont::SansSerif);
}

QFont MemoFont(double scale) {
    QFont font = Font(window::kMemoFont, scale,
                      {QStringLiteral("Liberation Mono"), QStringLiteral("Nimbus Mono PS")},
                      QFont::TypeWriter);
    // Asks for equal character widths even if none of the listed families is installed.
    font.setFixedPitch(true);
    return font;
}

// As the style measures a caption for a control's size.
int CaptionWidth(const QFontMetrics& metrics, const QString& caption) {
    // With the mnemonic flag an ampersand marks the shortcut letter and takes no width, so "&Ok"
    // measures as "Ok".
    return metrics.size(Qt::TextShowMnemonic, caption).width();
}

// What a button of the style draws beside its caption: its size hint less
// the caption's width.
int BesideCaption(const QAbstractButton& button) {
    // The button must already have its caption and the font of the scale being measured. A hint of
    // 90 with a caption of 60 leaves 30 for the indicator, gaps and margins.
    return button.sizeHint().width() - CaptionWidth(button.fontMetrics(), button.text());
}

}  // namespace

// --- TRadioGroup

TRadioGroup::TRadioGroup(const QString& caption, QWidget* parent) : QGroupBox(caption, parent) {
    group_.setExclusive(true);
    // Mouse, keyboard and code all select through the check state.
    QObject::connect(&group_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        // A change of selection toggles two items, the old one off and the new one on. Dropping
        // the first makes OnClick run once per change.
        if (!checked) return;
        SetTabStop();
        if (OnClick) OnClick();
    });
}

void TRadioGroup::ClearItems() {
    // The items are owned by items_, not left to the Qt parent: deleting a widget also takes it
    // off its parent, so it is not deleted twice.
    for (const auto& item : items_) group_.removeButton(item.get());
    items_.clear();
}

void TRadioGroup::AddItem(const QString& caption) {
    auto item = std::make_unique<QRadioButton>(caption, this);
    // Count() is read before the item is stored, so the first id is 0 and each id equals the
    // item's index. ItemIndex() relies on this.
    group_.addButton(item.get(), Count());
    // A child added to a parent already on screen stays hidden until it is shown explicitly.
    item->setVisible(true);
    items_.push_back(std::move(item));
    SetTabStop();
    Arrange();
}

// checkedId() is -1 when nothing is checked, which is also this class's value for no selection.
int TRadioGroup::ItemIndex() const { return group_.checkedId(); }

void TRadioGroup::SetItemIndex(int index) {
    if (index >= 0 && index < Count()) {
        // Checking the item already selected toggles nothing, so OnClick does not run again.
        Item(index)->setChecked(true);
        return;
    }
    // An exclusive group never unchecks its last item on its own.
    group_.setExclusive(false);
    // These toggles are all to unchecked, so the connected lambda returns early: OnClick stays
    // silent and the tab stop has to be set by hand below.
    for (const auto& item : items_) item->setChecked(false);
    group_.setExclusive(true);
    SetTabStop();
}

// Tab enters the group at its selected item, or at the first when none is.
void TRadioGroup::SetTabStop() {
    const int selected = ItemIndex();
    for (int i = 0; i < Count(); ++i) {
        const bool stop = selected < 0 || i == selected;
        // ClickFocus leaves an item to the mouse but makes Tab pass it. With item 1 of three
        // selected, items 0 and 2 are passed.
        Item(i)->setFocusPolicy(stop ? Qt::StrongFocus : Qt::ClickFocus);
    }
}

void TRadioGroup::resizeEvent(QResizeEvent* event) {
    QGroupBox::resizeEvent(event);
    // No Qt layout manages the items, so they must be placed again whenever the box changes size.
    Arrange();
}

void TRadioGroup::Arrange() {
    const int textHeight = QFontMetrics(font()).height();
    for (int i = 0; i < Count(); ++i) {
        // The rectangle depends on the item count, so a new item means placing the earlier ones
        // again too.
        Item(i)->setGeometry(
            Geometry(window::RadioItemRect(width(), height(), textHeight, Count(), i)));
    }
}

// --- TFQuimbar

TFQuimbar::TFQuimbar(std::string programFolder, QWidget* parent)
    : QDialog(parent),
      WindowHandlers(static_cast<WindowView&>(*this), std::move(programFolder)),
      rgmodulos(QString(), this),
      rgOpcao(QString(), this) {
    setWindowTitle(Text(window::kCaption));
    // CustomizeWindowHint switches off the default title bar buttons, so just the ones listed here
    // appear.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setBackgroundRole(QPalette::Button);

    for (const window::ControlDef& def : window::Controls()) {
        QWidget& widget = Widget(def.id);
        // The dialog is still hidden, so this only records the wish. A child hidden explicitly
        // stays hidden when the dialog is shown.
        widget.setVisible(def.visible);
        if (!def.tabStop && def.kind == window::ControlKind::PushButton)
            widget.setFocusPolicy(Qt::NoFocus);  // the hidden buttons: only code reaches them
        if (auto* button = qobject_cast<QAbstractButton*>(&widget))
            button->setText(Text(def.caption));
        // Push buttons in a QDialog are auto-default at first and would take Enter from other
        // controls; keyPressEvent handles Enter instead.
        if (auto* push = qobject_cast<QPushButton*>(&widget)) push->setAutoDefault(false);
        if (auto* box = qobject_cast<QCheckBox*>(&widget)) box->setChecked(def.checked);
        if (def.kind == window::ControlKind::RadioGroup) {
            TRadioGroup& group = Group(def.id);
            group.setTitle(Text(def.caption));
            for (std::string_view item : def.items) group.AddItem(Text(item));
            // Must follow the items: an index with no item behind it would clear the selection.
            group.SetItemIndex(def.itemIndex);
        }
    }
    // At the stored scale until shown, when the screen is known.
    layout_ = window::ScaledLayout(1, measure_ = MeasureAt(1), ItemCaptions());
    ApplyLayout();
    mmLista.setLineWrapMode(QPlainTextEdit::NoWrap);
    mmLista.setTabChangesFocus(true);  // Tab moves on to the check boxes
    pbProgresso.setRange(0, 100);
    pbProgresso.setValue(0);

    connect(&btnIniciar, &QPushButton::clicked, this,
            [this] { Run(&WindowHandlers::btnIniciarClick); });
    connect(&btndeletar, &QPushButton::clicked, this,
            [this] { Run(&WindowHandlers::btndeletarClick); });
    connect(&Button1, &QPushButton::clicked, this, [this] { Run(&WindowHandlers::Button1Click); });
    connect(&Button2, &QPushButton::clicked, this, [this] { Run(&WindowHandlers::Button2Click); });
    // Assigned after the table's selection was made, so that selection ran no handler on a
    // half-built dialog.
    rgOpcao.OnClick = [this] { Run(&WindowHandlers::rgOpcaoClick); };
    SetTabChain();
}

TFQuimbar::~TFQuimbar() = default;

// Changes the fonts as well as measuring. The dialog's font passes down to its children, so it
// must be set before any button is asked for its size hint; the memo has a font of its own.
window::TextMeasure TFQuimbar::MeasureAt(double scale) {
    setFont(WindowFont(scale));
    mmLista.setFont(MemoFont(scale));
    const QFontMetrics metrics = fontMetrics();
    window::TextMeasure measure;
    // The lambda holds a copy of the metrics, so it stays valid after the return and keeps
    // measuring at this scale.
    measure.textWidth = [metrics](std::string_view utf8) {
        return CaptionWidth(metrics, Text(utf8));
    };
    measure.lineHeight = metrics.height();
    // Measured on controls of each kind, since the style decides.
    measure.checkWidth = BesideCaption(cbArqLista);
    // Item(0) throws on an empty group, hence the test. The wider of check box and radio button
    // then serves both kinds.
    if (rgOpcao.Count() > 0)
        measure.checkWidth = std::max(measure.checkWidth, BesideCaption(*rgOpcao.Item(0)));
    measure.buttonPadding = BesideCaption(btnIniciar);
    // With an average character of 6, a frame of 1 and scale 1 this is 2 * 7 + 16 = 30.
    measure.groupPadding =
        2 * (metrics.averageCharWidth() + style()->pixelMetric(QStyle::PM_DefaultFrameWidth)) +
        static_cast<int>(std::lround(16 * scale));
    return measure;
}

// The result is indexed by ControlId, with empty spans for controls that have no items. The spans
// point into itemViews_ and those into itemTexts_, so they hold until the next call.
std::array<std::span<const std::string_view>, window::kControlCount> TFQuimbar::ItemCaptions() {
    std::array<std::span<const std::string_view>, window::kControlCount> items{};
    for (ControlId id : {ControlId::rgmodulos, ControlId::rgOpcao}) {
        const TRadioGroup& group = Group(id);
        const size_t g = id == ControlId::rgmodulos ? 0 : 1;
        itemTexts_[g].clear();
        for (int i = 0; i < group.Count(); ++i)
            itemTexts_[g].push_back(group.Item(i)->text().toStdString());
        // The views are taken once the texts are complete: a growing vector moves its strings, and
        // short ones carry their characters with them.
        itemViews_[g].assign(itemTexts_[g].begin(), itemTexts_[g].end());
        items.at(static_cast<size_t>(id)) = itemViews_[g];
    }
    return items;
}

void TFQuimbar::ApplyLayout() {
    setFixedSize(layout_.client.width, layout_.client.height);
    for (const window::ControlDef& def : window::Controls())
        Widget(def.id).setGeometry(Geometry(layout_[def.id]));
}

void TFQuimbar::setVisible(bool visible) {
    // Runs on each change from hidden to shown, before the base class shows the window, so the
    // first size seen is already the fitted one.
    if (visible && !isVisible()) {
        // The screen's free area less the frame decides the scale; the
        // dialog then places its frame inside that area.
        create();
        const QWindow* handle = windowHandle();
        const QMargins margins = handle ? handle->frameMargins() : QMargins();
        const QRect area =
            (handle && handle->screen() ? handle->screen() : screen())->availableGeometry();
        // The callback sets the fonts for each scale tried and keeps its measure, which SetItems
        // uses later without measuring again.
        layout_ = window::FittedLayout(
            1, {area.width(), area.height()},
            {margins.left() + margins.right(), margins.top() + margins.bottom()},
            [this](double scale) { return measure_ = MeasureAt(scale); }, ItemCaptions());
        ApplyLayout();
    }
    QDialog::setVisible(visible);
}

QWidget& TFQuimbar::Widget(ControlId id) {
    // Casting const away is valid because this object is not const; the two overloads thus share
    // one switch.
    return const_cast<QWidget&>(std::as_const(*this).Widget(id));
}

const QWidget& TFQuimbar::Widget(ControlId id) const {
    switch (id) {
        case ControlId::btnIniciar:
            return btnIniciar;
        case ControlId::cbCriarUmArqCompactado:
            return cbCriarUmArqCompactado;
        case ControlId::btndeletar:
            return btndeletar;
        case ControlId::rgmodulos:
            return rgmodulos;
        case ControlId::rgOpcao:
            return rgOpcao;
        case ControlId::mmLista:
            return mmLista;
        case ControlId::Button1:
            return Button1;
        case ControlId::Button2:
            return Button2;
        case ControlId::cbArqLista:
            return cbArqLista;
        case ControlId::cbcontroleVersao:
            return cbcontroleVersao;
        case ControlId::lblArquivo:
            return lblArquivo;
        case ControlId::pbProgresso:
            return pbProgresso;
    }
    throw std::logic_error("window: no such control");
}

TRadioGroup& TFQuimbar::Group(ControlId id) {
    return const_cast<TRadioGroup&>(std::as_const(*this).Group(id));
}

const TRadioGroup& TFQuimbar::Group(ControlId id) const {
    if (id == ControlId::rgmodulos) return rgmodulos;
    // Any other id throws, so callers test the kind first or name a group themselves.
    if (id == ControlId::rgOpcao) return rgOpcao;
    throw std::logic_error("window: not a radio group");
}

// The table's order; a radio group takes its place with its items.
void TFQuimbar::SetTabChain() {
    std::vector<QWidget*> chain;
    for (const window::ControlDef& def : window::Controls()) {
        if (def.kind == window::ControlKind::Label || def.kind == window::ControlKind::ProgressBar)
            continue;
        if (def.kind != window::ControlKind::RadioGroup) {
            chain.push_back(&Widget(def.id));
            continue;
        }
        const TRadioGroup& group = Group(def.id);
        for (int i = 0; i < group.Count(); ++i) chain.push_back(group.Item(i));
    }
    // Links neighbours from the front: A, B, C gives A to B, then B to C. Starting at 1 leaves a
    // chain of none or one alone.
    for (size_t i = 1; i < chain.size(); ++i) setTabOrder(chain[i - 1], chain[i]);
}

void TFQuimbar::showEvent(QShowEvent* event) {
    // Spontaneous show events come from the window system, as when a minimised window is restored;
    // FormShow must not run again for those.
    if (!event->spontaneous()) Run(&WindowHandlers::FormShow);
    QDialog::showEvent(event);  // centres the window on the screen
}

void TFQuimbar::closeEvent(QCloseEvent* event) {
    // CloseWindow() calls close(), which comes through here again, so RequestClose() must agree by
    // then for the window to go.
    if (!RequestClose()) {
        event->ignore();  // the build stops first; CloseWindow() follows
        return;
    }
    QDialog::closeEvent(event);
}

void TFQuimbar::keyPressEvent(QKeyEvent* event) {
    // Escape does not close this window; it has no cancel button.
    if (event->key() == Qt::Key_Escape) {
        // QDialog's own handler would reject the dialog on Escape.
        event->ignore();
        return;
    }
    // Enter clicks the focused push button; the window has no default one.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto* push = qobject_cast<QPushButton*>(focusWidget());
            push && push->isEnabled() && push->isVisible()) {
            // click() emits the same signal as the mouse, so Enter takes the path connected in the
            // constructor.
            push->click();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

// --- WindowView

int TFQuimbar::ItemIndex(ControlId group) const { return Group(group).ItemIndex(); }

bool TFQuimbar::Checked(ControlId box) const {
    // `box` must name a check box; for other controls the cast gives null.
    return qobject_cast<const QCheckBox*>(&Widget(box))->isChecked();
}

void TFQuimbar::SetVisible(ControlId control, bool visible) { Widget(control).setVisible(visible); }

void TFQuimbar::SetItems(ControlId id, std::span<const std::string_view> captions) {
    TRadioGroup& group = Group(id);
    group.ClearItems();
    for (std::string_view caption : captions) group.AddItem(Text(caption));
    group.SetItemIndex(-1);
    // New widgets join the end of Qt's focus chain, so the table's order has to be set again.
    SetTabChain();
    // A caption wider than its group widens it, and the window with it.
    layout_ = window::ScaledLayout(layout_.scale, measure_, ItemCaptions());
    ApplyLayout();
}

void TFQuimbar::SetItemIndex(ControlId group, int index) { Group(group).SetItemIndex(index); }

bool TFQuimbar::Enabled(ControlId control) const { return Widget(control).isEnabled(); }

// Disabling a group box disables its radio buttons too, as they are its children.
void TFQuimbar::SetEnabled(ControlId control, bool enabled) { Widget(control).setEnabled(enabled); }

bool TFQuimbar::MemoReadOnly() const { return mmLista.isReadOnly(); }

void TFQuimbar::SetMemoReadOnly(bool readOnly) { mmLista.setReadOnly(readOnly); }

// Qt moves the focus away from a widget that is disabled or hidden, so it has to be noted
// beforehand.
void TFQuimbar::RememberFocus() { focus_ = focusWidget(); }

void TFQuimbar::RestoreFocus() {
    // The QPointer turns null if the widget was deleted meanwhile, as radio items are by SetItems.
    if (focus_ && focus_->isEnabled() && focus_->isVisible()) focus_->setFocus();
    focus_ = nullptr;
}

void TFQuimbar::ClearMemo() { mmLista.clear(); }

void TFQuimbar::AddMemoLine(std::string_view ansi) { mmLista.appendPlainText(AnsiText(ansi)); }

void TFQuimbar::ShowProgress(std::string_view ansiFileName, int percent) {
    lblArquivo.setVisible(true);
    pbProgresso.setVisible(true);
    pbProgresso.setValue(percent);
    // An empty name moves the bar and leaves the last file name in place.
    if (ansiFileName.empty()) return;
    const QString name = AnsiText(ansiFileName);
    // Setting the text only on a change spares the label needless updates while one file advances.
    if (lblArquivo.text() != name) lblArquivo.setText(name);
}

void TFQuimbar::EndProgress() {
    lblArquivo.clear();
    lblArquivo.setVisible(false);
    pbProgresso.setVisible(false);
    pbProgresso.setValue(0);
}

void TFQuimbar::CloseWindow() { close(); }

// Messages are this system's text, UTF-8 like the window's own.

}  // namespace quimbar
