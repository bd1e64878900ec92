// Tilesets and tile classes.
#include "render/map_tiles.h"

#include "assets/embedded_assets.h"
#include "base/verify.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quellix::render {

RgbaImage default_tileset()
{
    auto decoded = decode_image(assets::default_tileset_bmp(), ImageLimits::exactly(TILESET_WIDTH, TILESET_HEIGHT));
    if (!decoded)
        base::panic("default tilesetdata must be a valid image");
    return std::move(*decoded);
}

RgbaImage decode_tileset(std::span<uint8_t const> level_file)
{
    // The level file comes from the zone: its bitmap header is checked against the tileset's shape before a
    // texel is decoded, and anything else falls back to the default without a message.
    auto decoded = decode_image(level_file, ZONE_TILESET_LIMITS);
    if (!decoded)
        return default_tileset();
    return std::move(*decoded);
}

std::vector<uint8_t> tileset_layers(RgbaImage const& tileset)
{
    QX_VERIFY(tileset.width >= TILESET_WIDTH && tileset.height >= TILESET_HEIGHT);
    constexpr std::size_t ROW_BYTES = TILE_SIDE_PIXELS * 4;
    std::vector<uint8_t> layers(std::size_t { TILE_IMAGE_COUNT } * TILE_SIDE_PIXELS * ROW_BYTES);
    std::size_t const stride = std::size_t { tileset.width } * 4;
    for (uint32_t k = 0; k < TILE_IMAGE_COUNT; ++k) {
        uint32_t const left = TILE_SIDE_PIXELS * (k % TILESET_COLUMNS);
        uint32_t const top = TILE_SIDE_PIXELS * (k / TILESET_COLUMNS);
        for (uint32_t row = 0; row < TILE_SIDE_PIXELS; ++row) {
            auto const* source = tileset.pixels.data() + (top + row) * stride + std::size_t { left } * 4;
            auto* target = layers.data() + (std::size_t { k } * TILE_SIDE_PIXELS + row) * ROW_BYTES;
            std::memcpy(target, source, ROW_BYTES);
        }
    }
    return layers;
}

bool has_flyunder(map::TileGrid const& tiles)
{
    return std::any_of(tiles.begin(), tiles.end(), [](uint8_t tile) { return is_flyunder_tile(tile); });
}

}
