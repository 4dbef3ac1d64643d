// The window's layout scaled and fitted, with made-up text measures.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/window_definition.h"

namespace {

using quimbar::window::ControlId;
using quimbar::window::Controls;
using quimbar::window::FittedLayout;
using quimbar::window::Layout;
using quimbar::window::Rect;
using quimbar::window::ScaledLayout;
using quimbar::window::TextMeasure;

using Items = std::array<std::span<const std::string_view>, quimbar::window::kControlCount>;

// Kept at namespace scope because OptionItems hands out a span over it; the span copies no
// strings, so the array must outlive each layout call.
constexpr std::array<std::string_view, 2> kOptions{"Não Compactar", "Compactar todos os Arquivos"};

// Only the options group gets items; the other entries stay empty spans, so the systems group is
// measured here by its caption alone.
Items OptionItems() {
    Items items{};
    items[static_cast<size_t>(ControlId::rgOpcao)] = kOptions;
    return items;
}

// Every caption `width` wide, except `wide`, which is `wideWidth`.
TextMeasure Measure(int width, std::string_view wide = {}, int wideWidth = 0) {
    TextMeasure measure;
    // The lambda copies the view, not its characters, so `wide` must outlive the measure; the
    // callers pass literals. With the default arguments an empty text measures 0, not `width`.
    measure.textWidth = [=](std::string_view text) { return text == wide ? wideWidth : width; };
    measure.lineHeight = 13;
    measure.checkWidth = 20;
    measure.buttonPadding = 10;
    measure.groupPadding = 16;
    return measure;
}

// The comparisons are strict, so controls that merely touch do not overlap: one ending at 50 and
// another starting at 50 pass.
bool Overlap(const Rect& a, const Rect& b) {
    return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
           b.top < a.top + a.height;
}

// What every layout keeps: controls inside the client area, none over another.
void ExpectWhole(const Layout& layout) {
    for (const auto& def : Controls()) {
        const Rect& r = layout[def.id];
        EXPECT_GE(r.left, 0) << def.name;
        EXPECT_LE(r.left + r.width, layout.client.width) << def.name;
        EXPECT_LE(r.top + r.height, layout.client.height) << def.name;
        for (const auto& other : Controls()) {
            // Hidden controls may lie over others, but the bounds checks above hold for them too.
            if (other.id != def.id && def.visible && other.visible)
                EXPECT_FALSE(Overlap(r, layout[other.id])) << def.name << " / " << other.name;
        }
    }
}

TEST(WindowLayout, ScalesTheStoredLayoutAndWidensWhatDoesNotFit) {
    const struct {
        const char* what;
        double scale;
        TextMeasure measure;
        // Empty when no control is expected to grow; only then are the lefts and widths of all
        // controls compared with the scaled ones.
        std::optional<ControlId> widened;
        // Text plus the measure's extra: the check box needs 300 + 20 = 320, the button 200 + 10 =
        // 210, the systems group 400 + 16 = 416.
        int width;  // its width then
        // For the radio group, the check boxes at 632, 225 wide, move on by 338 - 234 = 104 and
        // end at 961; 16 more gives 977.
        int clientWidth;
    } table[] = {
        {"all fits at 96 DPI", 1, Measure(50), {}, 0, 913},
        {"all fits at 144 DPI", 1.5, Measure(50), {}, 0, 1370},
        // Its right edge stays left of the label's, the right-most: the
        // client area keeps its width.
        {"a check box at 120 DPI", 1.25,
         Measure(50, "Criar arquivo com a lista de atualização", 300), ControlId::cbArqLista, 320,
         1141},
        {"a push button", 1, Measure(50, "Criar arquivos", 200), ControlId::btnIniciar, 210, 913},
        {"a radio group for its item", 1, Measure(50, "Compactar todos os Arquivos", 300),
         ControlId::rgOpcao, 300 + 20 + 18, 632 + 225 + 338 - 234 + 16},
        // What lies right of the group moves on, past the label's edge.
        {"a group box for its caption", 1, Measure(50, "Sistemas", 400), ControlId::rgmodulos, 416,
         632 + 225 + 416 - 281 + 16},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        const Layout layout = ScaledLayout(row.scale, row.measure, OptionItems());
        EXPECT_EQ(layout.client.width, row.clientWidth);
        // Widening never changes the height, nor any control's top below.
        EXPECT_EQ(layout.client.height, static_cast<int>(456 * row.scale + 0.5));
        for (const auto& def : Controls()) {
            const Rect& r = layout[def.id];
            const int left = static_cast<int>(def.rect.left * row.scale + 0.5);
            const int top = static_cast<int>(def.rect.top * row.scale + 0.5);
            EXPECT_EQ(r.top, top) << def.name;
            // An empty optional equals no id, so rows without a widened control go to the other
            // branch.
            if (def.id == row.widened) {
                EXPECT_EQ(r.width, row.width) << def.name;
            } else if (!row.widened) {
                EXPECT_EQ(r.left, left) << def.name;
                // Both edges are rounded and the width is their difference. At 1.5 the button at
                // 353, 137 wide, runs from 530 to 735, so it is 205 wide, where rounding 137 * 1.5
                // by itself would give 206.
                EXPECT_EQ(
                    r.width,
                    static_cast<int>((def.rect.left + def.rect.width) * row.scale + 0.5) - left)
                    << def.name;
            }
        }
        ExpectWhole(layout);
    }
}

// A group widened moves what lies right of it on by as much, keeping the gap.
TEST(WindowLayout, ControlsRightOfAWidenedOneMoveOn) {
    const Layout layout = ScaledLayout(1, Measure(50, "Sistemas", 400), OptionItems());
    // The caption's 400 plus the group padding of 16, less the stored width: 135.
    const int moved = 416 - 281;
    EXPECT_EQ(layout[ControlId::rgOpcao].left, 309 + moved);
    EXPECT_EQ(layout[ControlId::cbArqLista].left, 632 + moved);
    // Below the group's rows: where it was.
    EXPECT_EQ(layout[ControlId::mmLista].left, 14);
    EXPECT_EQ(layout[ControlId::lblArquivo].left, 552);
}

TEST(WindowLayout, FitsTheAreaAtASmallerScale) {
    std::vector<double> asked;
    // Records each scale tried and lets the text grow with it, as real fonts do.
    const auto measureAt = [&](double scale) {
        asked.push_back(scale);
        return Measure(static_cast<int>(40 * scale));
    };
    const struct {
        const char* what;
        double wanted;
        quimbar::window::Size area;
        bool smaller;
    } table[] = {
        {"fits as it is", 1.5, {1920, 1080}, false},
        {"wider than the screen", 1.5, {1280, 1024}, true},
        {"taller than the screen", 2, {2560, 900}, true},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        // Shared by all rows through the lambda; scales left from an earlier row would hide a call
        // that measured nothing.
        asked.clear();
        // The frame's 8 and 31 count against the area. At 1.5 the client is 1370 wide, 1378
        // framed: within 1920 but not 1280. At 2 the height is 912, 943 framed, over 900.
        const Layout layout = FittedLayout(row.wanted, row.area, {8, 31}, measureAt, OptionItems());
        // Must stop the test here, since back() on an empty vector is undefined.
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.back(), layout.scale);  // the view's fonts are the layout's
        EXPECT_EQ(layout.scale < row.wanted, row.smaller);
        EXPECT_LE(layout.client.width + 8, row.area.width);
        EXPECT_LE(layout.client.height + 31, row.area.height);
        ExpectWhole(layout);
    }
}

}  // namespace
