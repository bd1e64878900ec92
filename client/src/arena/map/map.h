// Map: the arena's 1024 x 1024 tile grid, shared with snapshots and copied on write, and the lists derived
// from the level file (objects by kind, doors) or placed at run time (bricks), with the door state.
#pragma once

#include "base/shared_ordered_set.h"
#include "base/shared_vector.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quellix::map {

/// Tiles along each side of the map.
inline constexpr uint32_t MAP_SIDE_TILES = 1024;
inline constexpr std::size_t MAP_TILE_COUNT = std::size_t { MAP_SIDE_TILES } * MAP_SIDE_TILES;
/// Positions are in units, thousandths of a pixel: a tile is 16 pixels, 16,000 units.
inline constexpr int32_t PIXEL_UNITS = 1000;
inline constexpr int32_t TILE_PIXELS = 16;
inline constexpr int32_t TILE_UNITS = TILE_PIXELS * PIXEL_UNITS;
/// Pixels along each side of the map.
inline constexpr int32_t MAP_SIDE_PIXELS = static_cast<int32_t>(MAP_SIDE_TILES) * TILE_PIXELS;

/// Whole pixels of a position in units, rounded toward zero.
constexpr int32_t units_to_pixels(int32_t units) { return units / PIXEL_UNITS; }
/// Units of a position in whole pixels (the caller keeps the pixels within +-2,147,483).
constexpr int32_t pixels_to_units(int32_t pixels) { return pixels * PIXEL_UNITS; }
/// Tiles of a position in units, with the fraction (the camera's and the sectors' measure).
constexpr float units_to_tiles(int32_t units) { return static_cast<float>(units) / static_cast<float>(TILE_UNITS); }
/// Units of a position in tiles, with the fraction.
constexpr float tiles_to_units(float tiles) { return tiles * static_cast<float>(TILE_UNITS); }

// Tile numbers with a meaning of their own.
inline constexpr uint8_t TILE_EMPTY = 0;
inline constexpr uint8_t TILE_FIRST_DOOR = 162;
inline constexpr uint8_t TILE_LAST_DOOR = 169;
inline constexpr uint8_t TILE_OPEN_DOOR = 170;
inline constexpr uint8_t TILE_SAFE_ZONE = 171;
inline constexpr uint8_t TILE_GOAL = 172;
inline constexpr uint8_t TILE_GRAVITY_CENTRE = 220;
inline constexpr uint8_t TILE_GRAVITY_AREA = 241;
inline constexpr uint8_t TILE_BRICK = 250;

using TileGrid = std::array<uint8_t, MAP_TILE_COUNT>;

/// A tile record of a level file, also the packed form of door, object and brick positions: x in bits 0-11,
/// y in bits 12-23, tile number in bits 24-31.
constexpr uint32_t make_tile_record(uint32_t x, uint32_t y, uint8_t tile)
{
    return (x & 0xFFF) | ((y & 0xFFF) << 12) | (uint32_t { tile } << 24);
}
constexpr uint32_t tile_record_x(uint32_t record) { return record & 0xFFF; }
constexpr uint32_t tile_record_y(uint32_t record) { return (record >> 12) & 0xFFF; }
constexpr uint8_t tile_record_tile(uint32_t record) { return static_cast<uint8_t>(record >> 24); }

/// Index of tile (x, y) in the grid; both must be below 1024.
constexpr std::size_t tile_index(uint32_t x, uint32_t y) { return std::size_t { y } * MAP_SIDE_TILES + x; }

constexpr bool tile_in_map(uint32_t x, uint32_t y) { return x < MAP_SIDE_TILES && y < MAP_SIDE_TILES; }

/// The 1 MiB grid, shared between the live map, its snapshots and the renderer. Copying shares; the first
/// write through `writable()` while another holder exists copies the grid (copy on write), so a holder on
/// another thread never sees it change. Only the owning thread writes.
class SharedTileGrid {
public:
    /// A fresh grid of zeros, not shared.
    SharedTileGrid();

    TileGrid const& tiles() const { return *m_tiles; }
    /// The tile at (x, y); both must be below 1024.
    uint8_t at(uint32_t x, uint32_t y) const;
    /// A reference for a reader that keeps this version of the grid.
    std::shared_ptr<TileGrid const> share() const { return m_tiles; }

    /// The grid for writing, copied first when another holder shares it.
    TileGrid& writable();
    /// Writes one tile (copying the grid first when it is shared); both coordinates must be below 1024.
    void set(uint32_t x, uint32_t y, uint8_t tile);
    /// Counts the calls to writable() (and so to set()): the doors know from it whether anything else wrote the
    /// grid since they did.
    uint64_t write_count() const { return m_writes; }

private:
    std::shared_ptr<TileGrid> m_tiles;
    uint64_t m_writes { 0 };
};

/// A rectangle of tiles, both corners included.
struct TileRect {
    uint32_t left { 0 };
    uint32_t top { 0 };
    uint32_t right { 0 };
    uint32_t bottom { 0 };
};

/// What a list of tile records is looked up by, built once per version of the list.
struct TileRecordIndex {
    /// Tiles along each side of a block of the position index.
    static constexpr uint32_t BLOCK_TILES = 16;
    static constexpr uint32_t BLOCKS_PER_SIDE = MAP_SIDE_TILES / BLOCK_TILES;
    /// The places in the list of the records inside the map, block by block (row by row of blocks), in list
    /// order within a block: block b's records are by_block[block_start[b] .. block_start[b + 1]).
    std::vector<uint32_t> block_start;
    std::vector<uint32_t> by_block;
    /// The places of the records outside the map, in list order.
    std::vector<uint32_t> outside;
    /// For the door tiles 162 + k: the grid index of each tile whose last door record in the list is door k;
    /// and the grid index of every tile with a record, sorted.
    std::array<std::vector<uint32_t>, 8> door_tiles_by_kind;
    std::vector<uint32_t> door_tiles;
};

/// A list of tile records from a level file. Copies share it (a snapshot costs a reference count); a write copies
/// it first while another copy holds it. The index is built on first use, once per version of the list, by
/// whichever thread asks first.
class TileRecordList {
public:
    TileRecordList() = default;
    TileRecordList(std::initializer_list<uint32_t> records)
    {
        for (uint32_t const record : records)
            push_back(record);
    }

    std::size_t size() const { return m_shared ? m_shared->records.size() : 0; }
    bool empty() const { return size() == 0; }
    uint32_t operator[](std::size_t index) const { return m_shared->records[index]; }
    std::vector<uint32_t>::const_iterator begin() const { return m_shared ? m_shared->records.begin() : empty_end(); }
    std::vector<uint32_t>::const_iterator end() const { return m_shared ? m_shared->records.end() : empty_end(); }

    void push_back(uint32_t record);

    /// A stamp that differs between any two versions of any lists: what the doors last wrote from.
    uint64_t version() const { return m_shared ? m_shared->version : 0; }
    /// The index of this version (empty for an empty list).
    TileRecordIndex const& index() const;
    /// The places in the list of the records whose tile lies in `area`, in list order, when there are fewer than
    /// a quarter of the list; none when walking the whole list costs about as much.
    std::optional<std::vector<uint32_t>> places_within(TileRect area) const;

    bool operator==(TileRecordList const& other) const
    {
        return m_shared == other.m_shared || std::ranges::equal(*this, other);
    }

private:
    struct Shared {
        std::vector<uint32_t> records;
        uint64_t version { 0 };
        std::once_flag indexed;
        std::unique_ptr<TileRecordIndex const> index;
    };

    static std::vector<uint32_t>::const_iterator empty_end();
    // The list for writing, unshared and with a new version (its index built again on next use).
    std::vector<uint32_t>& writable();

    std::shared_ptr<Shared> m_shared;
};

/// A brick on the map: its expiry tick, its position with the tile it covers (packed as a tile record) and
/// the frequency whose ships and weapons it lets through.
struct PlacedBrick {
    uint32_t expiry { 0 };
    uint32_t position_and_saved_tile { 0 };
    uint16_t frequency { 0 };
    bool operator==(PlacedBrick const&) const = default;
};

/// The bricks on the map, a tile at most once each, in a list with what finds them beside it: by tile (what a tile
/// test and a frame ask for) and by expiry (what a tick's expiry asks for), so that none of them walks every brick.
/// The bricks of one expiry laid one after the other (a zone's line) form a group, linked in a ring through their
/// tiles, and the expiry index holds one entry a group: laying, replacing and removing a brick touch a fixed number
/// of records and allocate nothing of their own, so a zone's bytes buy a fixed amount of work each. All of it is
/// shared between copies and copied in small pieces as a write touches it: a snapshot costs a few reference counts.
class BrickList {
public:
    using Iterator = base::SharedVector<PlacedBrick>::Iterator;

    std::size_t size() const { return m_list.size(); }
    /// The brick at `place` in the list (below size()).
    PlacedBrick const& operator[](std::size_t place) const { return m_list[place]; }
    Iterator begin() const { return m_list.begin(); }
    Iterator end() const { return m_list.end(); }

    /// The place in the list of the brick on tile (x, y), or none; both must be below 1024.
    std::optional<std::size_t> place_at(uint32_t tile_x, uint32_t tile_y) const;
    /// The places in the list of at most `limit` bricks whose expiry `now` has reached (a 31-bit tick: reached when
    /// at most 2^30 - 1 ticks before), the earliest expiries first: a tick costs the bricks it takes.
    std::vector<std::size_t> places_due(uint32_t now, std::size_t limit) const;
    /// The places in the list of the bricks on tiles in `area`, in list order: a frame costs the tiles in view.
    std::vector<uint32_t> places_within(TileRect area) const;

    /// Adds `brick`, whose tile must lie in the map, at the end of the list; a brick already on its tile leaves the
    /// list first.
    void push_back(PlacedBrick brick);
    /// Removes the brick at `place` (below size()); the last brick takes its place.
    void remove(std::size_t place);
    void clear();

    bool operator==(BrickList const& other) const { return m_list == other.m_list; }

private:
    /// Tiles along each side of a block of the tile records.
    static constexpr uint32_t BLOCK_TILES = 32;
    static constexpr uint32_t BLOCKS_PER_SIDE = MAP_SIDE_TILES / BLOCK_TILES;
    static constexpr std::size_t BLOCK_COUNT = std::size_t { BLOCKS_PER_SIDE } * BLOCKS_PER_SIDE;
    /// What a tile knows of its brick: its place in the list plus one (0: no brick), its group, and the tiles of
    /// the group's bricks before and after it in the ring.
    struct TileRecord {
        uint32_t place_plus_one { 0 };
        uint32_t group { 0 };
        uint32_t previous { 0 };
        uint32_t next { 0 };
    };
    using TileBlock = std::array<TileRecord, std::size_t { BLOCK_TILES } * BLOCK_TILES>;
    using TileBlocks = std::array<std::shared_ptr<TileBlock>, BLOCK_COUNT>;
    /// A group of bricks of one expiry: the tile of the first in its ring, and how many it holds (0: unused).
    struct Group {
        uint32_t expiry { 0 };
        uint32_t first_tile { 0 };
        uint32_t count { 0 };
    };

    TileRecord tile_record(uint32_t tile) const;
    /// The tile's record for writing: its block (and the table of blocks) copied first while another copy holds it.
    TileRecord& writable_tile(uint32_t tile);
    /// The group a brick of `expiry` joins: the one the last brick joined when it has that expiry and still holds
    /// bricks, else a new one.
    uint32_t group_for(uint32_t expiry);
    /// Takes `tile` out of its group's ring; a group left empty leaves the expiry index.
    void unlink(uint32_t tile);

    base::SharedVector<PlacedBrick> m_list;
    /// The tile records, by block of 32 x 32 tiles; a block is made with the first brick laid in it.
    std::shared_ptr<TileBlocks> m_tiles;
    /// The groups by number, and the numbers of unused ones.
    base::SharedVector<Group> m_groups;
    base::SharedVector<uint32_t> m_free_groups;
    /// Each group's expiry (31 bits) above its number.
    base::SharedOrderedSet<uint64_t> m_deadlines;
    /// The group the last brick laid joined.
    uint32_t m_last_group { 0 };
};

/// The door generator's state as the zone synchronises it.
struct DoorState {
    int32_t seed { 0 };
    uint32_t door_tick { 0 }; // 31-bit tick up to which the doors have been advanced
    uint8_t current_mask { 0 }; // bit k set: door tile 162 + k is closed
    uint8_t previous_mask { 0 }; // the mask before the last change
    bool operator==(DoorState const&) const = default;
};

inline constexpr std::size_t OBJECT_KIND_COUNT = 9;

/// The object kinds of a level file: the tile number that places one, the square of tiles it fills from the
/// record's tile and the value written there (a gravity object also writes its own tile at the centre).
struct ObjectKind {
    uint8_t tile;
    uint8_t square;
    uint8_t fill;
};

inline constexpr std::array<ObjectKind, OBJECT_KIND_COUNT> OBJECT_KINDS { {
    { TILE_GOAL, 1, TILE_GOAL },
    { 216, 1, 216 },
    { 218, 1, 218 },
    { 217, 2, 217 },
    { 219, 6, 219 },
    { TILE_GRAVITY_CENTRE, 5, TILE_GRAVITY_AREA },
    { TILE_OPEN_DOOR, 1, TILE_OPEN_DOOR },
    { 252, 1, 252 },
    { 253, 1, 253 },
} };

/// For each tile number, the object kind (index into OBJECT_KINDS) it places, or NO_OBJECT_KIND. The level
/// reader asks once per record: a table look-up instead of a search.
inline constexpr uint8_t NO_OBJECT_KIND = 0xFF;
inline constexpr std::array<uint8_t, 256> OBJECT_KIND_BY_TILE = [] {
    std::array<uint8_t, 256> table {};
    table.fill(NO_OBJECT_KIND);
    for (std::size_t kind = 0; kind < OBJECT_KIND_COUNT; ++kind)
        table[OBJECT_KINDS[kind].tile] = static_cast<uint8_t>(kind);
    return table;
}();

/// The kind (index into OBJECT_KINDS) that a tile number places, if any.
constexpr std::optional<std::size_t> object_kind_of(uint8_t tile)
{
    uint8_t const kind = OBJECT_KIND_BY_TILE[tile];
    if (kind == NO_OBJECT_KIND)
        return std::nullopt;
    return kind;
}

/// The door mask the doors last wrote to every door tile, with the versions of the door list and of the grid
/// just after: while both are unchanged, the next change need only rewrite the doors whose bit differs.
struct DoorsWritten {
    uint8_t mask { 0 };
    uint64_t doors_version { 0 };
    uint64_t grid_writes { 0 };
};

/// The playing field. Copying a map (for a snapshot) shares the grid, the level file's lists and the bricks.
struct Map {
    std::string name;
    std::array<TileRecordList, OBJECT_KIND_COUNT> object_lists; // level file records, by kind, a tile once each
    TileRecordList doors; // level file records of tiles 162-169, a tile once
    BrickList bricks;
    std::optional<DoorState> door_state;
    SharedTileGrid grid;
    uint32_t map_checksum { 0 }; // as the zone announced it
    bool doors_changed { false };
    std::optional<DoorsWritten> doors_written;
};

/// An empty map of that name: no objects, doors, bricks or door state; a fresh grid of zeros.
Map new_map(std::string name);

}
