#pragma once
// The main window's handlers, the same for every toolkit: each window is a
// thin view (WindowView) that builds the controls of window_definition.h
// and runs these handlers on its events.
//
// Every handler runs on the GUI thread. A failure that leaves a handler
// run through Run() is shown by the standard error box
// (platform::Ui().ShowError) and ends the command; the window stays usable.
// While a command runs (a compressed build pumps the event loop after every
// chunk), the commands, the options and the memo's editing are disabled and
// closing the window stops a build first, so no second run can start on
// BackupFile1 and no half-written archive is left.
#include <span>
#include <string>
#include <string_view>

#include "app/window_definition.h"
#include "archive/backup.h"
#include "updateset/update_set.h"

namespace quimbar {

inline constexpr std::string_view kCompletionMessage = "Concluído.";
// The error box of a build that a cancelled Backup ended.
inline constexpr std::string_view kCancelledMessage =
    "Criação cancelada; a lista de atualização não foi salva.";

// What the handlers ask of a window. Captions are UTF-8; memo lines and
// file names are ANSI bytes (Windows-1252), which the view shows in its own
// text form.
class WindowView {
public:
    virtual int ItemIndex(window::ControlId group) const = 0;  // -1: none
    virtual bool Checked(window::ControlId box) const = 0;
    virtual void SetVisible(window::ControlId control, bool visible) = 0;
    // Replaces the items of a radio group; none is selected after.
    virtual void SetItems(window::ControlId group, std::span<const std::string_view> captions) = 0;
    virtual void SetItemIndex(window::ControlId group, int index) = 0;  // out of range: none
    virtual bool Enabled(window::ControlId control) const = 0;
    virtual void SetEnabled(window::ControlId control, bool enabled) = 0;
    virtual bool MemoReadOnly() const = 0;
    virtual void SetMemoReadOnly(bool readOnly) = 0;
    // Disabling a control takes the focus from it: the view keeps the
    // focused control and gives the focus back when it can take it again.
    virtual void RememberFocus() = 0;
    virtual void RestoreFocus() = 0;
    virtual void ClearMemo() = 0;
    virtual void AddMemoLine(std::string_view ansi) = 0;
    // Shows the progress display at `percent`; an empty name keeps the one shown.
    virtual void ShowProgress(std::string_view ansiFileName, int percent) = 0;
    // Hides the progress display and clears it: the build has ended.
    virtual void EndProgress() = 0;
    // Closes the window as its close box does, after a build that a close
    // request stopped.
    virtual void CloseWindow() = 0;

protected:
    ~WindowView() = default;
};

// A file that the build passed over for its name.
struct NotDeliveredFile {
    std::string name;  // as found in the program folder, this system's bytes
    NameFault fault;
};

// The box shown after a build that passed over files for their names,
// before "Concluído.": their count, then one name per line with the reason,
// at most kMaxNotDeliveredListed names and the count of the rest, the
// names as they are (UTF-8, as every text of the window). After a cancelled
// build its first line says so: the files listed are those the scan passed
// over before it stopped.
inline constexpr size_t kMaxNotDeliveredListed = 30;
std::string NotDeliveredMessage(std::span<const NotDeliveredFile> files, bool cancelled = false);

class WindowHandlers {
public:
    // `programFolder` with trailing separator; "" = the folder of the
    // program file, taken afresh by each command. The view is used from the
    // first handler on, not here.
    WindowHandlers(WindowView& view, std::string programFolder);
    WindowHandlers(const WindowHandlers&) = delete;
    WindowHandlers& operator=(const WindowHandlers&) = delete;

    archive::TBackupFile BackupFile1;  // stored settings; no handler outside a build

    // Handlers. They catch nothing; the views run them through Run().
    void FormShow();      // upload folder and systems list; raises EInOutError
    void rgOpcaoClick();  // the join option is shown in the compressed mode only
    // The build command. The files passed over for their names are listed
    // however it ends, then "Concluído.", or the error box of a cancel or a
    // failure.
    void btnIniciarClick();
    void btndeletarClick();  // deletes the program folder's ".bkp" files
    void Button1Click();     // fixed backup
    void Button2Click();     // fixed restore

    // Runs a handler unless a command runs; a failure goes to the error box.
    void Run(void (WindowHandlers::*handler)());

    const std::string& UploadDir() const { return FUploadDir; }
    bool CommandRunning() const { return commandRunning_; }
    // The window's close box: true when the window may close now. While a
    // command runs it may not; a build is cancelled as a cancelled disk
    // request cancels it, and the window is closed once the command ends.
    bool RequestClose();

private:
    class CommandGuard;
    class ProgressScope;
    class ViewControls;

    std::string ProgramFolderNow() const;
    void BackupFile1Progress(archive::TBackupFile& Sender, const std::string& Filename,
                             archive::TPercentage Percent, bool& Continue);

    WindowView& view_;
    std::string FUploadDir;
    std::string programFolder_;
    bool commandRunning_ = false;
    bool closeRequested_ = false;
};

}  // namespace quimbar
