// Flags: the table's growth (and its cap) from the zone's packets, the touch test with its hold-off and request
// cooldown, the carry limit, the carry timer's drop request, and what the view draws.
#include "simulation/flag/flags.h"

#include "base/game_time.h"
#include "net/packet/c2s.h"
#include "simulation/simulation_test_support.h"
#include "support/recording_packet_sink.h"

#include <gtest/gtest.h>

#include <vector>

namespace quellix::simulation::flag {
namespace {

using namespace testing_support;
using Bytes = std::vector<uint8_t>;

// Starts 100 ticks short of the mask, so the longer runs below (123 ticks in one test) cross the
// wrap.
constexpr uint32_t FLAGS_NEAR_WRAP = base::TICK_MASK - 100;

// Copies a built packet's bytes so they compare directly with what RecordingPacketSink recorded.
Bytes bytes_of(net::packet::OutgoingPacket const& packet) { return { packet.bytes().begin(), packet.bytes().end() }; }

// Spot i is flag i's home tile: flag 0 on (100, 100), flag 1 on (200, 300). Higher flag ids have
// no spot.
std::vector<uint32_t> const TWO_SPOTS { map::make_tile_record(100, 100, 170), map::make_tile_record(200, 300, 170) };

TEST(FlagTable, ClaimsGrowTheTable)
{
    auto const carried = plain_settings().u8(FLAG_CARRY_MODE, 1).i32(FLAG_DROP_DELAY, 18000).build();
    auto players = table_of(1, ship_at(1, 1, 4, tile_centre(10, 10)));
    FlagTable flags;
    // Picking up flag 5 grows the table to six entries and leaves 0 to 4 at their defaults. The
    // carrier's count goes up, and its flag_timer is set to FLAG_DROP_DELAY.
    EXPECT_TRUE(apply_flag_pickup(flags, 5, 1, players, TWO_SPOTS, carried));
    ASSERT_EQ(flags.size(), 6u);
    for (std::size_t id = 0; id < 5; ++id)
        EXPECT_EQ(flags[id], FlagState {});
    EXPECT_EQ(flags[5].status, FlagStatus::Carried);
    EXPECT_EQ(flags[5].carrier, 1);
    EXPECT_EQ(players.find_player(1)->flags_carried, 1);
    EXPECT_EQ(players.find_player(1)->flag_timer, 18000u);

    // Turf flags: a claim sets the flag on its spot for the claimer's frequency, when the spot exists.
    auto const turf = plain_settings().u8(FLAG_CARRY_MODE, 0).build();
    // In carry mode 0 a claim carries nothing: flag 1 is put on its spot (200, 300) with the
    // claimer's frequency 4.
    EXPECT_TRUE(apply_flag_pickup(flags, 1, 1, players, TWO_SPOTS, turf));
    EXPECT_EQ(flags[1], (FlagState { FlagStatus::AtSpot, 0, 0, 0, 200, 300, 4 }));
    EXPECT_TRUE(apply_flag_pickup(flags, 7, 1, players, TWO_SPOTS, turf));
    EXPECT_EQ(flags.size(), 8u);
    EXPECT_EQ(flags[7].status, FlagStatus::Unknown) << "no spot for flag 7: only grown";

    // clear_carried_flags zeroes player 1's count; a call with NO_PLAYER is accepted and leaves
    // that count at 0.
    clear_carried_flags(1, players);
    clear_carried_flags(player::NO_PLAYER, players);
    EXPECT_EQ(players.find_player(1)->flags_carried, 0);
}

TEST(FlagTable, TurfOwnersAndPositions)
{
    FlagTable flags;
    std::vector<uint16_t> const owners { 7, 8, 9 };
    // Three owners but two spots. Flags 0 and 1 go AtSpot with owners 7 and 8, the table reaches
    // four entries, and the entries without a spot stay Unknown.
    apply_turf_owners(flags, owners, TWO_SPOTS);
    ASSERT_EQ(flags.size(), 4u);
    EXPECT_EQ(flags[0], (FlagState { FlagStatus::AtSpot, 0, 0, 0, 100, 100, 7 }));
    EXPECT_EQ(flags[1], (FlagState { FlagStatus::AtSpot, 0, 0, 0, 200, 300, 8 }));
    EXPECT_EQ(flags[2].status, FlagStatus::Unknown);
    EXPECT_EQ(flags[3].status, FlagStatus::Unknown);

    flags[1].carrier = 33;
    // A position report makes the flag Dropped on the given tile with the given frequency, and
    // keeps the carrier it had (33).
    EXPECT_TRUE(apply_flag_position(flags, { 1, 40, 50, 0xFFFF }));
    EXPECT_EQ(flags[1], (FlagState { FlagStatus::Dropped, 33, 0, 0, 40, 50, 0xFFFF }));
}

TEST(FlagTable, IdsPastTheCapAreIgnored)
{
    auto const settings = plain_settings().u8(FLAG_CARRY_MODE, 1).build();
    auto players = table_of(1, ship_at(1, 1, 4, tile_centre(10, 10)));
    FlagTable flags;
    // Ids at or past MAX_FLAGS are refused, without growing the table or touching the player.
    // MAX_FLAGS - 1 is the last id accepted, and it grows the table to exactly MAX_FLAGS.
    EXPECT_FALSE(apply_flag_pickup(flags, 0xFFFF, 1, players, TWO_SPOTS, settings));
    EXPECT_FALSE(apply_flag_position(flags, { static_cast<uint16_t>(MAX_FLAGS), 1, 1, 1 }));
    EXPECT_TRUE(flags.empty());
    EXPECT_EQ(players.find_player(1)->flags_carried, 0);
    EXPECT_TRUE(apply_flag_position(flags, { static_cast<uint16_t>(MAX_FLAGS - 1), 1, 1, 1 }));
    EXPECT_EQ(flags.size(), MAX_FLAGS);
    // Owners beyond MAX_FLAGS are dropped, so the table stops at the cap.
    std::vector<uint16_t> const owners(5000, 3);
    FlagTable turf;
    apply_turf_owners(turf, owners, TWO_SPOTS);
    EXPECT_EQ(turf.size(), MAX_FLAGS);
}

// The own ship 1 (frequency 0) and ship 2 (frequency 1) beside flag 0's tile (100, 100).
struct FlagWorld {
    // Carry mode 1 by default. The own ship sits on tile (101, 100), the tile next to flag 0's
    // home; ship 2 is far off on (500, 500).
    explicit FlagWorld(uint8_t carry_mode = 1)
        : settings(plain_settings().u8(FLAG_CARRY_MODE, carry_mode).build())
    {
        players = table_of(1, ship_at(1, 1, 0, tile_centre(101, 100), {}, FLAGS_NEAR_WRAP),
            ship_at(2, 1, 1, tile_centre(500, 500), {}, FLAGS_NEAR_WRAP));
    }
    // Moves now one tick with base::tick_add, so it wraps at the mask, and runs one update_flags
    // whose requests go to sink.
    void tick()
    {
        now = base::tick_add(now, 1);
        update_flags(flags, players, now, settings, sink);
    }
    // A tick after which the own ship reported its position, as it does at least every second.
    void tick_reporting()
    {
        // Restamping both ships after the update keeps them fresh for the next tick, so staleness
        // never blocks a touch in the runs that use this.
        tick();
        players.find_player_mut(1)->last_update_tick = now;
        players.find_player_mut(2)->last_update_tick = now;
    }
    // Counts every reliable packet recorded so far, of any kind.
    std::size_t requests() const { return sink.reliable().size(); }

    arena_settings::ArenaSettings settings;
    player::PlayerTable players;
    FlagTable flags;
    test::RecordingPacketSink sink;
    uint32_t now { FLAGS_NEAR_WRAP };
};

TEST(UpdateFlags, ADroppedFlagRestsAfterATouch)
{
    FlagWorld world;
    world.flags = { FlagState { FlagStatus::Dropped, 0, 0, 0, 100, 100, 5 } };
    world.tick_reporting();
    // The first tick touches the dropped flag on (100, 100). It sends one build_flag_pickup(0)
    // request and starts the flag's hold-off.
    EXPECT_EQ(world.sink.reliable(), std::vector<Bytes> { bytes_of(net::packet::build_flag_pickup(0)) });
    EXPECT_EQ(world.flags[0].touch_hold_off, FLAG_TOUCH_HOLD_OFF);
    // FLAG_TOUCH_HOLD_OFF - 1 further ticks count the hold-off down without a second request.
    for (uint32_t i = 0; i < FLAG_TOUCH_HOLD_OFF - 1; ++i)
        world.tick_reporting();
    EXPECT_EQ(world.requests(), 1u) << "no touch while it rests";
    world.tick_reporting();
    EXPECT_EQ(world.requests(), 2u) << "the hold-off ran out this tick, and the ship still touches it";
}

TEST(UpdateFlags, TurfRequestsRepeatEveryTwentyTicks)
{
    FlagWorld world(0);
    // An AtSpot flag of frequency 1 against the own frequency 0: requests go out on ticks 1, 21
    // and 41, so 41 ticks give three.
    world.flags = { FlagState { FlagStatus::AtSpot, 0, 0, 0, 100, 100, 1 } };
    for (int i = 0; i < 41; ++i)
        world.tick_reporting();
    EXPECT_EQ(world.requests(), 3u);
    // Ship 2 touching it is no request of ours; a flag of the own frequency is not touched at all.
    world.players.find_player_mut(1)->position = tile_centre(900, 900);
    world.players.find_player_mut(2)->position = tile_centre(100, 100);
    for (int i = 0; i < 41; ++i)
        world.tick_reporting();
    EXPECT_EQ(world.requests(), 3u);
    world.players.find_player_mut(1)->position = tile_centre(100, 100);
    world.flags[0].frequency = 0;
    for (int i = 0; i < 41; ++i)
        world.tick_reporting();
    EXPECT_EQ(world.requests(), 3u);
}

TEST(UpdateFlags, WhoMayTouch)
{
    struct Case {
        char const* name;
        uint8_t carry_mode;
        void (*prepare)(player::Player&);
        bool touches;
    };
    // Carry mode 3 refuses at two flags, while mode 1 lets 255 through. The tick runs at
    // FLAGS_NEAR_WRAP + 1, so a last update at -199 is 200 ticks old and too stale, while -198 is
    // 199 ticks old and still allowed.
    Case const cases[] = {
        { "a fresh ship", 3, [](player::Player&) {}, true },
        { "carrying two of at most two", 3, [](player::Player& p) { p.flags_carried = 2; }, false },
        { "carrying one of at most two", 3, [](player::Player& p) { p.flags_carried = 1; }, true },
        { "carrying 255 without a practical limit", 1, [](player::Player& p) { p.flags_carried = 255; }, true },
        { "updated 200 ticks ago", 1,
            [](player::Player& p) { p.last_update_tick = base::tick_add(FLAGS_NEAR_WRAP, -199); }, false },
        { "updated 199 ticks ago", 1,
            [](player::Player& p) { p.last_update_tick = base::tick_add(FLAGS_NEAR_WRAP, -198); }, true },
        { "dead", 1, [](player::Player& p) { p.respawn_countdown = 5; }, false },
        { "a spectator", 1, [](player::Player& p) { p.ship = arena_settings::SPECTATOR_SHIP; }, false },
        { "no position", 1, [](player::Player& p) { p.position_valid = 0; }, false },
        { "just out of reach", 1, [](player::Player& p) { p.position.x = 102 * TILE + 14'000; }, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FlagWorld world(c.carry_mode);
        c.prepare(*world.players.find_player_mut(1));
        world.flags = { FlagState { FlagStatus::Dropped, 0, 0, 0, 101, 100, 5 } };
        // A tick without restamping, so the own ship's last update stays where prepare or ship_at
        // left it.
        world.tick();
        EXPECT_EQ(world.requests(), c.touches ? 1u : 0u);
        // A touch both sends one request and starts the flag's hold-off; no touch leaves both
        // untouched.
        EXPECT_EQ(world.flags[0].touch_hold_off, c.touches ? FLAG_TOUCH_HOLD_OFF : 0u);
    }
}

TEST(UpdateFlags, TheCarryTimerAsksForTheDropOnce)
{
    FlagWorld world;
    auto& own = *world.players.find_player_mut(1);
    own.flags_carried = 1;
    // The timer counts down one per tick and asks for the drop on the tick it reaches zero, the
    // third here.
    own.flag_timer = 3;
    world.tick();
    world.tick();
    EXPECT_TRUE(world.sink.reliable().empty());
    world.tick();
    EXPECT_EQ(world.sink.reliable(), std::vector<Bytes> { bytes_of(net::packet::build_flag_drop()) });
    world.tick();
    // A fourth tick sends nothing more: the run-out timer asks only once.
    EXPECT_EQ(world.requests(), 1u);
    // A failed send is logged; the timer stays run out.
    own.flag_timer = 1;
    // The sink fails the next send, yet the attempted request is still recorded, so the count
    // reaches two while the timer stays at 0.
    world.sink.fail_with(net::packet::SendError { net::packet::SendErrorKind::EmptyReliablePacket, {} });
    world.tick();
    EXPECT_EQ(world.requests(), 2u);
    EXPECT_EQ(own.flag_timer, 0u);
}

}
}
