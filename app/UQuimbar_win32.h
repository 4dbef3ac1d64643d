#pragma once
// The main window on Windows: a Win32 dialog with the controls of
// window_definition.h, and the shared handlers (window_handlers.h) run on
// their events. The commands and their guard are the handlers'; this file
// only shows.
//
// Texts: the window's captions, the messages and the names they show are
// UTF-8 and are set through the W functions; an ASCII caption through the
// A functions. Rows of the memo and the file name of the progress display
// are Windows-1252 bytes, as the distribution program reads them, and are
// shown in that code page whatever the system's.
//
// Scale: positions, sizes and font heights are those of 96 pixels per inch,
// multiplied by the system's DPI / 96; the manifest declares the program
// DPI-aware at the system's DPI, so Windows does not stretch its bitmap.
#include <windows.h>

#include <array>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "app/window_handlers.h"

namespace quimbar {

class TFQuimbar final : private WindowView, public WindowHandlers {
public:
    // `programFolder` with trailing separator; "" = the folder of the
    // program file (GetModuleFileNameA), taken afresh by each command.
    explicit TFQuimbar(std::string programFolder = {});
    ~TFQuimbar();
    TFQuimbar(const TFQuimbar&) = delete;
    TFQuimbar& operator=(const TFQuimbar&) = delete;

    // Creates the dialog and its controls, runs FormShow, then shows the
    // window centred on the screen with the focus on the first control.
    void Show(int showCommand = SW_SHOWNORMAL);
    HWND Handle() const { return dialog_.get(); }

private:
    struct WindowDeleter {
        void operator()(HWND window) const { DestroyWindow(window); }
    };
    struct FontDeleter {
        void operator()(HFONT font) const { DeleteObject(font); }
    };
    using WindowHandle = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDeleter>;
    using FontHandle = std::unique_ptr<std::remove_pointer_t<HFONT>, FontDeleter>;

    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void OnCommand(int id);

    void CreateControls();
    HWND CreateControl(const window::ControlDef& def);
    HWND CreateRadioItem(window::ControlId group, int index, int count, std::string_view caption,
                         HWND after);
    void PlaceWindow();
    int Scale(int pixels) const;
    HWND Hwnd(window::ControlId id) const;
    std::vector<HWND>& Items(window::ControlId group);
    const std::vector<HWND>& Items(window::ControlId group) const;
    // Tab enters a radio group at its selected item, or at the first when none is.
    void SetGroupTabStop(window::ControlId group);

    // WindowView
    int ItemIndex(window::ControlId group) const override;
    bool Checked(window::ControlId box) const override;
    void SetVisible(window::ControlId control, bool visible) override;
    void SetItems(window::ControlId group, std::span<const std::string_view> captions) override;
    void SetItemIndex(window::ControlId group, int index) override;
    bool Enabled(window::ControlId control) const override;
    void SetEnabled(window::ControlId control, bool enabled) override;
    bool MemoReadOnly() const override;
    void SetMemoReadOnly(bool readOnly) override;
    void RememberFocus() override;
    void RestoreFocus() override;
    void ClearMemo() override;
    void AddMemoLine(std::string_view ansi) override;
    void ShowProgress(std::string_view ansiFileName, int percent) override;
    void EndProgress() override;
    void CloseWindow() override;

    WindowHandle dialog_;
    FontHandle font_;
    FontHandle memoFont_;
    int dpi_ = 96;
    int textHeight_ = 13;  // of the window's font, for the radio items' layout
    std::array<HWND, window::kControlCount> controls_{};
    std::vector<HWND> systemItems_;  // rgmodulos
    std::vector<HWND> optionItems_;  // rgOpcao
    HWND focus_ = nullptr;
    std::string fileShown_;  // Windows-1252 name in lblArquivo
};

}  // namespace quimbar
