// Flags: the table of the arena's flags as the zone last described them, the own ship's pickup and drop
// requests, and what the view draws of them.
#pragma once

#include "arena_settings/arena_settings.h"
#include "map/map.h"
#include "net/packet/server_packet.h"
#include "player/player.h"
#include "simulation/packet_sink.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quellix::simulation::flag {

/// Flags the table holds at most. Flag ids come from the zone; an id past this is ignored, so the table (which
/// every tick walks and every snapshot copies) cannot be made to grow to 65535 entries.
inline constexpr std::size_t MAX_FLAGS = 1024;
/// Ticks a dropped flag cannot be touched again after a touch.
inline constexpr uint32_t FLAG_TOUCH_HOLD_OFF = 300;
/// Ticks between two pickup requests of the own ship for one flag.
inline constexpr uint32_t FLAG_REQUEST_COOLDOWN = 20;

enum class FlagStatus : uint16_t {
    /// At its map flag spot, owned by the frequency (a turf flag).
    AtSpot = 0,
    Carried = 1,
    /// On the map where the zone put it.
    Dropped = 2,
    /// Never described.
    Unknown = 3,
};

struct FlagState {
    FlagStatus status { FlagStatus::Unknown };
    player::PlayerId carrier { 0 };
    /// While above 0 a dropped flag cannot be touched.
    uint32_t touch_hold_off { 0 };
    /// While above 0 the own ship sends no new pickup request for this flag.
    uint32_t request_cooldown { 0 };
    uint16_t tile_x { 0 };
    uint16_t tile_y { 0 };
    /// The owning frequency, 0xFFFF for none.
    uint16_t frequency { 0 };

    bool operator==(FlagState const&) const = default;
};

/// Indexed by flag id.
using FlagTable = std::vector<FlagState>;

/// The map's flag spots in map order: entry i is flag i's home tile (x in bits 0-11, y in bits 12-23).
std::span<uint32_t const> map_flag_tiles(map::Map const& map);

/// The zone's flag claim: the flag is carried by the player, or (turf flags, carry mode 0) set on its spot for
/// the player's frequency. False when the id is past MAX_FLAGS and nothing changed.
bool apply_flag_pickup(FlagTable& flags, uint16_t flag_id, player::PlayerId player_id, player::PlayerTable& players,
    std::span<uint32_t const> flag_tiles, arena_settings::ArenaSettings const& settings);

/// The zone's placement of a flag on the map (dropped); its carrier is left as it was. False when the id is
/// past MAX_FLAGS.
bool apply_flag_position(FlagTable& flags, net::packet::ServerPacket::FlagPosition const& position);

/// The zone's list of turf flag owners: flag i stands on its spot, owned by frequency i.
void apply_turf_owners(FlagTable& flags, std::span<uint16_t const> frequencies, std::span<uint32_t const> flag_tiles);

/// The zone dropped the player's flags.
void clear_carried_flags(player::PlayerId player_id, player::PlayerTable& players);

/// Once per client tick: the flags' timers, ships touching flags (the own ship asks the zone for them), and the
/// own carry timer, which asks the zone to drop the flags when it runs out.
void update_flags(FlagTable& flags, player::PlayerTable& players, uint32_t connection_tick,
    arena_settings::ArenaSettings const& settings, OutgoingPacketSink& sink);

}
