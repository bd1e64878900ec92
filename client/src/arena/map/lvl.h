// The reader of .lvl level files: an optional tileset bitmap, then 4-byte tile records that fill the grid and
// the object and door lists.
#pragma once

#include "map/map.h"

#include "base/result.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quellix::map {

enum class MapErrorKind : uint8_t {
    InvalidBitmapHeader,
    InvalidModernMap,
};

/// Why a level file was refused.
struct MapError {
    MapErrorKind kind { MapErrorKind::InvalidBitmapHeader };
    std::string text; // the modern-map case's detail

    bool operator==(MapError const&) const = default;
};

/// "invalid bitmap header", or "invalid modern map: " and the detail.
std::string to_string(MapError const&);

/// A level file read into a map, with the number of records dropped for lying outside the map.
struct LevelFile {
    Map map;
    uint32_t dropped_records { 0 };
};

/// Reads a level file a slice at a time, as its bytes come (inflated, or read from the cache), so that a large file
/// is spread over as many calls as its size asks, each of a bounded cost. The bytes come from the zone or the download
/// cache and are checked throughout: any content gives a map or one of the two errors, and memory grows at most with
/// the file (two bytes a tile of the map besides it). A tile that the file places again is listed once: an object
/// kind's list keeps its first record, the door list keeps the tile's first place with the door tile of its last
/// record (the one the grid shows). Nothing is logged.
class LevelReader {
public:
    LevelReader(std::string name, std::optional<DoorState> door_state);

    /// What a tile record costs of a call's budget, besides one for each tile of the square an object fills.
    static constexpr std::size_t RECORD_COST = 4;

    /// Reads on in `bytes`, the file's first bytes as far as they have come (each call's begin with the previous
    /// call's), spending about `budget` (RECORD_COST a record and a tile a tile its object fills; at least one record
    /// when one is there). `complete` says they are the whole file. The level file once it is complete and read, or
    /// its error; none while more is to come or to read. Called again after that, it gives nothing more.
    std::optional<Result<LevelFile, MapError>> advance(
        std::span<uint8_t const> bytes, bool complete, std::size_t& budget);

private:
    /// The prefix's checks once the first bytes are there; false while they are not.
    std::optional<Result<void, MapError>> start(std::span<uint8_t const> bytes, bool complete);
    void read_record(uint32_t record, std::size_t& budget);
    LevelFile finish();

    LevelFile m_level;
    TileGrid* m_tiles { nullptr };
    /// Per tile: bit k for object kind k, and DOOR_LISTED with the door's offset from 162 above it.
    std::vector<uint16_t> m_listed;
    std::vector<uint32_t> m_doors;
    std::size_t m_records_offset { 0 };
    /// Where the next record begins.
    std::size_t m_position { 0 };
    bool m_started { false };
    bool m_finished { false };
};

/// Reads a whole level file in one call of a LevelReader.
Result<LevelFile, MapError> read_lvl(
    std::string name, std::span<uint8_t const> bytes, std::optional<DoorState> door_state);

/// Logs "Dropped {} out-of-range tile records in {}" under quellix::map when the level file dropped records.
void log_dropped_records(LevelFile const& level);

/// read_lvl, logging "Dropped {} out-of-range tile records in {}" under quellix::map when records were
/// dropped. The new map starts with `door_state`, the current map's, so a door synchronisation that arrived
/// before the file is kept.
Result<Map, MapError> load_lvl(std::string name, std::span<uint8_t const> bytes, std::optional<DoorState> door_state);

}
