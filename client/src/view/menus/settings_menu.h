// The game settings menu: the 50 rows of the settings record in six sections (toggles, fixed choices, numbers
// with bounds and a step, and the statbox's view), moved through with the arrow keys, stepped with Left and
// Right, and typed into with Enter on a number. The menu edits the application's record in place; saving it and
// handing it to the session are the application's.
#pragma once

#include "game_view/view_sink.h"
#include "input/key_code.h"
#include "persistence/game_settings.h"
#include "statbox/statbox.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quellix::menus {

using persistence::GameSettings;

/// One row of the settings menu. Getters and setters are plain functions of the row.
struct SettingsRow {
    enum class Kind : uint8_t {
        Section,
        Toggle,
        Choice,
        Number,
        StatboxView,
    };
    Kind kind { Kind::Section };
    std::string_view label {};
    // Toggle.
    bool (*get_toggle)(GameSettings const&) { nullptr };
    void (*set_toggle)(GameSettings&, bool) { nullptr };
    // Choice.
    std::span<std::string_view const> choices {};
    std::size_t (*get_index)(GameSettings const&) { nullptr };
    void (*set_index)(GameSettings&, std::size_t) { nullptr };
    // Number: the value as shown (a percentage for fractions).
    float minimum { 0.0f };
    float maximum { 0.0f };
    float step { 1.0f };
    std::string_view suffix {};
    float (*get_number)(GameSettings const&) { nullptr };
    void (*set_number)(GameSettings&, float) { nullptr };
};

class SettingsMenu {
public:
    /// The cursor on the first row that is not a section ("Game zoom"), no edit, the given statbox mode.
    explicit SettingsMenu(statbox::StatboxMode statbox_view);

    /// One key event; releases are ignored. Returns the statbox view when the View row changed it.
    std::optional<statbox::StatboxMode> key(GameSettings& settings, input::KeyCode key, bool pressed);
    /// Steps the selected row by +1 or -1.
    std::optional<statbox::StatboxMode> step_setting(GameSettings& settings, int delta);
    /// Ends typing and applies the typed number when it parses.
    void commit_setting_edit(GameSettings& settings);
    /// Escape: true when the menu closes; with an edit open, only the edit is dropped.
    bool escape();

    /// The value text a row shows ("On", "65%", "1.00x", "Point sort").
    std::string value_text(SettingsRow const& row, GameSettings const& settings) const;

    /// Draws the menu; rows that do not all fit the screen scroll so that the selected one stays in view.
    void draw(game_view::ViewSink& sink, GameSettings const& settings);

private:
    SettingsRow const& selected() const;

    std::size_t m_cursor { 1 };
    std::optional<std::string> m_edit;
    statbox::StatboxMode m_statbox_view { statbox::StatboxMode::Names };
    /// The first line of the rows on screen (blank lines before sections counted).
    std::size_t m_scroll { 0 };
};

/// v x 100 rounded half away from zero, divided by 100.
float round_hundredths(float value);

}
