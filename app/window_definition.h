#pragma once
// The main window as every view of it builds it: caption, client size,
// fonts, and each control with its caption, stored state, position and size
// in pixels of the client area at 96 pixels per inch, in tab order. Texts are
// UTF-8; a view converts them for its toolkit.
#include <array>
#include <cstddef>
#include <functional>
#include <span>
#include <string_view>

namespace quimbar::window {

// In tab order; the progress display, outside the tab chain, last.
enum class ControlId {
    btnIniciar,
    cbCriarUmArqCompactado,
    btndeletar,
    rgmodulos,
    rgOpcao,
    mmLista,
    Button1,
    Button2,
    cbArqLista,
    cbcontroleVersao,
    lblArquivo,   // name of the file being compressed
    pbProgresso,  // percentage of the compressed build
};

inline constexpr size_t kControlCount = static_cast<size_t>(ControlId::pbProgresso) + 1;

enum class ControlKind { PushButton, CheckBox, RadioGroup, Memo, Label, ProgressBar };

struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct FontDef {
    std::string_view family;
    int height;  // pixels at 96 per inch; negative: the character height, without leading
};

struct ControlDef {
    ControlId id;
    ControlKind kind;
    std::string_view name;     // the member's name
    std::string_view caption;  // button and check box caption, group caption
    Rect rect;
    bool visible;
    bool checked;                             // check boxes
    std::span<const std::string_view> items;  // radio group items as stored
    int itemIndex;                            // radio group: selected item, -1 none
    bool tabStop;                             // reached by Tab; a radio group at its selected item
    // Disabled while a command runs: the commands and every option. The
    // memo is made read-only instead; the progress display only shows.
    bool guarded;
};

inline constexpr std::string_view kCaption = "Cria arquivos para atualização";
inline constexpr int kClientWidth = 913;
inline constexpr int kClientHeight = 456;
inline constexpr FontDef kWindowFont{"MS Sans Serif", -11};  // 8 points
inline constexpr FontDef kMemoFont{"Courier New", -11};

// The controls of the tab chain in tab order, then the progress display,
// which is shown from the first compressed build on.
std::span<const ControlDef> Controls();
const ControlDef& Control(ControlId id);

// Item `index` of `count` in a radio group of `groupWidth` x `groupHeight`,
// relative to the group: one column over the height below the caption line
// (`textHeight` high), each item as high as its share, the remainder split
// above and below.
Rect RadioItemRect(int groupWidth, int groupHeight, int textHeight, int count, int index);

struct Size {
    int width = 0;
    int height = 0;
};

// What a caption needs, measured with the fonts a view shows the window in
// at one scale: the caption's text, and what each kind of control draws
// beside it.
struct TextMeasure {
    std::function<int(std::string_view utf8)> textWidth;  // in the window font
    int lineHeight = 0;     // of the window font: a radio group's caption line
    int checkWidth = 0;     // a check box's or radio item's glyph and the gap after it
    int buttonPadding = 0;  // a push button's frame and padding, both sides
    int groupPadding = 0;   // a group box's frame and caption indent, both sides
};

struct Layout {
    double scale = 1;  // 1: the stored layout's 96 pixels per inch
    Size client;
    std::array<Rect, kControlCount> controls{};
    const Rect& operator[](ControlId id) const { return controls.at(static_cast<size_t>(id)); }
};

// The stored layout multiplied by `scale`, with every control whose caption
// does not fit as measured made wide enough (a radio group for its widest
// item, `items` holding each group's current captions, indexed by
// ControlId), the controls right of a widened one moved on by as much, and
// the client area widened to hold them all.
Layout ScaledLayout(double scale, const TextMeasure& measure,
                    const std::array<std::span<const std::string_view>, kControlCount>& items);

// The layout at `wanted`, or where the window (its client area plus `frame`)
// is larger than `area`, at a smaller scale that fits it, found in a few
// steps; a window that fits at no scale tried comes at the last, smallest.
// `measureAt` gives the view's measure at a scale (making its fonts for it);
// the last call is for the scale returned.
Layout FittedLayout(double wanted, Size area, Size frame,
                    const std::function<TextMeasure(double scale)>& measureAt,
                    const std::array<std::span<const std::string_view>, kControlCount>& items);

}  // namespace quimbar::window
