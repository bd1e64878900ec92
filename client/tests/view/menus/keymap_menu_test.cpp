// The key mapping menu: the rows and the 14-row window, capturing a combination (the main-key rule, a clash
// confirmed, a refusal), unbinding, and the set operations with their notices and name rules.
#include "menus/keymap_menu.h"

#include "input/key_display.h"
#include "support/keymap_menu_reading.h"
#include "support/recording_view_sink.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quellix::menus {
namespace {

using game_view::TextColour;
using input::InputAction;
using input::KeyCode;

struct KeymapRig {
    input::KeyMap keys = [] {
        input::KeyMap map;
        input::bind_default_keys(map);
        return map;
    }();
    keybind_sets::KeybindSets sets = keybind_sets::KeybindSets::from_config({}, 0, keys.all_bindings());
    KeymapMenu menu;

    void press(KeyCode key) { menu.key(keys, sets, key, true); }
    void release(KeyCode key) { menu.key(keys, sets, key, false); }
    void tap(KeyCode key)
    {
        press(key);
        release(key);
    }
    /// What the menu draws now.
    test::KeymapMenuShown shown() const { return test::keymap_menu_shown(menu, keys, sets); }
    std::string selected() const { return shown().selected; }
    /// Up to the key set's row, then down to the action's.
    void select_action(InputAction action)
    {
        for (int i = 0; i < 100 && selected() != "Key set"; ++i)
            press(KeyCode::ArrowUp);
        for (int i = 0; i < 100 && selected() != action_label(action); ++i)
            press(KeyCode::ArrowDown);
        ASSERT_EQ(selected(), action_label(action));
    }
    /// Down to the first row whose label begins with `label`, or the last row.
    void select_row(std::string_view label)
    {
        while (!selected().starts_with(label)) {
            auto const before = selected();
            press(KeyCode::ArrowDown);
            if (before == selected())
                break;
        }
    }
    /// Backspace as often as a set's name can hold characters, which empties any typed name.
    void clear_name()
    {
        for (std::size_t i = 0; i < keybind_sets::MAX_SET_NAME_CHARACTERS; ++i)
            press(KeyCode::Backspace);
    }
    bool bound(InputAction action, KeyCode key, input::ModifierBits modifiers) const
    {
        auto const combos = keys.bindings_for_action(action);
        return std::find(combos.begin(), combos.end(), input::KeyCombo { key, modifiers }) != combos.end();
    }
    std::string notice() const
    {
        auto const shown_notice = shown().notice;
        return shown_notice ? shown_notice->text : "";
    }
    TextColour notice_colour() const
    {
        auto const shown_notice = shown().notice;
        return shown_notice ? shown_notice->colour : TextColour::Grey;
    }
    // What a capture shows in the hints under the rows, the cursor on a binding's row.
    bool capturing() const { return shown().hint == "Press a key combo, release to add it"; }
    bool confirming() const { return shown().second_hint == "Enter add it anyway   Esc cancel"; }
    bool refused() const { return shown().second_hint == "Press any key"; }
    bool idle() const { return shown().hint == "Up/Dn select   Enter add key"; }
};

/// The line of the first row under the title and the mark line of a window that scrolls.
constexpr int32_t FIRST_ROW_Y = 12 + 6 + 12;

TEST(KeymapMenu, RowsAndTheFourteenRowWindow)
{
    constexpr int32_t h = 12;
    KeymapRig rig;
    ASSERT_EQ(keymap_rows().size(), 58u);
    auto const first = rig.shown();
    EXPECT_EQ(first.selected, "Turn left");
    EXPECT_TRUE(first.sink.find_text("Key set")) << "the window starts at the first row";
    EXPECT_FALSE(first.sink.find_text("^ more ^"));
    // The cursor's mark stays among the window's fourteen row lines.
    for (int i = 0; i < 60; ++i) {
        rig.press(KeyCode::ArrowDown);
        auto const mark = rig.shown().sink.find_text(">");
        ASSERT_TRUE(mark);
        ASSERT_GE(mark->y, FIRST_ROW_Y);
        ASSERT_LT(mark->y, FIRST_ROW_Y + static_cast<int32_t>(KEYMAP_WINDOW_ROWS) * h);
    }
    // The last row on the window's last line: the window ends with the rows.
    auto const last = rig.shown();
    EXPECT_EQ(last.selected, "Reset this set to defaults");
    EXPECT_EQ(last.sink.find_text(">")->y, FIRST_ROW_Y + static_cast<int32_t>(KEYMAP_WINDOW_ROWS - 1) * h);
    EXPECT_FALSE(last.sink.find_text("v more v"));
    // Down from "Macro 10" reaches the new-set row.
    rig.select_action(InputAction::Macro10);
    rig.press(KeyCode::ArrowDown);
    EXPECT_TRUE(rig.selected().starts_with("New set"));
    // Moving up keeps the row above the cursor in view: the mark is on the window's first line only over the
    // first row.
    for (int i = 0; i < 60; ++i) {
        rig.press(KeyCode::ArrowUp);
        auto const shown = rig.shown();
        auto const mark = shown.sink.find_text(">");
        ASSERT_TRUE(mark);
        ASSERT_GE(mark->y, FIRST_ROW_Y);
        if (mark->y == FIRST_ROW_Y) {
            ASSERT_FALSE(shown.sink.find_text("^ more ^"));
        }
    }
    EXPECT_EQ(rig.selected(), "Key set");
}

TEST(KeymapMenu, CapturesCombinations)
{
    struct Case {
        char const* name;
        InputAction action;
        std::vector<std::pair<KeyCode, bool>> events;
        KeyCode key;
        input::ModifierBits modifiers;
    };
    using K = KeyCode;
    Case const cases[] {
        { "LShift held while Tab is pressed, released in either order", InputAction::Mine,
            { { K::ShiftLeft, true }, { K::Tab, true }, { K::ShiftLeft, false }, { K::Tab, false } }, K::Tab,
            input::MODIFIER_LSHIFT },
        { "the same released the other way", InputAction::Mine,
            { { K::ShiftLeft, true }, { K::Tab, true }, { K::Tab, false }, { K::ShiftLeft, false } }, K::Tab,
            input::MODIFIER_LSHIFT },
        { "A then B binds the later ordinary key", InputAction::Thor,
            { { K::KeyA, true }, { K::KeyB, true }, { K::KeyB, false }, { K::KeyA, false } }, K::KeyB, 0 },
        { "a modifier after an ordinary key does not displace it", InputAction::Thor,
            { { K::KeyJ, true }, { K::ControlRight, true }, { K::KeyJ, false }, { K::ControlRight, false } }, K::KeyJ,
            input::MODIFIER_RCTRL },
        { "CapsLock ends the capture at once", InputAction::Thor, { { K::CapsLock, true } }, K::CapsLock, 0 },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        KeymapRig rig;
        rig.select_action(test.action);
        rig.press(KeyCode::Enter);
        ASSERT_TRUE(rig.capturing());
        for (auto const& [key, pressed] : test.events)
            rig.menu.key(rig.keys, rig.sets, key, pressed);
        EXPECT_TRUE(rig.idle());
        EXPECT_TRUE(rig.bound(test.action, test.key, test.modifiers));
    }
}

TEST(KeymapMenu, ClashIsConfirmedAndOwnBindingChangesNothing)
{
    KeymapRig rig;
    auto const before = rig.keys;
    rig.select_action(InputAction::Bomb);
    rig.press(KeyCode::Enter);
    rig.tap(KeyCode::Tab);
    EXPECT_TRUE(rig.idle());
    EXPECT_EQ(rig.keys, before);

    rig.select_action(InputAction::MoveLeft);
    rig.press(KeyCode::Enter);
    rig.tap(KeyCode::Tab);
    ASSERT_TRUE(rig.confirming());
    // The others that hold the key, in the order of the actions.
    auto const confirm = rig.shown();
    EXPECT_EQ(confirm.hint, "Also bound to Fire bomb, Spectating: follow.");
    EXPECT_EQ(confirm.selected_value, "Tab");
    rig.press(KeyCode::Enter);
    EXPECT_TRUE(rig.bound(InputAction::MoveLeft, KeyCode::Tab, 0));
    EXPECT_TRUE(rig.bound(InputAction::Bomb, KeyCode::Tab, 0));
    EXPECT_TRUE(rig.bound(InputAction::SpectateFollow, KeyCode::Tab, 0));

    // LShift alone captures LShift itself, which the afterburner holds already.
    rig.press(KeyCode::Enter);
    rig.tap(KeyCode::ShiftLeft);
    ASSERT_TRUE(rig.confirming());
    EXPECT_FALSE(rig.menu.escape());
    EXPECT_TRUE(rig.idle());
    EXPECT_FALSE(rig.bound(InputAction::MoveLeft, KeyCode::ShiftLeft, 0));
}

TEST(KeymapMenu, RefusedKeyAndUnbinding)
{
    KeymapRig rig;
    rig.select_action(InputAction::Bullet);
    rig.press(KeyCode::Enter);
    rig.tap(KeyCode::F13);
    ASSERT_TRUE(rig.refused());
    test::RecordingViewSink sink;
    rig.menu.draw(sink, rig.keys, rig.sets);
    EXPECT_TRUE(sink.find_text("Press any key"));
    rig.press(KeyCode::KeyZ);
    EXPECT_TRUE(rig.idle());
    EXPECT_FALSE(rig.bound(InputAction::Bullet, KeyCode::KeyZ, 0));

    rig.press(KeyCode::Backspace);
    EXPECT_TRUE(rig.keys.bindings_for_action(InputAction::Bullet).empty());
    sink.clear();
    rig.menu.draw(sink, rig.keys, rig.sets);
    auto const unbound = sink.find_text("unbound");
    ASSERT_TRUE(unbound);
    EXPECT_EQ(unbound->colour, TextColour::Yellow);
}

// Delete and Backspace both take every key of the row's action; the notice names what went (as adding a key
// does), and the hint names both keys.
TEST(KeymapMenu, RemovingKeysSaysWhichWent)
{
    struct Case {
        KeyCode key;
    };
    constexpr Case CASES[] = { { KeyCode::Delete }, { KeyCode::Backspace } };
    for (auto const& c : CASES) {
        SCOPED_TRACE(input::key_short_name(c.key));
        KeymapRig rig;
        test::RecordingViewSink sink;
        rig.menu.draw(sink, rig.keys, rig.sets);
        EXPECT_TRUE(sink.find_text("Up/Dn select   Enter add key"));
        EXPECT_TRUE(sink.find_text("Del/Bksp unbind   Esc back"));
        rig.press(KeyCode::Enter);
        rig.tap(KeyCode::KeyJ);
        ASSERT_TRUE(rig.bound(InputAction::MoveLeft, KeyCode::KeyJ, 0));

        rig.press(c.key);
        EXPECT_TRUE(rig.keys.bindings_for_action(InputAction::MoveLeft).empty());
        EXPECT_EQ(rig.notice(), "Removed J, Left from Turn left");
        EXPECT_EQ(rig.notice_colour(), TextColour::Green);
        sink.clear();
        rig.menu.draw(sink, rig.keys, rig.sets);
        EXPECT_TRUE(sink.find_text("Removed J, Left from Turn left"));

        // Again on the emptied row: nothing to take, and the notice says so rather than nothing.
        rig.press(c.key);
        EXPECT_EQ(rig.notice(), "Turn left has no keys to remove");
        EXPECT_EQ(rig.notice_colour(), TextColour::Grey);
        EXPECT_TRUE(rig.bound(InputAction::MoveRight, KeyCode::ArrowRight, 0)) << "other actions keep their keys";
    }
}

TEST(KeymapMenu, SetOperationsAndNotices)
{
    KeymapRig rig;
    rig.press(KeyCode::ArrowUp);
    for (int i = 0; i < 10; ++i)
        rig.press(KeyCode::ArrowUp);
    ASSERT_EQ(rig.selected(), "Key set");
    rig.press(KeyCode::ArrowRight);
    EXPECT_EQ(rig.notice(), "You have one set. New set makes another");
    EXPECT_EQ(rig.notice_colour(), TextColour::Grey);

    rig.select_row("Delete this set");
    rig.press(KeyCode::Enter);
    EXPECT_EQ(rig.notice(), "This is your only set, so it stays");
    EXPECT_EQ(rig.notice_colour(), TextColour::Orange);

    // A 25-character name stops at 20; a blank name is refused and the buffer stays.
    rig.press(KeyCode::ArrowUp);
    rig.press(KeyCode::ArrowUp);
    ASSERT_TRUE(rig.selected().starts_with("New set"));
    rig.press(KeyCode::Enter);
    ASSERT_TRUE(rig.menu.name_open());
    for (char const c : std::string("   "))
        rig.menu.type_char(c);
    rig.press(KeyCode::Enter);
    EXPECT_EQ(rig.notice(), "Type a name for the set");
    EXPECT_TRUE(rig.menu.name_open());
    for (int i = 0; i < 3; ++i)
        rig.press(KeyCode::Backspace);
    for (char const c : std::string("abcdefghijklmnopqrstuvwxy"))
        rig.menu.type_char(c);
    rig.menu.type_char('\t');
    EXPECT_EQ(rig.selected(), "New set name: abcdefghijklmnopqrst_");
    rig.press(KeyCode::Enter);
    EXPECT_FALSE(rig.menu.name_open());
    EXPECT_EQ(rig.notice(), "Made abcdefghijklmnopqrst, a copy of Default");
    ASSERT_EQ(rig.sets.sets().size(), 2u);

    // A duplicate name in another case is refused.
    rig.press(KeyCode::ArrowDown);
    rig.press(KeyCode::Enter);
    ASSERT_TRUE(rig.menu.name_open());
    rig.clear_name();
    for (char const c : std::string("DEFAULT"))
        rig.menu.type_char(c);
    rig.press(KeyCode::Enter);
    EXPECT_EQ(rig.notice(), "You already have a set called Default");
    EXPECT_FALSE(rig.menu.escape());
    EXPECT_FALSE(rig.shown().notice);

    rig.press(KeyCode::Enter);
    rig.clear_name();
    for (char const c : std::string("Second"))
        rig.menu.type_char(c);
    rig.press(KeyCode::Enter);
    EXPECT_EQ(rig.notice(), "Renamed abcdefghijklmnopqrst to Second");

    rig.select_action(InputAction::MoveLeft);
    rig.press(KeyCode::ArrowUp);
    rig.press(KeyCode::ArrowUp);
    rig.press(KeyCode::ArrowLeft);
    EXPECT_EQ(rig.notice(), "Now using Default");

    rig.select_row("Reset this set");
    rig.keys.clear();
    rig.press(KeyCode::Enter);
    EXPECT_EQ(rig.notice(), "Default is back to the default keys");
    EXPECT_EQ(rig.keys.all_bindings().size(), input::DEFAULT_BINDING_COUNT);

    rig.press(KeyCode::ArrowUp);
    rig.press(KeyCode::Enter);
    EXPECT_EQ(rig.notice(), "Deleted Default. Now using Second");
    EXPECT_TRUE(rig.menu.escape());
}

TEST(KeymapMenu, TheScreenSaysACapturedKeyIsAddedBesideTheOthers)
{
    KeymapRig rig;
    test::RecordingViewSink sink;
    rig.menu.draw(sink, rig.keys, rig.sets);
    EXPECT_TRUE(sink.find_text("Up/Dn select   Enter add key"));
    rig.press(KeyCode::Enter);
    sink.clear();
    rig.menu.draw(sink, rig.keys, rig.sets);
    EXPECT_TRUE(sink.find_text("Press a key combo, release to add it"));
    EXPECT_TRUE(sink.find_text("Keeps Left   Esc cancel"));
    // A, which accepts a match, asks first; Enter adds it, and the row and the notice show both keys kept.
    rig.tap(KeyCode::KeyA);
    sink.clear();
    rig.menu.draw(sink, rig.keys, rig.sets);
    EXPECT_TRUE(sink.find_text("Also bound to Accept match"));
    EXPECT_TRUE(sink.find_text("Enter add it anyway   Esc cancel"));
    rig.press(KeyCode::Enter);
    EXPECT_TRUE(rig.bound(InputAction::MoveLeft, KeyCode::KeyA, 0));
    EXPECT_TRUE(rig.bound(InputAction::MoveLeft, KeyCode::ArrowLeft, 0));
    EXPECT_TRUE(rig.bound(InputAction::AcceptMatch, KeyCode::KeyA, 0));
    EXPECT_EQ(rig.notice(), "Added A to Turn left");
    EXPECT_EQ(rig.notice_colour(), TextColour::Green);
    sink.clear();
    rig.menu.draw(sink, rig.keys, rig.sets);
    auto const row = sink.find_text("Turn left");
    ASSERT_TRUE(row);
    auto const value = std::find_if(sink.texts.begin(), sink.texts.end(),
        [&](auto const& text) { return text.y == row->y && text.align == render::TextAlign::Right; });
    ASSERT_NE(value, sink.texts.end());
    EXPECT_NE(value->text.find('A'), std::string::npos);
    EXPECT_NE(value->text.find("Left"), std::string::npos);
    // A key no other action holds is added at once, with the same notice; the next key clears it.
    rig.select_action(InputAction::Thor);
    rig.press(KeyCode::Enter);
    sink.clear();
    rig.menu.draw(sink, rig.keys, rig.sets);
    EXPECT_TRUE(sink.find_text("Keeps F6   Esc cancel"));
    rig.tap(KeyCode::KeyJ);
    EXPECT_EQ(rig.notice(), "Added J to Thor");
    rig.press(KeyCode::ArrowDown);
    EXPECT_EQ(rig.notice(), "");
}

TEST(KeymapMenu, AShortScreenShowsFewerRowsAroundTheCursorWithMarks)
{
    constexpr int32_t h = 12;
    struct Case {
        float height;
        std::size_t rows_shown;
    };
    // Title and rule, a mark line above and below the rows, the notice and two hints under them.
    Case const cases[] = { { 600.0f, KEYMAP_WINDOW_ROWS }, { 180.0f, 8 }, { 60.0f, 1 } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.height);
        KeymapRig rig;
        test::RecordingViewSink sink;
        sink.set_surface(800.0f, c.height);
        for (int moves = 0; moves < 60; ++moves) {
            sink.clear();
            rig.menu.draw(sink, rig.keys, rig.sets);
            auto const marker = sink.find_text(">");
            ASSERT_TRUE(marker) << moves;
            EXPECT_GE(marker->y, 2 * h + 6);
            EXPECT_LT(marker->y, 2 * h + 6 + static_cast<int32_t>(c.rows_shown) * h);
            // The mark above shows exactly when the first row (the key set's) is scrolled away.
            EXPECT_EQ(sink.find_text("^ more ^").has_value(), !sink.find_text("Key set").has_value());
            rig.press(KeyCode::ArrowDown);
        }
        // The window ends with the rows: the last on its last line.
        sink.clear();
        rig.menu.draw(sink, rig.keys, rig.sets);
        auto const last = sink.find_text("Reset this set to defaults");
        ASSERT_TRUE(last);
        EXPECT_EQ(last->y, 2 * h + 6 + static_cast<int32_t>(c.rows_shown - 1) * h);
        EXPECT_FALSE(sink.find_text("v more v"));
        if (c.height >= 180.0f) {
            EXPECT_LE(sink.panels.at(0).bottom, static_cast<int32_t>(c.height));
        }
    }
}
}
}
