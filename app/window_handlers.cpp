/*
 * Runs the main window's commands against an abstract WindowView. Events enter through Run(),
 * which refuses a handler while a command runs, puts failures in the error box and carries out a
 * delayed close. Commands hold a CommandGuard while they work; the build adds a ProgressScope and
 * has its options read through ViewControls. Two flags tie this together: with commandRunning_
 * set, a close request only sets closeRequested_, the progress handler then cancels the build, and
 * Run() closes the window. FormShow has to come before a build, since it sets FUploadDir.
 */
#include "app/window_handlers.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "app/dev_paths.h"
#include "platform/exception.h"
#include "platform/paths.h"
#include "platform/ui.h"
#include "updateset/UFuncUtils.h"
#include "updateset/update_list.h"
#include "updateset/update_set.h"

namespace quimbar {

using window::ControlId;

// Keeps commands and options from starting or changing while a command
// runs, also when it fails; restores what it found.
class WindowHandlers::CommandGuard {
public:
    explicit CommandGuard(WindowHandlers& h) : h_(h) {
        WindowView& view = h_.view_;
        // Focus is remembered before the loop, as disabling the focused control would lose it.
        // commandRunning_ is set before any control changes, so an event raised by those calls
        // can't start a handler through Run().
        view.RememberFocus();
        h_.commandRunning_ = true;
        for (const window::ControlDef& c : window::Controls()) {
            if (!c.guarded) continue;
            enabled_.push_back(view.Enabled(c.id));
            view.SetEnabled(c.id, false);
        }
        memoReadOnly_ = view.MemoReadOnly();
        view.SetMemoReadOnly(true);
    }
    ~CommandGuard() {
        WindowView& view = h_.view_;
        size_t i = 0;
        for (const window::ControlDef& c : window::Controls()) {
            // i moves on for guarded controls only, as the constructor stored states for those
            // alone: with guarded, unguarded, guarded, the third control takes enabled_[1]. Both
            // loops rely on Controls() giving the same order.
            if (c.guarded) view.SetEnabled(c.id, enabled_[i++]);
        }
        view.SetMemoReadOnly(memoReadOnly_);
        h_.commandRunning_ = false;
        // Focus comes back last, once the controls are enabled again and can take it.
        view.RestoreFocus();
    }
    CommandGuard(const CommandGuard&) = delete;
    CommandGuard& operator=(const CommandGuard&) = delete;

private:
    WindowHandlers& h_;
    std::vector<bool> enabled_;
    bool memoReadOnly_ = false;
};

// Sets the progress handler on BackupFile1 for one build and removes it
// after, also when the build fails; the file name shown goes with it.
class WindowHandlers::ProgressScope {
public:
    explicit ProgressScope(WindowHandlers& h) : h_(h) {
        h_.BackupFile1.SetOnProgress(archive::Bind(&h_, &WindowHandlers::BackupFile1Progress));
    }
    ~ProgressScope() {
        h_.BackupFile1.SetOnProgress({});
        h_.view_.EndProgress();
    }
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

private:
    WindowHandlers& h_;
};

// The build reads each control where a step needs it, and reports the
// files it passes over for their names.
class WindowHandlers::ViewControls final : public BuildControls {
public:
    ViewControls(const WindowView& view, std::vector<NotDeliveredFile>& notDelivered)
        : view_(view), notDelivered_(notDelivered) {}
    int OptionIndex() const override { return view_.ItemIndex(ControlId::rgOpcao); }
    bool JoinArchives() const override { return view_.Checked(ControlId::cbCriarUmArqCompactado); }
    bool VersionFilter() const override { return view_.Checked(ControlId::cbcontroleVersao); }
    bool SaveListFile() const override { return view_.Checked(ControlId::cbArqLista); }
    int SystemIndex() const override { return view_.ItemIndex(ControlId::rgmodulos); }
    void NotDelivered(const std::string& name, NameFault fault) const override {
        notDelivered_.push_back({name, fault});
    }

private:
    const WindowView& view_;
    std::vector<NotDeliveredFile>& notDelivered_;
};

namespace {

std::string_view FaultText(NameFault fault) {
    switch (fault) {
        case NameFault::LineBreak:
            return "o nome tem quebra de linha";
        case NameFault::ControlCharacter:
            return "o nome tem um caractere de controle";
        case NameFault::OutsideCodePage:
            return "o nome tem caracteres fora do Windows-1252";
        case NameFault::FolderOutsideCodePage:
            return "o caminho da pasta tem caracteres fora do Windows-1252";
        case NameFault::NotArchivable:
            return "o nome tem * ? \\ ou :, que o arquivo compactado não guarda";
        case NameFault::Semicolon:
            return "o nome tem ;, que dividiria a sua linha da lista";
        case NameFault::NameTaken:
            return "outro arquivo já foi entregue com o mesmo nome";
        case NameFault::ListFileName:
            return "o nome é o do arquivo com a lista de atualização";
        case NameFault::Link:
            return "o arquivo é um link";
    }
    return {};
}

// A name on one line of the box: its line breaks written out, other
// control characters as \xHH.
std::string OneLine(const std::string& name) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string line;
    for (char c : name) {
        if (c == '\r') {
            line += "\\r";
        } else if (c == '\n') {
            line += "\\n";
        } else if (c > 0 && c < 0x20) {
            // A tab (0x09) becomes \x09 and 0x1F becomes \x1f: the high four bits pick the first
            // digit, the low four the second. The c > 0 test sends bytes from 0x80 up, negative
            // where char is signed, to the plain copy, so UTF-8 letters stay whole.
            line += {'\\', 'x', kHex[c >> 4], kHex[c & 0xF]};
        } else {
            line += c;
        }
    }
    return line;
}

}  // namespace

std::string NotDeliveredMessage(std::span<const NotDeliveredFile> files, bool cancelled) {
    std::string text =
        (cancelled ? "Arquivos não entregues até o cancelamento: " : "Arquivos não entregues: ") +
        std::to_string(files.size());
    text += "\n";
    // 35 files give 30 lines and then "... e mais 5"; exactly 30 give no such line. The count at
    // the top is the full number either way.
    const size_t listed = std::min(files.size(), kMaxNotDeliveredListed);
    for (size_t i = 0; i < listed; ++i) {
        text += "\n" + OneLine(files[i].name) + " - " + std::string(FaultText(files[i].fault));
    }
    if (listed < files.size()) text += "\n... e mais " + std::to_string(files.size() - listed);
    return text;
}

WindowHandlers::WindowHandlers(WindowView& view, std::string programFolder)
    : view_(view), programFolder_(std::move(programFolder)) {
    archive::LoadStoredProperties(BackupFile1, BackupFile1StoredSettings());
}

std::string WindowHandlers::ProgramFolderNow() const {
    return programFolder_.empty() ? ProgramFolder() : programFolder_;
}

// A handler's guard is destroyed before the catch block runs, so the error box opens with the
// controls already restored.
void WindowHandlers::Run(void (WindowHandlers::*handler)()) {
    if (commandRunning_) return;  // the guard disabled the controls; nothing runs nested
    try {
        (this->*handler)();
    } catch (const std::exception& e) {
        // The message first; on the next line the file, what failed and
        // the system's reason, from the failure and its causes.
        const std::string facts = platform::FactsLine(platform::FactsOf(e));
        platform::Ui().ShowError(facts == e.what() ? facts : e.what() + ("\n" + facts));
    }
    // Reached after success and failure alike. commandRunning_ is false by now, so a
    // RequestClose() made from CloseWindow() gets true. The flag is cleared first, since a
    // leftover one would cancel the next build at its first progress call.
    if (closeRequested_) {
        closeRequested_ = false;
        view_.CloseWindow();
    }
}

// Stops nothing itself: BackupFile1Progress sees the flag at its next call, and Run() closes the
// window after the handler. A command without progress calls, such as btndeletarClick, runs to its
// end first.
bool WindowHandlers::RequestClose() {
    if (!commandRunning_) return true;
    closeRequested_ = true;
    return false;
}

void WindowHandlers::FormShow() {
    const std::string programFolder = ProgramFolderNow();
    FUploadDir = UploadDirOf(programFolder);
    EnsureUploadFolder(programFolder);
    std::vector<std::string_view> names;
    for (const SystemRow& row : kSystems) names.push_back(row.DisplayName);
    view_.SetItems(ControlId::rgmodulos, names);
    // SetItems leaves nothing selected, so this has to follow it. An index in this group is the
    // row's position in kSystems.
    view_.SetItemIndex(ControlId::rgmodulos, 0);
}

void WindowHandlers::rgOpcaoClick() {
    view_.SetVisible(ControlId::cbCriarUmArqCompactado, view_.ItemIndex(ControlId::rgOpcao) == 1);
}

void WindowHandlers::btnIniciarClick() {
    // Lives outside the try block because the list is shown after the guard is gone, from the
    // catch as well as after a normal return.
    std::vector<NotDeliveredFile> notDelivered;
    const auto listNotDelivered = [&](bool cancelled) {
        if (!notDelivered.empty())
            platform::Ui().ShowMessage(NotDeliveredMessage(notDelivered, cancelled));
    };
    BuildOutcome outcome = BuildOutcome::Completed;
    try {
        CommandGuard guard(*this);
        // Destroyed before the guard: the progress display is hidden first, then the controls are
        // enabled, and the boxes that follow open on a usable window.
        ProgressScope progress(*this);
        UpdateList list;
        list.OnCleared = [this] { view_.ClearMemo(); };
        list.OnAdded = [this](const std::string& line) { view_.AddMemoLine(line); };
        const ViewControls controls(view_, notDelivered);
        outcome = BuildUpdateSet(ProgramFolderNow(), FUploadDir, controls, list, BackupFile1);
    } catch (...) {
        listNotDelivered(false);  // the failure itself follows in the error box
        throw;
    }
    listNotDelivered(outcome == BuildOutcome::Cancelled);
    if (outcome == BuildOutcome::Cancelled) {
        // A close request's cancel needs no box: the window closes.
        if (!closeRequested_) platform::Ui().ShowError(std::string(kCancelledMessage));
        return;
    }
    platform::Ui().ShowMessage(std::string(kCompletionMessage));
}

void WindowHandlers::btndeletarClick() {
    {
        // The inner block ends the guard before the message box opens. If DeleteBackups throws,
        // the message is skipped and Run() shows the error.
        CommandGuard guard(*this);
        DeleteBackups(ProgramFolderNow());
    }
    platform::Ui().ShowMessage(std::string(kCompletionMessage));
}

void WindowHandlers::Button1Click() {
    // No ProgressScope here, so a close request waits until the backup has finished.
    CommandGuard guard(*this);
    const std::vector<std::string> paths{DevTestFile()};
    BackupFile1.Backup(paths, DevTestArchive());
}

void WindowHandlers::Button2Click() {
    CommandGuard guard(*this);
    BackupFile1.Restore(DevRestoreArchive(), DevRestoreTarget());
}

void WindowHandlers::BackupFile1Progress(archive::TBackupFile&, const std::string& Filename,
                                         archive::TPercentage Percent, bool& Continue) {
    // Tested before the view is touched; clearing Continue asks the archive to stop, and
    // btnIniciarClick then sees BuildOutcome::Cancelled.
    if (closeRequested_) {
        Continue = false;
        return;
    }
    view_.ShowProgress(platform::ExtractFileName(Filename), Percent);
}

}  // namespace quimbar
