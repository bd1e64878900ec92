// The text source of a map: a legend of characters, grids of characters placed at tile coordinates, and the
// map objects; and its translation into the tile records of a level file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quellix::map_gen {

/// What one character of a grid stands for.
enum class CellKind : std::uint8_t {
    Open, ///< empty space, tile 0: no record
    Wall, ///< a wall of one of the ten materials; the tile is chosen by the neighbours it joins
    Door, ///< door 0 to 7, tile 162 + door
    Tile, ///< one fixed tile number
};

struct LegendEntry {
    CellKind kind { CellKind::Open };
    /// Wall: material 0 to 9; Door: 0 to 7; Tile: the tile number.
    std::uint8_t value { 0 };
};

/// A rectangle of characters whose first character lies at tile (x, y).
struct Region {
    std::string name;
    std::uint32_t x { 0 };
    std::uint32_t y { 0 };
    std::vector<std::string> rows;
    int line { 0 };

    std::uint32_t width() const { return rows.empty() ? 0 : static_cast<std::uint32_t>(rows.front().size()); }
    std::uint32_t height() const { return static_cast<std::uint32_t>(rows.size()); }
};

/// A map object: its tile number and the top-left tile of the square it fills.
struct MapObject {
    std::uint8_t tile { 0 };
    std::uint32_t x { 0 };
    std::uint32_t y { 0 };
    int line { 0 };
};

struct MapSource {
    std::array<std::optional<LegendEntry>, 256> legend {};
    std::vector<Region> regions;
    std::vector<MapObject> objects;
};

/// The object names a source may use and their tile numbers.
struct ObjectName {
    std::string_view name;
    std::uint8_t tile;
    std::uint32_t square;
};
inline constexpr std::array<ObjectName, 4> OBJECT_NAMES { {
    { "small-asteroid", 216, 1 },
    { "rock", 218, 1 },
    { "large-asteroid", 217, 2 },
    { "station", 219, 6 },
} };

/// The wall tile of `material` that joins the neighbours named by `joins` (bit 0 up, 1 right, 2 down, 3 left).
constexpr std::uint8_t wall_tile(std::uint8_t material, std::uint8_t joins)
{
    return static_cast<std::uint8_t>(16 * material + (joins & 15) + 1);
}

/// Reads the text. Lines are directives, grid rows between `region` and `end`, blank lines or comments
/// (from `#` to the end of a directive line). On failure returns nothing and sets `error` to a message that
/// names the line.
std::optional<MapSource> parse_map_source(std::string_view text, std::string& error);

/// The tile the cell (x, y) of `region` places (counted from its first cell; both inside the region), or nothing
/// for open space. Walls join the walls of the same material beside them in the same region.
std::optional<std::uint8_t> cell_tile(MapSource const& source, Region const& region, std::uint32_t x, std::uint32_t y);

/// The level file's tile records: every placed cell, row by row, then the objects in source order. Fails
/// (nothing, with `error`) when regions overlap or an object covers a placed cell, another object or the edge.
std::optional<std::vector<std::uint32_t>> tile_records(MapSource const& source, std::string& error);

}
