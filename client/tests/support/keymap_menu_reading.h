// Reads the key mapping menu the way the player does: from what it draws. The menu is drawn as a copy, on a screen
// that holds its whole window of rows, so that reading it leaves the menu's own scroll as it was.
#pragma once

#include "menus/keymap_menu.h"
#include "support/recording_view_sink.h"

#include <optional>
#include <string>

namespace quellix::test {

/// What one drawing of the key mapping menu shows.
struct KeymapMenuShown {
    RecordingViewSink sink;
    /// The label on the line of the cursor's mark, and the value drawn beside it (empty for a row without one).
    std::string selected;
    std::string selected_value;
    /// The notice drawn over the hints, none without one.
    std::optional<RecordedText> notice;
    /// The two lines of hints under the rows.
    std::string hint;
    std::string second_hint;
};

inline KeymapMenuShown keymap_menu_shown(
    menus::KeymapMenu const& menu, input::KeyMap const& keys, keybind_sets::KeybindSets const& sets)
{
    KeymapMenuShown shown;
    menus::KeymapMenu copy = menu;
    copy.draw(shown.sink, keys, sets);
    auto const& texts = shown.sink.texts;
    if (auto const mark = shown.sink.find_text(">")) {
        for (auto const& text : texts) {
            if (text.y != mark->y || text.text == ">")
                continue;
            (text.align == render::TextAlign::Right ? shown.selected_value : shown.selected) = text.text;
        }
    }
    // The hints are drawn last; a notice is the centred line before them (the rows' texts are drawn from the left
    // or the right, and the cursor's row, at least, is among them).
    std::size_t const count = texts.size();
    if (count >= 3) {
        shown.hint = texts[count - 2].text;
        shown.second_hint = texts[count - 1].text;
        if (texts[count - 3].align == render::TextAlign::Centre)
            shown.notice = texts[count - 3];
    }
    return shown;
}

/// The action whose label the line of the cursor's mark shows, none on a row of another kind.
inline std::optional<input::InputAction> keymap_menu_selected_action(KeymapMenuShown const& shown)
{
    for (auto const& row : menus::keymap_rows()) {
        if (row.kind == menus::KeymapRow::Kind::Binding && menus::action_label(row.action) == shown.selected)
            return row.action;
    }
    return std::nullopt;
}

}
