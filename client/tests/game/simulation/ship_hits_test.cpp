// Weapon hits on the own ship: the damage of each weapon, splash and EMP, shields, random damage from a fixed
// clock, the flag carrier's factor, the safe zone, the damage records and their weapon words, the death with its
// damage report and death packet, and the prize a hit may take away.
#include "simulation/ship_controller/ship_hits.h"

#include "simulation/ship_control_test_support.h"
#include "simulation/weapon_info.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace quellix::simulation::ship_controller {
namespace {

using namespace testing_support;
using player::IntVec2;
using Bytes = test::RecordingPacketSink::Bytes;

// Feeds weapon events to apply_weapon_hit and checks the own ship's energy, damage records,
// timers, packets and messages afterwards. HitArena wraps a ShipArena together with a manual clock
// and the flag that asks for damage reports, and it builds a fresh HitContext from them on every
// hit. event_of, bullet_hit and pixels_right build events at or beside tile (400, 400), where the
// own ship stands, while the enemy waits at (600, 600). The call's result says whether the event
// concerned the ship. ENEMY is the shooter in most cases.
constexpr player::PlayerId ENEMY = 2;
// Damage is in thousandths, as the records show: 100,000 is recorded as 100.
constexpr int32_t BULLET = 100'000;
// Added per bullet level, so a level 2 bullet does 140,000.
constexpr int32_t BULLET_PER_LEVEL = 20'000;
// Full bomb damage. At 50 pixels it falls to 300,000 - 50 × 3000 = 150,000, and at 100 pixels
// nothing is left.
constexpr int32_t BOMB = 300'000;
// A bomb of level 0 reaches 100 pixels, its damage falling by 3000 per pixel.
constexpr int16_t EXPLODE_PIXELS = 100;

// Sets every damage value the cases rely on. ENTER_DELAY 100 gives a respawn countdown of 100 +
// 103 = 203 on death.
test::ArenaSettingsBuilder hit_settings()
{
    auto builder = ship_control_settings();
    builder.i32(BULLET_DAMAGE, BULLET).i32(BULLET_DAMAGE_PER_LEVEL, BULLET_PER_LEVEL).i32(BURST_DAMAGE, 150'000);
    builder.i16(SHRAPNEL_DAMAGE_RATIO, 500).i32(INACTIVE_SHRAPNEL_DAMAGE, 10'000);
    builder.i32(BOMB_DAMAGE, BOMB).i16(BOMB_EXPLODE_PIXELS, EXPLODE_PIXELS);
    builder.i16(EMP_SHUTDOWN_TIME, 1000).i16(EMP_DAMAGE_RATIO, 1000).i16(ENTER_DELAY, 100);
    return builder;
}

struct HitArena {
    ShipArena world;
    test::ManualClock clock;
    // When false, a death sends only its own packet and keeps the records.
    bool reports_wanted { true };

    explicit HitArena(test::ArenaSettingsBuilder const& builder = hit_settings())
        : world(builder)
    {
        // The enemy stands far from every explosion of these tests.
        world.add(ENEMY, 1, tile_centre(600, 600));
    }

    // A new context is built on each call, so world.tick, the clock and reports_wanted are read as
    // they stand at the hit.
    bool hit(WeaponEvent const& event)
    {
        HitContext context { world.players, world.settings, world.sink, world.messages, clock, world.tick,
            reports_wanted };
        return apply_weapon_hit(world.stats(), event, context);
    }

    ShipStats& stats() { return world.stats(); }
    player::Player& own() { return world.own(); }
};

// direct_hit is always 1. Only Hit events name the player struck; Ended events carry 0.
WeaponEvent event_of(
    WeaponEventKind kind, uint8_t type, player::PlayerId owner, IntVec2 at, player::PlayerId hit = OWN_ID)
{
    WeaponEvent event;
    event.kind = kind;
    event.description.type = type;
    event.owner = owner;
    event.player = kind == WeaponEventKind::Hit ? hit : 0;
    event.x = at.x;
    event.y = at.y;
    event.direct_hit = 1;
    return event;
}

WeaponEvent bullet_hit(player::PlayerId owner = ENEMY, uint32_t level = 0)
{
    WeaponEvent event = event_of(WeaponEventKind::Hit, WEAPON_BULLET, owner, tile_centre(400, 400));
    // The bullet level sits above the low eight bits.
    event.description.bullet_bits_or_deadline = level << 8;
    return event;
}

// Positions are in thousandths of a pixel, so n pixels is n × 1000 along x.
IntVec2 pixels_right(int32_t pixels) { return { tile_centre(400, 400).x + pixels * 1000, tile_centre(400, 400).y }; }

// A bullet ending at a wall, a bullet hitting another player, and a repel all leave the ship alone
// and return false. Armed level 1 shrapnel takes the 500 per mille ratio of a level 1 bullet:
// (100,000 + 20,000) / 2 = 60,000. An enemy bomb ending 50 pixels away does half its damage and at
// 100 pixels none, and a shooter missing from the player table still counts.
TEST(WeaponHit, DamageByWeapon)
{
    struct Case {
        char const* name;
        WeaponEvent event;
        std::optional<uint32_t> damage;
    };
    auto shrapnel = [](uint8_t level, uint8_t arming) {
        WeaponEvent event = event_of(WeaponEventKind::Hit, WEAPON_SHRAPNEL, ENEMY, tile_centre(400, 400));
        // type_byte_2 carries the level, and a nonzero type_byte_3 marks shrapnel that is still
        // arming.
        event.description.type_byte_2 = level;
        event.description.type_byte_3 = arming;
        return event;
    };
    Case const cases[] = {
        { "a bullet", bullet_hit(), BULLET },
        { "a level 2 bullet", bullet_hit(ENEMY, 2), BULLET + 2 * BULLET_PER_LEVEL },
        { "a bullet ending at a wall never hurts",
            event_of(WeaponEventKind::Ended, WEAPON_BULLET, ENEMY, tile_centre(400, 400)), std::nullopt },
        { "a bullet hitting someone else",
            event_of(WeaponEventKind::Hit, WEAPON_BULLET, ENEMY, tile_centre(400, 400), 7), std::nullopt },
        { "a burst", event_of(WeaponEventKind::Hit, WEAPON_BURST, ENEMY, tile_centre(400, 400)), 150'000 },
        { "armed shrapnel of level 1: half a level 1 bullet", shrapnel(1, 0), 60'000 },
        { "arming shrapnel of level 2", shrapnel(2, 5), 20'000 },
        { "a repel", event_of(WeaponEventKind::Hit, WEAPON_REPEL, ENEMY, tile_centre(400, 400)), std::nullopt },
        { "an enemy bomb at a wall 50 pixels away",
            event_of(WeaponEventKind::Ended, WEAPON_BOMB, ENEMY, pixels_right(50)), 150'000 },
        { "an enemy bomb at a wall 100 pixels away",
            event_of(WeaponEventKind::Ended, WEAPON_BOMB, ENEMY, pixels_right(100)), std::nullopt },
        { "a bomb of a shooter not in the table", event_of(WeaponEventKind::Ended, WEAPON_BOMB, 99, pixels_right(50)),
            150'000 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        HitArena arena;
        bool const concerned = arena.hit(c.event);
        // The result, the energy, the record and the hit count all follow whether the case expects
        // damage.
        EXPECT_EQ(concerned, c.damage.has_value());
        EXPECT_EQ(arena.stats().energy, FULL_ENERGY - c.damage.value_or(0));
        EXPECT_EQ(arena.stats().damage_records.size(), c.damage ? 1u : 0u);
        EXPECT_EQ(arena.stats().hits_taken, c.damage ? 1u : 0u);
    }
}

TEST(WeaponHit, NothingForAShipThatIsNotThere)
{
    struct Case {
        char const* name;
        void (*setup)(player::Player&);
    };
    Case const cases[] = {
        { "dead", [](player::Player& own) { own.respawn_countdown = 10; } },
        { "without a position", [](player::Player& own) { own.position_valid = 0; } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        HitArena arena;
        c.setup(arena.own());
        EXPECT_FALSE(arena.hit(bullet_hit()));
        EXPECT_EQ(arena.stats().energy, FULL_ENERGY);
    }
}

// The own bomb takes all 100,000 and more, yet the energy ends at 0 with no death, packet or
// countdown. The record still holds 100 before and the 300 the bomb deals.
TEST(WeaponHit, TheOwnBombEmptiesButNeverKills)
{
    HitArena arena;
    arena.stats().energy = 100'000;
    EXPECT_TRUE(arena.hit(event_of(WeaponEventKind::Ended, WEAPON_BOMB, OWN_ID, tile_centre(400, 400))));
    EXPECT_EQ(arena.stats().energy, 0u);
    EXPECT_EQ(arena.own().respawn_countdown, 0);
    EXPECT_EQ(arena.stats().died, 0);
    EXPECT_TRUE(arena.world.sink.reliable().empty());
    ASSERT_EQ(arena.stats().damage_records.size(), 1u);
    EXPECT_EQ(arena.stats().damage_records[0].energy, 100);
    EXPECT_EQ(arena.stats().damage_records[0].damage, 300);
}

// In the safe zone a hit counts as concerning the ship but takes no energy, leaves no record and,
// for the EMP, stops no recharge.
TEST(WeaponHit, TheSafeZoneAbsorbsEverything)
{
    HitArena arena;
    arena.own().status |= player::STATUS_SAFE_ZONE;
    WeaponEvent emp = event_of(WeaponEventKind::Ended, WEAPON_BOMB, ENEMY, pixels_right(50));
    emp.description.emp_flag = 1;
    for (WeaponEvent const& event : { bullet_hit(), emp }) {
        EXPECT_TRUE(arena.hit(event));
        EXPECT_EQ(arena.stats().energy, FULL_ENERGY);
        EXPECT_TRUE(arena.stats().damage_records.empty());
        EXPECT_EQ(arena.stats().recharge_stop_timer, 0u);
    }
}

TEST(WeaponHit, AnEnemyEmpBombStopsTheRecharge)
{
    struct Case {
        char const* name;
        player::PlayerId owner;
        uint32_t expected;
    };
    // Half the full damage at 50 pixels: half the shutdown time.
    Case const cases[] = { { "an enemy's", ENEMY, 500 }, { "the own", OWN_ID, 0 } };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        HitArena arena;
        WeaponEvent emp = event_of(WeaponEventKind::Ended, WEAPON_BOMB, c.owner, pixels_right(50));
        emp.description.emp_flag = 1;
        EXPECT_TRUE(arena.hit(emp));
        // The shutdown is the EMP_SHUTDOWN_TIME of 1000 scaled like the damage. An own EMP damages
        // the ship but stops nothing.
        EXPECT_EQ(arena.stats().recharge_stop_timer, c.expected);
        EXPECT_EQ(arena.stats().energy, FULL_ENERGY - 150'000);
    }
}

// Shields take off the share of SHIP_SHIELDS_TIME still left, so a timer of 400 out of 1000 leaves
// 60% of 100,000. A shield time of 0 with the timer running absorbs everything. A timer beyond the
// shield time also absorbs everything rather than adding energy.
TEST(WeaponHit, Shields)
{
    struct Case {
        char const* name;
        uint32_t shields_time;
        uint32_t timer;
        uint32_t damage;
    };
    Case const cases[] = {
        { "40% of the time left takes off 40%", 1000, 400, 60'000 },
        { "no shields", 1000, 0, BULLET },
        { "a shield time of 0 while the shields run shields fully", 0, 400, 0 },
        { "a timer past the shield time never turns damage around", 1000, 2000, 0 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto builder = hit_settings();
        builder.ship_u32(1, SHIP_SHIELDS_TIME, c.shields_time);
        HitArena arena(builder);
        arena.stats().shields_timer = c.timer;
        // A hit the shields absorb in full returns false.
        EXPECT_EQ(arena.hit(bullet_hit()), c.damage != 0);
        EXPECT_EQ(arena.stats().energy, FULL_ENERGY - c.damage);
    }
}

TEST(WeaponHit, RandomDamageFromTheLocalClock)
{
    struct Case {
        double clock_ms;
        uint32_t damage;
    };
    // A 5-point bullet does 1000 x floor(sqrt(v mod 26)), v drawn from the centisecond clock.
    Case const cases[] = {
        { 0.0, 4000 },
        { 10.0, 2000 },
        { 12'345'670.0, 3000 },
        { 99'999'990.0, 3000 },
        { 21'474'836'470.0, 4000 },
    };
    auto builder = hit_settings();
    // With these two values the bullet's damage comes from the clock. The cases pin the draw from
    // zero up to 2^31 - 1 centiseconds.
    builder.u32(FIRST_WORD, 15).i32(BULLET_DAMAGE, 5000);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.clock_ms);
        HitArena arena(builder);
        // The clock reads milliseconds, and the draw uses hundredths of a second.
        arena.clock.set_ms(c.clock_ms);
        EXPECT_TRUE(arena.hit(bullet_hit()));
        EXPECT_EQ(arena.stats().energy, FULL_ENERGY - c.damage);
    }

    // Bombs are never random.
    HitArena arena(builder);
    EXPECT_TRUE(arena.hit(event_of(WeaponEventKind::Ended, WEAPON_BOMB, ENEMY, pixels_right(50))));
    EXPECT_EQ(arena.stats().energy, FULL_ENERGY - 150'000);
}

// At 10 ms the random step gives 2000, and a factor of 1500 per mille then makes it 3000. So the
// factor scales the drawn damage, not the base of 5000.
TEST(WeaponHit, AFlagCarrierTakesItsFactorAfterTheRandomStep)
{
    auto builder = hit_settings();
    builder.u32(FIRST_WORD, 15).i32(BULLET_DAMAGE, 5000).i16(FLAG_CARRIER_DAMAGE_FACTOR, 1500);
    HitArena arena(builder);
    arena.own().flags_carried = 1;
    arena.clock.set_ms(10.0);
    EXPECT_TRUE(arena.hit(bullet_hit()));
    EXPECT_EQ(arena.stats().energy, FULL_ENERGY - 3000);
}

// The recorded weapon word is the event's packed weapon info with its low five bits rewritten for
// direct hits: a bomb, a proximity bomb and a thor become 9, 10 and 11. A mine, or a proximity
// explosion without a direct hit, keeps its own type.
TEST(WeaponHit, TheRecordsWeaponWordOfADirectHit)
{
    struct Case {
        char const* name;
        uint8_t type;
        uint8_t mine;
        uint8_t direct_hit;
        uint16_t recorded_type;
    };
    Case const cases[] = {
        { "a bomb", WEAPON_BOMB, 0, 1, 9 },
        { "a proximity bomb", WEAPON_PROXIMITY_BOMB, 0, 1, 10 },
        { "a thor", WEAPON_THOR, 0, 1, 11 },
        { "a mine keeps its type", WEAPON_BOMB, 1, 1, WEAPON_BOMB },
        { "a proximity explosion keeps its type", WEAPON_PROXIMITY_BOMB, 0, 0, WEAPON_PROXIMITY_BOMB },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        HitArena arena;
        WeaponEvent event = event_of(WeaponEventKind::Hit, c.type, ENEMY, tile_centre(400, 400));
        event.description.mine_flag = c.mine;
        event.description.bomb_level = 1;
        event.direct_hit = c.direct_hit;
        ASSERT_TRUE(arena.hit(event));
        ASSERT_EQ(arena.stats().damage_records.size(), 1u);
        uint16_t const word = arena.stats().damage_records[0].weapon;
        EXPECT_EQ(word & 0x1F, c.recorded_type);
        EXPECT_EQ(word & ~0x1F, pack_weapon_info(event.description) & ~0x1F);
        EXPECT_EQ(arena.stats().damage_records[0].attacker, ENEMY);
        // Recorded at the tick of the hit, which is START_TICK in a fresh arena.
        EXPECT_EQ(arena.stats().damage_records[0].tick, START_TICK);
    }
}

// A hit of 100,000 on 50,000 energy kills. The earlier record and the new one go out as one damage
// report, then the death packet follows, both reliable. The records are cleared, the energy ends
// at 0, and the countdown is 203 from the enter delay of 100.
TEST(WeaponHit, DeathSendsTheDamageReportThenTheDeath)
{
    HitArena arena;
    arena.stats().energy = 50'000;
    arena.stats().bounty = 0x1234;
    arena.stats().damage_records.push_back(net::packet::DamageRecord { START_TICK - 10, 3, 1, 1500, 100 });
    EXPECT_TRUE(arena.hit(bullet_hit()));

    Bytes const report { 0x32, 0x06, 0x27, 0x00, 0x00, // base tick 9990
        0x03, 0x00, 0x01, 0x00, 0xDC, 0x05, 0x64, 0x00, 0x00, // attacker 3, a bullet, 1500 before, 100 lost
        0x02, 0x00, 0x01, 0x00, 0x32, 0x00, 0x64, 0x00, 0x0A }; // attacker 2, a bullet, 50 before, 100, +10
    Bytes const death { 0x05, 0x02, 0x00, 0x34, 0x12 };
    EXPECT_EQ(arena.world.sink.reliable(), (std::vector<Bytes> { report, death }));
    EXPECT_TRUE(arena.stats().damage_records.empty());
    EXPECT_EQ(arena.stats().energy, 0u);
    EXPECT_EQ(arena.stats().died, 1);
    EXPECT_EQ(arena.own().respawn_countdown, 203);
}

// With 59 old records plus the new one, 60 records go out as reports of 56 and 4. Each report is a
// 5-byte header plus 9 bytes per record, and the death packet comes last.
TEST(WeaponHit, ALongDamageReportGoesInPiecesOf56Records)
{
    HitArena arena;
    arena.stats().energy = 50'000;
    for (uint32_t i = 0; i < 59; ++i)
        arena.stats().damage_records.push_back(net::packet::DamageRecord { START_TICK - 100 + i, 3, 1, 1500, 1 });
    EXPECT_TRUE(arena.hit(bullet_hit()));
    auto const& sent = arena.world.sink.reliable();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].size(), 5u + 9u * 56u);
    EXPECT_EQ(sent[1].size(), 5u + 9u * 4u);
    EXPECT_EQ(sent[0][0], 0x32);
    EXPECT_EQ(sent[1][0], 0x32);
    EXPECT_EQ(sent[2][0], 0x05);
}

// Without reports only the death packet goes out. The countdown is the enter delay plus 103, and
// both 0 and -5 give 103.
TEST(WeaponHit, DeathWithoutReportsAndTheRespawnCountdown)
{
    struct Case {
        int16_t enter_delay;
        uint16_t countdown;
    };
    Case const cases[] = { { 100, 203 }, { 0, 103 }, { -5, 103 } };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.enter_delay);
        auto builder = hit_settings();
        builder.i16(ENTER_DELAY, c.enter_delay);
        HitArena arena(builder);
        arena.reports_wanted = false;
        arena.stats().energy = 50'000;
        EXPECT_TRUE(arena.hit(bullet_hit()));
        EXPECT_EQ(arena.own().respawn_countdown, c.countdown);
        // The records wait for the client's own report.
        EXPECT_EQ(arena.stats().damage_records.size(), 1u);
        ASSERT_EQ(arena.world.sink.reliable().size(), 1u);
        EXPECT_EQ(arena.world.sink.reliable()[0][0], 0x05);
    }
}

// Both sends fail and each failure is logged, yet the ship is still dead and its records are
// cleared.
TEST(WeaponHit, AFailedDeathReportIsLoggedAndTheDeathStands)
{
    test::LogCapture log;
    HitArena arena;
    arena.stats().energy = 50'000;
    arena.world.sink.fail_with(net::packet::SendError { net::packet::SendErrorKind::InvalidPacketSize });
    EXPECT_TRUE(arena.hit(bullet_hit()));
    EXPECT_EQ(arena.stats().died, 1);
    EXPECT_TRUE(arena.stats().damage_records.empty());
    EXPECT_EQ(log.count("quellix::ship_controller", "invalid packet send size"), 2u);
}

// The generator of the prize a hit takes away, written plainly.
uint32_t xorshift(uint32_t s)
{
    // A 32-bit xorshift with shifts of 13, 17 and 5; unsigned arithmetic wraps, keeping it in 32
    // bits.
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

TEST(WeaponHit, APrizeTakenAway)
{
    struct Case {
        char const* name;
        uint16_t damage_factor;
        int32_t bullet_damage;
        uint32_t energy;
        uint16_t bounty;
        uint32_t tick;
        std::optional<std::string> message;
    };
    // The own ship stands where x XOR y is 0, so the draw starts from the tick alone. With a factor of 1 and
    // 300 points of damage n is 1, so a prize always goes: the draw gives kind 16 at tick 10000. A factor of
    // 11000 with 100 points gives n = 22001, which overflows 32 bits on the way; the draw meets it at tick
    // 111602 and takes kind 28.
    Case const cases[] = {
        { "n of 1 always takes one", 1, 300'000, 1'000'000, 5, 10'000, "DAMAGE: Proximity bombs lost. MIN" },
        { "a large factor without overflow", 11'000, BULLET, 1'000'000, 5, 111'602, "DAMAGE: Portal lost." },
        { "a large factor on another tick", 11'000, BULLET, 1'000'000, 5, 10'000, std::nullopt },
        { "no damage factor", 0, 300'000, 1'000'000, 5, 10'000, std::nullopt },
        { "a ship nearly full", 1, 300'000, FULL_ENERGY - 10'000, 5, 10'000, std::nullopt },
        { "no bounty", 1, 300'000, 1'000'000, 0, 10'000, std::nullopt },
    };
    // Pins the draw the cases rely on: tick 111,602 lands on a multiple of 22,001 and tick 10,000
    // does not.
    ASSERT_EQ(xorshift(111'602) % 22'001, 0u);
    ASSERT_NE(xorshift(10'000) % 22'001, 0u);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto builder = hit_settings();
        builder.ship_u16(1, SHIP_DAMAGE_FACTOR, c.damage_factor).i32(BULLET_DAMAGE, c.bullet_damage);
        HitArena arena(builder);
        arena.stats().energy = c.energy;
        arena.stats().bounty = c.bounty;
        // Owning proximity bombs gives the draw something to take, as the first case's message
        // shows.
        arena.stats().owned |= OWNED_PROXIMITY;
        arena.world.tick = c.tick;
        EXPECT_TRUE(arena.hit(bullet_hit()));
        auto const shown = arena.world.shown();
        // A taken prize shows exactly one line, in the refusal colour.
        if (c.message) {
            EXPECT_EQ(shown, std::vector<std::string> { *c.message });
            EXPECT_EQ(arena.world.messages.slots[0].colour, REFUSAL_COLOUR);
        } else {
            EXPECT_TRUE(shown.empty());
            // Nothing was taken, so the two portals and the proximity bombs stay.
            EXPECT_EQ(arena.stats().portals, 2);
            EXPECT_NE(arena.stats().owned & OWNED_PROXIMITY, 0);
        }
    }
}

}
}
