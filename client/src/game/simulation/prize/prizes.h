// Prizes: the power-ups lying on the map. Every client of an arena places them itself from the zone's seed with
// the shared generator, so all see the same ones; ships pick them up, the own ship's pickup is granted here and
// reported to the zone, and grant_prize applies a prize to the own ship for every other source too.
#pragma once

#include "arena_settings/arena_settings.h"
#include "base/result.h"
#include "map/map.h"
#include "player/player.h"
#include "simulation/own_ship_warp.h"
#include "simulation/packet_sink.h"
#include "simulation/ship_stats.h"
#include "simulation/timed_messages.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quellix::simulation::prize {

/// The largest prize kind.
inline constexpr int32_t PRIZE_KIND_LAST = 28;
inline constexpr int32_t PRIZE_WARP = 7;
inline constexpr int32_t PRIZE_FULL_CHARGE = 13;
inline constexpr int32_t PRIZE_MULTIPRIZE = 25;

struct PrizeRecord {
    /// Ticks left; 0 = gone.
    uint32_t lifetime { 0 };
    /// 1 to 28, negative for a negative prize.
    int32_t kind { 0 };
    uint16_t tile_x { 0 };
    uint16_t tile_y { 0 };

    bool operator==(PrizeRecord const&) const = default;
};

/// The World's prize state.
struct PrizeState {
    /// Prizes on the map; ageing changes their order.
    std::vector<PrizeRecord> prizes;
    /// The generator's state; none until the zone's security request sets it.
    std::optional<uint32_t> seed;
    uint32_t ticks_since_generation { 0 };
    /// The last tick whose draws are made from the seed; none until the first update after the zone gives one.
    std::optional<uint32_t> drawn_through;
    /// The tick from which the draws every other client has made are still owed here (the one the zone drew the
    /// seed at, or the one after this client left the arena under it); the next update makes them.
    std::optional<uint32_t> draws_owed_since;
    /// How many players the others counted before this client came, while draws are owed, when it knows: the ones
    /// it last saw there, less itself. Unknown, it is one fewer than now.
    std::optional<uint32_t> players_before_arrival;
    /// The first tick this client counted in the arena: until then the clients already there counted one player
    /// fewer.
    std::optional<uint32_t> arrived_at;

    bool operator==(PrizeState const&) const = default;
};

/// The zone's prize seed as it handed it: its value and the zone's tick it was drawn at.
struct SeedDraw {
    uint32_t value { 0 };
    uint32_t drawn_at { 0 };

    bool operator==(SeedDraw const&) const = default;
};

/// An arena's prizes as this client left them.
struct LeftPrizes {
    /// The seed in force there when it left.
    SeedDraw seed;
    PrizeState state;
    /// The players it counted there, itself among them.
    uint32_t players { 0 };
};

/// What a client keeps of the arenas it left, so that one that comes back while the seed it left under is still
/// in force lays the prizes of the clients that stayed: they drew from that seed all along, with this client
/// counted until it left. A zone hands only the seed in force, so an arena's older seeds never come back; the
/// memory keeps the last few arenas' seeds, newest first, and none with more prizes than a real arena holds,
/// whatever a zone sends.
class PrizeMemory {
public:
    /// Arenas kept at most.
    static constexpr std::size_t ARENAS = 4;
    /// An arena with more prizes lying about is not kept: coming back, the client catches up as a newcomer does.
    static constexpr std::size_t MAX_PRIZES = 4096;

    /// The zone's seed for the arena the client is in. When the client left this arena under the same seed (the
    /// same value, drawn at the same tick), the prizes take up where it left them and only the draws of the time it
    /// was away are owed; else they start over from the seed (set_prize_seed).
    void seed_given(PrizeState& state, SeedDraw seed);
    /// The client stops counting in its arena, which held `player_count` players: it enters another, its
    /// connection ends, or a new connection takes over. Once it has drawn from the arena's seed the prizes are
    /// kept; nothing more is kept of that arena until the zone gives a seed again.
    void leave(PrizeState const& state, std::size_t player_count);
    /// The zone's last word came before this: the arena as it stands (a copy, none past MAX_PRIZES) is the one
    /// the client leaves with should the zone turn out to have let it go without a word since.
    void last_word(PrizeState const& state, std::size_t player_count);
    /// As leave, with the arena as it stood at the zone's last word when there is one under the seed in force: a
    /// zone that lets a pilot go once it no longer hears it counted the pilot up to then, as far as the client can
    /// know.
    void leave_at_last_word(PrizeState const& state, std::size_t player_count);

private:
    std::optional<SeedDraw> m_in_force;
    std::vector<LeftPrizes> m_left;
    /// The arena at the zone's last word, under the seed then in force.
    std::optional<LeftPrizes> m_last_word;
};

enum class PrizeError : uint8_t {
    InvalidPrizeId = 0,
    InvalidShip = 1,
};

/// "invalid prize id", "invalid ship for prizing".
std::string_view to_string(PrizeError);

/// The zone's prize seed (its security request), drawn at the zone's tick `drawn_at`: the arena's prizes start
/// over from it. The prizes lying about go with the old seed: they came from whatever seeds this client held before
/// (one that joined later held other ones, or none), and their number would limit what the new seed places, so
/// that two clients given the same seed would place different prizes from then on. Every client has been drawing
/// from the seed since `drawn_at` (a zone hands one who comes later the seed it drew earlier), so the next update
/// first makes the draws owed since then.
void set_prize_seed(PrizeState& state, uint32_t seed, uint32_t drawn_at);

/// Arena entry: no prizes and no seed until the zone gives one. `first_tick` is the first tick this client counts
/// in the arena.
void enter_arena(PrizeState& state, uint32_t first_tick);

/// Once per client tick (`connection_tick`, on the zone's clock): the draws a new seed owes are made first, then
/// ships touching prizes take them (the own ship's is granted, counted in its bounty, sounded and reported to the
/// zone), prizes age, and new ones are placed when the prize delay has passed. `own_ship` is the own ship's state
/// while the own player flies, none otherwise.
void update_prizes(PrizeState& state, player::PlayerTable& players, arena_settings::ArenaSettings const& settings,
    map::Map const& map, uint32_t connection_tick, OutgoingPacketSink& sink, TimedMessageList& messages,
    ShipStats* own_ship, OwnShipWarp& warp);

/// Applies prize `prize` (negative: takes it away) to the own ship and, with `messages`, shows its notice
/// ("DAMAGE: " first with `damage_prefix`, " MAX" or " MIN" after at a limit). Returns the kind granted, with
/// its sign (13 where a prize turns into a full charge or an empty one).
Result<int32_t, PrizeError> grant_prize(arena_settings::ArenaSettings const& settings, ShipStats& stats, int32_t seed,
    int32_t prize, TimedMessageList* messages, bool damage_prefix);

/// Draws a kind by the prize weights from `state` (advanced), negative with the negative prize factor's chance
/// when `negatives_allowed`; 0, with the state untouched, when every weight is 0.
int32_t choose_prize(arena_settings::ArenaSettings const& settings, int32_t& state, bool negatives_allowed);

/// True when a kind other than 7, 14, 17, 18 and 25 has a weight.
bool prize_weights_nonzero(arena_settings::ArenaSettings const& settings);

/// Grants `count` random prizes (no warps, engine shut-downs, super, shields, multiprizes or bricks) drawn from
/// `seed`, giving up after 9999 draws. A count of 0 grants nothing.
void grant_initial_prizes(
    arena_settings::ArenaSettings const& settings, ShipStats& stats, int32_t seed, uint32_t count);

/// The most ticks of owed draws one update makes for this arena: each ages every prize that may lie about and
/// draws the tries that fall due, within a fixed budget, and no seed is kept longer than ten minutes.
uint32_t catch_up_limit(arena_settings::ArenaSettings const& settings, std::size_t player_count, std::size_t lying);

/// Removes the first prize lying on that tile, keeping the others' order.
void remove_prize(PrizeState& state, uint16_t tile_x, uint16_t tile_y);

}
