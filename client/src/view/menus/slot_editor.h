// SlotEditor: the keys of a menu that lists text slots and edits one at a time (the private chats and the chat
// macros): the selected slot, and the line being typed into one slot, with the keys that move, open, change, save
// and drop it. What a slot holds, what a saved line becomes and what clearing a slot means are the menu's.
#pragma once

#include "input/key_code.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace quellix::menus {

/// What a pressed key asks of the menu.
enum class SlotKey : uint8_t {
    /// Nothing: a key the list does not use.
    None,
    /// The selection moved (Up and Down, while no line is open).
    Moved,
    /// The open line lost its last character (Backspace), or had none to lose.
    Erased,
    /// Enter while no line is open: the menu opens one on the selected slot (`open`).
    Open,
    /// Delete while no line is open: the menu clears the selected slot.
    Clear,
    /// Enter while a line is open: the menu saves it (`close`) or refuses it.
    Save,
};

class SlotEditor {
public:
    /// `slots` slots (at least one), the first selected, no line open.
    explicit SlotEditor(std::size_t slots);

    /// One pressed key: Backspace erases within the open line, Up and Down move the selection while none is open;
    /// what Enter and Delete ask for is the menu's to do.
    SlotKey key(input::KeyCode key);
    /// One typed character: printable ASCII is added to the open line while it has fewer than `max_characters`.
    /// True when it was added.
    bool type(char character, std::size_t max_characters);

    /// Opens a line holding `text` on `slot`, which becomes the selected slot.
    void open(std::size_t slot, std::string text);
    /// Closes the open line and gives its text.
    std::string close();
    /// Escape: closes the open line unsaved. True when there was one.
    bool drop();

    std::size_t selected() const { return m_selected; }
    bool editing() const { return m_line.has_value(); }
    /// The slot of the open line (the last one opened when none is open).
    std::size_t line_slot() const { return m_line_slot; }
    /// The text of the open line, or none.
    std::optional<std::string> const& line() const { return m_line; }
    /// The text typed into `slot` so far, or none when no line is open on it.
    std::string const* typed_in(std::size_t slot) const { return m_line && slot == m_line_slot ? &*m_line : nullptr; }

private:
    std::size_t m_slots;
    std::size_t m_selected { 0 };
    std::optional<std::string> m_line;
    std::size_t m_line_slot { 0 };
};

}
