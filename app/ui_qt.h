#pragma once
// The window's answers to what the libraries ask of a user interface:
// Qt message boxes and the Qt event loop. main() installs one for the
// program's life (platform::ScopedUi).
#include "platform/ui.h"

namespace quimbar {

class QtUiServices final : public platform::UiServices {
public:
    // Modal box with OK, no icon, the application's default title.
    void ShowMessage(const std::string& text) override;
    // Information box with OK and Cancel; true for OK.
    bool AskOkCancel(const std::string& text) override;
    // The standard error box: stop icon, the message, OK.
    void ShowError(const std::string& text) override;
    // Processes pending events (repaints, moves, clicks) and returns.
    void ProcessMessages() override;
};

}  // namespace quimbar
