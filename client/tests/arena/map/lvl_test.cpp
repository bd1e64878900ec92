#include "map/lvl.h"

#include "map/doors.h"
#include "support/byte_mutator.h"
#include "support/level_file_builder.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

namespace quellix::map {
namespace {

using test::LevelFileBuilder;

LevelFile read(std::vector<uint8_t> const& bytes, std::optional<DoorState> door_state = {})
{
    auto level = read_lvl("arena.lvl", bytes, door_state);
    EXPECT_TRUE(level.has_value()) << (level.has_value() ? "" : to_string(level.error()));
    return level.has_value() ? std::move(level).value() : LevelFile {};
}

std::vector<uint8_t> text_bytes(std::string_view text) { return { text.begin(), text.end() }; }

// True when a write to the grid goes to the grid it holds, which it does when nothing else holds that grid.
bool writes_in_place(SharedTileGrid& grid)
{
    auto const* held = &grid.tiles();
    (void)grid.writable();
    return &grid.tiles() == held;
}

TEST(Lvl, RefusedFiles)
{
    struct Case {
        char const* name;
        std::vector<uint8_t> bytes;
        MapError expected;
    };
    auto const records = LevelFileBuilder().wall(1, 1).wall(2, 2).bytes();
    std::vector<uint8_t> qmap = text_bytes("QMAP");
    qmap.insert(qmap.end(), records.begin(), records.end());
    MapError const bad_bitmap { MapErrorKind::InvalidBitmapHeader, {} };
    Case const cases[] = {
        { "modern map, even with records after the magic", qmap,
            { MapErrorKind::InvalidModernMap, "classic client cannot load QMAP" } },
        { "bare modern magic", text_bytes("QMAP"),
            { MapErrorKind::InvalidModernMap, "classic client cannot load QMAP" } },
        { "empty file", {}, bad_bitmap },
        { "bitmap size equal to the file", LevelFileBuilder().bitmap_header(64, 64).bytes(), bad_bitmap },
        { "bitmap size past the file", LevelFileBuilder().bitmap_header(0xFFFF'FFFF, 40).wall(1, 1).bytes(),
            bad_bitmap },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const level = read_lvl("arena.lvl", c.bytes, std::nullopt);
        ASSERT_FALSE(level.has_value());
        EXPECT_EQ(level.error(), c.expected);
    }
    EXPECT_EQ(to_string(MapError { MapErrorKind::InvalidModernMap, "classic client cannot load QMAP" }),
        "invalid modern map: classic client cannot load QMAP");
    EXPECT_EQ(to_string(bad_bitmap), "invalid bitmap header");
}

TEST(Lvl, RecordsWithAndWithoutATileset)
{
    for (uint32_t const tileset : { 0u, 6u, 1078u + 304u * 160u }) {
        SCOPED_TRACE(tileset);
        LevelFileBuilder builder;
        if (tileset != 0)
            builder.tileset(tileset);
        builder.wall(0, 0).tile(1023, 1023, 5).safe_zone(10, 20).brick_tile(11, 20).tile(3, 3, 9).tile(3, 3, 0);
        // Three trailing bytes make no whole record and are ignored.
        uint8_t const trailing[] = { 0x01, 0x02, 0x03 };
        builder.raw(trailing);
        auto const level = read(builder.bytes());
        Map const& map = level.map;
        EXPECT_EQ(map.name, "arena.lvl");
        EXPECT_EQ(level.dropped_records, 0u);
        EXPECT_EQ(map.grid.at(0, 0), 1);
        EXPECT_EQ(map.grid.at(1023, 1023), 5);
        EXPECT_EQ(map.grid.at(10, 20), 171);
        EXPECT_EQ(map.grid.at(11, 20), 250);
        EXPECT_EQ(map.grid.at(3, 3), 0); // a tile-0 record clears
        EXPECT_EQ(map.grid.at(1, 0), 0);
        EXPECT_TRUE(map.doors.empty());
        EXPECT_EQ(map.bricks.size(), 0u);
        EXPECT_EQ(map.map_checksum, 0u);
    }
}

// The prefix test needs six bytes: a five-byte file beginning "BM" is one record from offset 0, which lies
// outside the map ("BM" makes x 0xD42).
TEST(Lvl, FiveBytesBeginningWithBitmapMagicAreOneRecord)
{
    std::vector<uint8_t> const bytes { 'B', 'M', 0x00, 0x01, 0x00 };
    EXPECT_EQ(read(bytes).dropped_records, 1u);
}

TEST(Lvl, OutOfRangeRecordsAreDroppedWithOneWarning)
{
    test::LogCapture log;
    auto const bytes
        = LevelFileBuilder().out_of_range(1024, 0).wall(5, 5).out_of_range(0, 1024).out_of_range(4095, 4095).bytes();
    auto const map = load_lvl("zone.lvl", bytes, std::nullopt);
    ASSERT_TRUE(map.has_value());
    EXPECT_EQ(map->grid.at(5, 5), 1);
    EXPECT_EQ(map->grid.at(0, 0), 0);
    EXPECT_EQ(log.count("quellix::map", "Dropped 3 out-of-range tile records in zone.lvl"), 1u);
    EXPECT_EQ(log.lines().size(), 1u);

    test::LogCapture quiet;
    ASSERT_TRUE(load_lvl("zone.lvl", LevelFileBuilder().wall(5, 5).bytes(), std::nullopt).has_value());
    EXPECT_TRUE(quiet.lines().empty());
}

TEST(Lvl, ObjectsFillTheirSquaresCutAtTheEdges)
{
    auto const level = read(LevelFileBuilder()
                                .tile(100, 100, 219) // 6 x 6
                                .tile(1023, 50, 219) // only column 1023
                                .tile(200, 1022, 220) // two rows of 241, no centre
                                .tile(300, 300, 220) // 5 x 5 with the centre
                                .tile(400, 400, 217) // 2 x 2
                                .goal(500, 500)
                                .tile(600, 600, 252)
                                .tile(700, 700, 170)
                                .bytes());
    Map const& map = level.map;
    auto count = [&](uint8_t tile, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
        int found = 0;
        for (uint32_t y = y0; y <= y1; ++y)
            for (uint32_t x = x0; x <= x1; ++x)
                found += map.grid.at(x, y) == tile ? 1 : 0;
        return found;
    };
    EXPECT_EQ(count(219, 99, 99, 106, 106), 36);
    EXPECT_EQ(count(219, 100, 100, 105, 105), 36);
    EXPECT_EQ(count(219, 1018, 48, 1023, 57), 6);
    EXPECT_EQ(count(219, 1023, 50, 1023, 55), 6);
    EXPECT_EQ(count(241, 195, 1015, 210, 1023), 10);
    EXPECT_EQ(count(241, 200, 1022, 204, 1023), 10);
    EXPECT_EQ(count(220, 195, 1015, 210, 1023), 0);
    EXPECT_EQ(map.grid.at(302, 302), 220);
    EXPECT_EQ(count(241, 300, 300, 304, 304), 24);
    EXPECT_EQ(count(217, 399, 399, 402, 402), 4);
    EXPECT_EQ(map.grid.at(500, 500), 172);
    EXPECT_EQ(map.grid.at(501, 500), 0);

    struct Kind {
        std::size_t index;
        std::size_t entries;
    };
    constexpr Kind kinds[]
        = { { 0, 1 }, { 1, 0 }, { 2, 0 }, { 3, 1 }, { 4, 2 }, { 5, 2 }, { 6, 1 }, { 7, 1 }, { 8, 0 } };
    for (auto const& kind : kinds)
        EXPECT_EQ(map.object_lists[kind.index].size(), kind.entries) << kind.index;
    EXPECT_EQ(map.object_lists[4][1], make_tile_record(1023, 50, 219));
    EXPECT_EQ(map.object_lists[5][0], make_tile_record(200, 1022, 220));
}

TEST(Lvl, LaterRecordsWinAndEveryRecordStaysListed)
{
    auto const level = read(LevelFileBuilder()
                                .door(7, 7, 0)
                                .door(8, 8, 7)
                                .tile(7, 7, 172)
                                .goal(9, 9)
                                .tile(9, 9, 1)
                                .tile(10, 10, 219)
                                .wall(12, 12) // inside the square, overwritten only by later squares
                                .tile(12, 12, 219)
                                .bytes());
    Map const& map = level.map;
    EXPECT_EQ(map.grid.at(7, 7), 172);
    EXPECT_EQ(map.grid.at(9, 9), 1);
    EXPECT_EQ(map.grid.at(12, 12), 219);
    EXPECT_EQ(map.doors, (TileRecordList { make_tile_record(7, 7, 162), make_tile_record(8, 8, 169) }));
    EXPECT_EQ(map.object_lists[0], (TileRecordList { make_tile_record(7, 7, 172), make_tile_record(9, 9, 172) }));
    EXPECT_EQ(map.object_lists[4].size(), 2u);
}

// A tile the file places again is listed once per list: the door list keeps the tile's first place with the last
// door tile, the one the grid shows, and an object's repeats are the same record. A hostile map of a hundred
// thousand records of one door lists one door, and applying the doors writes what the grid showed.
TEST(Lvl, RepeatedRecordsAtOneTileAreListedOnce)
{
    LevelFileBuilder builder;
    builder.door(7, 7, 0).door(3, 3, 5);
    for (int i = 0; i < 100'000; ++i)
        builder.door(7, 7, static_cast<uint8_t>(i % 8)).goal(9, 9).tile(10, 10, 219);
    builder.door(7, 7, 2).door(3, 3, 5);
    auto const level = read(builder.bytes());
    Map const& map = level.map;
    EXPECT_EQ(map.doors, (TileRecordList { make_tile_record(7, 7, 164), make_tile_record(3, 3, 167) }));
    EXPECT_EQ(map.grid.at(7, 7), 164);
    EXPECT_EQ(map.object_lists[0], TileRecordList { make_tile_record(9, 9, 172) });
    EXPECT_EQ(map.object_lists[4], TileRecordList { make_tile_record(10, 10, 219) });
    EXPECT_EQ(map.grid.at(15, 15), 219) << "the square is filled as before";

    // The doors written from the list close tile 164 where the grid has it, and open it by its bit.
    TileGrid grid = map.grid.tiles();
    apply_doors(map.doors, grid, uint8_t { 1u << 2 });
    EXPECT_EQ(grid[tile_index(7, 7)], 164);
    EXPECT_EQ(grid[tile_index(3, 3)], TILE_OPEN_DOOR);
    apply_doors(map.doors, grid, 0);
    EXPECT_EQ(grid[tile_index(7, 7)], TILE_OPEN_DOOR);
}

TEST(Lvl, LoadingKeepsTheGivenDoorStateAndANewMapHasNone)
{
    DoorState const doors { .seed = 77, .door_tick = 1234, .current_mask = 0x0F, .previous_mask = 0xF0 };
    auto const level = read(LevelFileBuilder().door(1, 1, 2).bytes(), doors);
    ASSERT_TRUE(level.map.door_state.has_value());
    EXPECT_EQ(*level.map.door_state, doors);
    EXPECT_EQ(level.map.grid.at(1, 1), 164); // door tiles keep their file values until the first door write

    Map fresh = new_map("next.lvl");
    EXPECT_EQ(fresh.name, "next.lvl");
    EXPECT_FALSE(fresh.door_state.has_value());
    EXPECT_TRUE(std::all_of(fresh.grid.tiles().begin(), fresh.grid.tiles().end(), [](uint8_t t) { return t == 0; }));
    EXPECT_TRUE(writes_in_place(fresh.grid));
}

// A snapshot copy of a map shares its grid; the live map's next write copies it and the snapshot keeps the
// tiles it was taken with.
TEST(Lvl, GridIsCopiedOnWrite)
{
    Map live = read(LevelFileBuilder().wall(4, 4).bytes()).map;
    EXPECT_TRUE(writes_in_place(live.grid));
    Map const snapshot = live;
    EXPECT_EQ(&snapshot.grid.tiles(), &live.grid.tiles());

    live.grid.set(4, 4, 0);
    EXPECT_NE(&snapshot.grid.tiles(), &live.grid.tiles());
    EXPECT_EQ(snapshot.grid.at(4, 4), 1);
    EXPECT_EQ(live.grid.at(4, 4), 0);

    auto const* before = &live.grid.tiles();
    live.grid.set(5, 5, 1);
    EXPECT_EQ(&live.grid.tiles(), before) << "an unshared grid is written in place";
}

// Read a slice at a time as its bytes come (an inflating stream), a level file gives the map or the error it gives
// read whole, and no call spends more than its budget and one record's cost, whatever the file.
TEST(Lvl, ReadAsItsBytesComeASliceACall)
{
    auto const qmap = [] {
        auto bytes = text_bytes("QMAP");
        auto const records = LevelFileBuilder().wall(1, 1).bytes();
        bytes.insert(bytes.end(), records.begin(), records.end());
        return bytes;
    }();
    std::vector<std::vector<uint8_t>> const files {
        LevelFileBuilder().wall_rect(0, 0, 3, 3).door(5, 5, 1).goal(6, 6).tile(7, 7, 219).tile(1020, 1020, 220).bytes(),
        LevelFileBuilder().tileset(54).safe_zone(1, 1).door(9, 9, 2).door(9, 9, 5).out_of_range(2000, 3).bytes(),
        LevelFileBuilder().tileset(6).tile(1022, 1023, 219).bytes(),
        LevelFileBuilder().tile(10, 10, 219).tile(10, 10, 219).wall(3, 3).bytes(),
        qmap,
        { 'B', 'M', 0x00, 0x01, 0x00 },
        {},
        LevelFileBuilder().bitmap_header(0xFFFF'FFFF, 40).wall(1, 1).bytes(),
    };
    constexpr std::size_t MOST_RECORD_COST = LevelReader::RECORD_COST + 6 * 6;
    for (std::size_t f = 0; f < files.size(); ++f) {
        auto const& file = files[f];
        auto const whole = read_lvl("arena.lvl", file, DoorState { 3, 4, 5, 6 });
        for (std::size_t const piece : { std::size_t { 3 }, std::size_t { 1000 } }) {
            for (std::size_t const per_call : { std::size_t { 1 }, std::size_t { 200 } }) {
                SCOPED_TRACE(testing::Message()
                    << "file " << f << ", " << piece << " bytes come at a time, budget " << per_call);
                LevelReader reader("arena.lvl", DoorState { 3, 4, 5, 6 });
                std::optional<Result<LevelFile, MapError>> read;
                std::size_t come = 0;
                for (int call = 0; call < 100'000 && !read; ++call) {
                    come = std::min(file.size(), come + piece);
                    std::size_t budget = per_call;
                    read = reader.advance(std::span(file).first(come), come == file.size(), budget);
                }
                ASSERT_TRUE(read.has_value());
                ASSERT_EQ(read->has_value(), whole.has_value());
                if (!whole) {
                    EXPECT_EQ(read->error(), whole.error());
                    continue;
                }
                auto const& map = (*read)->map;
                EXPECT_EQ(map.grid.tiles(), whole->map.grid.tiles());
                EXPECT_EQ(map.object_lists, whole->map.object_lists);
                EXPECT_EQ(map.doors, whole->map.doors);
                EXPECT_EQ(map.door_state, whole->map.door_state);
                EXPECT_EQ((*read)->dropped_records, whole->dropped_records);
                std::size_t budget = per_call;
                EXPECT_FALSE(reader.advance(file, true, budget)) << "nothing more once done";
            }
        }
    }
    // A call spends about its budget: a file of objects whose squares cost most takes as many calls as its records'
    // costs ask, at most one record past each call's budget.
    auto const squares = [] {
        LevelFileBuilder builder;
        for (uint32_t x = 0; x < 1000; ++x)
            builder.tile(x, 0, 219);
        return builder.bytes();
    }();
    LevelReader reader("squares.lvl", std::nullopt);
    std::size_t calls = 0;
    while (true) {
        std::size_t budget = 100;
        auto const read = reader.advance(squares, true, budget);
        ++calls;
        if (read)
            break;
        EXPECT_EQ(budget, 0u);
    }
    EXPECT_GE(calls, squares.size() / 4 * MOST_RECORD_COST / (100 + MOST_RECORD_COST));
}

// Fixed-seed mutations of valid level files: every input reads to a map or a refusal, without a crash, and
// the lists never hold more entries than the file has records. QUELLIX_TEST_MUTATIONS sets a longer run.
TEST(Lvl, MutationRun)
{
    std::vector<std::vector<uint8_t>> const seeds {
        LevelFileBuilder().wall_rect(0, 0, 3, 3).door(5, 5, 1).goal(6, 6).tile(7, 7, 219).tile(1020, 1020, 220).bytes(),
        LevelFileBuilder()
            .tileset(54)
            .safe_zone(1, 1)
            .brick_tile(2, 2)
            .out_of_range(2000, 3)
            .door(1023, 1023, 7)
            .bytes(),
        LevelFileBuilder().tileset(6).tile(1022, 1023, 219).bytes(),
    };
    test::ByteMutator mutator(0x5eed'1e7e1);
    std::size_t const iterations = test::mutation_iterations(400);
    for (std::size_t i = 0; i < iterations; ++i) {
        auto const& seed = seeds[mutator.below(seeds.size())];
        auto const input = mutator.mutate(seed);
        auto const level = read_lvl("mutated.lvl", input, std::nullopt);
        if (!level)
            continue;
        std::size_t listed = level->map.doors.size();
        for (auto const& list : level->map.object_lists)
            listed += list.size();
        ASSERT_LE(listed + level->dropped_records, input.size() / 4) << "iteration " << i;
    }
}

}
}
