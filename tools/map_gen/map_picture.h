// A picture of a map for people to look at: parts of it drawn with the tileset and the map-object art, and an
// overview in the radar's colours.
#pragma once

#include "image.h"

#include "map/map.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace quellix::map_gen {

/// A rectangle of tiles, `x0`, `y0` included, `x1`, `y1` excluded.
struct TileRect {
    std::uint32_t x0 { 0 };
    std::uint32_t y0 { 0 };
    std::uint32_t x1 { 0 };
    std::uint32_t y1 { 0 };
};

enum class PanelStyle : std::uint8_t {
    Tiles, ///< the tileset's pictures and the objects' first frames, scaled to the picture's tile size
    Radar, ///< one colour per tile as the radar shows it, `radar_pixels` per tile
};

struct Panel {
    TileRect area;
    PanelStyle style { PanelStyle::Tiles };
    int radar_pixels { 2 };
};

/// The art the tiles panels use: the tileset (tile k at index k - 1, 19 to a row) and, for object kinds 1 to 4
/// of the map's object lists, the sheet whose first frame (`frame_width` x `frame_height`) stands for them.
struct MapArt {
    asset_gen::SheetImage tileset;
    struct ObjectSheet {
        asset_gen::SheetImage sheet;
        int frame_width { 0 };
        int frame_height { 0 };
    };
    std::array<ObjectSheet, 5> objects {};
};

/// Draws the panels side by side, top-aligned, `tile_pixels` (16, 8 or 4) per tile in the tiles panels, and
/// writes the PNG. Returns false when the file cannot be written.
bool write_map_picture(std::filesystem::path const& path, map::Map const& map, MapArt const& art,
    std::vector<Panel> const& panels, int tile_pixels);

}
