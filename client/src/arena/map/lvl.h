// The reader of .lvl level files: an optional tileset bitmap, then 4-byte tile records that fill the grid and
// the object and door lists.
#pragma once

#include "map/map.h"

#include "base/result.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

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

/// Reads a level file without logging. The bytes come from the zone or the download cache and are checked
/// throughout: any content gives a map or one of the two errors, and memory grows at most with the file. A tile
/// that the file places again is listed once: an object kind's list keeps its first record, the door list keeps
/// the tile's first place with the door tile of its last record (the one the grid shows).
Result<LevelFile, MapError> read_lvl(
    std::string name, std::span<uint8_t const> bytes, std::optional<DoorState> door_state);

/// read_lvl, logging "Dropped {} out-of-range tile records in {}" under quellix::map when records were
/// dropped. The new map starts with `door_state`, the current map's, so a door synchronisation that arrived
/// before the file is kept.
Result<Map, MapError> load_lvl(std::string name, std::span<uint8_t const> bytes, std::optional<DoorState> door_state);

}
