// The slot lists' selection and line keys.
#include "menus/slot_editor.h"

#include <algorithm>

namespace quellix::menus {

using input::KeyCode;

SlotEditor::SlotEditor(std::size_t slots)
    : m_slots(slots)
{
}

SlotKey SlotEditor::key(KeyCode key)
{
    // While a line is open, only Backspace and Enter act here; printable characters arrive through
    // type(), and every other key gives None.
    if (m_line) {
        if (key == KeyCode::Backspace) {
            if (!m_line->empty())
                m_line->pop_back();
            return SlotKey::Erased;
        }
        if (key == KeyCode::Enter || key == KeyCode::NumpadEnter)
            return SlotKey::Save;
        return SlotKey::None;
    }
    switch (key) {
    case KeyCode::Enter:
    case KeyCode::NumpadEnter:
        return SlotKey::Open;
    case KeyCode::Delete:
        return SlotKey::Clear;
    case KeyCode::ArrowDown:
        // ArrowDown stops at the last slot, and ArrowUp stops at slot 0.
        m_selected = std::min<std::size_t>(m_selected + 1, m_slots - 1);
        return SlotKey::Moved;
    case KeyCode::ArrowUp:
        m_selected = m_selected == 0 ? 0 : m_selected - 1;
        return SlotKey::Moved;
    default:
        return SlotKey::None;
    }
}

bool SlotEditor::type(char character, std::size_t max_characters)
{
    auto const value = static_cast<unsigned char>(character);
    // Accepts only printable ASCII from 32 to 126, and only while a line is open and shorter than
    // max_characters; returns whether the character was added.
    if (!m_line || value < 32 || value > 126 || m_line->size() >= max_characters)
        return false;
    m_line->push_back(character);
    return true;
}

void SlotEditor::open(std::size_t slot, std::string text)
{
    m_selected = slot;
    m_line_slot = slot;
    m_line = std::move(text);
}

std::string SlotEditor::close()
{
    // Returns the typed text, or an empty one when no line was open, and leaves no line open
    // afterwards.
    std::string text = std::move(m_line).value_or(std::string());
    m_line.reset();
    return text;
}

bool SlotEditor::drop()
{
    // Reports whether a line was open, so the caller can tell a cancelled edit from an Escape with
    // nothing to cancel.
    bool const was_open = m_line.has_value();
    m_line.reset();
    return was_open;
}

}
