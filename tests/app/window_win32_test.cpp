// The Win32 window and its boxes in this process, on a display: driven
// through the Win32 API as a user drives them (buttons clicked, boxes
// answered), and measured with the fonts the controls draw with. Under Wine
// they need a Wine server started on a display, which
// win32_on_display.sh makes, at the DPI it gives the prefix.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/UQuimbar_win32.h"
#include "app/ui_win32.h"
#include "platform/ui.h"
#include "tests/updateset/app_fixture.h"

namespace {

using apptest::Entries;
using quimbar::TFQuimbar;

bool UnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

#define REQUIRE_DISPLAY()                                                                 \
    if (UnderWine() && Environment("QUIMBAR_WINE_DISPLAY").empty())                       \
    GTEST_SKIP() << "needs a Wine server started on a display; win32_on_display.sh runs " \
                    "these tests so"

std::wstring Wide(std::string_view utf8) { return quimbar::Utf8ToWide(utf8); }

std::wstring Text(HWND window) {
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(
        static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

BOOL CALLBACK Collect(HWND window, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

// In creation order, which is the tab order.
std::vector<HWND> Children(HWND parent) {
    std::vector<HWND> children;
    EnumChildWindows(parent, &Collect, reinterpret_cast<LPARAM>(&children));
    return children;
}

LONG_PTR ButtonType(HWND window) { return GetWindowLongPtrW(window, GWL_STYLE) & BS_TYPEMASK; }

HWND ByCaption(HWND dialog, std::string_view utf8) {
    for (HWND child : Children(dialog)) {
        if (Text(child) == Wide(utf8)) return child;
    }
    ADD_FAILURE() << "no control " << utf8;
    return nullptr;
}

std::vector<HWND> RadioItems(HWND dialog) {
    std::vector<HWND> items;
    for (HWND child : Children(dialog)) {
        if (ClassOf(child) == L"Button" || ClassOf(child) == L"BUTTON") {
            if (ButtonType(child) == BS_AUTORADIOBUTTON) items.push_back(child);
        }
    }
    return items;
}

// The width `text` takes in the font `window` draws with.
int TextWidth(HWND window, const std::wstring& text) {
    const HDC dc = GetDC(window);
    const HGDIOBJ previous =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, previous);
    ReleaseDC(window, dc);
    return size.cx;
}

int AverageCharWidth(HWND window) {
    const HDC dc = GetDC(window);
    const HGDIOBJ previous =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, previous);
    ReleaseDC(window, dc);
    return metrics.tmAveCharWidth;
}

// A message box as the answerer found it.
struct BoxSeen {
    std::wstring text;  // of its static texts
    bool icon = false;
    bool cancel = false;  // it has a Cancel button
};

// Answers the message boxes this thread shows, from a timer that their
// modal loops run: `answer` sees each box once and names the button to press.
class BoxAnswerer {
public:
    BoxAnswerer(HWND window, std::function<int(const BoxSeen&)> answer)
        : window_(window), answer_(std::move(answer)) {
        current_ = this;
        timer_ = SetTimer(nullptr, 0, 50, &BoxAnswerer::Tick);
    }
    ~BoxAnswerer() {
        KillTimer(nullptr, timer_);
        current_ = nullptr;
    }
    BoxAnswerer(const BoxAnswerer&) = delete;
    BoxAnswerer& operator=(const BoxAnswerer&) = delete;

    std::vector<BoxSeen> seen;

private:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        if (current_) current_->Answer();
    }

    void Answer() {
        std::vector<HWND> boxes;
        EnumThreadWindows(GetCurrentThreadId(), &Collect, reinterpret_cast<LPARAM>(&boxes));
        for (HWND box : boxes) {
            if (box == window_ || ClassOf(box) != L"#32770" || !IsWindowVisible(box) ||
                !answered_.insert(box).second)
                continue;
            BoxSeen found;
            for (HWND child : Children(box)) {
                const std::wstring name = ClassOf(child);
                if (name != L"Static" && name != L"STATIC") continue;
                if ((GetWindowLongPtrW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
                    found.icon = found.icon || (IsWindowVisible(child) &&
                                                SendMessageW(child, STM_GETICON, 0, 0) != 0);
                } else {
                    found.text += Text(child);
                }
            }
            found.cancel = GetDlgItem(box, IDCANCEL) != nullptr;
            seen.push_back(found);
            const int button = answer_(found);
            SendMessageW(GetDlgItem(box, button), BM_CLICK, 0, 0);
        }
    }

    static inline BoxAnswerer* current_ = nullptr;
    HWND window_;
    std::function<int(const BoxSeen&)> answer_;
    UINT_PTR timer_ = 0;
    std::set<HWND> answered_;
};

class Win32WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        pf_ = scratch_.path() + "\\rel\\";
        CreateDirectoryW(Wide(pf_).c_str(), nullptr);
    }
    void Write(const std::string& name, const std::string& text) {
        testsupport::WriteText(pf_ + name, text);
    }

    apptest::Scratch scratch_;
    quimbar::Win32UiServices ui_;
    platform::ScopedUi scopedUi_{ui_};
    std::string pf_;
};

// At the DPI of the prefix (QUIMBAR_TEST_DPI, when given): every caption
// fits its control as drawn, every control lies in the client area, and the
// window in the work area of its monitor.
TEST_F(Win32WindowTest, EveryCaptionFitsAndTheWindowLiesInTheWorkArea) {
    REQUIRE_DISPLAY();
    TFQuimbar w(pf_);
    w.Show();
    const HWND dialog = w.Handle();

    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    if (const std::string wanted = Environment("QUIMBAR_TEST_DPI"); !wanted.empty()) {
        EXPECT_EQ(dpi, std::stoi(wanted));
    }

    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(dialog, MONITOR_DEFAULTTONEAREST), &monitor));
    const RECT work = monitor.rcWork;
    RECT frame{};
    GetWindowRect(dialog, &frame);
    EXPECT_GE(frame.left, work.left);
    EXPECT_GE(frame.top, work.top);
    EXPECT_LE(frame.right, work.right);
    EXPECT_LE(frame.bottom, work.bottom);
    RECT client{};
    GetClientRect(dialog, &client);
    std::printf("%d DPI: window %ldx%ld at %ld,%ld, client %ldx%ld, work area %ldx%ld\n", dpi,
                frame.right - frame.left, frame.bottom - frame.top, frame.left, frame.top,
                client.right, client.bottom, work.right - work.left, work.bottom - work.top);

    const int glyph = GetSystemMetrics(SM_CXMENUCHECK);
    const int edge = GetSystemMetrics(SM_CXEDGE);
    int measured = 0;
    for (HWND child : Children(dialog)) {
        if (!IsWindowVisible(child)) continue;
        RECT r{};
        GetWindowRect(child, &r);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
        const std::wstring text = Text(child);
        const std::string name = testing::PrintToString(text);
        EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= client.right &&
                    r.bottom <= client.bottom)
            << name;
        const std::wstring windowClass = ClassOf(child);
        if (text.empty() || (windowClass != L"Button" && windowClass != L"BUTTON")) continue;
        const int width = TextWidth(child, text);
        const int room = r.right - r.left;
        switch (ButtonType(child)) {
            case BS_AUTOCHECKBOX:
            case BS_AUTORADIOBUTTON:
                // The glyph, then the caption half a character after it.
                EXPECT_LE(glyph + AverageCharWidth(child) / 2 + width, room) << name;
                break;
            case BS_PUSHBUTTON:
            case BS_DEFPUSHBUTTON:  // the focused one
                EXPECT_LE(width + 4 * edge, room) << name;
                break;
            case BS_GROUPBOX:
                EXPECT_LE(width + 2 * AverageCharWidth(child), room) << name;
                break;
            default:
                ADD_FAILURE() << "a button of another type: " << name;
        }
        ++measured;
    }
    // The captions shown: two push buttons, three check boxes, two groups,
    // six systems and two options.
    EXPECT_EQ(measured, 2 + 3 + 2 + 6 + 2);
}

// The dialog and its controls are Unicode windows: a row shows as the
// UTF-16 of its Windows-1252 characters, whatever the ANSI code page.
TEST_F(Win32WindowTest, MemoShowsRowsAsTheirCharacters) {
    REQUIRE_DISPLAY();
    Write("a\xC3\xA7\xC3\xA3o\xE2\x82\xAC.txt", "x");  // "ação€.txt"
    TFQuimbar w(pf_);
    w.Show();
    const HWND dialog = w.Handle();
    EXPECT_TRUE(IsWindowUnicode(dialog));
    for (HWND child : Children(dialog)) EXPECT_TRUE(IsWindowUnicode(child)) << Text(child).size();

    BoxAnswerer answerer(dialog, [](const BoxSeen&) { return IDOK; });
    SendMessageW(ByCaption(dialog, "Não Compactar"), BM_CLICK, 0, 0);
    SendMessageW(ByCaption(dialog, "Criar arquivos"), BM_CLICK, 0, 0);
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0].text, L"Concluído.");
    HWND memo = nullptr;
    for (HWND child : Children(dialog)) {
        if (ClassOf(child) == L"Edit" || ClassOf(child) == L"EDIT") memo = child;
    }
    ASSERT_TRUE(memo);
    EXPECT_EQ(Text(memo), L"Arquivo;Extensao;Versao;subpasta;ArqCompactado\r\nação€.txt;;;");
}

// A disk request answered Cancel ends the build with the cancel's error
// box; while the request is shown, the build runs with the systems and the
// options disabled, and they are enabled again after it.
TEST_F(Win32WindowTest, DiskRequestAnsweredCancelEndsTheBuild) {
    REQUIRE_DISPLAY();
    Write("a.txt", "to be archived");
    TFQuimbar w(pf_);
    w.Show();
    const HWND dialog = w.Handle();
    int64_t room = 0;  // no room on the disk, until too many requests
    w.BackupFile1.SetFreeSpaceSource([&room](const std::string&) { return room; });
    const std::vector<HWND> items = RadioItems(dialog);
    ASSERT_EQ(items.size(), 6u + 2u);

    int requests = 0;
    std::vector<bool> enabledDuringRequest;
    BoxAnswerer answerer(dialog, [&](const BoxSeen& box) {
        if (!box.cancel) return IDOK;
        if (++requests == 1) {
            for (HWND item : items) enabledDuringRequest.push_back(IsWindowEnabled(item) != 0);
        } else if (requests == 3) {
            ADD_FAILURE() << "the build went on after Cancel";
            room = int64_t{1} << 40;
        }
        return IDCANCEL;
    });
    SendMessageW(ByCaption(dialog, "Criar arquivos"), BM_CLICK, 0, 0);

    EXPECT_EQ(requests, 1);
    EXPECT_EQ(enabledDuringRequest, std::vector<bool>(items.size(), false));
    for (HWND item : items) EXPECT_TRUE(IsWindowEnabled(item));
    EXPECT_TRUE(IsWindowEnabled(ByCaption(dialog, "Criar arquivos")));
    EXPECT_TRUE(Entries(w.UploadDir()).empty());
    ASSERT_EQ(answerer.seen.size(), 2u);  // the request, then the error box
    EXPECT_TRUE(answerer.seen[0].icon);
    EXPECT_EQ(answerer.seen[1].text, Wide(quimbar::kCancelledMessage));
    EXPECT_TRUE(answerer.seen[1].icon);
}

// The boxes the libraries ask for: their buttons, icons and answers.
TEST_F(Win32WindowTest, BoxesAnswerAsTheirButtons) {
    REQUIRE_DISPLAY();
    const struct {
        const char* what;
        std::function<bool()> show;
        int press;
        bool answer;  // what the call gives
        bool icon;
        bool cancel;
    } table[] = {
        {"message",
         [this] {
             ui_.ShowMessage("Concluído.");
             return true;
         },
         IDOK, true, false, false},
        {"request, OK", [this] { return ui_.AskOkCancel("Por favor, insira o disco 2"); }, IDOK,
         true, true, true},
        {"request, Cancel", [this] { return ui_.AskOkCancel("Por favor, insira o disco 3"); },
         IDCANCEL, false, true, true},
        {"error",
         [this] {
             ui_.ShowError("Cannot write to archive");
             return true;
         },
         IDOK, true, true, false},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        BoxAnswerer answerer(nullptr, [&](const BoxSeen&) { return row.press; });
        EXPECT_EQ(row.show(), row.answer);
        ASSERT_EQ(answerer.seen.size(), 1u);
        EXPECT_EQ(answerer.seen[0].icon, row.icon);
        EXPECT_EQ(answerer.seen[0].cancel, row.cancel);
    }
}

}  // namespace
