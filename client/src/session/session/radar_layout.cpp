// The radar's layout.
#include "session/radar_layout.h"

#include "base/arith.h"
#include "map/map.h"
#include "session/client.h"
#include "session/session_steps.h"

#include <algorithm>
#include <cmath>

namespace quellix::session {

// A non-finite size such as NaN or infinity gives the default 1, and any other value is clamped,
// so 3.0 becomes 2.0.
float radar_size_factor(float radar_size)
{
    return std::isfinite(radar_size) ? std::clamp(radar_size, 0.5f, 2.0f) : 1.0f;
}

namespace {

// The window's origin along one axis, in pixels of the picture of side `image_side`. When the window is larger
// than the picture (zooms past about 48) there is no valid range: the window then starts at the picture's edge.
int64_t window_origin(int32_t position, int64_t image_side, int64_t window_side)
{
    int64_t const pixel = map::units_to_pixels(position);
    // |pixel| < 2^22 and image_side < 2^36: the product fits.
    int64_t const product = pixel * image_side;
    // C++ division truncates toward zero, so a negative product is floored by hand: -5 over 4
    // gives -2 rather than -1.
    int64_t const floored
        = product >= 0 ? product / RADAR_MAP_PIXELS : -((-product + RADAR_MAP_PIXELS - 1) / RADAR_MAP_PIXELS);
    // This centres the window on the position's pixel in the picture.
    int64_t const centred = floored - window_side / 2;
    // The clamp keeps the window inside the picture; when the window is wider than the picture,
    // the upper bound becomes 0.
    return std::clamp<int64_t>(centred, 0, std::max<int64_t>(image_side - window_side, 0));
}

int32_t world_edge(float fraction)
{
    // The fraction of the map is first truncated to whole pixels and then scaled to units, so the
    // edges fall on whole pixels.
    int32_t const pixels = base::trunc_sat_cast<int32_t>(static_cast<double>(fraction) * RADAR_MAP_PIXELS);
    return base::trunc_sat_cast<int32_t>(static_cast<double>(pixels) * static_cast<double>(map::PIXEL_UNITS));
}

}

void layout_radar(RadarLayout& layout, RadarInputs const& inputs, persistence::GameSettings const& settings)
{
    // A NaN opacity gives 0, and other values are clamped to [0, 1] and scaled with truncation, so
    // 1 gives 255 and 0.5 gives 127.
    float const opacity = std::isnan(settings.radar_opacity) ? 0.0f : std::clamp(settings.radar_opacity, 0.0f, 1.0f);
    RadarKey key;
    key.alpha = static_cast<uint8_t>(opacity * 255.0f);
    // A zoom below 2, including 0 and negatives, becomes 1, and a larger one is capped at 65535,
    // which keeps the divisor of image_side nonzero.
    key.zoom = inputs.arena_zoom < 2 ? uint16_t { 1 } : static_cast<uint16_t>(std::min(inputs.arena_zoom, 0xFFFF));
    // The width is capped at about 16:9 of the height: 2560 by 1080 gives min(2560, 1919) = 1919.
    key.width = std::min(inputs.screen_width,
        base::trunc_sat_cast<uint32_t>(static_cast<double>(inputs.screen_height) * static_cast<double>(1.7777f)));
    key.height = inputs.screen_height;
    // The size scales the uncapped screen width, not key.width.
    key.size = base::round_sat_cast<uint32_t>(
        static_cast<double>(inputs.screen_width) * static_cast<double>(radar_size_factor(settings.radar_size)));
    key.frequency = inputs.frequency;
    key.goal_mode = inputs.goal_mode;

    layout.x = inputs.view_x;
    layout.y = inputs.view_y;
    layout.full_map = inputs.full_map;
    // The generation changes only when the key or the map changes, never for a moved view, so the
    // picture needs rebuilding only when it changes.
    if (key != layout.key || inputs.map_generation != layout.map_generation) {
        layout.key = key;
        layout.map_generation = inputs.map_generation;
        ++layout.generation;
    }
    // A hidden radar keeps its new key and generation, but its window fields stay those of its
    // last visible layout.
    layout.visible = key.width >= RADAR_MIN_SCREEN && key.height >= RADAR_MIN_SCREEN;
    if (!layout.visible)
        return;

    // With size 1920 and zoom 10, the picture's side is 1536 and the window's side is 320; with
    // size 1000, the window's side is 166 rounded down to a multiple of 4, which is 164.
    int64_t const image_side = int64_t { key.size } * 8 / key.zoom;
    int64_t const window_side = key.size / 6 / 4 * 4;
    layout.window_side = static_cast<uint32_t>(window_side);
    layout.image_side = static_cast<uint32_t>(std::min<int64_t>(image_side, UINT32_MAX));
    layout.window_x = window_origin(inputs.view_x, image_side, window_side);
    layout.window_y = window_origin(inputs.view_y, image_side, window_side);
    // A picture of side 0 (a zoom past size x 8) has no fractions: the window then covers nothing.
    auto const fraction = [image_side](int64_t pixels) {
        return image_side > 0 ? static_cast<float>(static_cast<double>(pixels) / static_cast<double>(image_side))
                              : 0.0f;
    };
    // Each coordinate is a fraction of the picture; when the window is larger than the picture,
    // the far edges go past 1.
    layout.window_uv = { fraction(layout.window_x), fraction(layout.window_y), fraction(layout.window_x + window_side),
        fraction(layout.window_y + window_side) };
    // Each fraction is mapped back onto the whole map and turned into world units for the visible
    // rectangle.
    layout.world_rect = { world_edge(layout.window_uv[0]), world_edge(layout.window_uv[1]),
        world_edge(layout.window_uv[2]), world_edge(layout.window_uv[3]) };
}

// The session's step: the interface's size from the application's last layout, the arena's zoom and goal mode,
// the viewer's frequency and the followed player's position (the camera's centre when it has none).
void layout_radar(Client& client, persistence::GameSettings const& settings)
{
    auto& world = client.world;
    RadarInputs inputs;
    inputs.screen_width = client.hud_layout.hud_width;
    inputs.screen_height = client.hud_layout.hud_height;
    inputs.arena_zoom = world.settings->radar_zoom_factor;
    inputs.goal_mode = world.settings->goal_mode();
    inputs.map_generation = world.radar.map_generation;
    inputs.full_map = world.radar.full_radar;
    player::PlayerId followed = world.players.own_id();
    // The frequency comes from the spectator's viewer, and the spectator's target is followed only
    // in Following mode while that player exists; otherwise the own player is followed.
    if (auto const* spectator = spectate_controller(world)) {
        bool const following = spectator->mode == simulation::spectate_controller::SpectateMode::Following;
        inputs.frequency
            = player::local_frequency(world.players, simulation::spectate_controller::frequency_viewer(*spectator));
        if (following && world.players.find_player(spectator->target) != nullptr)
            followed = spectator->target;
    } else {
        inputs.frequency = player::local_frequency(world.players, player::OwnShipViewer { world.players.own_id() });
    }
    auto const* player = world.players.find_player(followed);
    if (player != nullptr && player->position_valid != 0) {
        inputs.view_x = player->position.x;
        inputs.view_y = player->position.y;
    } else {
        // Without a known position, the camera's tile coordinates are scaled to units with
        // saturation.
        inputs.view_x = base::trunc_sat_cast<int32_t>(
            static_cast<double>(world.camera.x_tiles) * static_cast<double>(map::TILE_UNITS));
        inputs.view_y = base::trunc_sat_cast<int32_t>(
            static_cast<double>(world.camera.y_tiles) * static_cast<double>(map::TILE_UNITS));
    }
    layout_radar(world.radar.layout, inputs, settings);
    // A hidden radar keeps its last view rectangle.
    if (world.radar.layout.visible)
        world.radar.view = world.radar.layout.world_rect;
}

}
