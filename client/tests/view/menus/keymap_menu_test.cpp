// The key mapping menu: the rows and the 14-row window, capturing a combination (the main-key rule, a clash
// confirmed, a refusal), unbinding, and the set operations with their notices and name rules.
#include "menus/keymap_menu.h"

#include "input/key_display.h"
#include "support/recording_view_sink.h"

#include <gtest/gtest.h>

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
    keybind_sets::KeybindSets sets = keybind_sets::keybind_sets_from_config({}, 0, keys.all_bindings());
    KeymapMenu menu;

    void press(KeyCode key) { menu.key(keys, sets, key, true); }
    void release(KeyCode key) { menu.key(keys, sets, key, false); }
    void tap(KeyCode key)
    {
        press(key);
        release(key);
    }
    void select_action(InputAction action)
    {
        while (menu.rows()[menu.cursor()].kind != KeymapRow::Kind::KeySet)
            press(KeyCode::ArrowUp);
        while (!(
            menu.rows()[menu.cursor()].kind == KeymapRow::Kind::Binding && menu.rows()[menu.cursor()].action == action))
            press(KeyCode::ArrowDown);
    }
    void select_kind(KeymapRow::Kind kind)
    {
        while (menu.rows()[menu.cursor()].kind != kind) {
            auto const before = menu.cursor();
            press(KeyCode::ArrowDown);
            if (before == menu.cursor())
                break;
        }
    }
    bool bound(InputAction action, KeyCode key, input::ModifierBits modifiers) const
    {
        auto const combos = keys.bindings_for_action(action);
        return std::find(combos.begin(), combos.end(), input::KeyCombo { key, modifiers }) != combos.end();
    }
    std::string notice() const { return menu.notice() ? menu.notice()->text : ""; }
};

TEST(KeymapMenu, RowsAndTheFourteenRowWindow)
{
    KeymapRig rig;
    ASSERT_EQ(rig.menu.rows().size(), 58u);
    EXPECT_EQ(rig.menu.rows()[rig.menu.cursor()].action, InputAction::MoveLeft);
    EXPECT_EQ(rig.menu.scroll(), 0u);
    for (int i = 0; i < 60; ++i) {
        rig.press(KeyCode::ArrowDown);
        ASSERT_LT(rig.menu.cursor(), rig.menu.scroll() + KEYMAP_WINDOW_ROWS);
        ASSERT_GE(rig.menu.cursor(), rig.menu.scroll());
    }
    EXPECT_EQ(rig.menu.rows()[rig.menu.cursor()].kind, KeymapRow::Kind::ResetSet);
    EXPECT_EQ(rig.menu.scroll(), 58u - KEYMAP_WINDOW_ROWS);
    // Down from "Macro 10" reaches the new-set row.
    rig.select_action(InputAction::Macro10);
    rig.press(KeyCode::ArrowDown);
    EXPECT_EQ(rig.menu.rows()[rig.menu.cursor()].kind, KeymapRow::Kind::NewSet);
    // Moving up keeps the row above the cursor in view.
    for (int i = 0; i < 60; ++i) {
        rig.press(KeyCode::ArrowUp);
        std::size_t const above = rig.menu.cursor() == 0 ? 0 : rig.menu.cursor() - 1;
        ASSERT_GE(above, rig.menu.scroll());
    }
    EXPECT_EQ(rig.menu.cursor(), 0u);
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
        ASSERT_TRUE(std::holds_alternative<capture::Capturing>(rig.menu.capture()));
        for (auto const& [key, pressed] : test.events)
            rig.menu.key(rig.keys, rig.sets, key, pressed);
        EXPECT_TRUE(std::holds_alternative<capture::Idle>(rig.menu.capture()));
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
    EXPECT_TRUE(std::holds_alternative<capture::Idle>(rig.menu.capture()));
    EXPECT_EQ(rig.keys, before);

    rig.select_action(InputAction::MoveLeft);
    rig.press(KeyCode::Enter);
    rig.tap(KeyCode::Tab);
    auto const* confirm = std::get_if<capture::Confirm>(&rig.menu.capture());
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->others, (std::vector { InputAction::Bomb, InputAction::SpectateFollow }));
    test::RecordingViewSink sink;
    rig.menu.draw(sink, rig.keys, rig.sets);
    EXPECT_TRUE(sink.find_text("Also bound to Fire bomb, Spectating: follow."));
    rig.press(KeyCode::Enter);
    EXPECT_TRUE(rig.bound(InputAction::MoveLeft, KeyCode::Tab, 0));
    EXPECT_TRUE(rig.bound(InputAction::Bomb, KeyCode::Tab, 0));
    EXPECT_TRUE(rig.bound(InputAction::SpectateFollow, KeyCode::Tab, 0));

    // LShift alone captures LShift itself, which the afterburner holds already.
    rig.press(KeyCode::Enter);
    rig.tap(KeyCode::ShiftLeft);
    ASSERT_TRUE(std::holds_alternative<capture::Confirm>(rig.menu.capture()));
    EXPECT_FALSE(rig.menu.escape());
    EXPECT_TRUE(std::holds_alternative<capture::Idle>(rig.menu.capture()));
    EXPECT_FALSE(rig.bound(InputAction::MoveLeft, KeyCode::ShiftLeft, 0));
}

TEST(KeymapMenu, RefusedKeyAndUnbinding)
{
    KeymapRig rig;
    rig.select_action(InputAction::Bullet);
    rig.press(KeyCode::Enter);
    rig.tap(KeyCode::F13);
    ASSERT_TRUE(std::holds_alternative<capture::Refused>(rig.menu.capture()));
    test::RecordingViewSink sink;
    rig.menu.draw(sink, rig.keys, rig.sets);
    EXPECT_TRUE(sink.find_text("Press any key"));
    rig.press(KeyCode::KeyZ);
    EXPECT_TRUE(std::holds_alternative<capture::Idle>(rig.menu.capture()));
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
        EXPECT_EQ(rig.menu.notice()->colour, TextColour::Green);
        sink.clear();
        rig.menu.draw(sink, rig.keys, rig.sets);
        EXPECT_TRUE(sink.find_text("Removed J, Left from Turn left"));

        // Again on the emptied row: nothing to take, and the notice says so rather than nothing.
        rig.press(c.key);
        EXPECT_EQ(rig.notice(), "Turn left has no keys to remove");
        EXPECT_EQ(rig.menu.notice()->colour, TextColour::Grey);
        EXPECT_TRUE(rig.bound(InputAction::MoveRight, KeyCode::ArrowRight, 0)) << "other actions keep their keys";
    }
}

TEST(KeymapMenu, SetOperationsAndNotices)
{
    KeymapRig rig;
    rig.press(KeyCode::ArrowUp);
    for (int i = 0; i < 10; ++i)
        rig.press(KeyCode::ArrowUp);
    ASSERT_EQ(rig.menu.rows()[rig.menu.cursor()].kind, KeymapRow::Kind::KeySet);
    rig.press(KeyCode::ArrowRight);
    EXPECT_EQ(rig.notice(), "You have one set. New set makes another");
    EXPECT_EQ(rig.menu.notice()->colour, TextColour::Grey);

    rig.select_kind(KeymapRow::Kind::DeleteSet);
    rig.press(KeyCode::Enter);
    EXPECT_EQ(rig.notice(), "This is your only set, so it stays");
    EXPECT_EQ(rig.menu.notice()->colour, TextColour::Orange);

    // A 25-character name stops at 20; a blank name is refused and the buffer stays.
    rig.press(KeyCode::ArrowUp);
    rig.press(KeyCode::ArrowUp);
    ASSERT_EQ(rig.menu.rows()[rig.menu.cursor()].kind, KeymapRow::Kind::NewSet);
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
    EXPECT_EQ(rig.menu.name_buffer(), "abcdefghijklmnopqrst");
    rig.press(KeyCode::Enter);
    EXPECT_FALSE(rig.menu.name_open());
    EXPECT_EQ(rig.notice(), "Made abcdefghijklmnopqrst, a copy of Default");
    ASSERT_EQ(rig.sets.sets().size(), 2u);

    // A duplicate name in another case is refused.
    rig.press(KeyCode::ArrowDown);
    rig.press(KeyCode::Enter);
    ASSERT_TRUE(rig.menu.name_open());
    while (rig.menu.name_buffer() && !rig.menu.name_buffer()->empty())
        rig.press(KeyCode::Backspace);
    for (char const c : std::string("DEFAULT"))
        rig.menu.type_char(c);
    rig.press(KeyCode::Enter);
    EXPECT_EQ(rig.notice(), "You already have a set called Default");
    EXPECT_FALSE(rig.menu.escape());
    EXPECT_FALSE(rig.menu.notice());

    rig.press(KeyCode::Enter);
    while (!rig.menu.name_buffer()->empty())
        rig.press(KeyCode::Backspace);
    for (char const c : std::string("Second"))
        rig.menu.type_char(c);
    rig.press(KeyCode::Enter);
    EXPECT_EQ(rig.notice(), "Renamed abcdefghijklmnopqrst to Second");

    rig.select_action(InputAction::MoveLeft);
    rig.press(KeyCode::ArrowUp);
    rig.press(KeyCode::ArrowUp);
    rig.press(KeyCode::ArrowLeft);
    EXPECT_EQ(rig.notice(), "Now using Default");

    rig.select_kind(KeymapRow::Kind::ResetSet);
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
    EXPECT_EQ(rig.menu.notice()->colour, TextColour::Green);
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
            EXPECT_EQ(sink.find_text("^ more ^").has_value(), rig.menu.scroll() > 0);
            rig.press(KeyCode::ArrowDown);
        }
        EXPECT_EQ(rig.menu.scroll(), rig.menu.rows().size() - c.rows_shown);
        EXPECT_FALSE(sink.find_text("v more v"));
        if (c.height >= 180.0f) {
            EXPECT_LE(sink.panels.at(0).bottom, static_cast<int32_t>(c.height));
        }
    }
}
}
}
