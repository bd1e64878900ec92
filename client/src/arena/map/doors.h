// Doors: their open or closed state follows the door generator, which the zone seeds and times; each update
// draws a mask whose bit k closes door tile 162 + k.
#pragma once

#include "map/map.h"

#include "arena_settings/arena_settings.h"

#include <cstdint>
#include <span>

namespace quellix::map {

/// The number of generator steps one door update takes in `door_mode`: 7 for mode -1, 1 for mode -2,
/// 0 otherwise.
uint32_t door_steps_per_update(int16_t door_mode);

/// One door update: the new mask, stepping `seed` as `door_mode` asks.
uint8_t next_door_mask(int32_t& seed, int16_t door_mode);

/// Rewrites every door tile of `tiles` from `mask`: door 162 + k stays closed when bit k is set and shows
/// the open door (170) otherwise. Records outside the map or of other tiles are skipped.
void apply_doors(std::span<uint32_t const> doors, TileGrid& tiles, uint8_t mask);

/// Advances the doors to `now` (31-bit tick): one update per `door_delay` ticks (at least 1) that passed
/// since the door tick. Nothing happens without doors or door state. However far `now` lies from the door
/// tick, the cost is logarithmic: only the last two updates' masks can show, so the generator jumps over the
/// others and lands exactly where stepping would have.
void tick_doors(Map& map, int16_t door_delay, int16_t door_mode, uint32_t now);

/// The zone's door seed and time (the security request): advances under the old state, then either restores
/// the previous mask (a time before the door tick) or re-bases the state on the new seed and time.
void sync_doors(Map& map, arena_settings::ArenaSettings const& settings, uint32_t seed, uint32_t now);

/// New arena settings: writes the doors from the low byte of the door mode and shifts that byte into the
/// door state's masks.
void apply_map_settings(Map& map, int16_t door_mode);

}
