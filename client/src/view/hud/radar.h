// The radar: the map's pictures rendered when the session's radar layout changes (the small radar's and the full
// map's, each one texture whose id stays the same across rebuilds), and the radar drawn from them each frame at
// the bottom right, or the whole map while FullRadar is held, with the markers of the frame and the sector label.
#pragma once

#include "game_view/game_view.h"
#include "game_view/view_sink.h"
#include "map/map.h"
#include "render/game_sprites.h"
#include "render/image.h"
#include "session/radar_layout.h"
#include "session/world.h"

#include <array>
#include <cstdint>
#include <utility>

namespace quellix::hud {

/// The largest radar picture rendered, per side. A zone's radar zoom of 1 on a wide screen lays out pictures of
/// up to 8192 (and more) pixels a side, 256 MiB each; but the map has only 1024 tiles a side, so 2048 (two texels
/// a tile, 16 MiB) already shows every tile with edges of its own. Larger layouts sample this picture: the window
/// is placed by fractions of the picture, so what it shows does not depend on the texture's size.
inline constexpr uint32_t RADAR_IMAGE_MAX_SIDE = 2048;

/// One radar picture: its texture (none until the first rebuild) and the side it stands for on screen or in the
/// window arithmetic (the texture may be smaller, see the cap).
struct RadarPicture {
    uint32_t texture_id { render::NO_TEXTURE };
    uint32_t side { 0 };
};

/// What the last rebuild rendered, and for which layout.
struct RadarCache {
    bool valid { false };
    uint32_t generation { 0 };
    session::RadarKey key;
    RadarPicture radar;
    RadarPicture full_map;
};

/// Pixel colours (R, G, B, A) of the radar's pictures.
inline constexpr std::array<uint8_t, 4> RADAR_SAFE_ZONE { 0x18, 0x52, 0x18, 0xFF };
inline constexpr std::array<uint8_t, 4> RADAR_GOAL_OWN { 0xAD, 0x9C, 0x21, 0xFF };
inline constexpr std::array<uint8_t, 4> RADAR_GOAL_OTHER { 0xFF, 0x39, 0x08, 0xFF };
inline constexpr std::array<uint8_t, 4> RADAR_DOOR { 0xAD, 0xAD, 0xAD, 0xFF };
inline constexpr std::array<uint8_t, 4> RADAR_WALL { 0x5A, 0x5A, 0x5A, 0xFF };
inline constexpr std::array<uint8_t, 4> RADAR_GRID { 0x10, 0x39, 0x18, 0xFF };
/// The background's colour at opacity `alpha`.
constexpr std::array<uint8_t, 4> radar_background(uint8_t alpha) { return { 0x0A, 0x19, 0x0A, alpha }; }

/// What a radar picture is rendered from.
struct RadarPictureInputs {
    uint16_t frequency { 0xFFFF };
    uint8_t goal_mode { 0 };
    uint8_t alpha { 0 };
    bool grid { false };
};

/// A square picture of the whole map, `side` pixels a side (at least 1, at most the cap), rendered into `image`,
/// whose memory is reused.
void render_radar_image(
    uint32_t side, map::TileGrid const& tiles, RadarPictureInputs const& inputs, render::RgbaImage& image);

/// The sides of the full map's and the radar's pictures for a layout's key (the full map's 0 when it is skipped).
std::pair<uint32_t, uint32_t> radar_picture_sides(session::RadarKey const& key);

/// The side of a marker's square by its colour row.
uint32_t radar_marker_side(uint8_t value);

/// The marker's pixel in a radar picture of side `side`.
std::pair<int64_t, int64_t> radar_marker_point(render::Marker const& marker, int64_t side);

/// The radar of one frame, from the cache's pictures: the layout's own, or while they are being built the
/// pictures of an earlier layout, laid out for this one. Nothing before the first pictures.
void draw_radar(RadarCache const& cache, session::RadarLayout const& layout, render::GameSprites const& sprites,
    game_view::GameViewState& state, game_view::ViewSink& sink);

}
