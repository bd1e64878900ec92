// Reading level files.
#include "map/lvl.h"

#include "base/neutralise.h"
#include "map/map_log_targets.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace quellix::map {

namespace {

uint32_t read_u32_le(std::span<uint8_t const> bytes, std::size_t offset)
{
    return static_cast<uint32_t>(bytes[offset]) | (static_cast<uint32_t>(bytes[offset + 1]) << 8)
        | (static_cast<uint32_t>(bytes[offset + 2]) << 16) | (static_cast<uint32_t>(bytes[offset + 3]) << 24);
}

// Fills an object's square from its top-left tile, cut off at the map's right and bottom edges.
void fill_object_square(TileGrid& tiles, uint32_t x, uint32_t y, ObjectKind const& kind)
{
    uint32_t const right = std::min(x + kind.square, MAP_SIDE_TILES);
    uint32_t const bottom = std::min(y + kind.square, MAP_SIDE_TILES);
    for (uint32_t row = y; row < bottom; ++row) {
        auto const begin = tiles.begin() + static_cast<std::ptrdiff_t>(tile_index(x, row));
        std::fill(begin, begin + static_cast<std::ptrdiff_t>(right - x), kind.fill);
    }
    if (kind.tile == TILE_GRAVITY_CENTRE && x < MAP_SIDE_TILES - 2 && y < MAP_SIDE_TILES - 2)
        tiles[tile_index(x + 2, y + 2)] = TILE_GRAVITY_CENTRE;
}

}

std::string to_string(MapError const& error)
{
    switch (error.kind) {
    case MapErrorKind::InvalidBitmapHeader:
        return "invalid bitmap header";
    case MapErrorKind::InvalidModernMap:
        return "invalid modern map: " + error.text;
    }
    return "invalid map";
}

namespace {

// A door tile listed, with the door's offset from 162 above it: the object kinds' bits come first.
constexpr uint16_t DOOR_LISTED = 1u << OBJECT_KIND_COUNT;
constexpr unsigned DOOR_SHIFT = OBJECT_KIND_COUNT + 1;
static_assert(DOOR_SHIFT + 3 <= 16);

}

LevelReader::LevelReader(std::string name, std::optional<DoorState> door_state)
    : m_level { new_map(std::move(name)), 0 }
{
    m_level.map.door_state = door_state;
}

std::optional<Result<void, MapError>> LevelReader::start(std::span<uint8_t const> bytes, bool complete)
{
    // Everything in `bytes` is outside input. Its prefix decides where the records begin: its first six bytes, or
    // all of a file that has fewer.
    if (!complete && bytes.size() < 6)
        return std::nullopt;
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "QMAP", 4) == 0)
        return Result<void, MapError> { Unexpected(
            MapError { MapErrorKind::InvalidModernMap, "classic client cannot load QMAP" }) };
    if (bytes.size() >= 6 && bytes[0] == 'B' && bytes[1] == 'M')
        m_records_offset = read_u32_le(bytes, 2); // the bitmap's total size: the tile records follow it
    m_position = m_records_offset;
    m_tiles = &m_level.map.grid.writable();
    return Result<void, MapError> {};
}

std::optional<Result<LevelFile, MapError>> LevelReader::advance(
    std::span<uint8_t const> bytes, bool complete, std::size_t& budget)
{
    if (m_finished)
        return std::nullopt;
    if (!m_started) {
        auto started = start(bytes, complete);
        if (!started)
            return std::nullopt;
        m_started = true;
        if (!*started) {
            m_finished = true;
            return Result<LevelFile, MapError> { Unexpected(started->error()) };
        }
    }
    // Bounds: the record offset is checked against the length before any record is read, every record is read
    // whole, x and y are checked against the grid before they index it, and squares are cut at the grid's edges.
    // Each record costs its share of the budget, so a call reads about as many as its budget pays for.
    bool spent = false;
    while (m_position < bytes.size() && bytes.size() - m_position >= 4 && (budget > 0 || !spent)) {
        read_record(read_u32_le(bytes, m_position), budget);
        m_position += 4;
        spent = true;
    }
    if (!complete || (m_position < bytes.size() && bytes.size() - m_position >= 4))
        return std::nullopt;
    m_finished = true;
    if (m_records_offset >= bytes.size())
        return Result<LevelFile, MapError> { Unexpected(MapError { MapErrorKind::InvalidBitmapHeader, {} }) };
    return Result<LevelFile, MapError> { finish() };
}

void LevelReader::read_record(uint32_t record, std::size_t& budget)
{
    // A list holds a tile once, however often the file repeats it: the door and object lists are walked at every
    // door change and by the view every frame, so 16 million records of one door (a 73 KB deflated file) must not
    // make 16 million entries. Repeated object records are the same record (the tile names the kind); a door
    // repeated with another door tile keeps its first place in the list and takes the last record's tile, as the
    // grid does, so the doors are written as the file last placed them. Two bytes a tile, whatever the file's size,
    // and no list passes the map's 1,048,576 tiles.
    auto const listed_at = [this](uint32_t x, uint32_t y) -> uint16_t& {
        if (m_listed.empty())
            m_listed.assign(MAP_TILE_COUNT, 0);
        return m_listed[tile_index(x, y)];
    };
    budget -= std::min(budget, RECORD_COST);
    uint32_t const x = tile_record_x(record);
    uint32_t const y = tile_record_y(record);
    uint8_t const tile = tile_record_tile(record);
    if (!tile_in_map(x, y)) {
        ++m_level.dropped_records;
        return;
    }
    auto& tiles = *m_tiles;
    tiles[tile_index(x, y)] = tile;
    if (auto const kind = object_kind_of(tile)) {
        uint16_t& seen = listed_at(x, y);
        auto const bit = static_cast<uint16_t>(1u << *kind);
        if ((seen & bit) == 0) {
            seen = static_cast<uint16_t>(seen | bit);
            m_level.map.object_lists[*kind].push_back(record);
        }
        auto const& object = OBJECT_KINDS[*kind];
        fill_object_square(tiles, x, y, object);
        budget -= std::min(budget, std::size_t { object.square } * object.square);
    } else if (tile >= TILE_FIRST_DOOR && tile <= TILE_LAST_DOOR) {
        uint16_t& seen = listed_at(x, y);
        if ((seen & DOOR_LISTED) == 0)
            m_doors.push_back(record);
        auto const door = static_cast<uint16_t>(tile - TILE_FIRST_DOOR);
        seen = static_cast<uint16_t>((seen & ((1u << DOOR_SHIFT) - 1)) | DOOR_LISTED | (door << DOOR_SHIFT));
    }
}

LevelFile LevelReader::finish()
{
    for (uint32_t const record : m_doors) {
        uint32_t const x = tile_record_x(record);
        uint32_t const y = tile_record_y(record);
        auto const door = static_cast<uint8_t>(m_listed[tile_index(x, y)] >> DOOR_SHIFT);
        m_level.map.doors.push_back(make_tile_record(x, y, static_cast<uint8_t>(TILE_FIRST_DOOR + door)));
    }
    m_doors = {};
    m_listed = {};
    return std::move(m_level);
}

Result<LevelFile, MapError> read_lvl(
    std::string name, std::span<uint8_t const> bytes, std::optional<DoorState> door_state)
{
    LevelReader reader(std::move(name), door_state);
    std::size_t budget = SIZE_MAX;
    return *reader.advance(bytes, true, budget);
}

void log_dropped_records(LevelFile const& level)
{
    if (level.dropped_records != 0)
        MAP_LOG.warn(
            "Dropped {} out-of-range tile records in {}", level.dropped_records, base::Neutralised { level.map.name });
}

Result<Map, MapError> load_lvl(std::string name, std::span<uint8_t const> bytes, std::optional<DoorState> door_state)
{
    auto level = TRY(read_lvl(std::move(name), bytes, door_state));
    log_dropped_records(level);
    return std::move(level.map);
}

}
