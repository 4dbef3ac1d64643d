/*
 * Keeps the main window's controls in a compile-time table and computes where they stand at a
 * given scale. ScaledLayout scales the table, widens controls whose captions need more room and
 * pushes their neighbours right; FittedLayout repeats that at shrinking scales until the window
 * fits its area. Text sizes come in through TextMeasure, so nothing here calls a windowing API.
 * Table, items and layout arrays are all indexed by ControlId.
 */
#include "app/window_definition.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quimbar::window {

namespace {

// The table's rgOpcao entry keeps a span into this array, so it needs static storage. The order
// gives the option index: 0 copies, 1 compresses.
constexpr std::array<std::string_view, 2> kOptionItems{"Não Compactar",
                                                       "Compactar todos os Arquivos"};
constexpr int kDefaultCheckBoxHeight = 17;

using K = ControlKind;
using Id = ControlId;

// clang-format off
constexpr std::array<ControlDef, kControlCount> kControls{{
    //  id                      kind           name                      caption
    //  left, top, width, height                   visible checked items   index tab   guarded
    {Id::btnIniciar,             K::PushButton, "btnIniciar",             "Criar arquivos",
     {353, 163, 137, 25},                           true,  false, {},           -1, true,  true},
    {Id::cbCriarUmArqCompactado, K::CheckBox,   "cbCriarUmArqCompactado", "Juntar arquivos compactados, num só arquivo",
     {308, 137, 244, kDefaultCheckBoxHeight},       true,  false, {},           -1, true,  true},
    {Id::btndeletar,             K::PushButton, "btndeletar",             "deletar bakups",
     {353, 195, 137, 25},                           true,  false, {},           -1, true,  true},
    {Id::rgmodulos,              K::RadioGroup, "rgmodulos",              "Sistemas",
     {16, 8, 281, 224},                             true,  false, {},           -1, true,  true},
    {Id::rgOpcao,                K::RadioGroup, "rgOpcao",                "Opções",
     {309, 8, 234, 123},                            true,  false, kOptionItems,  1, true,  true},
    {Id::mmLista,                K::Memo,       "mmLista",                "",
     {14, 237, 523, 191},                           true,  false, {},           -1, true,  false},
    {Id::Button1,                K::PushButton, "Button1",                "b",
     {288, 430, 75, 25},                            false, false, {},           -1, false, true},
    {Id::Button2,                K::PushButton, "Button2",                "r",
     {368, 428, 75, 25},                            false, false, {},           -1, false, true},
    {Id::cbArqLista,             K::CheckBox,   "cbArqLista",             "Criar arquivo com a lista de atualização",
     {632, 16, 225, 17},                            true,  false, {},           -1, true,  true},
    {Id::cbcontroleVersao,       K::CheckBox,   "cbcontroleVersao",       "Somente arquivos com controle de versão",
     {632, 40, 225, 17},                            true,  true,  {},           -1, true,  true},
    // In the free area right of the memo.
    {Id::lblArquivo,             K::Label,      "lblArquivo",             "",
     {552, 372, 345, 17},                           false, false, {},           -1, false, false},
    {Id::pbProgresso,            K::ProgressBar,"pbProgresso",            "",
     {552, 392, 345, 20},                           false, false, {},           -1, false, false},
}};
// clang-format on

// ControlId counts in tab order, so a control's place in the table is its id.
constexpr bool InIdOrder() {
    for (size_t i = 0; i < kControls.size(); ++i) {
        if (kControls[i].id != static_cast<ControlId>(i)) return false;
    }
    return true;
}
// Control() and the layout arrays use the id as an index, so an entry out of order would silently
// give one control another's data; this stops the build instead.
static_assert(InIdOrder());

}  // namespace

std::span<const ControlDef> Controls() { return kControls; }

const ControlDef& Control(ControlId id) { return kControls.at(static_cast<size_t>(id)); }

// A group of 234 x 123 with a 13 pixel caption line and two items has 123 - 13 - 5 = 105 pixels to
// share: each item is 52 high, the tops are 14 and 66, and the width is 216. The count is taken as
// at least 1, which avoids a division by zero.
Rect RadioItemRect(int groupWidth, int groupHeight, int textHeight, int count, int index) {
    const int available = groupHeight - textHeight - 5;
    const int itemHeight = std::max(available / std::max(count, 1), 1);
    const int top = textHeight + 1 + (available % std::max(count, 1)) / 2;
    return {8, top + index * itemHeight, groupWidth - 10 - 8, itemHeight};
}

namespace {

int ScalePixels(int pixels, double scale) { return static_cast<int>(std::lround(pixels * scale)); }

// Edges are scaled, not sizes, so controls that touch still touch.
Rect ScaleRect(const Rect& r, double scale) {
    // At scale 1.5, left 353 and width 137 give edges 530 and 735, so the width is 205, where
    // scaling the width itself would round to 206.
    const int left = ScalePixels(r.left, scale);
    const int top = ScalePixels(r.top, scale);
    return {left, top, ScalePixels(r.left + r.width, scale) - left,
            ScalePixels(r.top + r.height, scale) - top};
}

int NeededWidth(const ControlDef& def, const TextMeasure& measure, int lineHeight,
                std::span<const std::string_view> items, int height) {
    const auto text = [&](std::string_view caption) {
        // An empty caption, or a measure without a text function, counts as 0 wide; the caller
        // still adds the padding.
        return caption.empty() || !measure.textWidth ? 0 : measure.textWidth(caption);
    };
    switch (def.kind) {
        case ControlKind::PushButton:
            return text(def.caption) + measure.buttonPadding;
        case ControlKind::CheckBox:
            return text(def.caption) + measure.checkWidth;
        case ControlKind::RadioGroup: {
            int needed = text(def.caption) + measure.groupPadding;
            const int count = static_cast<int>(items.size());
            for (int i = 0; i < count; ++i) {
                // The group's width less its items' width is fixed.
                const Rect item = RadioItemRect(0, height, lineHeight, count, i);
                // A group width of 0 makes item.width -18, so subtracting it adds the 18 pixels
                // the group takes around its items.
                needed = std::max(
                    needed, text(items[static_cast<size_t>(i)]) + measure.checkWidth - item.width);
            }
            return needed;
        }
        case ControlKind::Memo:
        case ControlKind::Label:
        case ControlKind::ProgressBar:
            break;
    }
    // 0 never exceeds a control's width, so these kinds keep their scaled size.
    return 0;
}

bool RowsOverlap(const Rect& a, const Rect& b) {
    // Strict comparisons: controls whose edges merely touch vertically do not share a row and do
    // not push each other.
    return a.top < b.top + b.height && b.top < a.top + a.height;
}

}  // namespace

Layout ScaledLayout(double scale, const TextMeasure& measure,
                    const std::array<std::span<const std::string_view>, kControlCount>& items) {
    Layout layout;
    layout.scale = scale;
    // Stays as first scaled while layout.controls changes, so gaps and row overlaps are judged on
    // the original arrangement.
    std::array<Rect, kControlCount> scaled{};
    int storedRight = 0;
    for (const ControlDef& def : kControls) {
        const auto i = static_cast<size_t>(def.id);
        scaled[i] = ScaleRect(def.rect, scale);
        layout.controls[i] = scaled[i];
        storedRight = std::max(storedRight, scaled[i].left + scaled[i].width);
    }
    const int lineHeight = measure.lineHeight > 0 ? measure.lineHeight : ScalePixels(13, scale);

    // Left to right, so that a control moved on by its neighbour widens from
    // where it now stands; each keeps its scaled gap to every control it
    // was right of.
    std::array<size_t, kControlCount> order{};
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // A control right of another has the larger left edge and so comes later; by its own turn it
    // has already been moved. The stable sort keeps id order for equal edges.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return scaled[a].left < scaled[b].left; });
    for (size_t i : order) {
        Rect& r = layout.controls[i];
        const int needed = NeededWidth(kControls[i], measure, lineHeight, items[i], r.height);
        if (needed <= r.width) continue;
        r.width = needed;
        for (size_t j : order) {
            const Rect& from = scaled[j];
            const int gap = from.left - (scaled[i].left + scaled[i].width);
            if (j == i || gap < 0 || !RowsOverlap(scaled[i], from)) continue;
            // At scale 1, rgmodulos ends at 297 and rgOpcao starts at 309, a gap of 12. If
            // rgmodulos needs 301 pixels it ends at 317, and rgOpcao moves to 329. The maximum
            // keeps a larger move made by an earlier neighbour.
            layout.controls[j].left = std::max(layout.controls[j].left, r.left + r.width + gap);
        }
    }

    int right = 0;
    for (const Rect& r : layout.controls) right = std::max(right, r.left + r.width);
    const int clientWidth = ScalePixels(kClientWidth, scale);
    // Keeps the stored right margin: at scale 1 the rightmost control ends at 897 of 913, so the
    // client area stays 16 pixels wider than the furthest control. Hidden controls count too.
    layout.client = {std::max(clientWidth, right + clientWidth - storedRight),
                     ScalePixels(kClientHeight, scale)};
    return layout;
}

Layout FittedLayout(double wanted, Size area, Size frame,
                    const std::function<TextMeasure(double scale)>& measureAt,
                    const std::array<std::span<const std::string_view>, kControlCount>& items) {
    double scale = wanted;
    Layout layout;
    for (int step = 0; step < 4; ++step) {
        // Measured afresh at every step, since the fonts, and so the caption widths, depend on the
        // scale.
        layout = ScaledLayout(scale, measureAt(scale), items);
        const int width = layout.client.width + frame.width;
        const int height = layout.client.height + frame.height;
        if (width <= area.width && height <= area.height) break;
        // Captions widened at this scale need not shrink in proportion:
        // a step a little smaller than the ratio.
        const double ratio = std::min(static_cast<double>(area.width) / std::max(width, 1),
                                      static_cast<double>(area.height) / std::max(height, 1));
        // A window 1600 wide in an area of 1200, with the height fitting, gives 0.75, so scale 2
        // becomes 1.485. The lower bound of 0.25 keeps the scale above zero even for an empty
        // area.
        scale *= std::clamp(ratio, 0.25, 1.0) * 0.99;
    }
    // After a fourth try that does not fit, scale has been reduced once more but the layout has
    // not; layout.scale is the one that matches the rectangles.
    return layout;
}

}  // namespace quimbar::window
