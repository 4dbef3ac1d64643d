#include "app/UQuimbar.h"

#include <QCloseEvent>
#include <QFont>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPointer>
#include <QShowEvent>
#include <exception>
#include <utility>

#include "app/UFuncUtils.h"
#include "app/update_list.h"
#include "app/update_set.h"
#include "platform/paths.h"
#include "platform/ui.h"

namespace quimbar {

namespace {

QString Text(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

constexpr int kClientWidth = 913;
constexpr int kClientHeight = 456;
constexpr int kDefaultCheckBoxHeight = 17;

// Where the named fonts are missing, fonts of like width keep the captions
// inside the controls' fixed sizes.
QFont WindowFont() {
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Nimbus Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);  // 8 points at 96 pixels per inch
    return font;
}

QFont MemoFont() {
    QFont font;
    font.setFamilies({QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"),
                      QStringLiteral("Nimbus Mono PS")});
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPixelSize(11);
    return font;
}

}  // namespace

// --- TRadioGroup

TRadioGroup::TRadioGroup(const QString& caption, QWidget* parent) : QGroupBox(caption, parent) {
    group_.setExclusive(true);
    // Mouse, keyboard and code all select through the check state.
    QObject::connect(&group_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (!checked) return;
        SetTabStop();
        if (OnClick) OnClick();
    });
}

void TRadioGroup::ClearItems() {
    for (const auto& item : items_) group_.removeButton(item.get());
    items_.clear();
}

void TRadioGroup::AddItem(const QString& caption) {
    auto item = std::make_unique<QRadioButton>(caption, this);
    group_.addButton(item.get(), Count());
    item->setVisible(true);
    items_.push_back(std::move(item));
    SetTabStop();
    Arrange();
}

int TRadioGroup::ItemIndex() const { return group_.checkedId(); }

void TRadioGroup::SetItemIndex(int index) {
    if (index >= 0 && index < Count()) {
        Item(index)->setChecked(true);
        return;
    }
    // An exclusive group never unchecks its last item on its own.
    group_.setExclusive(false);
    for (const auto& item : items_) item->setChecked(false);
    group_.setExclusive(true);
    SetTabStop();
}

// Tab enters the group at its selected item, or at the first when none is.
void TRadioGroup::SetTabStop() {
    const int selected = ItemIndex();
    for (int i = 0; i < Count(); ++i) {
        const bool stop = selected < 0 || i == selected;
        Item(i)->setFocusPolicy(stop ? Qt::StrongFocus : Qt::ClickFocus);
    }
}

void TRadioGroup::resizeEvent(QResizeEvent* event) {
    QGroupBox::resizeEvent(event);
    Arrange();
}

// One column over the height below the caption, each item as high as its
// share, the remainder split above and below.
void TRadioGroup::Arrange() {
    if (items_.empty()) return;
    const int textHeight = QFontMetrics(font()).height();
    const int available = height() - textHeight - 5;
    const int count = Count();
    const int itemHeight = std::max(available / count, 1);
    const int top = textHeight + 1 + (available % count) / 2;
    for (int i = 0; i < count; ++i)
        Item(i)->setGeometry(8, top + i * itemHeight, width() - 10 - 8, itemHeight);
}

// --- The window's helpers

// Keeps commands and options from starting or changing while a command
// runs, also when it fails; restores what it found.
class TFQuimbar::CommandGuard {
public:
    explicit CommandGuard(TFQuimbar& w) : w_(w), focus_(w.focusWidget()) {
        w_.commandRunning_ = true;
        for (QWidget* control : Controls()) {
            states_.push_back(control->isEnabled());
            control->setEnabled(false);
        }
        memoReadOnly_ = w_.mmLista.isReadOnly();
        w_.mmLista.setReadOnly(true);
    }
    ~CommandGuard() {
        const std::vector<QWidget*> controls = Controls();
        for (size_t i = 0; i < controls.size(); ++i) controls[i]->setEnabled(states_[i]);
        w_.mmLista.setReadOnly(memoReadOnly_);
        w_.commandRunning_ = false;
        // Disabling took the focus from the button that started the command.
        if (focus_ && focus_->isEnabled() && focus_->isVisible()) focus_->setFocus();
    }
    CommandGuard(const CommandGuard&) = delete;
    CommandGuard& operator=(const CommandGuard&) = delete;

private:
    std::vector<QWidget*> Controls() const {
        return {&w_.btnIniciar,      &w_.cbCriarUmArqCompactado,
                &w_.btndeletar,      &w_.rgmodulos,
                &w_.rgOpcao,         &w_.Button1,
                &w_.Button2,         &w_.cbArqLista,
                &w_.cbcontroleVersao};
    }

    TFQuimbar& w_;
    QPointer<QWidget> focus_;
    std::vector<bool> states_;
    bool memoReadOnly_ = false;
};

// Sets the progress handler on BackupFile1 for one build and removes it
// after, also when the build fails.
class TFQuimbar::ProgressScope {
public:
    explicit ProgressScope(TFQuimbar& w) : w_(w) {
        w_.BackupFile1.SetOnProgress(archive::Bind(&w_, &TFQuimbar::BackupFile1Progress));
    }
    ~ProgressScope() { w_.BackupFile1.SetOnProgress({}); }
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

private:
    TFQuimbar& w_;
};

// The build reads each control where a step needs it.
class TFQuimbar::WindowControls final : public BuildControls {
public:
    explicit WindowControls(const TFQuimbar& w) : w_(w) {}
    int OptionIndex() const override { return w_.rgOpcao.ItemIndex(); }
    bool JoinArchives() const override { return w_.cbCriarUmArqCompactado.isChecked(); }
    bool VersionFilter() const override { return w_.cbcontroleVersao.isChecked(); }
    bool SaveListFile() const override { return w_.cbArqLista.isChecked(); }
    int SystemIndex() const override { return w_.rgmodulos.ItemIndex(); }

private:
    const TFQuimbar& w_;
};

// --- TFQuimbar

TFQuimbar::TFQuimbar(std::string programFolder, QWidget* parent)
    : QDialog(parent),
      rgmodulos(QStringLiteral("Sistemas"), this),
      rgOpcao(QStringLiteral("Opções"), this),
      programFolder_(std::move(programFolder)) {
    setWindowTitle(QStringLiteral("Cria arquivos para atualização"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(kClientWidth, kClientHeight);
    setFont(WindowFont());
    setBackgroundRole(QPalette::Button);

    btnIniciar.setText(QStringLiteral("Criar arquivos"));
    btnIniciar.setGeometry(353, 163, 137, 25);
    cbCriarUmArqCompactado.setText(QStringLiteral("Juntar arquivos compactados, num só arquivo"));
    cbCriarUmArqCompactado.setGeometry(308, 137, 244, kDefaultCheckBoxHeight);
    cbCriarUmArqCompactado.setChecked(false);
    btndeletar.setText(QStringLiteral("deletar bakups"));
    btndeletar.setGeometry(353, 195, 137, 25);
    rgmodulos.setGeometry(16, 8, 281, 224);
    rgOpcao.setGeometry(309, 8, 234, 123);
    rgOpcao.AddItem(QStringLiteral("Não Compactar"));
    rgOpcao.AddItem(QStringLiteral("Compactar todos os Arquivos"));
    rgOpcao.SetItemIndex(1);
    mmLista.setGeometry(14, 237, 523, 191);
    mmLista.setFont(MemoFont());
    mmLista.setLineWrapMode(QPlainTextEdit::NoWrap);
    mmLista.setTabChangesFocus(true);  // Tab moves on to the check boxes
    Button1.setText(QStringLiteral("b"));
    Button1.setGeometry(288, 430, 75, 25);
    Button2.setText(QStringLiteral("r"));
    Button2.setGeometry(368, 428, 75, 25);
    for (QPushButton* hidden : {&Button1, &Button2}) {
        hidden->setVisible(false);
        hidden->setFocusPolicy(Qt::NoFocus);
    }
    cbArqLista.setText(QStringLiteral("Criar arquivo com a lista de atualização"));
    cbArqLista.setGeometry(632, 16, 225, 17);
    cbArqLista.setChecked(false);
    cbcontroleVersao.setText(QStringLiteral("Somente arquivos com controle de versão"));
    cbcontroleVersao.setGeometry(632, 40, 225, 17);
    cbcontroleVersao.setChecked(true);

    // Shown from the first compressed build on.
    lblArquivo.setGeometry(552, 372, 345, 17);
    lblArquivo.setVisible(false);
    pbProgresso.setGeometry(552, 392, 345, 20);
    pbProgresso.setRange(0, 100);
    pbProgresso.setValue(0);
    pbProgresso.setVisible(false);

    for (QPushButton* button : {&btnIniciar, &btndeletar, &Button1, &Button2})
        button->setAutoDefault(false);
    connect(&btnIniciar, &QPushButton::clicked, this, [this] { Run(&TFQuimbar::btnIniciarClick); });
    connect(&btndeletar, &QPushButton::clicked, this, [this] { Run(&TFQuimbar::btndeletarClick); });
    connect(&Button1, &QPushButton::clicked, this, [this] { Run(&TFQuimbar::Button1Click); });
    connect(&Button2, &QPushButton::clicked, this, [this] { Run(&TFQuimbar::Button2Click); });
    rgOpcao.OnClick = [this] { Run(&TFQuimbar::rgOpcaoClick); };

    archive::LoadStoredProperties(BackupFile1, BackupFile1StoredSettings());
    SetTabChain();
}

TFQuimbar::~TFQuimbar() = default;

std::string TFQuimbar::ProgramFolderNow() const {
    return programFolder_.empty() ? ProgramFolder() : programFolder_;
}

void TFQuimbar::SetTabChain() {
    std::vector<QWidget*> chain{&btnIniciar, &cbCriarUmArqCompactado, &btndeletar};
    for (int i = 0; i < rgmodulos.Count(); ++i) chain.push_back(rgmodulos.Item(i));
    for (int i = 0; i < rgOpcao.Count(); ++i) chain.push_back(rgOpcao.Item(i));
    for (QWidget* w : {static_cast<QWidget*>(&mmLista), static_cast<QWidget*>(&Button1),
                       static_cast<QWidget*>(&Button2), static_cast<QWidget*>(&cbArqLista),
                       static_cast<QWidget*>(&cbcontroleVersao)}) {
        chain.push_back(w);
    }
    for (size_t i = 1; i < chain.size(); ++i) setTabOrder(chain[i - 1], chain[i]);
}

void TFQuimbar::Run(void (TFQuimbar::*handler)()) {
    if (commandRunning_) return;  // the guard disabled the controls; nothing runs nested
    try {
        (this->*handler)();
    } catch (const std::exception& e) {
        platform::Ui().ShowError(e.what());
    }
}

void TFQuimbar::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) Run(&TFQuimbar::FormShow);
    QDialog::showEvent(event);  // centres the window on the screen
}

void TFQuimbar::closeEvent(QCloseEvent* event) {
    if (commandRunning_) {
        event->ignore();  // a half-written archive would be left behind
        return;
    }
    QDialog::closeEvent(event);
}

void TFQuimbar::keyPressEvent(QKeyEvent* event) {
    // Escape does not close this window; it has no cancel button.
    if (event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFQuimbar::FormShow() {
    const std::string programFolder = ProgramFolderNow();
    FUploadDir = UploadDirOf(programFolder);
    EnsureUploadFolder(programFolder);
    rgmodulos.ClearItems();
    for (const SystemRow& row : kSystems) rgmodulos.AddItem(Text(row.DisplayName));
    rgmodulos.SetItemIndex(0);
    SetTabChain();
}

void TFQuimbar::rgOpcaoClick() { cbCriarUmArqCompactado.setVisible(rgOpcao.ItemIndex() == 1); }

void TFQuimbar::btnIniciarClick() {
    {
        CommandGuard guard(*this);
        ProgressScope progress(*this);
        UpdateList list;
        list.OnCleared = [this] { mmLista.clear(); };
        list.OnAdded = [this](const std::string& line) { mmLista.appendPlainText(Text(line)); };
        const WindowControls controls(*this);
        BuildUpdateSet(ProgramFolderNow(), FUploadDir, controls, list, BackupFile1);
    }
    platform::Ui().ShowMessage("Concluído.");
}

void TFQuimbar::btndeletarClick() {
    {
        CommandGuard guard(*this);
        DeleteBackups(ProgramFolderNow());
    }
    platform::Ui().ShowMessage("Concluído.");
}

void TFQuimbar::Button1Click() {
    CommandGuard guard(*this);
    const std::vector<std::string> paths{std::string(kDevTestFile)};
    BackupFile1.Backup(paths, std::string(kDevTestArchive));
}

void TFQuimbar::Button2Click() {
    CommandGuard guard(*this);
    BackupFile1.Restore(std::string(kDevRestoreArchive), std::string(kDevRestoreTarget));
}

void TFQuimbar::BackupFile1Progress(archive::TBackupFile&, const std::string& Filename,
                                    archive::TPercentage Percent, bool&) {
    lblArquivo.setVisible(true);
    pbProgresso.setVisible(true);
    pbProgresso.setValue(Percent);
    if (!Filename.empty()) {
        const QString name = Text(platform::ExtractFileName(Filename));
        if (lblArquivo.text() != name) lblArquivo.setText(name);
    }
}

}  // namespace quimbar
