// The in-game menu that Escape opens during a session: one key per action (the ships, the spectator, the arena
// list, the other menus, fullscreen, log-out, quit, the statbox's size), turned into a MenuAction for the
// application to carry out, and its panel with the entries, the key set's name and the local 12-hour clock.
#pragma once

#include "game_view/view_sink.h"
#include "input/key_code.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quellix::menus {

/// What a key of the in-game menu asks of the application, which carries it out by its name.
enum class MenuAction : uint8_t {
    None = 0,
    Ship1 = 1,
    Ship2 = 2,
    Ship3 = 3,
    Ship4 = 4,
    Ship5 = 5,
    Ship6 = 6,
    Ship7 = 7,
    Ship8 = 8,
    Spectator = 9,
    /// Escape's step as the game takes it, without leaving a confirmation first: an open menu steps back or
    /// closes, else an open select box closes, else the in-game menu opens or closes.
    Back = 11,
    LogOut = 12,
    Quit = 13,
    GameSettings = 14,
    KeyMapping = 15,
    PrivateChats = 16,
    Customization = 17,
    ChatMacros = 18,
    Fullscreen = 19,
    ArenaList = 20,
    StatboxLarger = 24,
    StatboxSmaller = 25,
};

/// The action of ship 1 .. 8.
constexpr MenuAction ship_action(uint8_t ship) { return static_cast<MenuAction>(ship); }
/// The ship of the actions Ship1 .. Ship8.
constexpr uint8_t action_ship(MenuAction action) { return static_cast<uint8_t>(action); }

/// The menu's answer to one key press of its list; `open` is cleared first for the actions that close the menu
/// (ships, spectator, arena list, fullscreen, log-out, quit). Any other key gives None and changes nothing.
MenuAction game_menu_key(bool& open, input::KeyCode key);

/// The local time on a 12-hour clock: "12:07 am" for 00:07, "12:30 pm" for 12:30, "9:05 pm" for 21:05;
/// "12:00 am" when the time is unknown (none, or out of range).
std::string clock_text(std::optional<std::pair<int, int>> hour_minute);

/// What the drawing of the menu is told.
struct GameMenuView {
    bool fullscreen { false };
    /// The active keybind set's name, given only when there are at least two sets.
    std::optional<std::string> key_set_name;
    /// The local hour (0 to 23) and minute, none when unknown.
    std::optional<std::pair<int, int>> local_time;
};

/// The menu's rectangle (left, top, width, height) in interface units, which the game view records as the menu's
/// feedback rectangle.
struct GameMenuRect {
    int32_t left { 0 };
    int32_t top { 0 };
    int32_t width { 0 };
    int32_t height { 0 };
};

GameMenuRect draw_game_menu(game_view::ViewSink& sink, GameMenuView const& view);

}
