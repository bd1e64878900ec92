// The key mapping menu: every bindable action with its keys, a binding captured by pressing a combination and
// releasing it (a clash confirmed, an unbindable key refused), and the named keybind sets (switch, new, rename,
// delete, reset to the default keys) with their notices. It edits the application's key map and sets in place.
#pragma once

#include "game_view/view_sink.h"
#include "input/input_action.h"
#include "input/key_code.h"
#include "input/key_map.h"
#include "keybind_sets/keybind_sets.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quellix::menus {

/// The rows a window of the menu shows.
inline constexpr std::size_t KEYMAP_WINDOW_ROWS = 14;

struct KeymapRow {
    enum class Kind : uint8_t {
        Heading,
        Blank,
        Binding,
        KeySet,
        NewSet,
        RenameSet,
        DeleteSet,
        ResetSet,
    };
    Kind kind { Kind::Blank };
    std::string_view heading {};
    input::InputAction action { input::InputAction::MoveLeft };

    bool selectable() const { return kind != Kind::Heading && kind != Kind::Blank; }
};

/// The 58 rows in their order.
std::vector<KeymapRow> keymap_rows();

/// The menu's name of an action ("Turn left", "Macro 10").
std::string_view action_label(input::InputAction action);

namespace capture {
struct Idle {
    bool operator==(Idle const&) const = default;
};
struct Capturing {
    input::InputAction action { input::InputAction::MoveLeft };
    std::vector<input::KeyCode> held;
    std::optional<input::KeyCode> main;
    input::ModifierBits modifiers { 0 };
    bool operator==(Capturing const&) const = default;
};
struct Confirm {
    input::InputAction action { input::InputAction::MoveLeft };
    input::KeyCode key { input::KeyCode::Backquote };
    input::ModifierBits modifiers { 0 };
    std::vector<input::InputAction> others;
    bool operator==(Confirm const&) const = default;
};
struct Refused {
    input::KeyCode key { input::KeyCode::Backquote };
    input::InputAction action { input::InputAction::MoveLeft };
    bool operator==(Refused const&) const = default;
};
}
using KeyCapture = std::variant<capture::Idle, capture::Capturing, capture::Confirm, capture::Refused>;

struct MenuNotice {
    std::string text;
    /// COLOUR_ROW a hint, COLOUR_TITLE a result, COLOUR_REFUSAL a refusal.
    game_view::TextColour colour { game_view::TextColour::Grey };
    bool operator==(MenuNotice const&) const = default;
};

class KeymapMenu {
public:
    /// The cursor on "Turn left", the scroll at 0.
    KeymapMenu();

    void key(input::KeyMap& keys, keybind_sets::KeybindSets& sets, input::KeyCode key, bool pressed);
    /// One typed byte while a set name is typed: 32 to 126, while the name has fewer than 20 characters.
    void type_char(char byte);
    /// Escape: drops a typed name and its notice, else a capture, else closes (true).
    bool escape();

    bool name_open() const { return m_name.has_value(); }

    /// Draws the menu; a screen too short for the whole window of rows shows fewer, still around the cursor.
    void draw(game_view::ViewSink& sink, input::KeyMap const& keys, keybind_sets::KeybindSets const& sets);

private:
    void move_cursor(int step);
    void idle_key(input::KeyMap& keys, keybind_sets::KeybindSets& sets, input::KeyCode key);
    void name_key(input::KeyMap& keys, keybind_sets::KeybindSets& sets, input::KeyCode key);
    void finish_key_capture(
        input::KeyMap& keys, input::InputAction action, input::KeyCode key, input::ModifierBits modifiers);
    void add_binding(input::KeyMap& keys, input::InputAction action, input::KeyCode key, input::ModifierBits modifiers);
    void remove_bindings(input::KeyMap& keys, input::InputAction action);

    std::vector<KeymapRow> m_rows;
    std::optional<std::string> m_name;
    bool m_rename { false };
    std::optional<MenuNotice> m_notice;
    KeyCapture m_capture;
    std::size_t m_cursor { 0 };
    std::size_t m_scroll { 0 };
    /// The rows the screen showed at the last drawing.
    std::size_t m_window { KEYMAP_WINDOW_ROWS };
};

}
