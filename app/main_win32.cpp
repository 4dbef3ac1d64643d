// Program entry on Windows: the common controls, the user interface
// services and the main window; the message loop runs until the window is
// closed.
// clang-format off
#include <windows.h>
#include <commctrl.h>  // after windows.h, which it needs
// clang-format on

#include "app/UQuimbar_win32.h"
#include "app/ui_win32.h"
#include "platform/ui.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int showCommand) {
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                  ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    quimbar::Win32UiServices ui;
    const platform::ScopedUi installed(ui);
    quimbar::TFQuimbar FQuimbar;
    FQuimbar.Show(showCommand);
    return quimbar::RunMessageLoop();
}
