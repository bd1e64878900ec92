// The menus behind the application's seam: each open menu a thin adapter over its model in the menus library
// (keys in, actions out, drawn through the game view's sink on the renderer's frame), the in-game menu's keys and
// drawing with the local clock, and banner files dropped on the window.
#pragma once

#include "app/seams.h"

#include <functional>
#include <optional>
#include <utility>

namespace quellix::app {

class ModelMenus : public Menus {
public:
    /// `local_time` gives the local hour and minute for the menu's clock (the system's when none is given).
    explicit ModelMenus(std::function<std::optional<std::pair<int, int>>()> local_time = {});

    std::unique_ptr<Menu> open(MenuKind kind, session::World const& world) override;
    menus::MenuAction game_menu_key(GameMenuState& state, input::KeyCode key, bool spectate_only) override;
    std::optional<render::RectF> draw_game_menu(FrameRenderer& renderer, SpriteSet const& sprites,
        GameMenuState const& state, bool spectate_only, bool fullscreen,
        std::optional<std::string> const& set_name) override;
    Result<std::vector<uint8_t>, std::string> read_dropped_file(std::string const& path) override;

private:
    std::function<std::optional<std::pair<int, int>>()> m_local_time;
};

}
