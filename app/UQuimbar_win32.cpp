/*
 * Shows the window with plain Win32 calls: Show creates an empty dialog, CreateControls measures
 * the fonts, fits layout_ and fills controls_ from the definition table. Messages then run from
 * DialogProc through OnMessage and OnCommand to the shared handlers, which act on the window
 * through the WindowView methods at the end. Those methods look up handles in controls_ and the
 * two item lists, so Show must have created the controls first. Fonts, measure_ and layout_ belong
 * to one scale, and SetItems reuses them when captions change. Radio items are children of the
 * dialog, not of their group box, so moving, enabling and tab stops are handled item by item.
 */
#include "app/UQuimbar_win32.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "app/ui_win32.h"
#include "platform/codepage.h"

namespace quimbar {

using window::ControlId;
using window::ControlKind;

namespace {

// Control identifiers: a control's is kControlIdBase + its ControlId, a
// radio item's kItemIdBase + kItemIdStep * group + index. None is IDOK or
// IDCANCEL, which the dialog's keyboard handling sends for Enter and Escape.
constexpr int kControlIdBase = 100;
// Item 2 of rgOpcao gets 1000 + 100 * 1 + 2 = 1102, and OnCommand divides this back to group 1.
// Control identifiers must stay below this base.
constexpr int kItemIdBase = 1000;
// A group can hold at most this many items before its identifiers run into the next group's.
constexpr int kItemIdStep = 100;

int IdOf(ControlId id) { return kControlIdBase + static_cast<int>(id); }

// Anything but rgmodulos counts as group 1, so the caller must pass a radio group.
int GroupNumber(ControlId group) { return group == ControlId::rgmodulos ? 0 : 1; }

// A fixed-size dialog frame: no sizing border, no minimise or maximise box.
constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;

// The windows are Unicode windows: no code page takes part in a caption.
void SetCaption(HWND window, std::string_view utf8) {
    // The converted text is a temporary that lives until the call returns, by which time the
    // window has its own copy.
    SetWindowTextW(window, Utf8ToWide(utf8).c_str());
}

void SetStyleBit(HWND window, LONG_PTR bit, bool on) {
    const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    const LONG_PTR changed = on ? (style | bit) : (style & ~bit);
    // Writing a style sends the window style-change messages, so an unchanged style is not
    // written.
    if (changed != style) SetWindowLongPtrW(window, GWL_STYLE, changed);
}

// ReleaseDC needs the same window GetDC was given, so the deleter carries it.
struct DcDeleter {
    HWND window;
    void operator()(HDC dc) const { ReleaseDC(window, dc); }
};
using DcHandle = std::unique_ptr<std::remove_pointer_t<HDC>, DcDeleter>;

// A null window gives the context of the whole screen. If GetDC fails the handle is empty and
// nothing is released.
DcHandle WindowDc(HWND window) { return DcHandle(GetDC(window), DcDeleter{window}); }

// The font selected into a device context for a scope.
class SelectedFont {
public:
    // Declare this after the DcHandle it uses: locals are destroyed in reverse, so the old font is
    // back before the context is released.
    SelectedFont(HDC dc, HFONT font) : dc_(dc), previous_(SelectObject(dc, font)) {}
    ~SelectedFont() { SelectObject(dc_, previous_); }
    // A copy would put the previous font back a second time.
    SelectedFont(const SelectedFont&) = delete;
    SelectedFont& operator=(const SelectedFont&) = delete;

private:
    HDC dc_;
    HGDIOBJ previous_;
};

RECT WorkArea(HWND window) {
    MONITORINFO monitor{};
    // Windows checks cbSize to know which structure it is given, so it must be set before the
    // call.
    monitor.cbSize = sizeof(monitor);
    if (GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor))
        return monitor.rcWork;
    // Without monitor data the whole primary screen stands in, its origin at 0, 0.
    return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

// Tab leaves the memo for the next control, and Escape never reaches the
// memo, whose multi-line handling would close the dialog on it.
LRESULT CALLBACK MemoKeys(HWND memo, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                          DWORD_PTR) {
    // The dialog manager passes the pending key in lParam; a zero lParam is a general question and
    // gets the memo's usual answer. Taking the two bits out leaves Tab and Escape to the dialog,
    // while keys such as Enter still go to the memo.
    if (message == WM_GETDLGCODE && lParam != 0) {
        const MSG* key = reinterpret_cast<const MSG*>(lParam);
        if (key->message == WM_KEYDOWN && (key->wParam == VK_TAB || key->wParam == VK_ESCAPE))
            return DefSubclassProc(memo, message, wParam, lParam) &
                   ~static_cast<LRESULT>(DLGC_WANTALLKEYS | DLGC_WANTTAB);
    }
    // Drops the characters of these keys should they arrive, so a Tab is not typed into the text.
    if (message == WM_CHAR && (wParam == VK_ESCAPE || wParam == VK_TAB)) return 0;
    return DefSubclassProc(memo, message, wParam, lParam);
}

// An empty in-memory template: the dialog manager gives the window its
// keyboard navigation and the button-face background; the controls are
// created in pixels after.
struct alignas(4) EmptyDialogTemplate {
    // The three words must follow this header directly. Zero in each means no menu, the standard
    // dialog class and an empty title; the alignment is what Windows requires of a dialog
    // template.
    DLGTEMPLATE dialog;
    WORD menu;
    WORD windowClass;
    WORD title;
};

}  // namespace

TFQuimbar::TFQuimbar(std::string programFolder)
    : WindowHandlers(static_cast<WindowView&>(*this), std::move(programFolder)) {}

TFQuimbar::~TFQuimbar() = default;

void TFQuimbar::Show(int showCommand) {
    // Only the first call creates the window; later calls run FormShow and show it again.
    if (!dialog_) {
        const EmptyDialogTemplate templ{{kDialogStyle, 0, 0, 0, 0, 0, 0}, 0, 0, 0};
        const HWND dialog =
            CreateDialogIndirectParamW(GetModuleHandleW(nullptr), &templ.dialog, nullptr,
                                       &TFQuimbar::DialogProc, reinterpret_cast<LPARAM>(this));
        if (!dialog) throw std::runtime_error("cannot create the window");
        // Must come before CreateControls: the controls need dialog_ as their parent, and
        // DialogProc passes no message on until it is set.
        dialog_.reset(dialog);
        CreateControls();
        PlaceWindow();
    }
    // Runs while the window is still hidden on the first call, so what the handler changes is in
    // place when it appears.
    Run(&WindowHandlers::FormShow);
    ShowWindow(dialog_.get(), showCommand);
    UpdateWindow(dialog_.get());
    // Sent after showing, since a hidden window cannot take the focus. This message, unlike
    // SetFocus, also keeps the dialog's default-button borders right; TRUE says that wParam is a
    // window handle.
    SendMessageW(dialog_.get(), WM_NEXTDLGCTL,
                 reinterpret_cast<WPARAM>(Hwnd(ControlId::btnIniciar)), TRUE);
}

INT_PTR CALLBACK TFQuimbar::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        // lParam is the `this` given at creation. It is kept in the dialog's user slot for later
        // messages.
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        return FALSE;  // the focus is set when the window is shown
    }
    auto* self = reinterpret_cast<TFQuimbar*>(GetWindowLongPtrW(dialog, DWLP_USER));
    // Messages can arrive before WM_INITDIALOG, when the slot is still null, or before Show has
    // stored the handle. Both are left to the default handling.
    return self && self->dialog_ ? self->OnMessage(message, wParam, lParam) : FALSE;
}

INT_PTR TFQuimbar::OnMessage(UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case DM_GETDEFID: {
            // Enter clicks the focused push button, however it got the
            // focus, and nothing else: the window has no default button.
            const HWND focus = GetFocus();
            // Push buttons answer WM_GETDLGCODE with one of these two codes; check boxes, radio
            // buttons and the memo do not.
            const bool button = focus && IsChild(dialog_.get(), focus) &&
                                (SendMessageW(focus, WM_GETDLGCODE, 0, 0) &
                                 (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0;
            // The return value of a dialog procedure only says whether the message was handled, so
            // the answer goes into DWLP_MSGRESULT. With 0 the dialog manager sends IDOK instead,
            // which OnCommand ignores.
            SetWindowLongPtrW(dialog_.get(), DWLP_MSGRESULT,
                              button ? MAKELONG(GetDlgCtrlID(focus), DC_HASDEFID) : 0);
            return TRUE;
        }
        case WM_COMMAND:
            // The high word holds the notification code, so the memo's own notifications stop
            // here.
            if (HIWORD(wParam) == BN_CLICKED) OnCommand(LOWORD(wParam));
            return TRUE;
        case WM_CLOSE:
            // The loop ends and the window goes with this object; during a
            // build, once the build has stopped (CloseWindow).
            if (RequestClose()) PostQuitMessage(0);
            // Counts as handled in both cases, so the dialog's default answer to WM_CLOSE does not
            // run.
            return TRUE;
        default:
            return FALSE;
    }
}

void TFQuimbar::OnCommand(int id) {
    // Enter and Escape send IDOK and IDCANCEL: no button of this window.
    switch (id - kControlIdBase) {
        case static_cast<int>(ControlId::btnIniciar):
            Run(&WindowHandlers::btnIniciarClick);
            return;
        case static_cast<int>(ControlId::btndeletar):
            Run(&WindowHandlers::btndeletarClick);
            return;
        case static_cast<int>(ControlId::Button1):
            Run(&WindowHandlers::Button1Click);
            return;
        case static_cast<int>(ControlId::Button2):
            Run(&WindowHandlers::Button2Click);
            return;
        default:
            break;
    }
    // Check boxes end here, as they have no handler. So does IDOK: 1 - 100 = -99 matches no case
    // above, and 1 is below the item base.
    if (id < kItemIdBase) return;
    // Identifier 1102 gives 102 / 100 = 1, so rgOpcao; 1002 gives 0, so rgmodulos.
    const ControlId group =
        (id - kItemIdBase) / kItemIdStep == 0 ? ControlId::rgmodulos : ControlId::rgOpcao;
    // An automatic radio button has moved the check mark before it notifies, so the new selection
    // can be read here.
    SetGroupTabStop(group);
    if (group == ControlId::rgOpcao) Run(&WindowHandlers::rgOpcaoClick);
}

// Replaces both fonts, so it must not run once controls use them: a control keeps the handle it
// was sent, not a copy. CreateControls does all its measuring before the first control exists.
window::TextMeasure TFQuimbar::MeasureAt(double scale) {
    auto font = [scale](const window::FontDef& def, DWORD pitch) {
        // The sign is kept: a negative height asks for character height without the internal
        // leading. A height of -11 at 1.5 gives -16.5, rounded to -17.
        const int height = static_cast<int>(std::lround(def.height * scale));
        return FontHandle(CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                      DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                      DEFAULT_QUALITY, pitch, Utf8ToWide(def.family).c_str()));
    };
    font_ = font(window::kWindowFont, DEFAULT_PITCH | FF_SWISS);
    memoFont_ = font(window::kMemoFont, FIXED_PITCH | FF_MODERN);
    if (!font_ || !memoFont_) throw std::runtime_error("cannot create the window's fonts");

    TEXTMETRICW metrics{};
    {
        const DcHandle dc = WindowDc(dialog_.get());
        const SelectedFont selected(dc.get(), font_.get());
        // If the metrics cannot be read, a usable line height is put in, and the average width
        // below becomes 1.
        if (!GetTextMetricsW(dc.get(), &metrics)) metrics.tmHeight = 13;
    }
    const int average = std::max<int>(metrics.tmAveCharWidth, 1);
    const int edge = GetSystemMetrics(SM_CXEDGE);
    window::TextMeasure measure;
    measure.lineHeight = metrics.tmHeight;
    // The system's check glyph, of the system's DPI, and a character's gap.
    measure.checkWidth = GetSystemMetrics(SM_CXMENUCHECK) + average;
    // With an edge of 2 and an average character of 6 this is 2 * (4 + 6) = 20, and the group
    // padding below is 2 * (2 + 12) = 28.
    measure.buttonPadding = 2 * (2 * edge + average);
    measure.groupPadding = 2 * (edge + 2 * average);
    // Reads font_ when called, not when made, so the measure is right only while the fonts of its
    // scale are the current ones. It must not outlive this object.
    measure.textWidth = [this](std::string_view utf8) {
        const std::wstring text = Utf8ToWide(utf8);
        const DcHandle dc = WindowDc(dialog_.get());
        const SelectedFont selected(dc.get(), font_.get());
        SIZE size{};
        // A text that cannot be measured counts as 0 wide and so widens nothing.
        if (!GetTextExtentPoint32W(dc.get(), text.c_str(), static_cast<int>(text.size()), &size))
            return 0;
        return static_cast<int>(size.cx);
    };
    return measure;
}

std::array<std::span<const std::string_view>, window::kControlCount> TFQuimbar::ItemCaptions()
    const {
    // Indexed by ControlId, with empty spans for controls without items. The spans lend the stored
    // views and hold until the next Assign.
    std::array<std::span<const std::string_view>, window::kControlCount> items{};
    items.at(static_cast<size_t>(ControlId::rgmodulos)) = systemCaptions_.views;
    items.at(static_cast<size_t>(ControlId::rgOpcao)) = optionCaptions_.views;
    return items;
}

window::Size TFQuimbar::FrameSize() const {
    RECT frame{0, 0, 0, 0};
    const HWND dialog = dialog_.get();
    // Growing an empty client rectangle leaves just the frame: from -3, -26 to 3, 3 gives 6 by 29.
    // FALSE says there is no menu.
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_EXSTYLE)));
    return {frame.right - frame.left, frame.bottom - frame.top};
}

void TFQuimbar::CreateControls() {
    {
        const DcHandle screen = WindowDc(nullptr);
        // 96 dots per inch is scale 1, so a display at 144 starts the fitting at 1.5.
        dpi_ = GetDeviceCaps(screen.get(), LOGPIXELSY);
    }
    // The stored items: the layout is made again when a group's change.
    for (const window::ControlDef& def : window::Controls()) {
        // The captions must be stored before the layout is computed, as ItemCaptions() hands them
        // to it for measuring.
        if (def.kind == ControlKind::RadioGroup) Captions(def.id).Assign(def.items);
    }
    const RECT work = WorkArea(dialog_.get());
    // The fonts and measure kept are those of the last scale tried, the layout's.
    layout_ = window::FittedLayout(
        dpi_ / 96.0, {work.right - work.left, work.bottom - work.top}, FrameSize(),
        [this](double scale) { return measure_ = MeasureAt(scale); }, ItemCaptions());
    // ItemRect needs the line height of the chosen font to place radio items.
    textHeight_ = measure_.lineHeight;

    SendMessageW(dialog_.get(), WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
    SetCaption(dialog_.get(), window::kCaption);
    // Creation order is the tab order.
    for (const window::ControlDef& def : window::Controls())
        controls_.at(static_cast<size_t>(def.id)) = CreateControl(def);
}

HWND TFQuimbar::CreateControl(const window::ControlDef& def) {
    // Each control is a group of its own: the arrow keys move only inside
    // the radio groups.
    DWORD style =
        WS_CHILD | WS_GROUP | (def.visible ? WS_VISIBLE : 0) | (def.tabStop ? WS_TABSTOP : 0);
    DWORD exStyle = 0;
    const wchar_t* windowClass = L"BUTTON";
    switch (def.kind) {
        case ControlKind::PushButton:
            style |= BS_PUSHBUTTON;
            break;
        case ControlKind::CheckBox:
            style |= BS_AUTOCHECKBOX;
            break;
        // The group box is a group of its own, so the arrow keys never stop
        // on it; its items follow it.
        case ControlKind::RadioGroup:
            // The box gives up its tab stop; SetGroupTabStop gives one to an item instead.
            style = (style & ~WS_TABSTOP) | BS_GROUPBOX;
            break;
        case ControlKind::Memo:
            windowClass = L"EDIT";
            exStyle = WS_EX_CLIENTEDGE;
            style |= WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL |
                     ES_WANTRETURN;
            break;
        case ControlKind::Label:
            windowClass = L"STATIC";
            // Without SS_NOPREFIX an ampersand in a file name would be drawn as an underline below
            // the next letter.
            style |= SS_LEFTNOWORDWRAP | SS_NOPREFIX;
            break;
        case ControlKind::ProgressBar:
            windowClass = PROGRESS_CLASSW;
            break;
    }
    const window::Rect& r = layout_[def.id];
    // For a child window the menu argument carries the control identifier, which comes back in
    // WM_COMMAND.
    const HWND control =
        CreateWindowExW(exStyle, windowClass, L"", style, r.left, r.top, r.width, r.height,
                        dialog_.get(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(IdOf(def.id))),
                        GetModuleHandleW(nullptr), nullptr);
    if (!control) throw std::runtime_error("cannot create the window's controls");
    SendMessageW(
        control, WM_SETFONT,
        reinterpret_cast<WPARAM>(def.kind == ControlKind::Memo ? memoFont_.get() : font_.get()),
        FALSE);
    SetCaption(control, def.caption);
    if (def.kind == ControlKind::CheckBox)
        SendMessageW(control, BM_SETCHECK, def.checked ? BST_CHECKED : BST_UNCHECKED, 0);
    if (def.kind == ControlKind::Memo) {
        SendMessageW(control, EM_SETLIMITTEXT, 0, 0);  // no limit but memory
        // Keys reach MemoKeys first, and it passes on what it does not handle.
        SetWindowSubclass(control, &MemoKeys, 0, 0);
    }
    if (def.kind == ControlKind::ProgressBar) {
        SendMessageW(control, PBM_SETRANGE32, 0, 100);
        SendMessageW(control, PBM_SETPOS, 0, 0);
    }
    if (def.kind == ControlKind::RadioGroup) {
        controls_.at(static_cast<size_t>(def.id)) = control;  // the items are placed after it
        // SetItems also applies the layout while later controls do not exist yet; ApplyLayout
        // passes over their null handles, and they take their places from the same layout_ when
        // created.
        SetItems(def.id, def.items);
        // Must follow SetItems, which leaves the new items unchecked.
        SetItemIndex(def.id, def.itemIndex);
    }
    return control;
}

window::Rect TFQuimbar::ItemRect(ControlId group, int index, int count) const {
    const window::Rect& g = layout_[group];
    const window::Rect item = window::RadioItemRect(g.width, g.height, textHeight_, count, index);
    // RadioItemRect counts from the group box's corner, but the items lie on the dialog. An item
    // at 8, 20 in a box at 100, 40 goes to 108, 60.
    return {g.left + item.left, g.top + item.top, item.width, item.height};
}

HWND TFQuimbar::CreateRadioItem(ControlId group, int index, int count, std::string_view caption,
                                HWND after) {
    const window::Rect r = ItemRect(group, index, count);
    // WS_GROUP on the first item starts the set in which arrow keys move and checking one item
    // unchecks the rest; the next control with WS_GROUP ends it.
    const DWORD style =
        WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON | (index == 0 ? WS_GROUP | WS_TABSTOP : 0);
    const int id = kItemIdBase + kItemIdStep * GroupNumber(group) + index;
    const HWND radio = CreateWindowExW(
        0, L"BUTTON", L"", style, r.left, r.top, r.width, r.height, dialog_.get(),
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    if (!radio) throw std::runtime_error("cannot create the window's controls");
    SendMessageW(radio, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
    // Set after the font, so the caption is drawn in the right one from the start.
    SetCaption(radio, caption);
    // In the tab order right after the group box or the item before.
    SetWindowPos(radio, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return radio;
}

// Every control where the layout puts it, and the window around it.
void TFQuimbar::ApplyLayout() {
    for (const window::ControlDef& def : window::Controls()) {
        const HWND control = Hwnd(def.id);
        if (!control) continue;  // not made yet
        const window::Rect& r = layout_[def.id];
        // The stacking order of the children is also their tab order, so SWP_NOZORDER must stay.
        SetWindowPos(control, nullptr, r.left, r.top, r.width, r.height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        if (def.kind != ControlKind::RadioGroup) continue;
        const std::vector<HWND>& items = Items(def.id);
        const int count = static_cast<int>(items.size());
        for (int i = 0; i < count; ++i) {
            // The items do not move with their box, so each is placed from the group's new
            // rectangle.
            const window::Rect item = ItemRect(def.id, i, count);
            SetWindowPos(items[static_cast<size_t>(i)], nullptr, item.left, item.top, item.width,
                         item.height, SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    PlaceWindow();
}

// Centred on the work area of the window's monitor and inside it: a window
// larger than the work area (at the smallest scale tried) is cut to it.
void TFQuimbar::PlaceWindow() {
    const window::Size frame = FrameSize();
    const RECT work = WorkArea(dialog_.get());
    const int workWidth = work.right - work.left;
    const int workHeight = work.bottom - work.top;
    // layout_ holds the client size, while SetWindowPos takes the outer size, so the frame is
    // added before the limit is applied.
    const int width = std::min(layout_.client.width + frame.width, workWidth);
    const int height = std::min(layout_.client.height + frame.height, workHeight);
    // A width of 606 in a work area 1920 wide leaves 657 on the left. The work area's own corner
    // is added because a taskbar or a second monitor can move it away from 0.
    const int left = work.left + (workWidth - width) / 2;
    const int top = work.top + (workHeight - height) / 2;
    SetWindowPos(dialog_.get(), nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Null until the control has been created.
HWND TFQuimbar::Hwnd(ControlId id) const { return controls_.at(static_cast<size_t>(id)); }

std::vector<HWND>& TFQuimbar::Items(ControlId group) {
    return const_cast<std::vector<HWND>&>(std::as_const(*this).Items(group));
}

void TFQuimbar::ItemTexts::Assign(std::span<const std::string_view> captions) {
    // Copied before the old texts are dropped, so `captions` may even view those. The views are
    // rebuilt afterwards because the old ones pointed into the replaced strings.
    std::vector<std::string> copied(captions.begin(), captions.end());
    texts = std::move(copied);
    views.assign(texts.begin(), texts.end());
}

TFQuimbar::ItemTexts& TFQuimbar::Captions(ControlId group) {
    if (group == ControlId::rgmodulos) return systemCaptions_;
    if (group == ControlId::rgOpcao) return optionCaptions_;
    throw std::logic_error("window: not a radio group");
}

const std::vector<HWND>& TFQuimbar::Items(ControlId group) const {
    if (group == ControlId::rgmodulos) return systemItems_;
    if (group == ControlId::rgOpcao) return optionItems_;
    throw std::logic_error("window: not a radio group");
}

void TFQuimbar::SetGroupTabStop(ControlId group) {
    const std::vector<HWND>& items = Items(group);
    const int selected = ItemIndex(group);
    for (size_t i = 0; i < items.size(); ++i) {
        // Exactly one item of a filled group takes Tab: with item 2 of three selected only that
        // one, with none selected the first.
        const bool stop = selected < 0 ? i == 0 : static_cast<int>(i) == selected;
        SetStyleBit(items[i], WS_TABSTOP, stop);
    }
}

// --- WindowView

int TFQuimbar::ItemIndex(ControlId group) const {
    const std::vector<HWND>& items = Items(group);
    for (size_t i = 0; i < items.size(); ++i) {
        // The buttons themselves hold the selection; no copy is kept that could fall out of step.
        if (SendMessageW(items[i], BM_GETCHECK, 0, 0) == BST_CHECKED) return static_cast<int>(i);
    }
    return -1;
}

bool TFQuimbar::Checked(ControlId box) const {
    return SendMessageW(Hwnd(box), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void TFQuimbar::SetVisible(ControlId control, bool visible) {
    // SW_SHOWNA shows the control without activating it.
    ShowWindow(Hwnd(control), visible ? SW_SHOWNA : SW_HIDE);
}

void TFQuimbar::SetItems(ControlId group, std::span<const std::string_view> captions) {
    std::vector<HWND>& items = Items(group);
    for (HWND item : items) DestroyWindow(item);
    // The handles are dead once destroyed and must not stay for ItemIndex or ApplyLayout to use.
    items.clear();
    // Comes before both the layout and the new buttons, as each reads the stored captions.
    Captions(group).Assign(captions);
    // A caption wider than its group widens it, and the window with it.
    layout_ = window::ScaledLayout(layout_.scale, measure_, ItemCaptions());
    HWND after = Hwnd(group);
    const std::vector<std::string_view>& shown = Captions(group).views;
    const int count = static_cast<int>(shown.size());
    for (int i = 0; i < count; ++i) {
        // Each new item is put behind the one before it, the first behind the group box, so the
        // tab order follows the item order.
        after = CreateRadioItem(group, i, count, shown[static_cast<size_t>(i)], after);
        items.push_back(after);
    }
    SetGroupTabStop(group);
    // Moves the other controls too, as a wider group can change the whole layout, and centres the
    // window again.
    ApplyLayout();
}

void TFQuimbar::SetItemIndex(ControlId group, int index) {
    const std::vector<HWND>& items = Items(group);
    for (size_t i = 0; i < items.size(); ++i) {
        // An index of -1 or past the end matches no item, so all are unchecked. BM_SETCHECK does
        // not clear the other items of a group, so each one is sent its state.
        const bool checked = static_cast<int>(i) == index;
        SendMessageW(items[i], BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    // Setting the check mark from code sends no click, so the tab stop is moved here and no
    // handler runs.
    SetGroupTabStop(group);
}

bool TFQuimbar::Enabled(ControlId control) const { return IsWindowEnabled(Hwnd(control)) != 0; }

void TFQuimbar::SetEnabled(ControlId control, bool enabled) {
    EnableWindow(Hwnd(control), enabled);
    if (window::Control(control).kind != ControlKind::RadioGroup) return;
    // The items are siblings of the group box, so disabling the box alone would leave them usable.
    for (HWND item : Items(control)) EnableWindow(item, enabled);
}

bool TFQuimbar::MemoReadOnly() const {
    // The edit control keeps its read-only state in this style bit, which EM_SETREADONLY changes.
    return (GetWindowLongPtrW(Hwnd(ControlId::mmLista), GWL_STYLE) & ES_READONLY) != 0;
}

void TFQuimbar::SetMemoReadOnly(bool readOnly) {
    SendMessageW(Hwnd(ControlId::mmLista), EM_SETREADONLY, readOnly, 0);
}

void TFQuimbar::RememberFocus() {
    const HWND focus = GetFocus();
    // A focus outside this dialog is not remembered, so restoring cannot pull it over from another
    // window.
    focus_ = focus && IsChild(dialog_.get(), focus) ? focus : nullptr;
}

void TFQuimbar::RestoreFocus() {
    // The remembered window may have been destroyed meanwhile, as radio items are by SetItems, so
    // it is tested before use.
    if (focus_ && IsWindow(focus_) && IsWindowEnabled(focus_) && IsWindowVisible(focus_))
        SendMessageW(dialog_.get(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(focus_), TRUE);
    focus_ = nullptr;
}

void TFQuimbar::ClearMemo() { SetWindowTextW(Hwnd(ControlId::mmLista), L""); }

void TFQuimbar::AddMemoLine(std::string_view ansi) {
    const HWND memo = Hwnd(ControlId::mmLista);
    const int end = GetWindowTextLengthW(memo);
    // The line break goes before each line but the first, so the text does not end in an empty
    // line.
    const std::u16string text = (end > 0 ? u"\r\n" : u"") + platform::Cp1252ToUtf16(ansi);
    // Puts an empty selection at the end, so the replacement below inserts there wherever the user
    // had the caret. FALSE in that call keeps the line out of the undo buffer.
    SendMessageW(memo, EM_SETSEL, static_cast<WPARAM>(end), static_cast<LPARAM>(end));
    SendMessageW(memo, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

void TFQuimbar::ShowProgress(std::string_view ansiFileName, int percent) {
    const HWND label = Hwnd(ControlId::lblArquivo);
    const HWND bar = Hwnd(ControlId::pbProgresso);
    ShowWindow(label, SW_SHOWNA);
    ShowWindow(bar, SW_SHOWNA);
    SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
    // An empty name moves only the bar. A repeated name is not set again, which spares the label
    // from redrawing at each step.
    if (ansiFileName.empty() || ansiFileName == fileShown_) return;
    fileShown_ = ansiFileName;
    SetWindowTextW(label,
                   reinterpret_cast<const wchar_t*>(platform::Cp1252ToUtf16(fileShown_).c_str()));
}

void TFQuimbar::EndProgress() {
    // Without this, a next run starting with the same file would find the name unchanged and leave
    // the emptied label blank.
    fileShown_.clear();
    const HWND label = Hwnd(ControlId::lblArquivo);
    const HWND bar = Hwnd(ControlId::pbProgresso);
    SetWindowTextW(label, L"");
    ShowWindow(label, SW_HIDE);
    ShowWindow(bar, SW_HIDE);
    SendMessageW(bar, PBM_SETPOS, 0, 0);
}

// Ends the message loop directly, without passing WM_CLOSE and asking RequestClose again.
void TFQuimbar::CloseWindow() { PostQuitMessage(0); }

// Message boxes take UTF-8 text, like the names and failures they show.

}  // namespace quimbar
