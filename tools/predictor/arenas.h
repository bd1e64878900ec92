// Where the training flights happen: the tutorial's training ground and maps of our own making (pillared
// halls, rooms with doorways and bricks, asteroid fields, corridor mazes, and a held-out fortress that no
// training flight sees), and the ship settings each flight flies with.
#pragma once

#include "random.h"

#include "arena_settings/arena_settings.h"
#include "map/map.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quellix::predictor_tools {

/// A rectangle of tiles, edges included.
struct TileArea {
    uint32_t left { 0 };
    uint32_t top { 0 };
    uint32_t right { 0 };
    uint32_t bottom { 0 };
};

struct Arena {
    std::string name;
    map::Map map;
    /// Where flights start and where pilots head for.
    TileArea area;
};

/// The maps training flights use; the tutorial's training ground is the first.
std::vector<Arena> training_arenas(uint64_t seed);

/// A map of a layout no training map has, for the evaluation.
Arena held_out_arena(uint64_t seed);

/// The built-in settings with ship `ship` (1 to 8) given turning, thrust, speed, afterburner and size figures of
/// its own, each varied by up to a quarter from flight to flight, and a varied bounce factor.
arena_settings::ArenaSettings flight_settings(uint8_t ship, Random& random);

}
