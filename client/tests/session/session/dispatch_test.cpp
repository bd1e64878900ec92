// The dispatch of server packets, family by family: arrivals and departures, position stamps and their gate,
// deaths and scores, prizes and ship changes; then the arena's packets: bricks, doors, warps, map information,
// map files, the arena list, flags, chat sounds, labels, the upload target and the security answer.
#include "session/dispatch.h"

#include "base/game_time.h"
#include "lvz/lvz_objects.h"
#include "map/tile_rules.h"
#include "session/client.h"
#include "session/dispatch_internal.h"
#include "session/file_install.h"
#include "session/session_steps.h"
#include "simulation/ship_control_test_support.h"
#include "simulation/weapon_info.h"
#include "support/log_capture.h"
#include "support/session_harness.h"
#include "support/test_zone/udp_zone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace quellix::session {
namespace {

using SP = net::packet::ServerPacket;
using dispatch_detail::widen_stamp10;
using dispatch_detail::widen_stamp16;

using simulation::testing_support::OWN_POSITION;
// Positions handed to the settings builder's i16 writer so that single tests can set these arena
// values; shared by the death and door tests.
constexpr std::size_t ENTER_DELAY = 1264;
constexpr std::size_t KILL_BOUNTY = 1270;
constexpr std::size_t DOOR_MODE = 1310;
constexpr std::size_t BRICK_TIME = 1318;

// A logged-in session playing in `ship`, and the packets a test hands straight to the dispatch.
struct Dispatching {
    // Logs in, enters play in the given ship with the built settings at OWN_POSITION, and
    // registers the own player as "Pilot", so each test starts in the playing phase with a ship
    // controller. A failed log-in is reported but does not stop the constructor.
    explicit Dispatching(
        uint8_t ship = 1, test::ArenaSettingsBuilder settings = simulation::testing_support::ship_control_settings())
    {
        EXPECT_TRUE(session.log_in());
        session.enter_playing(ship, settings.build(), OWN_POSITION);
        session.client().connection.set_own_player(test::HARNESS_OWN_ID, "Pilot");
    }

    Client& client() { return session.client(); }
    World& world() { return session.client().world; }

    // Calls the real dispatch with the harness's settings. The optional pending file is the
    // request a map-file packet answers; leave it empty to dispatch a file nobody asked for.
    Result<void, net::packet::ConnectError> dispatch(SP packet, std::optional<net::PendingFile> file = {})
    {
        return dispatch_server_packet(client(), session.settings, packet, file);
    }
    // ASSERT_TRUE inside this void helper returns only from the helper, so a test keeps running
    // after a failed dispatch; check the expectations that follow with that in mind.
    void ok(SP packet) { ASSERT_TRUE(dispatch(std::move(packet))); }

    // The zone's tick as the connection sees it at the harness clock's current time; position
    // stamps in the tests are cut from this value.
    uint32_t server_tick() { return client().connection.server_tick(session.clock().now_ms()); }

    // Builds one entering record with no turret host and dispatches it as a one-player
    // PlayerEntering packet, the same path a zone's arrival takes.
    void enter(player::PlayerId id, std::string name, uint8_t ship = 1, uint16_t frequency = 0, bool bot = false)
    {
        net::packet::EnteringPlayer entering;
        entering.player_id = id;
        entering.name = std::move(name);
        entering.ship = ship;
        entering.frequency = frequency;
        entering.turret_host_id = player::NO_PLAYER;
        entering.bot = bot;
        ok(SP { SP::PlayerEntering { { entering } } });
    }

    // Only slots whose timer is nonzero are still shown, so this is the list of messages on screen
    // now; expired slots keep their text but are skipped.
    std::vector<std::string> timed_texts()
    {
        std::vector<std::string> texts;
        for (auto const& slot : world().timed_messages.slots)
            if (slot.timer != 0)
                texts.push_back(slot.text);
        return texts;
    }

    test::SessionHarness session;
};

// Exact whole-string match: "Victim (40) killed by: Hunter" does not match a slot holding more
// text around it.
bool has_text(std::vector<std::string> const& texts, std::string const& text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// --- Stamps ---

TEST(PositionStamps, SixteenAndTenBitStampsWidenToTheNearestTick)
{
    // Each case gives the server tick, the low 16 bits the packet carries, and the full tick it
    // must widen to: the candidate with those low bits lying closest to the server tick.
    struct Case16 {
        uint32_t server;
        uint16_t stamp;
        uint32_t expected;
    };
    // Worked: at 0x10005, stamp 0x7FFF could be 0x07FFF (0x8006 back) or 0x17FFF (0x7FFA ahead),
    // so the nearer 0x17FFF wins; stamp 0x8006 gives 0x08006, exactly 0x7FFF back. The last two
    // cases wrap: ticks live in a 31-bit space, so 0x15 back from 5 is 0x7FFF'FFF0, and 0x12 ahead
    // of 0x7FFF'FFF0 is 2.
    for (auto const c : { Case16 { 0x10005, 0x0005, 0x10005 }, Case16 { 0x10005, 0xFFFF, 0xFFFF },
             Case16 { 0x10005, 0x7FFF, 0x17FFF }, Case16 { 0x10005, 0x8006, 0x08006 },
             Case16 { 5, 0xFFF0, 0x7FFF'FFF0 }, Case16 { 0x7FFF'FFF0, 0x0002, 0x2 } })
        EXPECT_EQ(widen_stamp16(c.server, c.stamp), c.expected) << c.server << " " << c.stamp;

    struct Case10 {
        uint32_t base;
        uint16_t stamp;
        uint32_t expected;
    };
    // The 10-bit window is lopsided: up to 723 ticks back or 300 ahead of the base. At 5000, 724
    // back is out of reach, so the same low bits widen to 5300, 300 ahead. From base 100, stamp
    // 1000 is 124 back, which wraps below zero to 0x7FFF'FFE8.
    for (auto const c : { Case10 { 5000, (5000 - 300) % 1024, 4700 }, Case10 { 5000, (5000 + 200) % 1024, 5200 },
             Case10 { 5000, 5000 % 1024, 5000 }, Case10 { 5000, (5000 - 723) % 1024, 4277 },
             Case10 { 5000, (5000 - 724) % 1024, 5300 }, Case10 { 100, 1000, 0x7FFF'FFE8 } })
        EXPECT_EQ(widen_stamp10(c.base, c.stamp), c.expected) << c.base << " " << c.stamp;
}

// --- Arrivals and departures ---

TEST(Arrivals, BotsBotNamesAndTheArenaListAreNotAnnounced)
{
    struct Case {
        std::string name;
        bool bot;
        bool joining;
        bool arrival_announced;
        bool departure_announced;
    };
    // Columns: name, bot flag, whether the arena is still being joined, and whether arrival and
    // departure are announced. A name ending in "[Bot]" is quiet like the bot flag, but "Bot]"
    // alone is not. While joining, only the arrival is silent.
    Case const cases[] = {
        { "Wanderer", false, false, true, true },
        { "Wanderer[Bot]", false, false, false, false },
        { "[Bot]", false, false, false, false },
        { "Bot]", false, false, true, true },
        { "Wanderer", true, false, false, false },
        { "Wanderer", false, true, false, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Dispatching d;
        d.client().arena_joining = c.joining;
        d.enter(7, c.name, 1, 0, c.bot);
        EXPECT_EQ(has_text(d.timed_texts(), c.name + " entered arena"), c.arrival_announced);
        d.ok(SP { SP::PlayerLeaving { 7 } });
        EXPECT_EQ(has_text(d.timed_texts(), c.name + " left arena"), c.departure_announced);
        // Every case ends with the player gone from the list, announced or not.
        EXPECT_EQ(d.world().players.find_player(7), nullptr);
    }
}

// The own id sets arena_joining; players listed before the map information arrives are the arena's
// existing crowd and stay silent, while the map information ends joining so later arrivals are
// announced.
TEST(Arrivals, PlayersBeforeTheMapInformationAreQuietAndAfterItAnnounced)
{
    Dispatching d;
    d.ok(SP { SP::OwnPlayerId { test::HARNESS_OWN_ID } });
    EXPECT_TRUE(d.client().arena_joining);
    d.enter(5, "Early");
    d.ok(SP { SP::MapInformation { { { "arena.lvl", 0x1234, 10, true } } } });
    d.enter(6, "Late");
    EXPECT_FALSE(has_text(d.timed_texts(), "Early entered arena"));
    EXPECT_TRUE(has_text(d.timed_texts(), "Late entered arena"));
}

// A second entering for id 7 overwrites the record in place: the count of two is the own player
// plus one, and no departure message is made for the replaced name.
TEST(Arrivals, AnIdEnteringTwiceReplacesTheFirstRecordWithoutADeparture)
{
    Dispatching d;
    d.enter(7, "First");
    d.enter(7, "Second");
    ASSERT_NE(d.world().players.find_player(7), nullptr);
    EXPECT_EQ(d.world().players.find_player(7)->name, "Second");
    EXPECT_EQ(d.world().players.size(), 2u);
    EXPECT_FALSE(has_text(d.timed_texts(), "First left arena"));
}

// Rider 9 re-enters fifty times and then twice within one packet, yet host 7 lists it once;
// entering again on host 8 removes it from 7's turrets, so a rider is listed on one host only.
TEST(Arrivals, ARiderEnteringAgainIsListedOnceOnTheHostItRidesNow)
{
    Dispatching d;
    d.enter(7, "Host");
    d.enter(8, "Other host");
    auto rider = [](player::PlayerId host) {
        net::packet::EnteringPlayer entering;
        entering.player_id = 9;
        entering.name = "Rider";
        entering.ship = 1;
        entering.turret_host_id = host;
        return entering;
    };
    for (int i = 0; i < 50; ++i)
        d.ok(SP { SP::PlayerEntering { { rider(7) } } });
    // One packet naming the rider twice.
    d.ok(SP { SP::PlayerEntering { { rider(7), rider(7) } } });
    EXPECT_EQ(d.world().players.find_player(7)->turrets, std::vector<player::PlayerId> { 9 });

    d.ok(SP { SP::PlayerEntering { { rider(8) } } });
    EXPECT_TRUE(d.world().players.find_player(7)->turrets.empty());
    EXPECT_EQ(d.world().players.find_player(8)->turrets, std::vector<player::PlayerId> { 9 });
}

// The own id resets the arena-wide state: players, flags, the prize seed and queued LVZ toggles
// are cleared, the own ship is replaced by a spectate controller and balls are put on hold.
TEST(Arrivals, TheOwnIdStartsAFreshArena)
{
    Dispatching d;
    d.enter(7, "Other");
    d.world().flags.resize(3);
    d.world().prizes.seed = 5;
    uint16_t const toggle[] = { 1 };
    lvz::queue_lvz_toggle(d.world().lvz, toggle);
    d.ok(SP { SP::OwnPlayerId { 42 } });
    EXPECT_EQ(d.world().players.size(), 0u);
    EXPECT_EQ(d.world().players.own_id(), 42);
    EXPECT_TRUE(d.world().flags.empty());
    EXPECT_FALSE(d.world().prizes.seed.has_value());
    EXPECT_TRUE(d.world().lvz.pending.empty());
    EXPECT_NE(spectate_controller(d.world()), nullptr);
    EXPECT_TRUE(d.world().arena.balls.hold);
    // An all-zero settings block serves only to obtain a report; just its weapon count is checked
    // here.
    std::array<uint8_t, net::SECURITY_SETTINGS_BYTES> const settings {};
    auto const report = d.client().connection.security_report(1, 1, settings);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->weapon_count, 0u) << "the security answer's count of weapon packets starts again";
}

// --- Positions ---

SP::LargePosition large_position(player::PlayerId id, uint16_t time, uint16_t weapon = 0)
{
    // Bounty 33 is the marker the gate test reads to tell whether this packet changed the player;
    // x and y are 500 and velocity_x is 100.
    SP::LargePosition position;
    position.player_id = id;
    position.time = time;
    position.x = 500;
    position.y = 500;
    position.velocity_x = 100;
    position.bounty = 33;
    position.weapon = weapon;
    return position;
}

// Packs a plain bullet into the weapon word, so a position that passes the gate puts one weapon
// into the arena.
uint16_t bullet_word()
{
    simulation::WeaponDescription shot;
    shot.type = simulation::WEAPON_BULLET;
    return simulation::pack_weapon_info(shot);
}

TEST(Positions, TheGateDecidesWhatAStampChangesAndWhetherItsWeaponFlies)
{
    struct Case {
        char const* name;
        int32_t age;
        bool newer;
        bool player_changed;
        bool weapon;
    };
    // Age is how many ticks before the server tick the stamp lies (negative is the future);
    // "newer" says whether the stamp is after the player's last update. More than 200 old or 30
    // ahead logs a warning and leaves the player as it was, yet a newer stamp still fires its
    // weapon; a timely stamp that is not newer also fires but changes nothing.
    Case const cases[] = {
        { "timely", 10, true, true, true },
        { "201 old but newer", 201, true, false, true },
        { "201 old and not newer", 201, false, false, false },
        { "31 in the future", -31, true, false, true },
        { "timely but not newer", 10, false, false, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Dispatching d;
        d.enter(7, "Other");
        uint32_t const server = d.server_tick();
        uint32_t const t = base::tick_add(server, -c.age);
        // Placing the last update one tick before or after the stamp decides the "newer" column
        // without touching the age.
        d.world().players.find_player_mut(7)->last_update_tick = base::tick_add(t, c.newer ? -1 : 1);
        test::LogCapture log;
        // The 16-bit cast drops the high bits; the dispatch widens them again from the server
        // tick.
        d.ok(SP { large_position(7, static_cast<uint16_t>(t), bullet_word()) });
        auto const& other = *d.world().players.find_player(7);
        EXPECT_EQ(other.bounty == 33, c.player_changed);
        EXPECT_EQ(other.position_valid == 1, c.player_changed);
        EXPECT_EQ(!d.world().arena.weapons.weapons.empty(), c.weapon);
        EXPECT_EQ(log.contains("far out of range"), c.age > 200 || c.age < -30);
    }
}

// With the local tick a billion ticks ahead, extrapolation must still use the stamp's age against
// the zone's tick. The bound lets through 200 ticks at velocity 10 plus 1000 of slack around 500
// scaled by 1000.
TEST(Positions, ExtrapolationIsKeptToTheGatesWindowWhateverTheLocalTick)
{
    Dispatching d;
    d.enter(7, "Other");
    // The session's own tick stands far ahead of the zone's: a stamp the gate passes is still only 200 ticks old.
    d.client().connection.set_tick_counter(base::tick_add(d.server_tick(), 1'000'000'000));
    d.world().players.find_player_mut(7)->last_update_tick = base::tick_add(d.server_tick(), -1);
    auto position = large_position(7, static_cast<uint16_t>(d.server_tick()));
    position.velocity_x = 10;
    d.ok(SP { position });
    auto const& other = *d.world().players.find_player(7);
    EXPECT_EQ(other.position_valid, 1u);
    EXPECT_LE(std::abs(other.position.x - 500 * 1000), 200 * 10 + 1000);
}

// Two records for the same unknown id give two warnings: unknown records are not merged or dropped
// silently.
TEST(Positions, BatchedRecordsOfUnknownPlayersWarnOneLineEach)
{
    test::LogCapture log;
    Dispatching d;
    net::packet::BatchedPosition record;
    record.player_id = 99;
    d.ok(SP { SP::BatchedSmall { { record, record } } });
    EXPECT_EQ(log.count("quellix::client", "got small batched position packet from bad player id 99"), 2u);
}

// EnergyOnly keeps just the energy and zeroes the other three fields even though the timer was set
// to 77; Full copies all four.
TEST(Positions, TheExtraBlockTakesTheEnergyAloneOrTheWholeBlock)
{
    Dispatching d;
    d.enter(7, "Other");
    d.world().players.find_player_mut(7)->last_update_tick = base::tick_add(d.server_tick(), -1);
    auto position = large_position(7, static_cast<uint16_t>(d.server_tick()));
    position.items.form = net::packet::ItemBlockForm::EnergyOnly;
    position.items.block.energy = 900;
    position.items.block.timer = 77;
    d.ok(SP { position });
    auto const* other = d.world().players.find_player(7);
    ASSERT_TRUE(other->extra_block.has_value());
    EXPECT_EQ(other->extra_block->block, (player::PlayerExtraBlock { 900, 0, 0, 0 }));

    // The stamp and the clock both move forward so that the second packet is newer than the first
    // and passes the gate.
    position.time = static_cast<uint16_t>(position.time + 1);
    position.items.form = net::packet::ItemBlockForm::Full;
    position.items.block = { 800, 3, 4, 5 };
    d.session.clock().advance_ms(10);
    d.ok(SP { position });
    EXPECT_EQ(d.world().players.find_player(7)->extra_block->block, (player::PlayerExtraBlock { 800, 3, 4, 5 }));
}

// --- Deaths and scores ---

TEST(Deaths, KillsMoveScoresBountyAndDropPrizesOnlyFromMovingShips)
{
    struct Case {
        char const* name;
        uint16_t killer_frequency;
        int32_t killed_velocity;
        std::string message;
        std::size_t prizes;
    };
    // The victim's bounty of 40 goes to the killer's kill points in every case, but the message
    // shows 0 for a team kill. A prize is dropped only when the killed ship was moving.
    Case const cases[] = {
        { "enemy in motion", 1, 50, "Victim (40) killed by: Hunter", 1 },
        { "team kill", 0, 50, "Victim (0) killed by: Hunter", 1 },
        { "standing ship", 1, 0, "Victim (40) killed by: Hunter", 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto settings = simulation::testing_support::ship_control_settings();
        // The kill bounty of 7 is what the killer's bounty reads after the kill; the victim's
        // respawn countdown of 153 is checked with the enter delay set to 50.
        settings.i16(ENTER_DELAY, 50).i16(KILL_BOUNTY, 7);
        Dispatching d(1, settings);
        d.enter(7, "Hunter", 1, c.killer_frequency);
        d.enter(8, "Victim", 1, 0);
        auto* victim = d.world().players.find_player_mut(8);
        victim->bounty = 40;
        victim->position_valid = 1;
        victim->position = OWN_POSITION;
        victim->velocity = { c.killed_velocity, 0 };
        // Player 7 kills player 8 for a bounty of 40.
        d.ok(SP { SP::PlayerDeath { 12, 7, 8, 40, 0 } });
        auto const& hunter = *d.world().players.find_player(7);
        auto const& killed = *d.world().players.find_player(8);
        EXPECT_EQ(hunter.kills, 1);
        EXPECT_EQ(hunter.kill_points, 40u);
        EXPECT_EQ(hunter.bounty, 7);
        EXPECT_EQ(killed.deaths, 1);
        EXPECT_EQ(killed.respawn_countdown, 153);
        EXPECT_TRUE(has_text(d.timed_texts(), c.message));
        EXPECT_EQ(d.world().prizes.prizes.size(), c.prizes);
    }
}

// A prize grant whose first field is zero is still acted on for the own ship: its position must
// change.
TEST(Prizes, AGrantOfNoneOfTheWarpPrizeStillWarpsTheOwnShip)
{
    Dispatching d;
    auto const before = d.world().players.player()->position;
    d.ok(SP { SP::PrizeGrant { 0, 7 } });
    EXPECT_NE(d.world().players.player()->position, before);
}

// The energy reads 1000 after a frequency change in both cases; the ship respawns elsewhere only
// when outside a safe zone.
TEST(FrequencyChanges, TheOwnShipKeepsOneEnergyPointAndRespawnsUnlessSafe)
{
    for (bool safe : { false, true }) {
        SCOPED_TRACE(safe);
        Dispatching d;
        auto* ship = own_ship_controller(d.world());
        if (safe)
            ship->stats.status |= player::STATUS_SAFE_ZONE;
        auto const before = d.world().players.player()->position;
        d.ok(SP { SP::FrequencyChange { test::HARNESS_OWN_ID, 3 } });
        EXPECT_EQ(d.world().players.player()->frequency, 3);
        EXPECT_EQ(own_ship_controller(d.world())->stats.energy, 1000u);
        EXPECT_EQ(d.world().players.player()->position != before, !safe);
    }
}

// Spectating keeps the own position at OWN_POSITION; taking ship 1 back builds a new controller,
// and after one step one spectate request and at least one position packet have gone out.
TEST(ShipChanges, TheOwnPlayerSpectatesOrGetsAFreshShip)
{
    Dispatching d;
    d.ok(SP { SP::ShipChange { arena_settings::SPECTATOR_SHIP, test::HARNESS_OWN_ID, 0 } });
    EXPECT_NE(spectate_controller(d.world()), nullptr);
    EXPECT_EQ(d.world().players.player()->position, OWN_POSITION);
    // Counting from here leaves out everything sent before the ship change.
    auto const sent_before = d.session.sent().size();
    d.ok(SP { SP::ShipChange { 1, test::HARNESS_OWN_ID, 0 } });
    ASSERT_NE(own_ship_controller(d.world()), nullptr);
    EXPECT_EQ(own_ship_controller(d.world())->stats.ship, 1);
    ASSERT_TRUE(d.session.step());
    EXPECT_EQ(d.session.sent_of_type(0x08, sent_before).size(), 1u) << "the spectate request";
    EXPECT_FALSE(d.session.sent_of_type(0x03, sent_before).empty()) << "the fresh ship is reported at once";
}

TEST(SeatChanges, EnergyCameForTheOldSeatLeavesTheShipsTheNewSeatIsNotShown)
{
    // A spectator is given everyone's energy; a pilot at most his teammates'. Player 7 flies for frequency 1, 8 for
    // frequency 0, each with the extra data of his last position.
    struct Case {
        char const* name;
        uint8_t own_ship;
        SP change;
        bool enemy_kept;
        bool teammate_kept;
    };
    // Columns: the own ship (9 is a spectator), the change dispatched, and whether player 7's
    // (frequency 1) and player 8's (frequency 0) extra blocks survive it. Data that only the old
    // seat could see is dropped, and so is data belonging to the player who changed team.
    Case const cases[] = {
        { "a spectator takes a ship", 9, SP { SP::ShipChange { 1, test::HARNESS_OWN_ID, 0 } }, false, true },
        { "a pilot changes ship", 1, SP { SP::ShipChange { 2, test::HARNESS_OWN_ID, 0 } }, false, true },
        { "a pilot joins the other team", 1, SP { SP::FrequencyChange { test::HARNESS_OWN_ID, 1 } }, true, false },
        { "a teammate joins the other team", 1, SP { SP::FrequencyChange { 8, 1 } }, false, false },
        { "a pilot spectates", 1, SP { SP::ShipChange { 9, test::HARNESS_OWN_ID, 0 } }, true, true },
        { "a spectator changes frequency", 9, SP { SP::FrequencyChange { test::HARNESS_OWN_ID, 1 } }, true, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Dispatching d(c.own_ship);
        d.enter(7, "Enemy", 1, 1);
        d.enter(8, "Teammate", 1, 0);
        // Both players get a fresh extra block stamped at the server tick, as if it came with
        // their last positions.
        for (player::PlayerId const id : { 7, 8 })
            d.world().players.find_player_mut(id)->extra_block
                = player::ReceivedExtraBlock { { 900, 0, 0, 0 }, d.server_tick() };
        d.ok(c.change);
        EXPECT_EQ(d.world().players.find_player(7)->extra_block.has_value(), c.enemy_kept);
        EXPECT_EQ(d.world().players.find_player(8)->extra_block.has_value(), c.teammate_kept);
    }
}

// --- The statbox ---

// The packets of a step only ask for the statbox's rebuild; the step rebuilds it once, after them, so that a flood
// of arrivals or scores with thousands of players listed costs one sort a step.
TEST(StatboxRebuild, ThePacketsOfAStepAskAndTheStepRebuildsOnce)
{
    Dispatching d;
    // A lambda that copies the rows each time, so every check sees the box as it is now.
    auto const ids = [&] { return d.world().statbox.rows; };
    d.enter(20, "Zed");
    EXPECT_EQ(d.world().statbox.selected_id, test::HARNESS_OWN_ID) << "the first rebuild only selects, at once";
    EXPECT_TRUE(ids().empty());
    d.enter(21, "Amy");
    d.enter(22, "Bob", 1, 1);
    EXPECT_TRUE(ids().empty()) << "rebuilt for a packet";
    rebuild_stale_statbox(d.client());
    // Rows are the own player first, then the own frequency sorted by name (Amy, Zed), then other
    // frequencies (Bob on 1).
    EXPECT_EQ(ids(), (std::vector<player::PlayerId> { 1, 21, 20, 22 }));

    // A new arena's own id resets the box: what the old arena's packets asked for goes with it.
    d.enter(23, "Cy");
    d.ok(SP { SP::OwnPlayerId { 1 } });
    rebuild_stale_statbox(d.client());
    EXPECT_TRUE(ids().empty());

    // Through the tick: the arrivals of one step are all listed after it.
    Dispatching ticked;
    std::vector<test::ZonePlayer> crowd;
    // Sixty players sent in fifteen plain packets of four, all taken in one step; the box must
    // then hold 61 rows, the own player included, and be marked fresh.
    for (uint16_t id = 100; id < 160; ++id)
        crowd.push_back({ id, "Crowd " + std::to_string(id), 1, 0 });
    for (std::size_t first = 0; first < crowd.size(); first += 4)
        ticked.session.send(test::zone_entering_packet(std::span(crowd).subspan(first, 4)), test::Framing::Plain);
    ASSERT_TRUE(ticked.session.step().has_value());
    EXPECT_EQ(ticked.world().statbox.rows.size(), crowd.size() + 1);
    EXPECT_FALSE(ticked.client().statbox_stale);
}

// A selected player who leaves in the same step as others come hands the selection to whoever stands in the row
// where the box last showed it.
TEST(StatboxRebuild, ASelectedPlayerWhoLeavesHandsOnTheRowTheBoxShowed)
{
    Dispatching d;
    for (auto const& [id, name] :
        { std::pair<player::PlayerId, char const*> { 20, "Zed" }, { 21, "Amy" }, { 22, "Bob" } })
        d.enter(id, name);
    rebuild_stale_statbox(d.client());
    auto& statbox = d.world().statbox;
    // Bob is selected and shown in row 2 of own, Amy, Bob, Zed.
    statbox.selected_id = 22;
    statbox.selected_row = 2;
    ASSERT_EQ(statbox.rows, (std::vector<player::PlayerId> { 1, 21, 22, 20 }));
    d.enter(23, "Aaron");
    d.ok(SP { SP::PlayerLeaving { 22 } });
    rebuild_stale_statbox(d.client());
    // Aaron sorts in ahead of Amy and Bob leaves, so row 2 now holds Amy, who inherits the
    // selection by row rather than by id.
    EXPECT_EQ(statbox.rows, (std::vector<player::PlayerId> { 1, 23, 21, 20 }));
    EXPECT_EQ(statbox.selected_row, 2u);
    EXPECT_EQ(statbox.selected_id, 21);
}

// --- Bricks, doors and warps ---

TEST(Bricks, ALinePlacesOneBrickPerTileAndStopsAtTheMapsEdge)
{
    struct Case {
        uint16_t x1, y1, x2, y2;
        std::size_t bricks;
    };
    // The map is 1024 tiles a side: from x 1000 to the edge is 24 tiles; a row at y 65535 lies
    // wholly off the map and places none; the full diagonal stops after 1024 tiles.
    for (auto const c : { Case { 10, 10, 10, 13, 4 }, Case { 10, 10, 13, 10, 4 }, Case { 5, 5, 5, 5, 1 },
             Case { 1000, 5, 65535, 5, 24 }, Case { 65535, 65535, 0, 65535, 0 }, Case { 0, 0, 65535, 65535, 1024 } }) {
        SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2);
        Dispatching d;
        d.ok(SP { SP::BrickDrop { c.x1, c.y1, c.x2, c.y2, 5, 0, 100 } });
        EXPECT_EQ(d.world().map.bricks.size(), c.bricks);
    }
    Dispatching d;
    d.ok(SP { SP::BrickDrop { 10, 10, 10, 13, 5, 0, 100 } });
    // The vertical line of four marks each tile from y 10 to 13 in the grid, not only in the brick
    // list.
    for (uint32_t y = 10; y <= 13; ++y)
        EXPECT_EQ(d.world().map.grid.at(10, y), map::TILE_BRICK) << y;
}

TEST(Doors, ANegativeModeKeepsTheDoorsAndZeroOpensThemAll)
{
    Dispatching d;
    // Each settings packet needs its own shared, immutable settings built from the builder's
    // current state.
    auto const share = [](test::ArenaSettingsBuilder const& builder) {
        return std::make_shared<arena_settings::ArenaSettings const>(builder.build());
    };
    auto settings = simulation::testing_support::ship_control_settings();
    // Doors start with mask 0xF0; a negative mode leaves the mask as it is, while mode 0 sets both
    // the mask and the seed to zero.
    d.world().map.door_state = map::DoorState { 9, 1, 0xF0, 0xF0 };
    d.ok(SP { SP::ArenaSettings { share(settings.i16(DOOR_MODE, -1)) } });
    EXPECT_EQ(d.world().map.door_state->current_mask, 0xF0);
    d.ok(SP { SP::ArenaSettings { share(settings.i16(DOOR_MODE, 0)) } });
    ASSERT_TRUE(d.world().map.door_state.has_value());
    EXPECT_EQ(d.world().map.door_state->current_mask, 0);
    EXPECT_EQ(d.world().map.door_state->seed, 0);
}

TEST(ServerWarps, AWallTileNudgesTheShipAndAFollowingSpectatorStays)
{
    Dispatching d;
    // Tile 600,600 is made a wall; its center is 600 * 16000 + 8000 in position units.
    d.world().map.grid.set(600, 600, 1);
    d.ok(SP { SP::ServerWarp { 600, 600 } });
    auto const& own = *d.world().players.player();
    // The ship does not land on the wall's center but within three tiles of it on each axis, and
    // it flashes.
    EXPECT_NE(own.position, (player::IntVec2 { 600 * 16000 + 8000, 600 * 16000 + 8000 }));
    EXPECT_LE(std::abs(own.position.x - (600 * 16000 + 8000)), 3 * 16000);
    EXPECT_LE(std::abs(own.position.y - (600 * 16000 + 8000)), 3 * 16000);
    EXPECT_NE(own.status & player::STATUS_FLASH, 0);

    // A spectator following player 7 ignores the warp and keeps its place.
    Dispatching spectator(arena_settings::SPECTATOR_SHIP);
    spectator.enter(7, "Followed");
    spectator.world().players.find_player_mut(7)->position_valid = 1;
    spectate_controller(spectator.world())->mode = simulation::spectate_controller::SpectateMode::Following;
    spectate_controller(spectator.world())->target = 7;
    spectator.ok(SP { SP::ServerWarp { 600, 600 } });
    EXPECT_EQ(spectator.world().players.player()->position, OWN_POSITION);
}

TEST(ServerWarps, TwoWarpsTenTicksApartSoundOnce)
{
    Dispatching d;
    // Each look takes the commands queued since the last one, as the simulation host takes them after a step.
    auto warp_sounds = [&] {
        auto const commands = d.client().sounds.take_commands();
        return std::count(commands.begin(), commands.end(), play_sound(sound::SoundId::Warp));
    };
    d.ok(SP { SP::ServerWarp { 500, 500 } });
    // The second warp comes 10 ticks after the first and adds no sound; the third comes 25 ticks
    // after the first and sounds again.
    d.client().connection.set_tick_counter(d.client().connection.tick_counter() + 10);
    d.ok(SP { SP::ServerWarp { 510, 510 } });
    EXPECT_EQ(warp_sounds(), 1);
    d.client().connection.set_tick_counter(d.client().connection.tick_counter() + 15);
    d.ok(SP { SP::ServerWarp { 520, 520 } });
    EXPECT_EQ(warp_sounds(), 1) << "the third warp, 15 ticks after the first heard";
}

// --- Map information and files ---

TEST(MapInformation, AnEmptyListChangesNothingButTheJoiningMark)
{
    test::LogCapture log;
    Dispatching d;
    d.world().map.name = "old.lvl";
    // An empty file list leaves the map name and the playing phase untouched, logs why, and still
    // ends the joining mark.
    d.ok(SP { SP::MapInformation {} });
    EXPECT_EQ(d.world().map.name, "old.lvl");
    EXPECT_EQ(d.client().connection.phase(), net::ConnectionPhase::Playing);
    EXPECT_TRUE(log.contains("Ignoring MapInformation with no downloads"));
    EXPECT_FALSE(d.client().arena_joining);
}

TEST(MapInformation, ListsEveryFileAsPendingInOrder)
{
    Dispatching d;
    d.ok(SP { SP::MapInformation {
        { { "arena.lvl", 0x11, 10, true }, { "a.lvz", 0x22, 5, true }, { "b.lvz", 0x33, 5, true } } } });
    EXPECT_EQ(d.world().map.name, "arena.lvl");
    EXPECT_EQ(d.world().map.map_checksum, 0x11u);
    EXPECT_EQ(d.client().connection.phase(), net::ConnectionPhase::MapDownload);
    auto const pending = d.client().connection.pending_files();
    ASSERT_EQ(pending.size(), 3u);
    // Each pending file keeps its checksum and its place in the list: b.lvz is third, index 2.
    EXPECT_EQ(pending[2], (net::PendingFile { "b.lvz", 0x33, 2 }));
}

TEST(MapFiles, MapDataThatIsNotZlibEndsTheSessionWithTheError)
{
    test::LogCapture log;
    Dispatching d;
    d.ok(SP { SP::MapInformation { { { "arena.lvl", 0x11, 10, true } } } });
    std::vector<uint8_t> const plain { 'n', 'o', 't', ' ', 'z', 'l', 'i', 'b' };
    // The file is taken as it comes; the step's reading of the map inflates it and fails.
    EXPECT_TRUE(d.dispatch(SP { SP::MapFile { "arena.lvl", plain } }, net::PendingFile { "arena.lvl", 0x11, 0 }));
    auto const result = read_arena_map(d.client());
    ASSERT_FALSE(result);
    EXPECT_TRUE(net::packet::to_string(result.error()).starts_with(DECOMPRESS_ERROR_PREFIX));
    EXPECT_EQ(d.client().connection.phase(), net::ConnectionPhase::Disconnected);
    EXPECT_TRUE(log.contains("DecompressError: "));
}

TEST(MapFiles, AFileAnsweringNoRequestIsNeitherSavedNorInstalled)
{
    test::LogCapture log;
    Dispatching d;
    d.ok(SP { SP::MapInformation { { { "arena.lvl", 0x11, 10, true } } } });
    // With no pending request passed, the file is logged and dropped, and the download phase goes
    // on waiting.
    EXPECT_TRUE(d.dispatch(SP { SP::MapFile { "arena.lvl", { 1, 2, 3 } } }));
    EXPECT_EQ(d.client().connection.phase(), net::ConnectionPhase::MapDownload);
    EXPECT_TRUE(log.contains("answers no pending request"));
}

TEST(ArenaList, TheArenaMarkedAsThePilotsIsTheOneANewConnectionAsksFor)
{
    struct Case {
        char const* what;
        std::vector<net::packet::ArenaListEntry> arenas;
        std::optional<std::string> kept;
    };
    // The arena marked as the pilot's replaces the asked-for name, even a public one named by a
    // number; with two marked, the first wins; with none marked, "home" stays.
    Case const cases[] = {
        { "the marked one", { { "0", 12, false }, { "duel", 3, true }, { "league", 1, false } }, "duel" },
        { "a public arena by its number", { { "0", 12, true }, { "duel", 3, false } }, "0" },
        { "none marked: what the pilot asked for stays", { { "0", 12, false } }, "home" },
        { "the first of two marked", { { "a", 1, true }, { "b", 1, true } }, "a" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        Dispatching d;
        d.client().login.arena_name = "home";
        d.ok(SP { SP::ArenaList { c.arenas } });
        EXPECT_EQ(d.client().login.arena_name, c.kept);
    }
}

// --- Flags, chat, labels, services ---

TEST(FlagVictory, ASpectatorHearsItOnlyForTheFollowedPlayersFrequency)
{
    // Victory for frequency 4 sounds only when the followed player is on 4; it must be the last
    // queued command.
    for (uint16_t followed_frequency : { 4, 5 }) {
        Dispatching d(arena_settings::SPECTATOR_SHIP);
        d.enter(7, "Followed", 1, followed_frequency);
        auto* spectator = spectate_controller(d.world());
        spectator->mode = simulation::spectate_controller::SpectateMode::Following;
        spectator->target = 7;
        d.ok(SP { SP::FlagVictory { 4, 1000 } });
        auto const commands = d.client().sounds.take_commands();
        bool const heard = !commands.empty() && commands.back() == play_sound(sound::SoundId::Victory);
        EXPECT_EQ(heard, followed_frequency == 4);
    }
}

TEST(Chat, PrivateMessagesWithoutASoundPlayTheAlarm)
{
    struct Case {
        uint8_t type;
        uint8_t sound;
        std::optional<sound::SoundId> played;
    };
    uint8_t const no_sound = 0;
    // With no sound in the packet, types 5 and 7 queue exactly the alarm, while type 2 queues
    // nothing.
    for (auto const c : { Case { 5, no_sound, sound::SoundId::Alarm }, Case { 7, no_sound, sound::SoundId::Alarm },
             Case { 2, no_sound, std::nullopt } }) {
        Dispatching d;
        d.enter(7, "Friend");
        // The session's ticks so far queued their engine loops; only what the chat packet adds is of interest.
        (void)d.client().sounds.take_commands();
        d.ok(SP { SP::Chat { c.type, c.sound, 7, "(Friend)> hi" } });
        auto const commands = d.client().sounds.take_commands();
        if (c.played)
            EXPECT_EQ(commands, std::vector<SoundCommand> { play_sound(*c.played) });
        else
            EXPECT_TRUE(commands.empty());
    }
}

TEST(PlayerLabels, EntriesBecomeDecimalKeysWithWindows1252Text)
{
    Dispatching d;
    d.enter(7, "Labelled");
    // One entry with key 12 and the text bytes 'c', 'a', 'f', 0xE9; the same list is also sent for
    // id 99, who is not in the arena.
    auto entries = std::make_shared<std::vector<net::packet::PlayerEntry> const>(
        std::vector<net::packet::PlayerEntry> { { 12, { 'c', 'a', 'f', 0xE9 } } });
    d.ok(SP { SP::PlayerBits { { { 7, entries }, { 99, entries } } } });
    auto const& labels = d.world().players.find_player(7)->labels;
    ASSERT_TRUE(labels);
    ASSERT_EQ(labels->size(), 1u);
    // The numeric key becomes the decimal string "12", and 0xE9 read as Windows-1252 becomes the
    // UTF-8 pair C3 A9.
    EXPECT_EQ((*labels)[0].key, "12");
    EXPECT_EQ((*labels)[0].text, "caf\xC3\xA9");
    // A null entry list removes the player's labels entirely.
    d.ok(SP { SP::PlayerBits { { { 7, nullptr } } } });
    EXPECT_FALSE(d.world().players.find_player(7)->labels);
}

// Where a clip cut now would go: a death 50 ticks back is armed and the tick's frame cuts its clip at once. None
// when the recorder takes no death (it has no target).
std::optional<death_clip::ClipTarget> clip_destination(Client& client)
{
    // Uses the recorder through the client, so a test sees the upload target the dispatch set. The
    // armed death lies exactly CLIP_TICKS_AFTER_DEATH back, so one recorded frame completes the
    // clip and hands back its upload with the address and token.
    auto& recorder = *client.clip_recorder;
    if (!recorder.wants_death())
        return std::nullopt;
    death_clip::ClipDeath death;
    death.death_tick = base::tick_add(client.connection.tick_counter(), -death_clip::CLIP_TICKS_AFTER_DEATH);
    recorder.arm_death_clip(death);
    record_clip_frame(client);
    auto upload = recorder.take_clip_upload();
    EXPECT_TRUE(upload.has_value()) << "the frame cut no clip";
    if (!upload)
        return std::nullopt;
    return death_clip::ClipTarget { std::move(upload->address), std::move(upload->token) };
}

TEST(ClipUpload, AnHttpAddressIsRefusedAndThePreviousTargetKept)
{
    test::LogCapture log;
    Dispatching d;
    using Target = net::packet::UploadTarget;
    // A secure target is set; then a refused insecure address must not replace it.
    d.ok(SP { Target { Target::Set { "https://clips.example/up", "token" } } });
    d.ok(SP { Target { Target::RefusedInsecure { "http://clips.example/up" } } });
    EXPECT_EQ(clip_destination(d.client()), (death_clip::ClipTarget { "https://clips.example/up", "token" }));
    // The refused address is logged, but the token of the kept target never appears in the log.
    EXPECT_TRUE(log.contains("http://clips.example/up"));
    EXPECT_FALSE(log.contains("token"));
    // Clearing the target stops recording.
    d.ok(SP { Target { Target::Clear {} } });
    EXPECT_FALSE(d.client().clip_recorder->recording());
}

TEST(SecurityRequests, AreAnsweredOnlyOnceAMapChecksumIsKnown)
{
    Dispatching d;
    // With checksum 0 the request is not answered, yet its seed 77 is still taken as the prize
    // seed.
    d.world().map.map_checksum = 0;
    auto const from = d.session.sent().size();
    d.ok(SP { SP::SecurityRequest { 77, 3, 100, 0x1234 } });
    EXPECT_EQ(d.world().prizes.seed, 77u);
    d.world().map.map_checksum = 0x55;
    // Of the two requests made once the checksum is 0x55, exactly one answer goes out after the
    // step.
    d.ok(SP { SP::SecurityRequest { 78, 3, 100, 0 } });
    d.ok(SP { SP::SecurityRequest { 79, 3, 100, 0x1234 } });
    ASSERT_TRUE(d.session.step());
    EXPECT_EQ(d.session.sent_of_type(0x1A, from).size(), 1u);
}

TEST(LvzPackets, TogglesBeforeAnyArchiveAreHeldForTheFirstRebuild)
{
    Dispatching d;
    d.ok(SP { SP::OwnPlayerId { test::HARNESS_OWN_ID } });
    // With no archive loaded, the two toggles are kept pending rather than applied, to be used by
    // the first rebuild.
    d.world().lvz.loaded = false;
    d.ok(SP { SP::LvzToggle { { 3, 0x8004 } } });
    EXPECT_EQ(d.world().lvz.pending.size(), 2u);
}

}
}
