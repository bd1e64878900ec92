// The flag table and its per-tick touch test. Flag ids, owners and positions come from the zone: an id past the
// table's limit is ignored (logged), and a tile position is only ever compared, never used as an index.
#include "simulation/flag/flags.h"

#include "base/arith.h"
#include "net/packet/c2s.h"
#include "simulation/map_queries.h"
#include "simulation/simulation_log_targets.h"

#include <algorithm>
#include <cstdlib>

namespace quellix::simulation::flag {

namespace {

using player::Player;
using player::PlayerTable;

// Makes room for `flag_id`; false (and a warning) when it lies past the table's limit.
bool hold_flag(FlagTable& flags, uint16_t flag_id)
{
    if (flag_id >= MAX_FLAGS) {
        FLAG_LOG.warn("Flag id {} is past the flag table's limit of {}; ignored.", flag_id, MAX_FLAGS);
        return false;
    }
    // The table only grows: id 5 on an empty table makes 6 entries, and a smaller id leaves the
    // size as it is.
    if (flags.size() <= flag_id)
        flags.resize(std::size_t { flag_id } + 1);
    return true;
}

void set_at_spot(FlagState& flag, uint32_t home, uint16_t frequency)
{
    // Clears both timers and splits the home tile record into column and row; used for a
    // carry-mode-0 pickup and for the turf owner list.
    flag.status = FlagStatus::AtSpot;
    flag.touch_hold_off = 0;
    flag.request_cooldown = 0;
    flag.tile_x = static_cast<uint16_t>(map::tile_record_x(home));
    flag.tile_y = static_cast<uint16_t>(map::tile_record_y(home));
    flag.frequency = frequency;
}

// The most flags a ship may carry under the carry mode; 0 for no limit.
uint32_t carry_limit(uint8_t carry_mode)
{
    // Mode 1 allows 256 flags and any higher mode n allows n - 1, so mode 4 caps a ship at 3.
    if (carry_mode == 0)
        return 0;
    if (carry_mode == 1)
        return 256;
    return carry_mode - 1u;
}

bool may_touch(Player const& player, FlagState const& flag, uint32_t limit, uint32_t tick,
    arena_settings::ArenaSettings const& settings)
{
    // Every condition must hold; comparing frequencies keeps the flag's owning team from touching
    // it.
    return settings.ship(player.ship) != nullptr && player.respawn_countdown == 0 && player.frequency != flag.frequency
        && (limit == 0 || player.flags_carried < limit) && player::updated_recently(tick, player.last_update_tick)
        && player.position_valid != 0;
}

bool touches(Player const& player, FlagState const& flag, arena_settings::ArenaSettings const& settings)
{
    // Called only after may_touch has checked that the ship block exists. Saturating sums keep a
    // ship near the int32 edge from wrapping, and the strict tests mean a ship merely meeting the
    // tile's edge does not touch it.
    int32_t const reach = settings.ship(player.ship)->radius_or_default() * 1000;
    int64_t const left = base::sat_sub(player.position.x, reach);
    int64_t const right = base::sat_add(player.position.x, reach);
    int64_t const top = base::sat_sub(player.position.y, reach);
    int64_t const bottom = base::sat_add(player.position.y, reach);
    int64_t const square_left = int64_t { flag.tile_x } * map::TILE_UNITS;
    int64_t const square_top = int64_t { flag.tile_y } * map::TILE_UNITS;
    return left < square_left + map::TILE_UNITS && right > square_left && top < square_top + map::TILE_UNITS
        && bottom > square_top;
}

}

std::span<uint32_t const> map_flag_tiles(map::Map const& map) { return map.object_lists[FLAG_OBJECT_KIND]; }

bool apply_flag_pickup(FlagTable& flags, uint16_t flag_id, player::PlayerId player_id, PlayerTable& players,
    std::span<uint32_t const> flag_tiles, arena_settings::ArenaSettings const& settings)
{
    if (!hold_flag(flags, flag_id))
        return false;
    FlagState& flag = flags[flag_id];
    Player* player = players.find_player_mut(player_id);
    // In any nonzero carry mode the flag is marked carried even when the player is not in the
    // table; only a found player gains a flag and a fresh drop timer. In mode 0 the flag changes
    // only with a map spot and a known player, yet true is returned either way.
    if (settings.flag_byte_1384 != 0) {
        flag.status = FlagStatus::Carried;
        flag.carrier = player_id;
        if (player != nullptr) {
            player->flags_carried = base::sat_add<uint16_t>(player->flags_carried, 1);
            player->flag_timer = base::sat_cast<uint32_t>(settings.flag_drop_delay);
        }
    } else if (flag_id < flag_tiles.size() && player != nullptr) {
        set_at_spot(flag, flag_tiles[flag_id], player->frequency);
    }
    return true;
}

bool apply_flag_position(FlagTable& flags, net::packet::ServerPacket::FlagPosition const& position)
{
    if (!hold_flag(flags, position.flag_id))
        return false;
    FlagState& flag = flags[position.flag_id];
    flag.status = FlagStatus::Dropped;
    flag.touch_hold_off = 0;
    flag.request_cooldown = 0;
    flag.tile_x = position.tile_x;
    flag.tile_y = position.tile_y;
    flag.frequency = position.frequency;
    return true;
}

void apply_turf_owners(FlagTable& flags, std::span<uint16_t const> frequencies, std::span<uint32_t const> flag_tiles)
{
    // There is room for one entry more than the owners, capped at MAX_FLAGS: 3 owners give at
    // least 4 entries, but only as many flags as there are owners, map spots and entries are set.
    std::size_t const wanted = std::min(frequencies.size() + 1, MAX_FLAGS);
    if (frequencies.size() + 1 > MAX_FLAGS)
        FLAG_LOG.warn("Turf flag owners for {} flags; the flag table holds {}.", frequencies.size(), MAX_FLAGS);
    if (flags.size() < wanted)
        flags.resize(wanted);
    std::size_t const count = std::min({ frequencies.size(), flag_tiles.size(), flags.size() });
    for (std::size_t index = 0; index < count; ++index)
        set_at_spot(flags[index], flag_tiles[index], frequencies[index]);
}

void clear_carried_flags(player::PlayerId player_id, PlayerTable& players)
{
    if (Player* player = players.find_player_mut(player_id))
        player->flags_carried = 0;
}

void update_flags(FlagTable& flags, PlayerTable& players, uint32_t connection_tick,
    arena_settings::ArenaSettings const& settings, OutgoingPacketSink& sink)
{
    uint32_t const limit = carry_limit(settings.flag_byte_1384);
    player::PlayerId const own_id = players.own_id();
    for (std::size_t index = 0; index < flags.size(); ++index) {
        FlagState& flag = flags[index];
        // Carried and never-described flags are not on the map, so they are skipped and their
        // timers do not run.
        if (flag.status != FlagStatus::AtSpot && flag.status != FlagStatus::Dropped)
            continue;
        // The hold-off falls by one per tick, and the flag is free on the tick it reaches 0: with
        // 1 left, it counts down and is free at once.
        bool const free = flag.touch_hold_off == 0 || --flag.touch_hold_off == 0;
        if (flag.request_cooldown > 0)
            --flag.request_cooldown;
        // A flag at its spot is still tested while its hold-off runs; only a dropped flag waits.
        if ((flag.status == FlagStatus::Dropped && !free) || players.size() == 0)
            continue;
        for (Player const& player : players.records()) {
            if (!may_touch(player, flag, limit, connection_tick, settings) || !touches(player, flag, settings))
                continue;
            // Any touching ship, own or not, restarts a dropped flag's hold-off; the own ship
            // still asks in the same pass.
            if (flag.status == FlagStatus::Dropped)
                flag.touch_hold_off = FLAG_TOUCH_HOLD_OFF;
            // Only the own ship asks the zone, at most once per 20 ticks per flag.
            if (player.id == own_id && flag.request_cooldown == 0) {
                flag.request_cooldown = FLAG_REQUEST_COOLDOWN;
                send_reliable_logged(sink, net::packet::build_flag_pickup(static_cast<uint16_t>(index)), FLAG_LOG);
            }
        }
    }

    Player* own = players.player_mut();
    // The carry timer runs only while flags are carried; the decrement that reaches 0 sends one
    // drop request, and no further request follows while it stays at 0.
    if (own != nullptr && own->flags_carried > 0 && own->flag_timer > 0 && --own->flag_timer == 0)
        send_reliable_logged(sink, net::packet::build_flag_drop(), FLAG_LOG);
}

}
