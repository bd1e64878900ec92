// The tutorial's built-in map: it reads back whole as its source describes it, and every spot the tutorial's
// lessons use lies in the terrain that lesson needs.
#include "tutorial_map/tutorial_map.h"

#include "assets/bmp_image.h"
#include "assets/embedded_assets.h"
#include "map/doors.h"
#include "map/lvl.h"
#include "map/tile_rules.h"
#include "map_source.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <queue>
#include <set>
#include <sstream>

namespace quellix::test {

namespace {

using map::Map;
using map::MAP_SIDE_TILES;
using map::TILE_UNITS;

constexpr uint16_t SHIP_RADIUS_PIXELS = 14;
constexpr uint16_t PILOT_FREQUENCY = 0;
// Where the drone starts and is brought back to, in thousandths of a pixel, and where it parks.
constexpr int32_t DRONE_HOME_X = 8'200'000;
constexpr int32_t DRONE_HOME_Y = 7'816'000;
constexpr int32_t DRONE_PARK_X = 7'496'000;
constexpr int32_t DRONE_PARK_Y = 4'808'000;

Map const& tutorial_map()
{
    static Map const map = [] {
        auto read = map::read_lvl(
            std::string(tutorial_map::TUTORIAL_MAP_NAME), tutorial_map::tutorial_level_file(), std::nullopt);
        if (!read.has_value())
            return map::new_map("unreadable");
        return read.value().map;
    }();
    return map;
}

// The same map with every door open.
Map const& doors_open_map()
{
    static Map const map = [] {
        Map open = tutorial_map();
        map::apply_doors(open.doors, open.grid.writable(), 0);
        return open;
    }();
    return map;
}

map_gen::MapSource const& tutorial_source()
{
    static map_gen::MapSource const source = [] {
        std::ifstream in(QUELLIX_TUTORIAL_MAP_SOURCE, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::string error;
        auto parsed = map_gen::parse_map_source(text.str(), error);
        EXPECT_TRUE(parsed.has_value()) << error;
        return parsed.value_or(map_gen::MapSource {});
    }();
    return source;
}

bool ship_fits(Map const& map, uint32_t x, uint32_t y)
{
    return map::ship_fits_at(
        map, static_cast<uint16_t>(x), static_cast<uint16_t>(y), SHIP_RADIUS_PIXELS, PILOT_FREQUENCY);
}

// Every tile where a ship fits that a ship can reach from the launch pad, moving a tile at a time.
std::vector<bool> reachable_from_launch_pad(Map const& map)
{
    std::vector<bool> seen(map::MAP_TILE_COUNT, false);
    std::queue<std::pair<uint32_t, uint32_t>> open;
    open.push({ 512, 512 });
    seen[map::tile_index(512, 512)] = ship_fits(map, 512, 512);
    if (!seen[map::tile_index(512, 512)])
        return seen;
    while (!open.empty()) {
        auto [x, y] = open.front();
        open.pop();
        constexpr std::array<std::pair<int, int>, 4> STEPS { { { 1, 0 }, { -1, 0 }, { 0, 1 }, { 0, -1 } } };
        for (auto [dx, dy] : STEPS) {
            uint32_t nx = x + static_cast<uint32_t>(dx);
            uint32_t ny = y + static_cast<uint32_t>(dy);
            if (!map::tile_in_map(nx, ny) || seen[map::tile_index(nx, ny)] || !ship_fits(map, nx, ny))
                continue;
            seen[map::tile_index(nx, ny)] = true;
            open.push({ nx, ny });
        }
    }
    return seen;
}

std::vector<bool> const& reachable_doors_closed()
{
    static std::vector<bool> const reach = reachable_from_launch_pad(tutorial_map());
    return reach;
}

std::vector<bool> const& reachable_doors_open()
{
    static std::vector<bool> const reach = reachable_from_launch_pad(doors_open_map());
    return reach;
}

// True when a ship's square (14 pixels each way) centred at (x, y), in thousandths of a pixel, covers only
// open tiles: the test the ship movement makes.
bool ship_square_clear(Map const& map, double x, double y)
{
    double r = SHIP_RADIUS_PIXELS * 1000.0;
    auto first_x = static_cast<int64_t>(std::floor((x - r) / TILE_UNITS));
    auto last_x = static_cast<int64_t>(std::floor((x + r) / TILE_UNITS));
    auto first_y = static_cast<int64_t>(std::floor((y - r) / TILE_UNITS));
    auto last_y = static_cast<int64_t>(std::floor((y + r) / TILE_UNITS));
    for (int64_t ty = first_y; ty <= last_y; ++ty)
        for (int64_t tx = first_x; tx <= last_x; ++tx)
            if (tx < 0 || ty < 0 || !map::tile_open(map, static_cast<uint32_t>(tx), static_cast<uint32_t>(ty), 1))
                return false;
    return true;
}

double tile_centre(uint32_t tile) { return (tile + 0.5) * TILE_UNITS; }

bool is_material(uint8_t tile, uint8_t material) { return tile >= 16 * material + 1 && tile <= 16 * material + 16; }

}

TEST(TutorialMap, ReadsBackWholeWithTheDefaultTilesetAndItsChecksum)
{
    auto file = tutorial_map::tutorial_level_file();
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(tutorial_map::TUTORIAL_MAP_NAME, "tutorial.lvl");

    uLong crc = crc32(crc32(0L, Z_NULL, 0), file.data(), static_cast<uInt>(file.size()));
    EXPECT_EQ(tutorial_map::tutorial_level_crc32(), static_cast<uint32_t>(crc));

    // The file's bitmap is the default tileset, whole: the tile records begin right after it.
    auto tileset = assets::default_tileset_bmp();
    ASSERT_GT(file.size(), tileset.size());
    EXPECT_TRUE(std::equal(tileset.begin(), tileset.end(), file.begin()));
    EXPECT_EQ((file.size() - tileset.size()) % 4, 0u);

    auto read = map::read_lvl("tutorial.lvl", file, std::nullopt);
    ASSERT_TRUE(read.has_value()) << map::to_string(read.error());
    EXPECT_EQ(read.value().dropped_records, 0u);
    EXPECT_EQ(read.value().map.name, "tutorial.lvl");
}

TEST(TutorialMap, TheWholeFileDecodesAsTheTilesetPicture)
{
    // The map renderer decodes the level file's bytes as an image to find its tileset; the tile records after
    // the bitmap must not disturb that.
    BmpImage from_file = decode_bmp(tutorial_map::tutorial_level_file());
    BmpImage tileset = decode_bmp(assets::default_tileset_bmp());
    EXPECT_EQ(from_file.width, 304);
    EXPECT_EQ(from_file.height, 160);
    EXPECT_TRUE(from_file.texels == tileset.texels);
}

TEST(TutorialMap, HoldsTheTilesDoorsAndObjectsOfItsSource)
{
    auto const& source = tutorial_source();
    Map const& map = tutorial_map();
    ASSERT_FALSE(source.regions.empty());

    // The grid as the source describes it: region cells, then the objects' squares.
    std::vector<uint8_t> expected(map::MAP_TILE_COUNT, 0);
    std::set<uint32_t> expected_doors;
    std::size_t walls = 0;
    for (auto const& region : source.regions)
        for (uint32_t y = 0; y < region.height(); ++y)
            for (uint32_t x = 0; x < region.width(); ++x) {
                auto entry = *source.legend[static_cast<unsigned char>(region.rows[y][x])];
                auto tile = map_gen::cell_tile(source, region, x, y);
                uint32_t mx = region.x + x;
                uint32_t my = region.y + y;
                switch (entry.kind) {
                case map_gen::CellKind::Open:
                    EXPECT_FALSE(tile.has_value());
                    break;
                case map_gen::CellKind::Wall:
                    ++walls;
                    ASSERT_TRUE(tile.has_value());
                    EXPECT_TRUE(is_material(*tile, entry.value)) << "(" << mx << ", " << my << ")";
                    EXPECT_EQ(map::tile_class(*tile), map::TileClass::Solid);
                    break;
                case map_gen::CellKind::Door:
                    EXPECT_EQ(tile, static_cast<uint8_t>(162 + entry.value));
                    expected_doors.insert(map::make_tile_record(mx, my, *tile));
                    break;
                case map_gen::CellKind::Tile:
                    EXPECT_EQ(tile, entry.value);
                    break;
                }
                expected[map::tile_index(mx, my)] = tile.value_or(0);
            }
    EXPECT_GT(walls, 0u);
    std::array<map::TileRecordList, map::OBJECT_KIND_COUNT> expected_objects;
    for (auto const& object : source.objects) {
        auto kind = map::object_kind_of(object.tile);
        ASSERT_TRUE(kind.has_value());
        expected_objects[*kind].push_back(map::make_tile_record(object.x, object.y, object.tile));
        auto const& shape = map::OBJECT_KINDS[*kind];
        for (uint32_t y = object.y; y < object.y + shape.square; ++y)
            for (uint32_t x = object.x; x < object.x + shape.square; ++x)
                expected[map::tile_index(x, y)] = shape.fill;
    }

    std::size_t differing = 0;
    for (uint32_t y = 0; y < MAP_SIDE_TILES; ++y)
        for (uint32_t x = 0; x < MAP_SIDE_TILES; ++x)
            if (map.grid.at(x, y) != expected[map::tile_index(x, y)] && ++differing <= 5)
                ADD_FAILURE() << "tile (" << x << ", " << y << ") is " << int { map.grid.at(x, y) }
                              << ", the source says " << int { expected[map::tile_index(x, y)] };
    EXPECT_EQ(differing, 0u);

    EXPECT_EQ(std::set<uint32_t>(map.doors.begin(), map.doors.end()), expected_doors);
    EXPECT_EQ(map.doors.size(), expected_doors.size());
    EXPECT_EQ(map.object_lists, expected_objects);
    EXPECT_FALSE(map.door_state.has_value());
}

TEST(TutorialMap, EveryFixedSpotLiesInTheTerrainItsLessonNeeds)
{
    enum class Need : uint8_t {
        Floor, // open hall floor a ship fits on, reachable from the launch pad, outside the safe zone
        Parking, // a ship fits, out of the pilot's reach
    };
    struct Spot {
        char const* what;
        uint32_t x;
        uint32_t y;
        Need need;
        uint8_t marker; // the floor marker the source paints there, 0 for none
    };
    constexpr uint32_t park_x = DRONE_PARK_X / TILE_UNITS;
    constexpr uint32_t park_y = DRONE_PARK_Y / TILE_UNITS;
    constexpr uint32_t home_x = DRONE_HOME_X / TILE_UNITS;
    constexpr uint32_t home_y = DRONE_HOME_Y / TILE_UNITS;
    std::vector<Spot> spots {
        { "launch pad centre", 512, 512, Need::Floor, 174 },
        { "thrust: first waypoint", 528, 496, Need::Floor, 175 },
        { "thrust: second waypoint", 496, 496, Need::Floor, 175 },
        { "thrust: third waypoint", 512, 524, Need::Floor, 175 },
        { "brake: the tile to hold", 512, 500, Need::Floor, 174 },
        { "enemies: fixed target", 518, 505, Need::Floor, 173 },
        { "enemies: patrol start", 506, 498, Need::Floor, 0 },
        { "enemies: patrol turn west", 498, 498, Need::Floor, 173 },
        { "enemies: patrol turn east", 522, 498, Need::Floor, 173 },
        { "bombs: target", 512, 500, Need::Floor, 174 },
        { "drone: start and return", home_x, home_y, Need::Floor, 174 },
        { "drone: parking", park_x, park_y, Need::Parking, 174 },
    };
    // Ships enter within four tiles of the launch pad's centre.
    for (uint32_t y = 508; y <= 516; ++y)
        for (uint32_t x = 508; x <= 516; ++x)
            spots.push_back({ "launch pad: a spawn tile", x, y, Need::Floor, 0 });

    Map const& map = tutorial_map();
    for (Spot const& spot : spots) {
        SCOPED_TRACE(testing::Message() << spot.what << " (" << spot.x << ", " << spot.y << ")");
        EXPECT_TRUE(ship_fits(map, spot.x, spot.y));
        if (spot.marker != 0) {
            EXPECT_EQ(int { map.grid.at(spot.x, spot.y) }, int { spot.marker });
        }
        bool reachable = reachable_doors_open()[map::tile_index(spot.x, spot.y)];
        switch (spot.need) {
        case Need::Floor:
            EXPECT_TRUE(reachable_doors_closed()[map::tile_index(spot.x, spot.y)]);
            for (uint32_t y = spot.y - 1; y <= spot.y + 1; ++y)
                for (uint32_t x = spot.x - 1; x <= spot.x + 1; ++x)
                    EXPECT_NE(map.grid.at(x, y), map::TILE_SAFE_ZONE);
            break;
        case Need::Parking:
            EXPECT_FALSE(reachable);
            break;
        }
    }
}

TEST(TutorialMap, TheMovingTargetsAndTheDroneKeepClearOfWalls)
{
    Map const& map = tutorial_map();
    // The patrolling target sweeps row 498 between the posts and turns once it is on a post's tile.
    for (double x = 497.5; x <= 523.5; x += 0.125) {
        SCOPED_TRACE(testing::Message() << "patrol at tile x " << x);
        EXPECT_TRUE(ship_square_clear(map, x * TILE_UNITS, tile_centre(498)));
    }
    // The drone circles its station three tiles out.
    for (int step = 0; step < 80; ++step) {
        double angle = step * 2 * std::numbers::pi / 80;
        SCOPED_TRACE(testing::Message() << "drone circle at " << angle);
        EXPECT_TRUE(ship_square_clear(
            map, (std::cos(angle) * 3 + 512.5) * TILE_UNITS, (std::sin(angle) * 3 + 488.5) * TILE_UNITS));
    }
}

TEST(TutorialMap, TheDroneFliesStraightFromItsStationToAnyFloorTile)
{
    // The drone steers in a straight line to the pilot's newest mine, wherever the pilot laid it: nothing may
    // stand between its station and a floor tile a ship reaches.
    Map const& map = tutorial_map();
    auto const& reach = reachable_doors_closed();
    std::size_t floor_tiles = 0;
    std::size_t blocked = 0;
    // A leak in the walls makes the whole map floor: stop counting early then.
    for (uint32_t y = 0; y < MAP_SIDE_TILES && blocked < 100; ++y)
        for (uint32_t x = 0; x < MAP_SIDE_TILES; ++x) {
            if (!reach[map::tile_index(x, y)])
                continue;
            ++floor_tiles;
            double dx = tile_centre(x) - DRONE_HOME_X;
            double dy = tile_centre(y) - DRONE_HOME_Y;
            int steps = static_cast<int>(std::hypot(dx, dy) / 4000) + 1;
            for (int s = 0; s <= steps; ++s) {
                double t = static_cast<double>(s) / steps;
                if (!ship_square_clear(map, DRONE_HOME_X + dx * t, DRONE_HOME_Y + dy * t)) {
                    if (++blocked <= 5)
                        ADD_FAILURE() << "a wall stands between the drone's station and (" << x << ", " << y << ")";
                    break;
                }
            }
        }
    EXPECT_GT(floor_tiles, 2000u);
    EXPECT_EQ(blocked, 0u);
}

TEST(TutorialMap, TheGroundIsClosedAndTheHarbourLiesBehindItsDoors)
{
    Map const& map = tutorial_map();
    ASSERT_FALSE(map.doors.empty());
    std::size_t reach_closed = 0;
    std::size_t safe_closed = 0;
    std::size_t safe_open = 0;
    double farthest = 0;
    for (uint32_t y = 0; y < MAP_SIDE_TILES; ++y)
        for (uint32_t x = 0; x < MAP_SIDE_TILES; ++x) {
            std::size_t i = map::tile_index(x, y);
            bool safe = map.grid.at(x, y) == map::TILE_SAFE_ZONE;
            if (reachable_doors_closed()[i]) {
                ++reach_closed;
                safe_closed += safe ? 1 : 0;
            }
            if (reachable_doors_open()[i]) {
                safe_open += safe ? 1 : 0;
                // The drone, which follows the pilot a few tiles off, is fetched back beyond 60 tiles.
                farthest = std::max(farthest, std::hypot(x + 0.5 - 512.0, y + 0.5 - 512.0));
            }
        }
    EXPECT_GT(reach_closed, 2000u);
    // With the doors shut the safe zone is out of reach; open, a ship flies in.
    EXPECT_EQ(safe_closed, 0u);
    EXPECT_GT(safe_open, 100u);
    // The ground is closed, and well inside the drone's leash.
    EXPECT_LT(farthest, 50.0);
    for (uint32_t record : map.doors) {
        SCOPED_TRACE(testing::Message() << "door at (" << map::tile_record_x(record) << ", "
                                        << map::tile_record_y(record) << ")");
        // A door is a wall that opens: solid in the file, passable once open.
        EXPECT_EQ(map::tile_class(map::tile_record_tile(record)), map::TileClass::Solid);
        EXPECT_EQ(
            doors_open_map().grid.at(map::tile_record_x(record), map::tile_record_y(record)), map::TILE_OPEN_DOOR);
    }
}

TEST(TutorialMap, ABombThatMissesTheBombTargetEndsOnTheBackstop)
{
    // The pilot fires north from the launch pad through the target on the brake pad: the first wall beyond it is
    // the rust backstop, with open floor all the way.
    Map const& map = tutorial_map();
    for (uint32_t x = 510; x <= 515; ++x) {
        SCOPED_TRACE(testing::Message() << "column " << x);
        uint32_t y = 500;
        while (y > 0 && map::tile_class(map.grid.at(x, y)) == map::TileClass::Open)
            --y;
        EXPECT_TRUE(is_material(map.grid.at(x, y), 3))
            << "first wall at y " << y << " is tile " << int { map.grid.at(x, y) };
        EXPECT_GT(500 - y, 10u);
    }
}

}
