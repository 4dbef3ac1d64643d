#pragma once
// What the libraries may ask of a user interface. The window installs a Qt
// implementation, the command-line tool a terminal one, tests a fake.
// Without an installed one, messages go to stderr and questions are
// answered with Cancel: nobody is there to say OK.
#include <string>

namespace platform {

class UiServices {
public:
    virtual ~UiServices() = default;
    // Modal message with an OK button.
    virtual void ShowMessage(const std::string& text) = 0;
    // Modal information message with OK and Cancel; true for OK.
    virtual bool AskOkCancel(const std::string& text) = 0;
    // The application's standard error box for a failure.
    virtual void ShowError(const std::string& text) = 0;
    // Lets the event loop process pending events.
    virtual void ProcessMessages() = 0;
};

// The installed services (the headless default when none is installed).
UiServices& Ui();

// Installs `ui` for its lifetime and restores the previous one after.
class ScopedUi {
public:
    explicit ScopedUi(UiServices& ui);
    ~ScopedUi();
    ScopedUi(const ScopedUi&) = delete;
    ScopedUi& operator=(const ScopedUi&) = delete;

private:
    UiServices* previous_;
};

}  // namespace platform
