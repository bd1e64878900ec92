// The chat macros menu's keys and drawing.
#include "menus/macro_menu.h"

#include "input/key_display.h"
#include "menus/menu_draw.h"

#include <algorithm>
#include <fmt/format.h>

namespace quellix::menus {

using input::KeyCode;

// Copies at most MACRO_COUNT texts, so 12 texts fill all ten slots and 3 texts leave slots 3 to 9
// empty.
MacroMenu::MacroMenu(std::span<std::string const> texts)
{
    for (std::size_t i = 0; i < std::min(texts.size(), MACRO_COUNT); ++i)
        m_texts[i] = texts[i];
}

bool MacroMenu::key(KeyCode key, bool pressed)
{
    if (!pressed)
        return false;
    switch (m_slots.key(key)) {
    case SlotKey::Save: {
        // The slot is taken before close() hands back the typed text.
        std::size_t const slot = m_slots.line_slot();
        std::string text = m_slots.close();
        // Trailing spaces and tabs are trimmed, so "hi  " is saved as "hi". An edit that trims
        // back to the stored text reports no change.
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
            text.pop_back();
        if (text == m_texts[slot])
            return false;
        m_texts[slot] = std::move(text);
        return true;
    }
    case SlotKey::Open:
        // The edit opens on the slot's current text.
        m_slots.open(m_slots.selected(), m_texts[m_slots.selected()]);
        return false;
    // Clearing a slot that is already empty reports no change.
    case SlotKey::Clear: {
        auto& text = m_texts[m_slots.selected()];
        if (text.empty())
            return false;
        text.clear();
        return true;
    }
    case SlotKey::Moved:
    case SlotKey::Erased:
    case SlotKey::None:
        return false;
    }
    return false;
}

// The text is capped at MAX_MACRO_CHARACTERS, and whether the character was taken is not needed
// here.
void MacroMenu::type_char(char character) { (void)m_slots.type(character, MAX_MACRO_CHARACTERS); }

bool MacroMenu::escape() { return !m_slots.drop(); }

// Slot 0 maps to the action of macro 1. A slot number with no macro action, or an action without
// keys, gives "unbound".
std::string macro_key_text(input::KeyMap const& keys, std::size_t slot)
{
    auto const action = input::macro_action(static_cast<unsigned>(slot + 1));
    if (!action)
        return "unbound";
    auto const combos = keys.bindings_for_action(*action);
    if (combos.empty())
        return "unbound";
    std::string text;
    for (auto const& label : input::binding_labels(combos)) {
        if (!text.empty())
            text += ", ";
        text += label;
    }
    return text;
}

void MacroMenu::draw(game_view::ViewSink& sink, input::KeyMap const& keys) const
{
    MenuPen pen(sink);
    int32_t const w = pen.w();
    int32_t const h = pen.h();
    int32_t const cx = pen.cx();
    // The panel is 61 cells wide and centred. Its columns hold the cursor at left + 2, the number
    // at w + 2, the keys at 5w + 2 and the text at 18w + 2.
    int32_t const left = cx - (61 * w) / 2;
    pen.centred("-= Chat macros =-", cx, 3, COLOUR_TITLE);
    pen.rule(left, h + 3, 61 * w);
    int32_t y = h + 6;
    for (std::size_t row = 0; row < MACRO_COUNT; ++row, y += h) {
        bool const selected = row == m_slots.selected();
        if (selected)
            pen.left(">", left + 2, y, COLOUR_SELECTED);
        pen.left(fmt::format("{:>2}.", row + 1), left + w + 2, y, selected ? COLOUR_SELECTED : COLOUR_ROW);
        pen.left(macro_key_text(keys, row), left + 5 * w + 2, y, COLOUR_UNAVAILABLE);
        int32_t const x = left + 18 * w + 2;
        // The row being edited shows the typed text with a "_" cursor in place of its saved text.
        if (auto const* typed = m_slots.typed_in(row))
            pen.left(*typed + "_", x, y, COLOUR_SELECTED);
        else if (!m_texts[row].empty())
            pen.left(m_texts[row], x, y, selected ? COLOUR_SELECTED : COLOUR_ROW);
        else
            pen.left("(empty)", x, y, COLOUR_SECONDARY);
    }
    if (m_slots.editing()) {
        pen.centred(
            fmt::format("Type a message, up to {} characters", MAX_MACRO_CHARACTERS), cx, y + 2, COLOUR_SELECTED);
        pen.centred("Enter save   Esc cancel", cx, y + 2 + h, COLOUR_SELECTED);
    } else {
        pen.centred("Up/Dn select   Enter edit   Del clear", cx, y + 2, COLOUR_SELECTED);
        pen.centred("Rebind keys in Esc + K       Esc back", cx, y + 2 + h, COLOUR_SELECTED);
    }
    // The panel's bottom leaves room for the two hint lines under the last row.
    pen.panel(left - 2, 2, left + 2 + 61 * w, y + 2 + 2 * h);
}

}
