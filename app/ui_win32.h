#pragma once
// The window's answers to what the libraries ask of a user interface on
// Windows: message boxes and the message pump. WinMain installs one for
// the program's life (platform::ScopedUi). Texts are native, that is UTF-8,
// shown through the W functions whatever the ANSI code page.
#include <windows.h>

#include <string>
#include <string_view>

#include "platform/ui.h"

namespace quimbar {

class Win32UiServices final : public platform::UiServices {
public:
    // Modal box with OK, no icon.
    void ShowMessage(const std::string& text) override;
    // Information box with OK and Cancel; true for OK.
    bool AskOkCancel(const std::string& text) override;
    // The standard error box: stop icon, the message, OK.
    void ShowError(const std::string& text) override;
    // Hands every queued message to its window and returns: the window
    // repaints and takes input while the archive component works. A quit
    // message taken here is queued again for the main loop.
    void ProcessMessages() override;
};

// Hands one message to its window; a dialog's keyboard messages go through
// its keyboard navigation (Tab, arrows, Enter on the focused button).
void DispatchWindowMessage(MSG& msg);

// Runs until the quit message and gives its code.
int RunMessageLoop();

// The title of the boxes: the program file's name less its extension, as
// the application's default title.
std::string ApplicationTitle();

// UTF-8 text, the window's and the names', as UTF-16.
std::wstring Utf8ToWide(std::string_view utf8);

}  // namespace quimbar
