// The game settings menu: moving over the rows, stepping and typing numbers with their clamping and rounding,
// the choices' index rules, Escape while typing, and the drawn rows.
#include "menus/menu_draw.h"
#include "menus/settings_menu.h"

#include "support/recording_view_sink.h"
#include "support/settings_menu_reading.h"

#include <cmath>
#include <gtest/gtest.h>

namespace quellix::menus {
namespace {

using game_view::TextColour;
using input::KeyCode;

// Each test builds a fresh rig, so settings start from their defaults and the menu starts with the
// statbox view set to Names.
struct SettingsRig {
    persistence::GameSettings settings;
    SettingsMenu menu { statbox::StatboxMode::Names };

    // The menu's return value is dropped here; only the View row gives one back, and its own test
    // reads it directly. Only presses are sent, never releases.
    void press(KeyCode key) { (void)menu.key(settings, key, true); }
    void press_all(std::initializer_list<KeyCode> keys)
    {
        for (auto const key : keys)
            press(key);
    }
    /// The label of the row the cursor is on, as drawn.
    std::string selected() const { return test::settings_menu_selected(menu, settings); }
    /// What is typed into the row the cursor is on, as drawn.
    std::optional<std::string> typed() const { return test::settings_menu_typed(menu, settings); }
    /// Moves the cursor onto the row with this label: up to the first row, then down.
    void select(std::string_view label)
    {
        // Up first, until the label is found or the cursor stops moving, which happens only on the
        // first row because Up there does nothing.
        while (selected() != label) {
            auto const before = selected();
            press(KeyCode::ArrowUp);
            if (selected() == before)
                break;
        }
        // Then down. If the cursor stops on the last row without finding the label, the assertion
        // fails the test and returns from this helper.
        while (selected() != label) {
            auto const before = selected();
            press(KeyCode::ArrowDown);
            ASSERT_NE(before, selected()) << "no row " << label;
        }
    }
    // Gives "?" when the reading helper finds no drawn value for the label, so a missing row shows
    // in the failure text instead of throwing.
    std::string shown(std::string_view label) const
    {
        return test::settings_menu_value(menu, settings, label).value_or("?");
    }
};

// The cursor does not wrap at either end. Section headings are not rows: Down from "Screen shake"
// lands on "Energy bar" in the next section.
TEST(SettingsMenu, HasFiftyRowsAndStartsOnGameZoom)
{
    SettingsRig rig;
    ASSERT_EQ(test::settings_menu_labels(rig.menu, rig.settings).size(), 50u);
    EXPECT_EQ(rig.selected(), "Game zoom");
    rig.press(KeyCode::ArrowUp);
    EXPECT_EQ(rig.selected(), "Game zoom");
    rig.select("Screen shake");
    rig.press(KeyCode::ArrowDown);
    EXPECT_EQ(rig.selected(), "Energy bar");
    rig.select("Perf overlay");
    rig.press(KeyCode::ArrowDown);
    EXPECT_EQ(rig.selected(), "Perf overlay");
}

// Each case sets up the settings, moves to a row, presses keys, then checks the stored value and
// the drawn value. In the radar case, Enter opens the buffer as "65", Digit0 makes it "650", and
// 650% is clamped to 100%, which is stored as 1.0.
TEST(SettingsMenu, StepsAndTypedNumbers)
{
    struct Case {
        char const* name;
        std::function<void(persistence::GameSettings&)> before;
        char const* row;
        std::vector<KeyCode> keys;
        std::function<bool(persistence::GameSettings const&)> check;
        char const* shown;
    };
    using K = KeyCode;
    // In the zoom cases, four Backspaces empty the opened buffer "1.00". The typed 1.237 is stored
    // as 1.24, and "1..5" keeps only the first '.' and reads 1.5. In the chat case, one Backspace
    // empties the buffer "8", and NumpadEnter commits as Enter does.
    std::vector<Case> const cases {
        { "radar 0.65, typed 0 after 65, is clamped to 1.0", [](auto& s) { s.radar_opacity = 0.65f; }, "Radar opacity",
            { K::Enter, K::Digit0, K::Enter }, [](auto const& s) { return s.radar_opacity == 1.0f; }, "100%" },
        { "zoom 1.237 is rounded to hundredths, not snapped", [](auto& s) { s.render_scale = 1.0f; }, "Game zoom",
            { K::Enter, K::Backspace, K::Backspace, K::Backspace, K::Backspace, K::Digit1, K::Period, K::Digit2,
                K::Digit3, K::Digit7, K::Enter },
            [](auto const& s) { return s.render_scale == 1.24f; }, "1.24x" },
        { "rows 0 becomes 1", [](auto& s) { s.statbox_visible_count = 20; }, "Rows",
            { K::Enter, K::Backspace, K::Backspace, K::Digit0, K::Enter },
            [](auto const& s) { return s.statbox_visible_count == 1; }, "1" },
        { "chat lines 250 is clamped to 20", [](auto& s) { s.chat_lines = 8; }, "Chat lines",
            { K::Enter, K::Backspace, K::Numpad2, K::Numpad5, K::Numpad0, K::NumpadEnter },
            [](auto const& s) { return s.chat_lines == 20; }, "20" },
        { "a lone '.' changes nothing", [](auto& s) { s.render_scale = 2.0f; }, "Game zoom",
            { K::Enter, K::Backspace, K::Backspace, K::Backspace, K::Backspace, K::Period, K::Enter },
            [](auto const& s) { return s.render_scale == 2.0f; }, "2.00x" },
        { "a second '.' is ignored", [](auto& s) { s.render_scale = 2.0f; }, "Game zoom",
            { K::Enter, K::Backspace, K::Backspace, K::Backspace, K::Backspace, K::Digit1, K::Period, K::Period,
                K::Digit5, K::Enter },
            [](auto const& s) { return s.render_scale == 1.5f; }, "1.50x" },
        { "HUD scale 1.1 reads Auto, Right stores 1.0", [](auto& s) { s.classic_hud_scale = 1.1f; }, "HUD scale",
            { K::ArrowRight }, [](auto const& s) { return s.classic_hud_scale == 1.0f; }, "1x" },
        { "Left on a full energy bar wraps to Off", [](auto&) {}, "Energy bar", { K::ArrowLeft },
            [](auto const& s) { return s.energy_bar == persistence::EnergyBarMode::Off; }, "Off" },
        { "Right on all hitboxes wraps to Off", [](auto& s) { s.hitboxes = persistence::HitboxMode::All; }, "Hitboxes",
            { K::ArrowRight }, [](auto const& s) { return s.hitboxes == persistence::HitboxMode::Off; }, "Off" },
        { "an energy threshold of 60 reads Below 50%", [](auto& s) { s.ship_energy_threshold = 60; }, "Energy by ship",
            {}, [](auto const& s) { return s.ship_energy_threshold == 60; }, "Below 50%" },
        { "public chat is the inverse of hiding it", [](auto&) {}, "Public chat", { K::ArrowRight },
            [](auto const& s) { return s.hide_public_chat; }, "Off" },
        { "stepping a percentage at its top stays there", [](auto& s) { s.sound_volume = 0.95f; }, "Volume",
            { K::ArrowRight, K::ArrowRight }, [](auto const& s) { return s.sound_volume == 1.0f; }, "100%" },
        { "Enter on a toggle acts as Right", [](auto&) {}, "Stars", { K::Enter },
            [](auto const& s) { return !s.render_stars; }, "Off" },
        { "a zoom that is not a number steps from the minimum", [](auto& s) { s.render_scale = std::nanf(""); },
            "Game zoom", { K::ArrowRight }, [](auto const& s) { return s.render_scale == 0.25f; }, "0.25x" },
    };
    // A fresh rig for each case, so no edit buffer or cursor position carries over from the one
    // before.
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        SettingsRig rig;
        test.before(rig.settings);
        rig.select(test.row);
        for (auto const key : test.keys)
            rig.press(key);
        // Every case must end with the edit buffer closed, whether its last key committed a value,
        // stepped one, or typed nothing at all.
        EXPECT_FALSE(rig.typed().has_value());
        EXPECT_TRUE(test.check(rig.settings));
        EXPECT_EQ(rig.shown(test.row), test.shown);
    }
}

// The buffer opens holding the value as shown (65%, so "65"), not empty. Typed digits are added
// after it.
TEST(SettingsMenu, EditBufferOpensWithTheShownValue)
{
    SettingsRig rig;
    rig.settings.radar_opacity = 0.65f;
    rig.select("Radar opacity");
    rig.press(KeyCode::Enter);
    EXPECT_EQ(rig.typed(), "65");
    rig.press(KeyCode::Digit0);
    EXPECT_EQ(rig.typed(), "650");
    // Arrows do nothing while typing; Escape drops the edit and keeps the value and the menu.
    rig.press(KeyCode::ArrowDown);
    EXPECT_EQ(rig.selected(), "Radar opacity");
    // The first Escape only drops the edit and returns false, so the menu stays open with the old
    // value. The second returns true, which leaves the menu.
    EXPECT_FALSE(rig.menu.escape());
    EXPECT_FALSE(rig.typed().has_value());
    EXPECT_EQ(rig.shown("Radar opacity"), "65%");
    EXPECT_EQ(rig.settings.radar_opacity, 0.65f);
    EXPECT_TRUE(rig.menu.escape());

    rig.select("Game zoom");
    rig.press(KeyCode::Enter);
    // A zoom of 1.0 opens as "1.00", the two decimals it is drawn with.
    EXPECT_EQ(rig.typed(), "1.00");
}

// On the View row a press returns the new statbox view. From Off, Left gives Frequency and Right
// gives Names, so Off sits between those two in the cycle.
TEST(SettingsMenu, ViewRowCyclesTheStatboxViewsBothWays)
{
    SettingsRig rig;
    // The menu is rebuilt so the cycle starts from Off rather than Names.
    rig.menu = SettingsMenu(statbox::StatboxMode::Off);
    rig.select("View");
    EXPECT_EQ(rig.shown("View"), "Off");
    EXPECT_EQ(rig.menu.key(rig.settings, KeyCode::ArrowLeft, true), statbox::StatboxMode::Frequency);
    EXPECT_EQ(rig.shown("View"), "Frequency");
    EXPECT_EQ(rig.menu.key(rig.settings, KeyCode::ArrowRight, true), statbox::StatboxMode::Off);
    EXPECT_EQ(rig.menu.key(rig.settings, KeyCode::ArrowRight, true), statbox::StatboxMode::Names);
    EXPECT_EQ(rig.shown("View"), "Names");
    // Releases do nothing, and other rows return no view.
    EXPECT_EQ(rig.menu.key(rig.settings, KeyCode::ArrowRight, false), std::nullopt);
    rig.select("Rows");
    EXPECT_EQ(rig.menu.key(rig.settings, KeyCode::ArrowRight, true), std::nullopt);
}

// The buffer "650" is left open, so the drawing shows an edit in progress next to the committed
// values.
TEST(SettingsMenu, DrawsTitleRowsValuesAndHints)
{
    SettingsRig rig;
    rig.settings.radar_opacity = 0.65f;
    rig.select("Radar opacity");
    rig.press(KeyCode::Enter);
    rig.press(KeyCode::Digit0);
    test::RecordingViewSink sink;
    rig.menu.draw(sink, rig.settings);
    auto const title = sink.find_text("-= Game Settings =-");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->x, 640);
    EXPECT_EQ(title->y, 3);
    EXPECT_EQ(title->layer, TEXT_LAYER);
    EXPECT_EQ(title->colour, TextColour::Green);
    // The longest label is "Position interpolation" (22 + 1 cells) plus 15: 38 cells of 8 units.
    ASSERT_EQ(sink.rects.size(), 1u);
    EXPECT_EQ(sink.rects[0].swatch, game_view::Swatch::PanelBorder);
    // The border is 38 cells of 8 units, that is 304 wide, centred on x 640, so it starts at 640 -
    // 152 = 488.
    EXPECT_EQ(sink.rects[0].width, 38 * 8);
    EXPECT_EQ(sink.rects[0].x, 640 - 38 * 4);
    // An open edit is drawn as the buffer, the caret "_", then the row's unit, right-aligned and
    // in yellow.
    auto const editing = sink.find_text("650_%");
    ASSERT_TRUE(editing);
    EXPECT_EQ(editing->colour, TextColour::Yellow);
    EXPECT_EQ(editing->align, render::TextAlign::Right);
    EXPECT_TRUE(sink.find_text("1.00x"));
    EXPECT_EQ(sink.find_text("Display")->colour, TextColour::Red);
    EXPECT_TRUE(sink.find_text("Esc back"));
    ASSERT_EQ(sink.panels.size(), 1u);
    EXPECT_EQ(sink.panels[0].layer, Layer::Panels);
    // 50 rows, five blank lines before the later sections: the hints start two units below the last row.
    int32_t const y_end = 12 + 6 + 55 * 12;
    EXPECT_EQ(sink.find_text("Up/Dn select")->y, y_end + 2);
    EXPECT_EQ(sink.panels[0].bottom, y_end + 2 + 36);
}

/// Draws the menu on a screen of the given size and gives what it drew.
test::RecordingViewSink drawn(SettingsRig& rig, float width, float height)
{
    test::RecordingViewSink sink;
    // The surface size decides how many rows fit between the title and the hints.
    sink.set_surface(width, height);
    rig.menu.draw(sink, rig.settings);
    return sink;
}

/// The labels drawn and their lines: which rows the window shows, and where.
std::vector<std::pair<std::string, int32_t>> rows_on_screen(test::RecordingViewSink const& sink)
{
    std::vector<std::pair<std::string, int32_t>> rows;
    // Every left-aligned text except the ">" mark is counted, so a section heading drawn
    // left-aligned is counted too. Equal lists therefore mean the window did not move.
    for (auto const& text : sink.texts) {
        if (text.align == render::TextAlign::Left && text.text != ">")
            rows.emplace_back(text.text, text.y);
    }
    return rows;
}

// A 600-unit-high screen cannot hold all 50 rows and their headings, so the window starts at the
// top with a red "v more v" under it.
TEST(SettingsMenu, RowsScrollOnAShortScreenKeepingTheSelectedRowAndTheHintsInView)
{
    constexpr int32_t h = 12;
    SettingsRig rig;
    auto first = drawn(rig, 800.0f, 600.0f);
    EXPECT_FALSE(first.find_text("^ more ^"));
    auto const below = first.find_text("v more v");
    ASSERT_TRUE(below) << "rows are hidden under the window";
    EXPECT_EQ(below->colour, TextColour::Red);
    EXPECT_TRUE(first.find_text("Display"));
    // Every row down to the last: the marker, its row and the hints stay on the screen.
    for (int moves = 0; moves < 60; ++moves) {
        SCOPED_TRACE(moves);
        auto sink = drawn(rig, 800.0f, 600.0f);
        auto const marker = sink.find_text(">");
        ASSERT_TRUE(marker);
        // The marker is never above y 30: the title line, the 6-unit rule gap, then the line kept
        // for "^ more ^".
        EXPECT_GE(marker->y, h + 6 + h);
        auto const label = sink.find_text(rig.selected());
        ASSERT_TRUE(label);
        EXPECT_EQ(label->y, marker->y);
        auto const esc = sink.find_text("Esc back");
        ASSERT_TRUE(esc);
        EXPECT_GT(esc->y, marker->y);
        // The last hint line, bottom included, stays inside the 600-unit screen on every row.
        EXPECT_LE(esc->y + h, 600);
        ASSERT_EQ(sink.panels.size(), 1u);
        EXPECT_LE(sink.panels[0].bottom, 600);
        rig.press(KeyCode::ArrowDown);
    }
    EXPECT_EQ(rig.selected(), "Perf overlay");
    auto last = drawn(rig, 800.0f, 600.0f);
    EXPECT_TRUE(last.find_text("^ more ^"));
    EXPECT_FALSE(last.find_text("v more v"));
    EXPECT_FALSE(last.find_text("Display"));
    EXPECT_TRUE(last.find_text("Advanced"));
    // Up again: the window moves only once the row above the marker would leave it, and at "Game zoom" its section
    // heading is back at the top.
    auto const scrolled = rows_on_screen(last);
    // From the last row, one step up keeps the same rows in the same places, because the row above
    // the marker is still in view.
    rig.press(KeyCode::ArrowUp);
    EXPECT_EQ(rows_on_screen(drawn(rig, 800.0f, 600.0f)), scrolled);
    rig.select("Game zoom");
    auto top = drawn(rig, 800.0f, 600.0f);
    // The first section's heading on the first line under the mark's place.
    ASSERT_TRUE(top.find_text("Display"));
    // At the first row, the "Display" heading is back at y 30, directly under the place where the
    // top mark would go.
    EXPECT_EQ(top.find_text("Display")->y, h + 6 + h);
    EXPECT_FALSE(top.find_text("^ more ^"));
}

TEST(SettingsMenu, AScreenThatHoldsEveryRowShowsThemAllWithoutMarks)
{
    SettingsRig rig;
    rig.select("Perf overlay");
    // At 960 units every row fits, so there are no mark lines, and "Display" sits at y 18, right
    // under the title and rule.
    auto tall = drawn(rig, 1280.0f, 960.0f);
    ASSERT_TRUE(tall.find_text("Display"));
    EXPECT_EQ(tall.find_text("Display")->y, 12 + 6);
    EXPECT_FALSE(tall.find_text("^ more ^"));
    EXPECT_FALSE(tall.find_text("v more v"));
    EXPECT_TRUE(tall.find_text("Display"));
    EXPECT_TRUE(tall.find_text("Perf overlay"));
    EXPECT_TRUE(tall.find_text("Left/Right/Enter change"));
}
}
}
