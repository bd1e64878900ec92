// The in-game menu: its keys and which of them close it, and its drawing with the key set line and the clock.
#include "menus/game_menu.h"

#include "render/custom_graphics.h"
#include "support/recording_view_sink.h"

#include <fmt/format.h>

#include <gtest/gtest.h>

namespace quellix::menus {
namespace {

using game_view::TextColour;
using input::KeyCode;

// Each key is pressed with the menu open. The test checks the action returned and whether `open`
// is still true. Ship, spectator, arena list, fullscreen, log out and quit close the menu; the
// other mapped keys leave it open. Numpad1 is not treated as Digit1.
TEST(GameMenu, KeysGiveActionsAndSomeClose)
{
    struct Case {
        KeyCode key;
        MenuAction action;
        bool stays_open;
    };
    Case const cases[] {
        { KeyCode::Digit1, ship_action(1), false },
        { KeyCode::Digit8, ship_action(8), false },
        { KeyCode::KeyS, MenuAction::Spectator, false },
        { KeyCode::KeyA, MenuAction::ArenaList, false },
        { KeyCode::KeyC, MenuAction::Customization, true },
        { KeyCode::KeyF, MenuAction::Fullscreen, false },
        { KeyCode::KeyG, MenuAction::GameSettings, true },
        { KeyCode::KeyK, MenuAction::KeyMapping, true },
        { KeyCode::KeyL, MenuAction::LogOut, false },
        { KeyCode::KeyM, MenuAction::ChatMacros, true },
        { KeyCode::KeyP, MenuAction::PrivateChats, true },
        { KeyCode::KeyQ, MenuAction::Quit, false },
        { KeyCode::PageDown, MenuAction::StatboxLarger, true },
        { KeyCode::PageUp, MenuAction::StatboxSmaller, true },
        { KeyCode::Digit9, MenuAction::None, true },
        { KeyCode::Digit0, MenuAction::None, true },
        { KeyCode::KeyX, MenuAction::None, true },
        { KeyCode::Numpad1, MenuAction::None, true },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(input::key_code_name(test.key));
        // `open` is set again for each case, since game_menu_key may clear it.
        bool open = true;
        EXPECT_EQ(game_menu_key(open, test.key), test.action);
        EXPECT_EQ(open, test.stays_open);
    }
}

TEST(GameMenu, ClockOnTwelveHours)
{
    struct Case {
        std::optional<std::pair<int, int>> time;
        char const* text;
    };
    // Hour 0 shows as 12 am and hour 12 as 12 pm. The hour has no leading zero but minutes always
    // have two digits. No time and the out-of-range hour 24 both give "12:00 am".
    Case const cases[] {
        { std::pair { 0, 7 }, "12:07 am" },
        { std::pair { 12, 30 }, "12:30 pm" },
        { std::pair { 21, 5 }, "9:05 pm" },
        { std::pair { 11, 59 }, "11:59 am" },
        { std::nullopt, "12:00 am" },
        { std::pair { 24, 0 }, "12:00 am" },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(clock_text(test.time), test.text);
    }
}

// The first field picks "Enter" or "Exit fullscreen". The second, a key set name, adds one line
// when it is given.
TEST(GameMenu, DrawingIsOneRowShorterWithOneKeySet)
{
    test::RecordingViewSink one;
    auto const short_rect = draw_game_menu(one, { false, std::nullopt, std::pair { 0, 7 } });
    test::RecordingViewSink two;
    auto const tall_rect = draw_game_menu(two, { true, std::string("Pilot"), std::pair { 12, 30 } });
    int32_t const h = 12;
    EXPECT_EQ(tall_rect.height - short_rect.height, h);
    // With h = 12 the short panel is 14 × 12 + 6 + 8 = 182 high. It is 35 cells plus 8, that is
    // 288, wide.
    EXPECT_EQ(short_rect.height, 14 * h + h / 2 + 8);
    EXPECT_EQ(short_rect.width, 35 * 8 + 8);
    // The panel is centred on the 1280-wide screen: 640 − 144 = 496.
    EXPECT_EQ(short_rect.left, 640 - (35 * 8 + 8) / 2);

    EXPECT_FALSE(one.find_text("Key set: Pilot"));
    auto const set_line = two.find_text("Key set: Pilot");
    ASSERT_TRUE(set_line);
    EXPECT_EQ(set_line->colour, TextColour::Green);
    EXPECT_TRUE(one.find_text("F = Enter fullscreen"));
    EXPECT_TRUE(two.find_text("F = Exit fullscreen"));
    auto const clock = one.find_text("12:07 am");
    ASSERT_TRUE(clock);
    // The clock is drawn on the panel's last text row: 168 + 6 − 12 + 8 = 170.
    EXPECT_EQ(clock->y, 14 * h + h / 2 - h + 8);
    EXPECT_EQ(clock->align, render::TextAlign::Centre);
    EXPECT_TRUE(two.find_text("12:30 pm"));
    EXPECT_EQ(one.find_text("  Ships")->colour, TextColour::Red);
    // Spectator is on row 9 of the list: 12 + 4 + 108 = 124. That is right below ship 8.
    EXPECT_EQ(one.find_text("S = Spectator")->y, h + 4 + 9 * h);
    EXPECT_EQ(one.find_text("Esc to resume game")->colour, TextColour::Yellow);
    ASSERT_EQ(one.panels.size(), 1u);
    // The drawn panel's bottom is at 184, 2 pixels below the returned rect's height of 182.
    EXPECT_EQ(one.panels[0].bottom, 14 * h + h / 2 + 10);
}

TEST(GameMenu, TheShipColumnNamesTheShipsAsTheirCustomGraphicsAre)
{
    // A player who reads "4 = Behemoth" here is told about "Behemoth" when a picture for ship4 is refused.
    test::RecordingViewSink sink;
    (void)draw_game_menu(sink, { false, std::nullopt, std::nullopt });
    int32_t const h = 12;
    for (uint8_t ship = 1; ship <= 8; ++ship) {
        // Each custom-graphic slot in positions 0 to 7 must belong to ship position + 1. Its label
        // is the name the menu prints.
        auto const& slot = render::CUSTOM_GRAPHIC_SLOTS[ship - 1u];
        SCOPED_TRACE(std::string(slot.name));
        ASSERT_EQ(slot.ship, ship);
        auto const entry = sink.find_text(fmt::format("{} = {}", ship, slot.label));
        ASSERT_TRUE(entry);
        // Ship n is on row n, directly above the Spectator row, which is row 9.
        EXPECT_EQ(entry->y, h + 4 + ship * h);
    }
    EXPECT_TRUE(sink.find_text("4 = Behemoth"));
}

}
}
