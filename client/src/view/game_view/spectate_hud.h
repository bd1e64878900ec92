// What the spectator's HUD shows: the anchor points that screen objects hang on, the followed player's energy,
// latency, items and timer from its last extra position data, and the spectator's XRadar icon, computed from the
// spectator's controller and the player table; spectate_view draws it. This is the content, in interface units.
#pragma once

#include "arena_settings/arena_settings.h"
#include "game_view/view_sink.h"
#include "player/player.h"
#include "render/camera.h"
#include "simulation/spectate_controller/spectate_controller.h"
#include "simulation/text_colour.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quellix::game_view {

/// The HUD anchor points the spectator sets in place of the ship HUD's five.
inline constexpr std::size_t SPECTATE_HUD_ANCHOR_COUNT = 5;
/// Where one of them lies, in interface units.
struct SpectateAnchor {
    render::ScreenAnchor anchor { render::ScreenAnchor::Origin };
    player::IntVec2 at;

    bool operator==(SpectateAnchor const&) const = default;
};
/// The text's font, its row height, draw layer and colour row.
inline constexpr uint8_t SPECTATE_HUD_FONT = 1;
inline constexpr int32_t SPECTATE_HUD_ROW_HEIGHT = 12;
inline constexpr Layer SPECTATE_HUD_LAYER = Layer::Hud;
inline constexpr simulation::TextColour SPECTATE_HUD_COLOUR = simulation::TextColour::Grey;
/// Extra position data older than this is not shown.
inline constexpr int32_t SPECTATE_HUD_DATA_MAX_AGE = 300;
/// Frames of the HUD icon sheet for XRadar on and off.
inline constexpr uint32_t XRADAR_ON_FRAME = 36;
inline constexpr uint32_t XRADAR_OFF_FRAME = 37;

struct SpectateHud {
    /// The item columns' and the energy bar's.
    std::array<SpectateAnchor, SPECTATE_HUD_ANCHOR_COUNT> anchors {};
    /// Drawn left-aligned from (text_x, 0) down, one row each; empty when there is nothing to show.
    std::vector<std::string> lines;
    int32_t text_x { 0 };
    /// The frame of the XRadar icon; none where the arena has no XRadar.
    std::optional<uint32_t> xradar_frame;

    bool operator==(SpectateHud const&) const = default;
};

/// The HUD of the spectator on a view of `width` x `height` interface units at `tick`.
SpectateHud spectate_hud(simulation::spectate_controller::SpectateController const& controller,
    player::PlayerTable const& players, arena_settings::ArenaSettings const& settings, uint32_t tick, int32_t width,
    int32_t height);

/// The part of the interface the figures take, drawn in glyph cells `cell_width` wide; none without figures.
std::optional<render::RectF> spectate_figures_area(SpectateHud const& hud, int32_t cell_width);

/// Where the XRadar icon's top-left corner goes for a frame of that size.
player::IntVec2 xradar_icon_position(int32_t width, int32_t height, int32_t frame_width, int32_t frame_height);

}
