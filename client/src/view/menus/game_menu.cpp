// The in-game menu's keys and drawing.
#include "menus/game_menu.h"

#include "menus/menu_draw.h"
#include "player/player.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>

namespace quellix::menus {

namespace {

using input::KeyCode;

// Turns in-game menu keys into actions and draws the menu panel. game_menu_key closes the menu,
// through the open flag, for actions that leave it, and keeps it open for those that stack another
// screen on it or resize the statbox. draw_game_menu sizes the panel from the font cell, lists the
// entries and the ship column, stacks the hints and clock from the bottom up, and returns the
// panel's rectangle.
constexpr std::size_t ENTRY_COUNT = 9;

// Clears the flag before handing the action back, so a key can shut the menu and name its action
// in one return.
MenuAction closing(bool& open, MenuAction action)
{
    open = false;
    return action;
}

}

MenuAction game_menu_key(bool& open, KeyCode key)
{
    // Digit keys 1 to 8 are matched as a range of key indices from Digit1, e.g. Digit3 gives 3 - 1
    // + 1 = 3 and ship_action(3).
    auto const index = input::key_index(key);
    auto const digit1 = input::key_index(KeyCode::Digit1);
    if (index >= digit1 && index < digit1 + 8)
        return closing(open, ship_action(static_cast<uint8_t>(index - digit1 + 1)));
    switch (key) {
    case KeyCode::KeyS:
        return closing(open, MenuAction::Spectator);
    case KeyCode::KeyA:
        return closing(open, MenuAction::ArenaList);
    case KeyCode::KeyC:
        return MenuAction::Customization;
    case KeyCode::KeyF:
        return closing(open, MenuAction::Fullscreen);
    case KeyCode::KeyG:
        return MenuAction::GameSettings;
    case KeyCode::KeyK:
        return MenuAction::KeyMapping;
    case KeyCode::KeyL:
        return closing(open, MenuAction::LogOut);
    case KeyCode::KeyM:
        return MenuAction::ChatMacros;
    case KeyCode::KeyP:
        return MenuAction::PrivateChats;
    case KeyCode::KeyQ:
        return closing(open, MenuAction::Quit);
    case KeyCode::PageDown:
        return MenuAction::StatboxLarger;
    case KeyCode::PageUp:
        return MenuAction::StatboxSmaller;
    default:
        return MenuAction::None;
    }
}

// Out-of-range or absent times fall back to 0:00, shown as "12:00 am"; 13:05 gives "1:05 pm" and
// 12:30 gives "12:30 pm".
std::string clock_text(std::optional<std::pair<int, int>> hour_minute)
{
    int hour = 0;
    int minute = 0;
    if (hour_minute && hour_minute->first >= 0 && hour_minute->first < 24 && hour_minute->second >= 0
        && hour_minute->second < 60) {
        hour = hour_minute->first;
        minute = hour_minute->second;
    }
    int const shown = hour % 12 == 0 ? 12 : hour % 12;
    return fmt::format("{}:{:02} {}", shown, minute, hour < 12 ? "am" : "pm");
}

GameMenuRect draw_game_menu(game_view::ViewSink& sink, GameMenuView const& view)
{
    MenuPen pen(sink);
    int32_t const w = pen.w();
    int32_t const h = pen.h();
    int32_t const cx = pen.cx();
    // At least ten list rows plus the hint lines, one more when a key set is named: 10 + 5 = 15
    // rows with a name, 14 without.
    int32_t const rows = static_cast<int32_t>(std::max<std::size_t>(ENTRY_COUNT, 10)) + (view.key_set_name ? 5 : 4);
    int32_t const m = rows * h;
    int32_t const b = m + h / 2;
    int32_t const pw = 35 * w + 8;
    int32_t const l = cx - pw / 2;

    pen.panel(l, 2, l + pw, b + 10);
    pen.centred("-= Menu =-", cx, 3, COLOUR_TITLE);
    pen.rule(l, h + 2, pw);

    std::array<char const*, ENTRY_COUNT> const entries { "A = Arena list", "C = Customization",
        view.fullscreen ? "F = Exit fullscreen" : "F = Enter fullscreen", "G = Game settings", "K = Key mapping",
        "L = Log out", "M = Chat macros", "P = Private chats", "Q = Quit" };
    for (std::size_t i = 0; i < entries.size(); ++i)
        pen.left(entries[i], l + 3, h + 4 + static_cast<int32_t>(i) * h, COLOUR_ROW);

    // The ship column is 13 cells wide, set against the panel's right edge.
    int32_t const ships_x = l + pw - 13 * w - 1;
    pen.left("  Ships", ships_x, h + 4, COLOUR_SECONDARY);
    for (std::size_t k = 0; k < player::SHIP_NAMES.size(); ++k)
        pen.left(fmt::format("{} = {}", k + 1, player::SHIP_NAMES[k]), ships_x, h + 4 + static_cast<int32_t>(k + 1) * h,
            COLOUR_ROW);
    pen.left("S = Spectator", ships_x, h + 4 + 9 * h, COLOUR_ROW);

    // The hints are placed upward from the bottom edge b, so the extra key-set line sits above
    // them without moving the clock.
    if (view.key_set_name)
        pen.centred(fmt::format("Key set: {}", *view.key_set_name), cx, b - 4 * h + 8, COLOUR_TITLE);
    pen.centred("PgDn/PgUp resize statbox", cx, b - 3 * h + 8, COLOUR_ROW);
    pen.centred("Esc to resume game", cx, b - 2 * h + 8, COLOUR_SELECTED);
    pen.centred(clock_text(view.local_time), cx, b - h + 8, COLOUR_ROW);
    // The height b + 8 from top 2 ends at b + 10, the panel's bottom edge.
    return { l, 2, pw, b + 8 };
}

}
