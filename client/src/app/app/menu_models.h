// The program's menus for the application: each open menu a thin adapter over its model in the menus library
// (keys in, actions out, drawn through the game view's sink on the renderer's frame), the in-game menu's keys and
// drawing with the local clock, and banner files dropped on the window.
#pragma once

#include "app/seams.h"
#include "menus/game_menu.h"

#include <functional>
#include <optional>
#include <utility>

namespace quellix::app {

/// The menus: opening one, the in-game menu's keys and drawing, and banner files dropped on the window.
class ModelMenus final {
public:
    /// `local_time` gives the local hour and minute for the menu's clock (the system's when none is given).
    explicit ModelMenus(std::function<std::optional<std::pair<int, int>>()> local_time = {});

    /// The menu of `kind`, opened on what the World holds (the statbox's mode, the chats, the macros).
    std::unique_ptr<Menu> open(MenuKind kind, session::World const& world);
    /// What the in-game menu makes of the key: None when it did not use it (and whatever key while it shows the
    /// log-out confirmation).
    menus::MenuAction game_menu_key(GameMenuState& state, input::KeyCode key);
    /// Draws the in-game menu; the answer is its rectangle in interface units, when it was drawn (it is not
    /// without the renderer's frame or the set's sheets).
    std::optional<render::RectF> draw_game_menu(
        FrameRenderer& renderer, SpriteSet const& sprites, bool fullscreen, std::optional<std::string> const& set_name);
    /// A dropped file read as a banner picture: the 96 banner bytes, or the status text.
    Result<std::vector<uint8_t>, std::string> read_dropped_file(std::string const& path);

private:
    std::function<std::optional<std::pair<int, int>>()> m_local_time;
};

}
