#pragma once
// The main window as every view of it builds it: caption, client size,
// fonts, and each control with its caption, stored state, position and size
// in pixels of the client area at 96 pixels per inch, in tab order. Texts are
// UTF-8; a view converts them for its toolkit.
#include <cstddef>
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

}  // namespace quimbar::window
