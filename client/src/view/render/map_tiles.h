// The CPU side of the map renderer: the tileset (a zone's, when its level file carries a usable one, else the
// built-in default), the 190 tile images cut from it, which tile numbers each pass draws, and the door sheet's
// place in the tileset. The GPU side (render/vulkan/world_passes) draws the whole 1024 x 1024 map in one quad.
#pragma once

#include "map/map.h"
#include "render/image.h"
#include "render/image_decode.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace quellix::render {

inline constexpr uint32_t TILE_SIDE_PIXELS = map::TILE_PIXELS;
inline constexpr uint32_t TILE_IMAGE_COUNT = 190;
inline constexpr uint32_t TILESET_WIDTH = 304;
inline constexpr uint32_t TILESET_HEIGHT = 160;
inline constexpr uint32_t TILESET_COLUMNS = TILESET_WIDTH / TILE_SIDE_PIXELS;
/// A zone's tileset is the 304-pixel-wide bitmap at the start of its level file; only its first 160 rows are
/// used, and a taller one than this is not decoded at all.
inline constexpr uint32_t MAX_ZONE_TILESET_HEIGHT = 1024;
inline constexpr ImageLimits ZONE_TILESET_LIMITS { TILESET_WIDTH, TILESET_WIDTH, TILESET_HEIGHT,
    MAX_ZONE_TILESET_HEIGHT };

/// The tile drawn in the one-tile frame around the map.
inline constexpr uint8_t BORDER_TILE = 20;
inline constexpr uint8_t FLYUNDER_TILE_FIRST = 176;
inline constexpr uint8_t FLYUNDER_TILE_LAST = 190;

/// The door tiles 162 to 169 in the tileset (x0, y0, x1, y1): eight 16 x 16 frames drawn as sprites.
inline constexpr std::array<uint32_t, 4> DOOR_SHEET_REGION { 144, 128, 272, 144 };
inline constexpr uint32_t DOOR_SHEET_FRAMES = 8;

/// The built-in default tileset, decoded.
RgbaImage default_tileset();

/// The tileset of an installed level file: the bitmap it begins with when that is exactly 304 pixels wide and
/// 160 to 1024 high (its size checked before decoding), else the built-in default.
RgbaImage decode_tileset(std::span<uint8_t const> level_file);

/// The 190 tile images of a tileset, 16 x 16 RGBA each, image k (tile number k + 1) after image k - 1. The
/// tileset must be at least 304 x 160.
std::vector<uint8_t> tileset_layers(RgbaImage const& tileset);

constexpr bool is_flyunder_tile(uint8_t tile) { return tile >= FLYUNDER_TILE_FIRST && tile <= FLYUNDER_TILE_LAST; }

/// Whether any tile of the grid is drawn again above the ships.
bool has_flyunder(map::TileGrid const& tiles);

}
