#include "app/window_definition.h"

#include <algorithm>
#include <array>

namespace quimbar::window {

namespace {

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
static_assert(InIdOrder());

}  // namespace

std::span<const ControlDef> Controls() { return kControls; }

const ControlDef& Control(ControlId id) { return kControls.at(static_cast<size_t>(id)); }

Rect RadioItemRect(int groupWidth, int groupHeight, int textHeight, int count, int index) {
    const int available = groupHeight - textHeight - 5;
    const int itemHeight = std::max(available / std::max(count, 1), 1);
    const int top = textHeight + 1 + (available % std::max(count, 1)) / 2;
    return {8, top + index * itemHeight, groupWidth - 10 - 8, itemHeight};
}

}  // namespace quimbar::window
