#include "app/ui_win32.h"

#include <array>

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
    std::array<char, 16> name{};
    return GetClassNameA(window, name.data(), static_cast<int>(name.size())) > 0 &&
           std::string_view(name.data()) == "#32770";
}

}  // namespace

void Win32UiServices::ShowMessage(const std::string& text) { Box(text, MB_OK); }

bool Win32UiServices::AskOkCancel(const std::string& text) {
    return Box(text, MB_OKCANCEL | MB_ICONINFORMATION) == IDOK;
}

void Win32UiServices::ShowError(const std::string& text) { Box(text, MB_OK | MB_ICONERROR); }

void Win32UiServices::ProcessMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        DispatchWindowMessage(msg);
    }
}

void DispatchWindowMessage(MSG& msg) {
    const HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    if (root && IsDialog(root) && IsDialogMessageA(root, &msg)) return;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
}

int RunMessageLoop() {
    MSG msg;
    BOOL got;
    while ((got = GetMessageA(&msg, nullptr, 0, 0)) > 0) DispatchWindowMessage(msg);
    return got < 0 ? 1 : static_cast<int>(msg.wParam);
}

std::string ApplicationTitle() {
    const std::string name = platform::ExtractFileName(platform::ProgramFileName());
    return platform::ChangeFileExt(name, "");
}

std::wstring Utf8ToWide(std::string_view utf8) { return platform::win32::ToWide(utf8); }

}  // namespace quimbar
