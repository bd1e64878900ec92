// Map pictures: tiles panels painted at 16 texels a tile and box-filtered down, radar panels tile by tile.
#include "map_picture.h"

#include <stb/stb_image_write.h>

#include <algorithm>

namespace quellix::map_gen {

namespace {

using asset_gen::Rgb8;
using asset_gen::SheetImage;

// Texels per tile in the tileset and object sheets; every tiles panel is painted at this size
// before shrinking.
constexpr int TILE = 16;
// Backdrop pixels left of each panel, right of the last, and above and below the tallest.
constexpr int GAP = 16;
constexpr Rgb8 BACKDROP { 22, 24, 32 };
constexpr Rgb8 SPACE { 8, 10, 16 };
constexpr Rgb8 SPACE_GRID { 20, 26, 38 };

// Radar colours of the game's radar (empty, safe zone, doors, everything else).
Rgb8 radar_color(std::uint8_t tile)
{
    // Ranges are tested in this order, so every tile number lands in exactly one colour.
    if (tile == 0 || tile == 170 || tile >= 242)
        return { 0x0A, 0x19, 0x0A };
    if (tile == 171)
        return { 0x18, 0x52, 0x18 };
    if (tile == 172)
        return { 0xAD, 0x9C, 0x21 };
    if (tile >= 162 && tile <= 169)
        return { 0xAD, 0xAD, 0xAD };
    return { 0x5A, 0x5A, 0x5A };
}

SheetImage tiles_panel(map::Map const& map, MapArt const& art, TileRect area)
{
    // An area from x0 = 10 to x1 = 14 is 4 tiles, so the panel is 64 texels wide.
    int width = static_cast<int>(area.x1 - area.x0) * TILE;
    int height = static_cast<int>(area.y1 - area.y0) * TILE;
    SheetImage image(width, height);
    // Space with the faint grid the tutorial's backdrop draws, one line every four tiles.
    for (int py = 0; py < height; ++py)
        for (int px = 0; px < width; ++px) {
            // Lines are measured from the map's origin, not the panel's, so they stay on every
            // fourth map tile. With x0 = 6, the first vertical line is at px = 32, the start of
            // tile 8.
            bool line = (static_cast<int>(area.x0) * TILE + px) % (4 * TILE) == 0
                || (static_cast<int>(area.y0) * TILE + py) % (4 * TILE) == 0;
            image.set(px, py, line ? SPACE_GRID : SPACE);
        }
    // Copies a w by h block from sheet at (sx, sy) to (dx, dy). Black texels are skipped, so
    // whatever is already painted shows through them.
    auto draw = [&](SheetImage const& sheet, int sx, int sy, int w, int h, int dx, int dy) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Clipping covers object frames that run past the right or bottom edge, and
                // objects above or left of the area, which come out at negative positions.
                if (dx + x < 0 || dy + y < 0 || dx + x >= width || dy + y >= height)
                    continue;
                Rgb8 c = sheet.at(sx + x, sy + y);
                if (!c.is_black())
                    image.set(dx + x, dy + y, c);
            }
    };
    for (std::uint32_t ty = area.y0; ty < area.y1; ++ty)
        for (std::uint32_t tx = area.x0; tx < area.x1; ++tx) {
            std::uint8_t tile = map.grid.at(tx, ty);
            // The tiles the map pass draws, and the doors, drawn closed as the level file has them.
            if (tile == 0 || tile == 170 || tile == 172 || tile > 190)
                continue;
            // Tile k is index k - 1, 19 to a row. Tile 21 is index 20, at column 1, row 1, which
            // is source texel (16, 16).
            int index = tile - 1;
            draw(art.tileset, index % 19 * TILE, index / 19 * TILE, TILE, TILE, static_cast<int>(tx - area.x0) * TILE,
                static_cast<int>(ty - area.y0) * TILE);
        }
    // Kind 0 is skipped, and a kind with frame_width zero has no art. Objects are drawn after all
    // tiles, so they cover them.
    for (std::size_t kind = 1; kind < art.objects.size(); ++kind) {
        auto const& sheet = art.objects[kind];
        if (sheet.frame_width == 0)
            continue;
        for (std::uint32_t record : map.object_lists[kind]) {
            // Signed offsets let an object left of or above the area get a negative position,
            // which draw clips instead of wrapping.
            int x = static_cast<int>(map::tile_record_x(record)) - static_cast<int>(area.x0);
            int y = static_cast<int>(map::tile_record_y(record)) - static_cast<int>(area.y0);
            draw(sheet.sheet, 0, 0, sheet.frame_width, sheet.frame_height, x * TILE, y * TILE);
        }
    }
    return image;
}

SheetImage shrunk(SheetImage const& image, int factor)
{
    if (factor <= 1)
        return image;
    // The output size rounds down, so a factor that does not divide the input drops its last rows
    // and columns.
    SheetImage out(image.width() / factor, image.height() / factor);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            // Each output pixel is the truncated mean of a factor-by-factor block. With factor 2,
            // channel values 10, 11, 11 and 11 sum to 43, and 43 / 4 gives 10.
            int r = 0, g = 0, b = 0;
            for (int v = 0; v < factor; ++v)
                for (int u = 0; u < factor; ++u) {
                    Rgb8 c = image.at(x * factor + u, y * factor + v);
                    r += c.r;
                    g += c.g;
                    b += c.b;
                }
            int n = factor * factor;
            out.set(x, y,
                { static_cast<std::uint8_t>(r / n), static_cast<std::uint8_t>(g / n),
                    static_cast<std::uint8_t>(b / n) });
        }
    return out;
}

SheetImage radar_panel(map::Map const& map, TileRect area, int pixels)
{
    int width = static_cast<int>(area.x1 - area.x0) * pixels;
    int height = static_cast<int>(area.y1 - area.y0) * pixels;
    SheetImage image(width, height);
    // Each tile becomes a solid pixels-by-pixels square, and px / pixels maps back to its tile.
    // With pixels = 2, px 5 reads tile x0 + 2.
    for (int py = 0; py < height; ++py)
        for (int px = 0; px < width; ++px)
            image.set(px, py,
                radar_color(map.grid.at(area.x0 + static_cast<std::uint32_t>(px / pixels),
                    area.y0 + static_cast<std::uint32_t>(py / pixels))));
    return image;
}

}

bool write_map_picture(std::filesystem::path const& path, map::Map const& map, MapArt const& art,
    std::vector<Panel> const& panels, int tile_pixels)
{
    std::vector<SheetImage> drawn;
    for (Panel const& panel : panels) {
        TileRect area = panel.area;
        // Far edges are clamped to the map side. An area that is then empty or inverted is dropped
        // and takes no space.
        area.x1 = std::min(area.x1, map::MAP_SIDE_TILES);
        area.y1 = std::min(area.y1, map::MAP_SIDE_TILES);
        if (area.x0 >= area.x1 || area.y0 >= area.y1)
            continue;
        if (panel.style == PanelStyle::Tiles)
            drawn.push_back(shrunk(tiles_panel(map, art, area), TILE / std::clamp(tile_pixels, 1, TILE)));
        else
            drawn.push_back(radar_panel(map, area, std::max(panel.radar_pixels, 1)));
    }
    // Panels 64 and 32 wide give a width of 16 + 64 + 16 + 32 + 16 = 144.
    int width = GAP;
    int height = 0;
    for (SheetImage const& image : drawn) {
        width += image.width() + GAP;
        height = std::max(height, image.height());
    }
    height += 2 * GAP;
    // Rows top to bottom, three bytes per pixel, prefilled with the backdrop so it shows below
    // shorter panels.
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = BACKDROP.r;
        rgb[i + 1] = BACKDROP.g;
        rgb[i + 2] = BACKDROP.b;
    }
    int left = GAP;
    for (SheetImage const& image : drawn) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                Rgb8 c = image.at(x, y);
                // Byte offset of pixel (left + x, GAP + y) in the packed rows.
                auto at = (static_cast<std::size_t>(GAP + y) * static_cast<std::size_t>(width)
                              + static_cast<std::size_t>(left + x))
                    * 3;
                rgb[at] = c.r;
                rgb[at + 1] = c.g;
                rgb[at + 2] = c.b;
            }
        left += image.width() + GAP;
    }
    // The stride is width * 3 bytes, and a zero return from stbi_write_png becomes false.
    return stbi_write_png(path.c_str(), width, height, 3, rgb.data(), width * 3) != 0;
}

}
