#pragma once
// The main window on Windows: a Win32 dialog with the controls of
// window_definition.h, and the shared handlers (window_handlers.h) run on
// their events. The commands and their guard are the handlers'; this file
// only shows.
//
// Texts: the dialog and its controls are Unicode windows, made with the W
// functions. The window's captions, the messages and the names they show
// are UTF-8, set as UTF-16; rows of the memo and the file name of the
// progress display are Windows-1252 bytes, as the distribution program
// reads them, shown as the UTF-16 of those characters whatever the system's
// code page.
//
// Scale: the stored positions, sizes and font heights are those of 96
// pixels per inch, multiplied by the system's DPI / 96 (the manifest
// declares the program DPI-aware at the system's DPI, so Windows does not
// stretch its bitmap); a control whose caption, measured in the font made
// for that scale, does not fit is widened (window::ScaledLayout). Where the
// window would not fit the work area of its monitor, the scale is lowered
// until it does.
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
    // program file, taken afresh by each command.
    explicit TFQuimbar(std::string programFolder = {});
    ~TFQuimbar();
    TFQuimbar(const TFQuimbar&) = delete;
    TFQuimbar& operator=(const TFQuimbar&) = delete;

    // Creates the dialog and its controls, runs FormShow, then shows the
    // window centred on the work area with the focus on the first control.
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

    // A radio group's captions, owned.
    struct ItemTexts {
        std::vector<std::string> texts;
        std::vector<std::string_view> views;
        void Assign(std::span<const std::string_view> captions);
    };

    void CreateControls();
    HWND CreateControl(const window::ControlDef& def);
    HWND CreateRadioItem(window::ControlId group, int index, int count, std::string_view caption,
                         HWND after);
    // Makes the fonts of `scale` and measures with them.
    window::TextMeasure MeasureAt(double scale);
    std::array<std::span<const std::string_view>, window::kControlCount> ItemCaptions() const;
    window::Size FrameSize() const;  // the window's size less its client area's
    window::Rect ItemRect(window::ControlId group, int index, int count) const;
    void ApplyLayout();
    void PlaceWindow();
    HWND Hwnd(window::ControlId id) const;
    std::vector<HWND>& Items(window::ControlId group);
    const std::vector<HWND>& Items(window::ControlId group) const;
    ItemTexts& Captions(window::ControlId group);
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
    window::Layout layout_;
    window::TextMeasure measure_;  // with font_, at layout_.scale
    ItemTexts systemCaptions_;     // rgmodulos
    ItemTexts optionCaptions_;     // rgOpcao
    std::array<HWND, window::kControlCount> controls_{};
    std::vector<HWND> systemItems_;  // rgmodulos
    std::vector<HWND> optionItems_;  // rgOpcao
    HWND focus_ = nullptr;
    std::string fileShown_;  // Windows-1252 name in lblArquivo
};

}  // namespace quimbar
