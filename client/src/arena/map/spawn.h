// The tile where the own ship enters the map: from the arena's spawn points, or from a spawn area that grows
// with the number of players, every candidate tested for the ship's fit.
#pragma once

#include "map/map.h"

#include "arena_settings/arena_settings.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace quellix::map {

/// A position in thousandths of a pixel.
struct SpawnPosition {
    int32_t x { 0 };
    int32_t y { 0 };
    bool operator==(SpawnPosition const&) const = default;
};

/// The side in tiles of the spawn area that an arena without spawn points uses for `player_count` players.
uint32_t spawn_area_side(arena_settings::ArenaSettings const& settings, std::size_t player_count);

/// A spawn position for a ship (1 to 8) of `frequency`: the centre of the chosen tile in thousandths of a
/// pixel, or none after 100 failed tries. `seed` is any number; the door generator draws from it.
std::optional<SpawnPosition> choose_spawn_position(arena_settings::ArenaSettings const& settings, Map const& map,
    uint8_t ship, uint16_t frequency, uint32_t seed, std::size_t player_count);

}
