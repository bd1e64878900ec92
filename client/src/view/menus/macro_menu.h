// The chat macros menu: the ten texts the Macro1 .. Macro10 keys send, each edited in place, shown beside the keys
// bound to it (rebinding them is the key mapping menu's).
#pragma once

#include "game_view/view_sink.h"
#include "input/key_code.h"
#include "input/key_map.h"
#include "menus/slot_editor.h"

#include <array>
#include <span>
#include <string>

namespace quellix::menus {

inline constexpr std::size_t MACRO_COUNT = 10;
inline constexpr std::size_t MAX_MACRO_CHARACTERS = 42;

class MacroMenu {
public:
    /// The first ten texts fill the slots; missing slots are empty.
    explicit MacroMenu(std::span<std::string const> texts);

    /// One key event; true when a text changed (only presses act).
    bool key(input::KeyCode key, bool pressed);
    /// One typed character while editing: printable ASCII, while the text has fewer than 42.
    void type_char(char character);
    /// Escape: drops an edit; closes (true) when nothing was edited.
    bool escape();

    std::array<std::string, MACRO_COUNT> const& texts() const { return m_texts; }
    bool editing() const { return m_slots.editing(); }

    void draw(game_view::ViewSink& sink, input::KeyMap const& keys) const;

private:
    std::array<std::string, MACRO_COUNT> m_texts;
    SlotEditor m_slots { MACRO_COUNT };
};

/// The labels of the keys bound to macro `slot` (0 to 9) joined with ", ", or "unbound".
std::string macro_key_text(input::KeyMap const& keys, std::size_t slot);

}
