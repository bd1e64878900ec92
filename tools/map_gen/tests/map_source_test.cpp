// The map source reader: what it accepts, what it refuses (with the line), wall joins and the tile records.
#include "map_source.h"

#include <gtest/gtest.h>

namespace quellix::map_gen {

namespace {

// A parse failure is reported through gtest with its message, but the empty optional is still
// returned, so callers must check it.
std::optional<MapSource> parsed(std::string const& text)
{
    std::string error;
    auto source = parse_map_source(text, error);
    EXPECT_TRUE(source.has_value()) << error;
    return source;
}

// The same packing tile_records uses: x from bit 0, y from bit 12, tile from bit 24.
constexpr std::uint32_t record(std::uint32_t x, std::uint32_t y, std::uint8_t tile)
{
    return x | (y << 12) | (std::uint32_t { tile } << 24);
}

}

TEST(MapSource, ReadsLegendRegionsAndObjects)
{
    // This covers a comment line, a comment after a legend, a quoted space, a CRLF line, a comment
    // inside a region, and an indented row with text after its closing bar.
    auto source = parsed("# a comment\n"
                         "legend '.' open   # floor\n"
                         "legend '#' wall 4\n"
                         "legend ':' safe\n"
                         "legend 'D' door 7\n"
                         "legend '*' tile 175\n"
                         "legend ' ' open\n"
                         "\n"
                         "region hall 10 20\r\n"
                         "# the ruler\n"
                         "  |#.:| row 20\n"
                         "|D* |\n"
                         "end\n"
                         "object large-asteroid 100 200\n");
    ASSERT_TRUE(source);
    ASSERT_EQ(source->regions.size(), 1u);
    Region const& hall = source->regions[0];
    EXPECT_EQ(hall.name, "hall");
    EXPECT_EQ(hall.x, 10u);
    EXPECT_EQ(hall.y, 20u);
    EXPECT_EQ(hall.rows, (std::vector<std::string> { "#.:", "D* " }));
    EXPECT_EQ(source->legend['#']->kind, CellKind::Wall);
    EXPECT_EQ(source->legend['#']->value, 4);
    // safe is stored as a plain tile 171.
    EXPECT_EQ(source->legend[':']->value, 171);
    EXPECT_EQ(source->legend['D']->kind, CellKind::Door);
    EXPECT_EQ(source->legend['D']->value, 7);
    EXPECT_FALSE(source->legend['x']);
    ASSERT_EQ(source->objects.size(), 1u);
    EXPECT_EQ(source->objects[0].tile, 217);
    EXPECT_EQ(source->objects[0].x, 100u);
    EXPECT_EQ(source->objects[0].y, 200u);

    EXPECT_EQ(cell_tile(*source, hall, 1, 0), std::nullopt);
    EXPECT_EQ(cell_tile(*source, hall, 2, 0), 171);
    // 'D' is door 7, so the tile is 162 + 7 = 169.
    EXPECT_EQ(cell_tile(*source, hall, 0, 1), 169);
    EXPECT_EQ(cell_tile(*source, hall, 1, 1), 175);
    // The quoted space is open, so no tile.
    EXPECT_EQ(cell_tile(*source, hall, 2, 1), std::nullopt);
}

TEST(MapSource, RefusesMistakesNamingTheLine)
{
    struct Case {
        char const* what;
        char const* text;
        char const* error;
    };
    // Positional errors come from the line where the problem is found, except that a region's
    // extent or missing end is reported at its region line. Object past the edge: a station's side
    // of 6 from 1020 reaches 1026.
    constexpr Case CASES[] = {
        { "unknown directive", "legend '.' open\nstart 1 2\n", "line 2: unknown directive 'start'" },
        { "legend character unquoted", "legend . open\n", "line 1: legend wants a character in single quotes" },
        { "legend character twice", "legend '.' open\nlegend '.' wall 1\n", "line 2: the character '.' has a legend" },
        { "the row delimiter as a character", "legend '|' open\n", "line 1: a legend character must be printable" },
        { "unknown kind", "legend '.' floor\n", "line 1: unknown legend kind 'floor'" },
        { "wall material out of range", "legend '#' wall 10\n", "line 1: wall wants one number from 0 to 9" },
        { "door out of range", "legend 'D' door 8\n", "line 1: door wants one number from 0 to 7" },
        { "tile 0", "legend 'x' tile 0\n", "line 1: tile wants one number from 1 to 255" },
        { "a door tile as a tile", "legend 'x' tile 163\n", "line 1: tile 163 is a door or an object" },
        { "an object tile as a tile", "legend 'x' tile 219\n", "line 1: tile 219 is a door or an object" },
        { "region without a position", "region hall 10\n", "line 1: region wants a name" },
        { "region off the map", "region hall 1024 0\n", "line 1: region wants a name" },
        { "region past the edge", "legend '.' open\nregion r 1020 0\n|.....|\nend\n",
            "line 2: region 'r' reaches past the map" },
        { "two regions of one name", "legend '.' open\nregion r 0 0\n|.|\nend\nregion r 5 5\n",
            "line 5: a second region named 'r'" },
        { "row without its closing bar", "legend '.' open\nregion r 0 0\n|..\nend\n",
            "line 3: a grid row ends with '|'" },
        { "ragged rows", "legend '.' open\nregion r 0 0\n|..|\n|...|\nend\n",
            "line 4: row of 3 cells in a region 2 wide" },
        { "a character without a legend", "legend '.' open\nregion r 0 0\n|.x|\nend\n",
            "line 3: the character 'x' in column 2 has no legend" },
        { "text in a region", "legend '.' open\nregion r 0 0\n|.|\nlegend '#' wall 0\nend\n",
            "line 4: a grid row begins with '|'" },
        { "region without rows", "region r 0 0\nend\n", "line 2: region 'r' has no rows" },
        { "region without end", "legend '.' open\nregion r 0 0\n|.|\n", "line 2: region 'r' has no 'end'" },
        { "unknown object", "object moon 5 5\n", "line 1: object wants a name" },
        { "object past the edge", "object station 1020 0\n", "line 1: the object reaches past the map" },
    };
    for (Case const& c : CASES) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_FALSE(parse_map_source(c.text, error).has_value());
        // rfind at 0 is a prefix test, so each expected text need only start the message.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}

TEST(MapSource, WallsJoinNeighboursOfTheirOwnMaterialInTheirRegion)
{
    // Rows: "##%", "#.%", "###". Material 0 forms an L down the left and bottom, and material 3
    // runs down the right of the top two rows.
    auto source = parsed("legend '#' wall 0\nlegend '%' wall 3\nlegend '.' open\n"
                         "region r 0 0\n"
                         "|##%|\n"
                         "|#.%|\n"
                         "|###|\n"
                         "end\n");
    ASSERT_TRUE(source);
    Region const& r = source->regions[0];
    struct Case {
        std::uint32_t x;
        std::uint32_t y;
        std::uint8_t joins; // bit 0 up, 1 right, 2 down, 3 left
        std::uint8_t material;
    };
    // For example, (2, 0) joins only the '%' below it, so its mask is 4 and wall_tile(3, 4) = 48 +
    // 4 + 1 = 53.
    constexpr Case CASES[] = {
        { 0, 0, 2 | 4, 0 }, // right and down; the region's edge joins nothing
        { 1, 0, 8, 0 }, // left only: the rust wall to its right is another material, the floor below is open
        { 2, 0, 4, 3 },
        { 0, 1, 1 | 4, 0 },
        { 2, 1, 1, 3 }, // the steel below is another material
        { 0, 2, 1 | 2, 0 },
        { 1, 2, 2 | 8, 0 },
        { 2, 2, 8, 0 },
    };
    for (Case const& c : CASES) {
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
        EXPECT_EQ(cell_tile(*source, r, c.x, c.y), wall_tile(c.material, c.joins));
        // Pins wall_tile's formula independently of cell_tile.
        EXPECT_EQ(wall_tile(c.material, c.joins), 16 * c.material + c.joins + 1);
    }
}

TEST(MapSource, RecordsComeRowByRowThenTheObjects)
{
    // low places (5,11) and (7,11), and high places (21,10) and (20,11).
    auto source = parsed("legend 'o' tile 173\nlegend '.' open\n"
                         "region low 5 11\n|o.o|\nend\n"
                         "region high 20 10\n|.o|\n|o.|\nend\n"
                         "object rock 6 11\n"
                         "object station 40 40\n"
                         "object small-asteroid 0 0\n");
    ASSERT_TRUE(source);
    std::string error;
    auto records = tile_records(*source, error);
    ASSERT_TRUE(records) << error;
    // Sorting puts high's (21,10) before all row-11 cells, then objects follow in source order.
    // The rock at (6,11) covers an open cell of low, which is allowed.
    EXPECT_EQ(*records,
        (std::vector<std::uint32_t> { record(21, 10, 173), record(5, 11, 173), record(7, 11, 173), record(20, 11, 173),
            record(6, 11, 218), record(40, 40, 219), record(0, 0, 216) }));
}

TEST(MapSource, RefusesOverlapsOfRegionsAndObjects)
{
    struct Case {
        char const* what;
        char const* extra;
        char const* error;
    };
    constexpr Case CASES[] = {
        { "overlapping regions", "region b 12 11\n|..|\nend\n",
            "line 7: region 'b' overlaps another at tile (12, 11)" },
        { "an object on a wall", "object large-asteroid 12 9\n",
            "line 7: the object covers tile (12, 10), which a region places" },
        { "two objects on one tile", "object station 30 30\nobject rock 35 35\n",
            "line 8: the object covers tile (35, 35), which another object covers" },
    };
    for (Case const& c : CASES) {
        SCOPED_TRACE(c.what);
        std::string text
            = std::string("legend '#' wall 1\nlegend '.' open\nregion a 10 10\n|..##.|\n|.....|\nend\n") + c.extra;
        std::string error;
        auto source = parse_map_source(text, error);
        ASSERT_TRUE(source) << error;
        EXPECT_FALSE(tile_records(*source, error).has_value());
        // Equality, not a prefix match: the whole message, coordinates included, is checked.
        EXPECT_EQ(error, c.error);
    }
    // An object on open cells of a region is fine.
    std::string error;
    // The large-asteroid covers (11..12, 10..11), all open cells of a.
    auto source
        = parse_map_source("legend '.' open\nregion a 10 10\n|...|\n|...|\nend\nobject large-asteroid 11 10\n", error);
    ASSERT_TRUE(source) << error;
    EXPECT_TRUE(tile_records(*source, error).has_value()) << error;
}

}
