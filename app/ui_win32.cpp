/*
 * Shows message boxes and pumps the thread's window messages. The main loop and the pump that runs
 * during long work both hand messages to DispatchWindowMessage, so dialogs keep their keyboard
 * handling in either. Texts arrive as UTF-8 and are widened just before the Windows call.
 */
#include "app/ui_win32.h"

#include <array>
#include <string_view>

#include "platform/filesystem.h"
#include "platform/paths.h"
#include "platform/wide_win32.h"

namespace quimbar {

namespace {

// Modal to the window that is active, as the standard boxes are.
int Box(const std::string& text, UINT type) {
    const std::string title = ApplicationTitle();
    return MessageBoxW(GetActiveWindow(), Utf8ToWide(text).c_str(), Utf8ToWide(title).c_str(),
                       type | MB_SETFOREGROUND);
}

bool IsDialog(HWND window) {
    std::array<wchar_t, 16> name{};
    return GetClassNameW(window, name.data(), static_cast<int>(name.size())) > 0 &&
           std::wstring_view(name.data()) == L"#32770";
}

}  // namespace

void Win32UiServices::ShowMessage(const std::string& text) { Box(text, MB_OK); }

bool Win32UiServices::AskOkCancel(const std::string& text) {
    return Box(text, MB_OKCANCEL | MB_ICONINFORMATION) == IDOK;
}

void Win32UiServices::ShowError(const std::string& text) { Box(text, MB_OK | MB_ICONERROR); }

void Win32UiServices::ProcessMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // PostQuitMessage puts the quit message back, so without the return the next PeekMessageW
        // would take it again and the loop would not end.
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        DispatchWindowMessage(msg);
    }
}

void DispatchWindowMessage(MSG& msg) {
    const HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    // IsDialogMessageW has already translated and dispatched a message it accepts; passing it on
    // would deliver it twice.
    if (root && IsDialog(root) && IsDialogMessageW(root, &msg)) return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

int RunMessageLoop() {
    MSG msg;
    BOOL got;
    while ((got = GetMessageW(&msg, nullptr, 0, 0)) > 0) DispatchWindowMessage(msg);
    // GetMessageW gives 0 for the quit message but -1 on an error, when msg holds no exit code.
    return got < 0 ? 1 : static_cast<int>(msg.wParam);
}

std::string ApplicationTitle() {
    const std::string name = platform::ExtractFileName(platform::ProgramFileName());
    return platform::ChangeFileExt(name, "");
}

std::wstring Utf8ToWide(std::string_view utf8) { return platform::win32::ToWide(utf8); }

}  // namespace quimbar
