// Program entry: the application and its user interface services, the
// release folder (the command line's, the program's own, or for an
// installed program the one the user picks), then the main window; the
// event loop runs until the window is closed.
#include <QApplication>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/UQuimbar.h"
#include "app/folder_dialog_qt.h"
#include "app/ui_qt.h"
#include "app/window_start.h"
#include "platform/filesystem.h"
#include "platform/ui.h"

int main(int argc, char* argv[]) {
    using Action = quimbar::WindowStart::Action;
    // Help and version need no display: answered before the toolkit starts.
    if (argc == 2) {
        const std::vector<std::string> word{argv[1]};
        const quimbar::WindowStart early = quimbar::DecideWindowStart(word, {});
        if (early.action == Action::Print) {
            std::cout << early.text << '\n';
            return 0;
        }
    }

    // The toolkit aborts where it finds no display: one line instead.
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("QT_QPA_PLATFORM")) {
        std::cerr << "quimbar: no display to show the window on (DISPLAY and WAYLAND_DISPLAY "
                     "are unset); quimbar-cli does the same work without one\n";
        return 1;
    }

    QApplication application(argc, argv);  // takes the toolkit's own options out of argv
    quimbar::QtUiServices ui;
    const platform::ScopedUi installed(ui);

    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const std::string programFile = platform::ProgramFileName();
    const quimbar::WindowStart start = quimbar::DecideWindowStart(
        arguments,
        {programFile, quimbar::IsInstalledProgram(programFile), quimbar::ChooseFolderDialog});
    switch (start.action) {
        case Action::Show:
            break;
        case Action::Quit:
            return 0;
        case Action::Print:
            std::cout << start.text << '\n';
            return 0;
        case Action::Usage:
            std::cerr << start.text << '\n';
            return 2;
        case Action::Fail:
            std::cerr << start.text << '\n';
            ui.ShowError(start.text);
            return 1;
    }

    quimbar::TFQuimbar FQuimbar(start.folder);
    FQuimbar.show();
    return application.exec();
}
