// The radar's layout, worked out by the session every tick in play from the interface's size, the arena's radar
// zoom, the viewer's frequency and the view position: which part of the map the radar window shows and how large
// its pictures are. The view draws from it and the redraw rebuilds the radar pictures when its generation moves.
#pragma once

#include "map/map.h"
#include "persistence/game_settings.h"
#include "simulation/ship_controller/ship_controller.h"

#include <array>
#include <cstdint>

namespace quellix::session {

/// The map's pixels across.
inline constexpr int64_t RADAR_MAP_PIXELS = map::MAP_SIDE_PIXELS;
/// Screens narrower or shorter than this (interface units) show no radar.
inline constexpr uint32_t RADAR_MIN_SCREEN = 129;

/// What the radar pictures are rendered for: when any of it changes, they are rendered again.
struct RadarKey {
    /// min(screen width, screen height x 1.7777), interface units.
    uint32_t width { 0 };
    /// The screen height, interface units.
    uint32_t height { 0 };
    /// Screen width x the radar size setting, rounded.
    uint32_t size { 0 };
    /// The arena's radar zoom, 1 when it is 0 or 1.
    uint16_t zoom { 1 };
    uint16_t frequency { 0xFFFF };
    uint8_t goal_mode { 0 };
    /// The background's opacity, 0 to 255.
    uint8_t alpha { 0 };

    bool operator==(RadarKey const&) const = default;
};

struct RadarLayout {
    /// The view position (thousandths of a pixel): the window's centre and the sector label's.
    int32_t x { 0 };
    int32_t y { 0 };
    /// Raised by 1 when the key changes or a map is installed; it only grows.
    uint32_t generation { 0 };
    RadarKey key;
    /// The map installation the generation last followed.
    uint32_t map_generation { 0 };
    /// B: the on-screen side of the radar window, interface units.
    uint32_t window_side { 0 };
    /// The part of the map the window shows, thousandths of a pixel.
    simulation::ship_controller::WorldRect world_rect {};
    /// Left, top, right, bottom of the window in the radar picture, as fractions of its side.
    std::array<float, 4> window_uv { 0.0f, 0.0f, 0.0f, 0.0f };
    /// The window's top-left in pixels of the radar picture of side A.
    int64_t window_x { 0 };
    int64_t window_y { 0 };
    /// A: the radar picture's side as laid out (the rendered texture may be smaller, see the HUD's cap).
    uint32_t image_side { 0 };
    /// The FullRadar action is held.
    bool full_map { false };
    /// The screen is at least 129 x 129 (after the 1.7777 clamp).
    bool visible { false };

    bool operator==(RadarLayout const&) const = default;
};

/// What one tick's layout is computed from.
struct RadarInputs {
    /// The interface's size as the application last sent it.
    uint32_t screen_width { 0 };
    uint32_t screen_height { 0 };
    /// The arena setting as sent (a zone's value: anything).
    int32_t arena_zoom { 0 };
    uint16_t frequency { 0xFFFF };
    uint8_t goal_mode { 0 };
    int32_t view_x { 0 };
    int32_t view_y { 0 };
    uint32_t map_generation { 0 };
    bool full_map { false };
};

/// One tick's layout: the key and the generation, then (when visible) the window arithmetic.
void layout_radar(RadarLayout& layout, RadarInputs const& inputs, persistence::GameSettings const& settings);

/// The radar size setting as a factor: clamped to 0.5 to 2, 1 when it is not finite.
float radar_size_factor(float radar_size);

}
