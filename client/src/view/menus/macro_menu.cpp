// The chat macros menu's keys and drawing.
#include "menus/macro_menu.h"

#include "input/key_display.h"
#include "menus/menu_draw.h"

#include <algorithm>
#include <fmt/format.h>

namespace quellix::menus {

using input::KeyCode;

MacroMenu::MacroMenu(std::span<std::string const> texts)
{
    for (std::size_t i = 0; i < std::min(texts.size(), MACRO_COUNT); ++i)
        m_texts[i] = texts[i];
}

bool MacroMenu::key(KeyCode key, bool pressed)
{
    if (!pressed)
        return false;
    if (m_edit) {
        if (key == KeyCode::Backspace) {
            if (!m_edit->empty())
                m_edit->pop_back();
        } else if (key == KeyCode::Enter || key == KeyCode::NumpadEnter) {
            std::string text = std::move(*m_edit);
            m_edit.reset();
            while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
                text.pop_back();
            if (text == m_texts[m_edit_index])
                return false;
            m_texts[m_edit_index] = std::move(text);
            return true;
        }
        return false;
    }
    switch (key) {
    case KeyCode::Enter:
    case KeyCode::NumpadEnter:
        m_edit_index = m_selected;
        m_edit = m_texts[m_selected];
        return false;
    case KeyCode::Delete:
        if (m_texts[m_selected].empty())
            return false;
        m_texts[m_selected].clear();
        return true;
    case KeyCode::ArrowDown:
        m_selected = std::min<std::size_t>(m_selected + 1, MACRO_COUNT - 1);
        return false;
    case KeyCode::ArrowUp:
        m_selected = m_selected == 0 ? 0 : m_selected - 1;
        return false;
    default:
        return false;
    }
}

void MacroMenu::type_char(char character)
{
    auto const value = static_cast<unsigned char>(character);
    if (!m_edit || value < 32 || value > 126 || m_edit->size() >= MAX_MACRO_CHARACTERS)
        return;
    m_edit->push_back(character);
}

bool MacroMenu::escape()
{
    if (m_edit) {
        m_edit.reset();
        return false;
    }
    return true;
}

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
    int32_t const left = cx - (61 * w) / 2;
    pen.centred("-= Chat macros =-", cx, 3, COLOUR_TITLE);
    pen.rule(left, h + 3, 61 * w);
    int32_t y = h + 6;
    for (std::size_t row = 0; row < MACRO_COUNT; ++row, y += h) {
        bool const selected = row == m_selected;
        if (selected)
            pen.left(">", left + 2, y, COLOUR_SELECTED);
        pen.left(fmt::format("{:>2}.", row + 1), left + w + 2, y, selected ? COLOUR_SELECTED : COLOUR_ROW);
        pen.left(macro_key_text(keys, row), left + 5 * w + 2, y, COLOUR_UNAVAILABLE);
        int32_t const x = left + 18 * w + 2;
        if (m_edit && row == m_edit_index)
            pen.left(*m_edit + "_", x, y, COLOUR_SELECTED);
        else if (!m_texts[row].empty())
            pen.left(m_texts[row], x, y, selected ? COLOUR_SELECTED : COLOUR_ROW);
        else
            pen.left("(empty)", x, y, COLOUR_SECONDARY);
    }
    if (m_edit) {
        pen.centred(
            fmt::format("Type a message, up to {} characters", MAX_MACRO_CHARACTERS), cx, y + 2, COLOUR_SELECTED);
        pen.centred("Enter save   Esc cancel", cx, y + 2 + h, COLOUR_SELECTED);
    } else {
        pen.centred("Up/Dn select   Enter edit   Del clear", cx, y + 2, COLOUR_SELECTED);
        pen.centred("Rebind keys in Esc + K       Esc back", cx, y + 2 + h, COLOUR_SELECTED);
    }
    pen.panel(left - 2, 2, left + 2 + 61 * w, y + 2 + 2 * h);
}

}
