// The client tick on a manual clock: the catch-up rule (eight ticks a call, the carried remainder, one warning
// per gap), the end of a session (a silent zone, its disconnect order, a failed send) after which every call fails
// with the reason and the arena stops, the per-call input, the connection figures and camera, the owed banner, the
// attach key, the warp flashes, and the offline start.
#include "session/client_tick.h"

#include "base/game_time.h"
#include "map/bricks.h"
#include "net/session_diagnostics.h"
#include "session/client.h"
#include "session/offline_start.h"
#include "simulation/ship_control_test_support.h"
#include "simulation/timed_messages.h"
#include "support/log_capture.h"
#include "support/session_harness.h"
#include "support/test_zone/hostile_floods.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace quellix::session {
namespace {

using Bytes = std::vector<uint8_t>;
using input::InputAction;
using net::ConnectionPhase;

// First byte of the packet the attach key sends; the expected packet adds the target id as two
// bytes, low byte first.
constexpr uint8_t ATTACH_PACKET = 0x10;
// First byte of the packet that kicks a riding turret off; it goes out as that single byte and
// nothing more.
constexpr uint8_t KICK_OFF_PACKET = 0x14;
// First byte of the banner packet; the 96 banner bytes follow it, so it goes out 97 bytes long.
constexpr uint8_t BANNER_PACKET = 0x19;
using simulation::testing_support::OWN_POSITION;

using simulation::testing_support::ship_settings;

// The catch-up rule alone: ticks owed are the elapsed time times the speed plus the carried
// fraction, at most eight run, and the rest stays carried; e.g. 250 elapsed is taken as 100, so 8
// run and 92 remain.
TEST(CatchUp, ATutorialRunsItsElapsedTicksAtItsSpeedWithTheFractionCarried)
{
    // Each case gives the pace before the call, the clock at the call, the ticks the call must
    // return and the remainder it must leave carried.
    struct Case {
        char const* what;
        TutorialPace pace;
        uint32_t now;
        uint32_t ticks;
        float carried;
    };
    // Half speed traced: 3 ticks elapsed at 0.5 gives 1.5, plus the carried 0.25 makes 1.75, so 1
    // runs and 0.75 is carried.
    Case const cases[] = {
        { "elapsed 250 is taken as 100, and 8 run", { 1000, 1.0f, 0.0f, false, false }, 1250, 8, 92.0f },
        { "the carried ticks run with no time elapsed", { 1250, 1.0f, 92.0f, false, false }, 1250, 8, 84.0f },
        { "half speed over 3 ticks", { 1000, 0.5f, 0.25f, false, false }, 1003, 1, 0.75f },
        { "paused and not done: nothing", { 1000, 1.0f, 5.0f, true, false }, 1010, 0, 5.0f },
        { "paused but done: as usual", { 1000, 1.0f, 0.0f, true, true }, 1003, 3, 0.0f },
        { "a clock that went back counts as no time", { 1000, 1.0f, 1.5f, false, false }, 990, 1, 0.5f },
    };
    // SCOPED_TRACE tags any failure with the case text, since all cases share one loop body.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        TutorialPace pace = c.pace;
        EXPECT_EQ(tutorial_catch_up(pace, c.now), c.ticks);
        EXPECT_FLOAT_EQ(pace.carried, c.carried);
        // last_tick takes the call's clock in every case, even when paused or when the clock went
        // back, so the next call counts from here.
        EXPECT_EQ(pace.last_tick, c.now);
    }
}

// 250 ms owe 25 ticks; eight a call gives 8, 8, 8 and then the last 1, a zero-time call then runs
// 0, and 10 ms more runs 1.
TEST(CatchUp, OutsideThePlayingPhaseTheOwedTicksAreCarriedEightACall)
{
    test::SessionHarness session;
    std::vector<uint32_t> ran;
    // Each call's tick count is recorded; a failed step stops the lambda through the ASSERT.
    auto step = [&](double ms) {
        auto result = session.step(ms);
        ASSERT_TRUE(result.has_value());
        ran.push_back(*result);
    };
    step(250.0);
    for (int i = 0; i < 4; ++i)
        step(0.0);
    step(10.0);
    // The 0 shows the remainder is used up exactly, leaving nothing to run without new time.
    EXPECT_EQ(ran, (std::vector<uint32_t> { 8, 8, 8, 1, 0, 1 }));
}

// In play the owed ticks come from the zone's tick counter, so a long gap warns and still drains
// in chunks of at most eight.
TEST(CatchUp, ALongGapInThePlayingPhaseWarnsOnceAndDrainsEightACall)
{
    test::SessionHarness session;
    auto& client = session.client();
    auto& connection = client.connection;
    connection.set_phase(ConnectionPhase::Playing);
    test::LogCapture log;
    std::string const warning = "Update gap: 600 ticks (~6s) owed; draining in chunks";

    // Before any clock sample the zone's time is the local clock's.
    connection.set_tick_counter(session.clock().tick() + 1 - 600);
    auto first = session.step();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, 8u);
    // Exactly one warning for the gap, and gap_warned now holds it off until the gap is drained.
    EXPECT_EQ(log.count("quellix::client", warning), 1u);
    EXPECT_TRUE(client.gap_warned);
    // The session diagnostics keep the stall with its length in ticks.
    auto const stalls = (*net::lock_session_diagnostics())->stalls;
    ASSERT_FALSE(stalls.empty());
    EXPECT_EQ(stalls.back().length_ticks, 600u);

    int calls = 1;
    // gap_warned clears once the debt is gone; 600 at eight a call takes about 75 calls, and the
    // 200 bound stops a flag that never clears.
    while (client.gap_warned) {
        ASSERT_LT(++calls, 200);
        auto ran = session.step();
        ASSERT_TRUE(ran.has_value());
        EXPECT_LE(*ran, 8u);
    }
    EXPECT_EQ(log.count("quellix::client", warning), 1u) << "one warning per gap";

    // A fresh 600-tick gap after the drain warns again, so the flag is reset per gap, not once per
    // session.
    connection.set_tick_counter(session.clock().tick() + 1 - 600);
    ASSERT_TRUE(session.step());
    EXPECT_EQ(log.count("quellix::client", warning), 2u);
}

// A zone that sends nothing ends the session: the step fails with the timeout reason and the
// player is told once in chat.
TEST(ClientTick, ASilentZoneEndsTheStepWithTheWarningLine)
{
    test::SessionHarness session;
    session.zone().set_silent(true);
    // The predicate never holds, so run_until returns false and only the step's error tells why it
    // stopped.
    EXPECT_FALSE(session.run_until([] { return false; }, 10000.0));
    ASSERT_TRUE(session.last_error().has_value());
    EXPECT_EQ(net::packet::to_string(*session.last_error()), "No data received (timeout)");
    auto const& chat = session.client().world.chat;
    ASSERT_EQ(chat.messages.size(), 1u);
    EXPECT_EQ(chat.messages.newest(0).text, NO_DATA_WARNING);
    EXPECT_EQ(chat.messages.newest(0).type, chat::CHAT_TYPE_NOTICE);
    // The notice has no sender, so it reads as a line from the client.
    EXPECT_EQ(chat.messages.newest(0).sender, "");
    EXPECT_EQ(session.client().connection.phase(), ConnectionPhase::Disconnected);
}

// Three different endings must leave one state: disconnected, one chat line, a stopped arena and
// the same reason on every later call.
TEST(ClientTick, OnceTheConnectionIsOverEveryCallFailsWithWhyItEndedAndTheArenaStops)
{
    auto const unreachable = std::make_error_code(std::errc::network_unreachable);
    struct Case {
        char const* what;
        std::function<void(test::SessionHarness&)> end;
        std::string reason;
        std::string line;
    };
    Case const cases[] = {
        { "the zone's disconnect order", [](test::SessionHarness& s) { s.zone().send_disconnect(); },
            "The zone closed the connection", "WARNING: Disconnected from server (The zone closed the connection)" },
        { "a send that fails", [&](test::SessionHarness& s) { s.fail_sends(unreachable); }, unreachable.message(),
            "WARNING: Disconnected from server (" + unreachable.message() + ")" },
        { "a zone gone silent", [](test::SessionHarness& s) { s.zone().set_silent(true); },
            "No data received (timeout)", std::string(NO_DATA_WARNING) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        test::SessionHarness session;
        ASSERT_TRUE(session.log_in());
        session.enter_playing(1, ship_settings(), OWN_POSITION);
        // Half a second of normal play first, with no error, so the failure that follows comes
        // from the ending alone.
        EXPECT_FALSE(session.run_until([] { return false; }, 500.0));
        ASSERT_FALSE(session.last_error().has_value());
        auto& client = session.client();
        // A running countdown, so the ending can be shown to clear it.
        simulation::show_timed_message(client.world.timed_messages, "Countdown", simulation::TextColour::Yellow);

        c.end(session);
        // A window long enough for the silent case to time out; the other endings fail sooner.
        EXPECT_FALSE(session.run_until([] { return false; }, 60000.0));
        ASSERT_TRUE(session.last_error().has_value());
        EXPECT_EQ(net::packet::to_string(*session.last_error()), c.reason);
        EXPECT_EQ(client.connection.phase(), ConnectionPhase::Disconnected);
        auto const& chat = client.world.chat;
        ASSERT_EQ(chat.messages.size(), 1u);
        EXPECT_EQ(chat.messages.newest(0).text, c.line);
        EXPECT_EQ(chat.messages.newest(0).type, chat::CHAT_TYPE_NOTICE);
        EXPECT_EQ(client.world.timed_messages.slots[0].timer, 0u) << "an arena that stopped shows no countdown";

        // Over: every call fails with the same reason at once, the player is not told again, nothing more goes to
        // the zone, and nothing of the arena moves.
        uint32_t const tick = client.connection.tick_counter();
        auto const own = client.world.players.player()->position;
        std::size_t const sent = session.sent().size();
        // Fifty further calls must each fail with the same reason; none may run a tick, send, or
        // add a chat line.
        for (int i = 0; i < 50; ++i) {
            auto const again = session.step();
            ASSERT_FALSE(again.has_value());
            EXPECT_EQ(net::packet::to_string(again.error()), c.reason);
        }
        EXPECT_EQ(chat.messages.size(), 1u);
        EXPECT_EQ(client.connection.tick_counter(), tick);
        EXPECT_EQ(client.world.players.player()->position, own);
        EXPECT_EQ(session.sent().size(), sent);
    }
}

// Held actions apply on every call, even one that runs no tick; a press and its modifiers are used
// in the first tick run and then cleared.
TEST(ClientTick, APressActsInTheFirstTickOfACallOnly)
{
    test::SessionHarness session;
    session.input.actions.held = input::action_bit(InputAction::FullRadar);
    session.input.actions.effective = session.input.actions.held;
    session.input.actions.pressed = input::action_bit(InputAction::Attach);
    session.input.pressed_modifiers = input::MODIFIER_LSHIFT;

    // Zero time runs no tick, so the press must survive to the next call.
    ASSERT_EQ(session.step_ticks(0.0), 0u);
    EXPECT_NE(session.input.actions.pressed, 0u) << "kept for a call that runs a tick";
    EXPECT_TRUE(session.client().world.radar.full_radar);

    // 30 ms runs three ticks; the press is consumed by the first, while the held bits stay for
    // later calls.
    ASSERT_EQ(session.step_ticks(30.0), 3u);
    EXPECT_EQ(session.input.actions.pressed, 0u);
    EXPECT_EQ(session.input.pressed_modifiers, 0u);
    EXPECT_NE(session.input.actions.held, 0u);
}

// After a step the world's copy of the connection matches the connection itself, and the camera
// follows the own ship.
TEST(ClientTick, CopiesTheConnectionFiguresAndPutsTheCameraOnTheOwnShip)
{
    test::SessionHarness session;
    ASSERT_TRUE(session.log_in());
    session.enter_playing(1, ship_settings(), OWN_POSITION);
    // A marked arrival time, so the step can be seen stamping applied_ms with the clock's current
    // time.
    session.client().world.input.received_ms = 5.0;
    ASSERT_TRUE(session.step());

    auto const& world = session.client().world;
    auto const& connection = session.client().connection;
    EXPECT_EQ(world.connection.tick, connection.tick_counter());
    EXPECT_EQ(world.connection.phase, ConnectionPhase::Playing);
    EXPECT_TRUE(world.connection.logged_in);
    EXPECT_EQ(world.connection.round_trip_ms, connection.clock_sync().mean_round_trip_ms());
    // The camera is in tiles, at the own ship's spawn position.
    EXPECT_FLOAT_EQ(world.camera.x_tiles, 400.5f);
    EXPECT_FLOAT_EQ(world.camera.y_tiles, 400.5f);
    EXPECT_EQ(world.input.applied_ms, session.clock().now_ms());
}

// A burst of brick lines, each a row of the map, comes in one step: the step takes lines until their bricks pass
// its bound and leaves the rest, and the packets behind them, for the steps after, which lay every line in the order
// it came. The bricks run out at their time, at most MAX_BRICKS_EXPIRED_PER_CALL a tick.
TEST(ClientTick, ABurstOfBrickLinesIsLaidOverStepsAtABoundedCostEach)
{
    test::SessionHarness session;
    ASSERT_TRUE(session.log_in());
    session.enter_playing(arena_settings::SPECTATOR_SHIP, ship_settings(), OWN_POSITION);
    auto& world = session.client().world;
    constexpr uint16_t LINES = 20;
    constexpr std::size_t ROW = map::MAP_SIDE_TILES;
    // Laid at a time that makes them run out 50 ticks from now.
    constexpr int32_t LIFE_TICKS = 50;
    uint32_t const now = session.client().connection.tick_counter();
    // Laying time chosen so that laying time plus the arena's brick time falls 50 ticks from now.
    uint32_t const laid_at = base::tick_add(now, LIFE_TICKS - world.settings->brick_time);
    for (uint16_t line = 0; line < LINES; ++line) {
        // The last line lays row 0 again for another team: it replaces the first.
        bool const last = line + 1 == LINES;
        uint16_t const row = last ? 0 : line;
        // Each line spans x 0 to 1023 on its row; the first lines are laid by team 1 and the final
        // one by team 2.
        session.send(test::zone_brick_line_packet(0, row, 1023, row, last ? 2 : 1, laid_at), test::Framing::Plain);
    }

    std::vector<std::size_t> laid;
    std::size_t before = 0;
    // Rows 1 to 18 plus a single row 0 make 19 rows of bricks in the end; the cap of 10 steps
    // stops a loop that never gets there.
    while (world.map.bricks.size() < (LINES - 1) * ROW && laid.size() < 10) {
        ASSERT_TRUE(session.step());
        laid.push_back(world.map.bricks.size() - before);
        before = world.map.bricks.size();
    }
    ASSERT_EQ(world.map.bricks.size(), (LINES - 1) * ROW) << testing::PrintToString(laid);
    for (std::size_t const step : laid)
        EXPECT_LE(step, MAX_BRICK_CHANGES_PER_CALL + ROW) << testing::PrintToString(laid);
    // At least three steps show the burst was not laid in one go.
    EXPECT_GE(laid.size(), 3u) << "the burst was spread over steps";
    auto const first_row = world.map.bricks.place_at(0, 0);
    ASSERT_TRUE(first_row.has_value());
    // Row 0 carries team 2, so the replacing line was laid after the first, in arrival order.
    EXPECT_EQ(world.map.bricks[*first_row].frequency, 2) << "the lines were laid in the order they came";

    // They run out at their time, spread over the ticks after it.
    std::size_t left = world.map.bricks.size();
    // The loop ends when every brick is gone, or 200 ticks after the start if they are not.
    while (left > 0 && base::tick_diff(session.client().connection.tick_counter(), now) < 200) {
        auto const ran = session.step_ticks();
        ASSERT_TRUE(ran.has_value());
        // A call may expire at most the per-tick cap times the ticks it ran.
        EXPECT_LE(left - world.map.bricks.size(), map::MAX_BRICKS_EXPIRED_PER_CALL * *ran);
        if (base::tick_diff(session.client().connection.tick_counter(), now) < LIFE_TICKS) {
            EXPECT_EQ(world.map.bricks.size(), left) << "none before its time";
        }
        left = world.map.bricks.size();
    }
    EXPECT_EQ(left, 0u);
    // A tile in row 5, laid by one of the lines, is no longer a brick.
    EXPECT_NE(world.map.grid.at(512, 5), map::TILE_BRICK);
}

// The shake counter falls by one for each tick run and never goes below zero.
TEST(ClientTick, CountsTheScreenShakeDownOneATick)
{
    test::SessionHarness session;
    ASSERT_TRUE(session.log_in());
    session.enter_playing(1, ship_settings(), OWN_POSITION);
    auto& world = session.client().world;
    world.shake_ticks = 3;
    // 20 ms runs one or two ticks, depending on the remainder carried in from before.
    auto const first = session.step_ticks(20.0);
    ASSERT_TRUE(first && *first > 0 && *first < 3);
    EXPECT_EQ(world.shake_ticks, 3 - *first);
    ASSERT_TRUE(session.step_ticks(50.0));
    // 50 ms more runs well past the three ticks, and the counter stops at zero rather than
    // wrapping.
    EXPECT_EQ(world.shake_ticks, 0u) << "and stops at 0";
}

// The demo cosmetic goes only to non-bot players with no cosmetic of their own.
TEST(DemoCosmetics, EveryPlayerWithoutACosmeticButTheBotsWearsTheBurningName)
{
    player::PlayerTable players;
    (void)players.add_player(player::new_player(1, "Pilot", "", 1, 0, 0, 0, false));
    auto bot = player::new_player(2, "Bot", "", 1, 0, 0, 0, false);
    bot.bot = true;
    (void)players.add_player(std::move(bot));
    auto own = player::new_player(3, "Dressed", "", 1, 0, 0, 0, false);
    // Shared pointer compared by identity below, so the player's own list must be kept as the same
    // object.
    auto const worn = std::make_shared<std::vector<player::PlayerEntry> const>(
        std::vector<player::PlayerEntry> { { 7, { 1, 2 } } });
    own.cosmetics = worn;
    (void)players.add_player(std::move(own));

    wear_demo_cosmetics(players);
    ASSERT_TRUE(players.find_player(1)->cosmetics);
    EXPECT_EQ(
        *players.find_player(1)->cosmetics, (std::vector<player::PlayerEntry> { { player::COSMETIC_BURNING, {} } }));
    EXPECT_FALSE(players.find_player(2)->cosmetics) << "bots are left bare";
    EXPECT_EQ(players.find_player(3)->cosmetics, worn) << "a cosmetic of its own stays";
}

// Each demo asked for is put in on the first tick in play and its flag cleared; before play
// nothing happens and the flags stay set.
TEST(Demonstrations, RunOnceOnTheFirstTickInPlay)
{
    struct Case {
        char const* what;
        bool rich_hud;
        bool notify;
        std::size_t cards;
    };
    Case const cases[] = {
        { "none asked for", false, false, 0 },
        { "the rich HUD set", true, false, 0 },
        { "the notification cards", false, true, 3 },
        { "both", true, true, 3 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        test::SessionHarness session;
        ASSERT_TRUE(session.log_in());
        auto& client = session.client();
        auto const& world = client.world;
        client.rich_hud_demo = c.rich_hud;
        client.notify_demo = c.notify;
        // A tick before play: no demo content yet, and both flags are still asked for.
        ASSERT_TRUE(session.step_ticks());
        EXPECT_EQ(world.rich_hud, rich_hud::RichHudMap {}) << "not before play";
        EXPECT_TRUE(world.notifications.empty());
        EXPECT_EQ(client.rich_hud_demo, c.rich_hud);
        EXPECT_EQ(client.notify_demo, c.notify);

        session.enter_playing(1, ship_settings(), OWN_POSITION);
        ASSERT_EQ(session.step_ticks(), 1u);
        // The server tick the demo elements and cards were stamped with.
        uint32_t const server_tick = client.connection.server_tick(session.clock().now_ms());
        EXPECT_FALSE(client.rich_hud_demo);
        EXPECT_FALSE(client.notify_demo);
        // The set, if asked for, is put in now and follows the own player.
        rich_hud::RichHudMap expected;
        // The expected map is built the same way the step builds it, stamped with the same server
        // tick, and left empty when not asked for.
        if (c.rich_hud)
            rich_hud::apply_rich_hud_update(
                expected, rich_hud::rich_hud_demo_elements(server_tick, test::HARNESS_OWN_ID), server_tick);
        ASSERT_EQ(world.rich_hud, expected);
        ASSERT_EQ(world.notifications.size(), c.cards);
        if (c.notify) {
            auto const& first = world.notifications.front();
            EXPECT_EQ(first.id, 42);
            EXPECT_EQ(first.creation_tick, server_tick);
            ASSERT_EQ(first.lines.size(), 2u);
            EXPECT_EQ(first.lines[1].front(), (server_notifications::TextRun { "Kestrel Duel", true }));
            EXPECT_EQ(world.notifications.back().colour, 0xFF4444EFu);
        }

        // Once: a second tick in play adds nothing again.
        client.world.notifications.clear();
        client.world.rich_hud.erase(1);
        expected.erase(1);
        ASSERT_EQ(session.step_ticks(), 1u);
        EXPECT_TRUE(world.notifications.empty());
        EXPECT_EQ(world.rich_hud, expected);
    }
}

// A banner that is owed goes out only from the spectator seat, and a second one no sooner than 550
// ticks after the first.
TEST(OwedBanner, WaitsForTheSpectatorSeatAndGoesOutAtMostEvery550Ticks)
{
    test::SessionHarness session;
    ASSERT_TRUE(session.log_in());
    auto& client = session.client();
    // 96 banner bytes, all set to 3.
    Bytes const banner(96, 3);
    ASSERT_TRUE(set_own_banner(client, banner));
    auto& own = session.enter_playing(1, ship_settings(), OWN_POSITION);
    // Twenty steps in a ship send no banner, though one is owed.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(session.step());
    EXPECT_TRUE(session.sent_of_type(BANNER_PACKET).empty()) << "not while in a ship";

    // Ship and controller both switched to spectating; the very next step sends it.
    own.ship = arena_settings::SPECTATOR_SHIP;
    client.world.controller = simulation::spectate_controller::new_spectate_controller();
    ASSERT_TRUE(session.step());
    auto sent = session.sent_of_type(BANNER_PACKET);
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].size(), 97u);
    EXPECT_EQ(Bytes(sent[0].begin() + 1, sent[0].end()), banner);
    uint32_t const first = session.clock().tick();

    // Owed again straight away, yet held back until the 550 ticks have passed.
    ASSERT_TRUE(set_own_banner(client, banner));
    // Steps while the next tick is under 550 past the first send; the count must stay at one.
    while (base::tick_diff(session.clock().tick() + 1, first) < 550) {
        ASSERT_TRUE(session.step());
        ASSERT_EQ(session.sent_of_type(BANNER_PACKET).size(), 1u);
    }
    // The step that reaches 550 sends the second banner.
    ASSERT_TRUE(session.step());
    EXPECT_EQ(session.sent_of_type(BANNER_PACKET).size(), 2u);
}

// What the attach key does depends on the ball, a riding turret and the selection, checked in that
// order per the cases.
TEST(AttachKey, DetachesKicksOffTurretsRefusesOrDoesNothing)
{
    struct Case {
        char const* what;
        player::PlayerId selected;
        bool ball_carrier;
        /// Player 2 rides on the own ship.
        bool carrying_turret;
        // Id expected in the attach packet, 0xFFFF for detach; nullopt when no attach packet may
        // go out.
        std::optional<uint16_t> sent;
        bool kicked_off;
        std::string message;
    };
    constexpr player::PlayerId RIDER = 2;
    Case const cases[] = {
        { "no selection asks to detach", player::NO_PLAYER, false, false, 0xFFFF, false, "" },
        { "carrying a ball, the key does nothing", player::NO_PLAYER, true, false, std::nullopt, false, "" },
        { "carrying a ball and a turret, the key does nothing", player::NO_PLAYER, true, true, std::nullopt, false,
            "" },
        { "the own ship is refused", test::HARNESS_OWN_ID, false, false, std::nullopt, false, "Cannot attach to self" },
        { "a player not in the arena is refused without a message", 77, false, false, std::nullopt, false, "" },
        { "a turret riding on the own ship is kicked off", player::NO_PLAYER, false, true, std::nullopt, true, "" },
        { "the kick-off comes before any selection", RIDER, false, true, std::nullopt, true, "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        test::SessionHarness session;
        ASSERT_TRUE(session.log_in());
        auto& own = session.enter_playing(1, ship_settings(), OWN_POSITION);
        own.ball_carrier = c.ball_carrier;
        auto& world = session.client().world;
        (void)world.players.add_player(player::new_player(RIDER, "Rider", "", 1, 0, 0, 0, false));
        if (c.carrying_turret)
            world.players.attach_turret(RIDER, test::HARNESS_OWN_ID);
        world.statbox.selected_id = c.selected;
        // Only packets sent from here on are counted, so the login traffic is left out.
        std::size_t const mark = session.sent().size();
        session.input.actions.pressed = input::action_bit(InputAction::Attach);
        ASSERT_EQ(session.step_ticks(), 1u);

        auto const sent = session.sent_of_type(ATTACH_PACKET, mark);
        if (c.sent) {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(
                sent[0], (Bytes { ATTACH_PACKET, static_cast<uint8_t>(*c.sent), static_cast<uint8_t>(*c.sent >> 8) }));
        } else {
            EXPECT_TRUE(sent.empty());
        }
        auto const kick_offs = session.sent_of_type(KICK_OFF_PACKET, mark);
        EXPECT_EQ(kick_offs, c.kicked_off ? std::vector<Bytes> { { KICK_OFF_PACKET } } : std::vector<Bytes> {});
        // A rider stays on only when it was there and no kick-off happened; it must then also be
        // in the own ship's turret list.
        bool const still_riding = c.carrying_turret && !c.kicked_off;
        EXPECT_EQ(
            world.players.find_player(RIDER)->attached_to, still_riding ? test::HARNESS_OWN_ID : player::NO_PLAYER);
        EXPECT_EQ(world.players.player()->turrets.size(), still_riding ? 1u : 0u);
        std::vector<std::string> shown;
        for (auto const& slot : world.timed_messages.slots)
            if (slot.timer != 0)
                shown.push_back(slot.text);
        EXPECT_EQ(shown, c.message.empty() ? std::vector<std::string> {} : std::vector<std::string> { c.message });
    }
}

// Warp points left on the own ship's controller become flash events stamped with the current tick;
// in the background the events are dropped, but the points are still cleared.
TEST(WarpFlashes, TheShipsWarpPointsBecomeEventsExceptInTheBackground)
{
    for (bool const background : { false, true }) {
        SCOPED_TRACE(background);
        test::SessionHarness session;
        ASSERT_TRUE(session.log_in());
        session.enter_playing(1, ship_settings(), OWN_POSITION);
        auto& client = session.client();
        client.background = background;
        client.events.clear();
        // Two warp-out points, so both order and count are checked.
        own_ship_controller(client.world)->stats.warp_out_points = { { 1000, 2000 }, { 3000, 4000 } };
        ASSERT_EQ(session.step_ticks(), 1u);

        uint32_t const tick = client.connection.tick_counter();
        std::vector<ClientEvent> const expected { { WarpFlash { 1000, 2000, tick } },
            { WarpFlash { 3000, 4000, tick } } };
        EXPECT_EQ(client.events, background ? std::vector<ClientEvent> {} : expected);
        // Both the client's list and the controller's list are emptied, so a point is never shown
        // twice.
        EXPECT_TRUE(client.warp_points.empty());
        EXPECT_TRUE(own_ship_controller(client.world)->stats.warp_out_points.empty());
    }
}

// With the offline transport the first tick logs in as the offline pilot and loads the offline
// map, with no zone.
TEST(OfflineStart, LogsItselfInWithoutAZone)
{
    // Manual clock starting at 500000 ms, moved only by hand.
    test::ManualClock clock(500'000.0);
    ClientOptions options;
    options.clock = &clock;
    auto client = client_new(net::Transport::offline(), options);
    persistence::GameSettings const settings;
    SimInput input;

    clock.advance_ms(10.0);
    // The first tick does the whole start and clears the pending flag.
    ASSERT_TRUE(client_tick(*client, settings, input));
    EXPECT_FALSE(client->offline_start_pending);
    EXPECT_TRUE(client->connection.logged_in());
    EXPECT_EQ(client->connection.own_player_id(), OFFLINE_PILOT_ID);
    EXPECT_EQ(client->connection.own_player_name(), OFFLINE_PILOT_NAME);
    EXPECT_EQ(client->connection.tick_counter(), clock.tick() + 1) << "set to now, then the tutorial's first tick";
    EXPECT_EQ(client->world.map.name, OFFLINE_MAP_NAME);

    clock.advance_ms(10.0);
    // A second call, after which the chat carries the login name.
    ASSERT_TRUE(client_tick(*client, settings, input));
    EXPECT_EQ(client->world.chat.own_name, OFFLINE_PILOT_NAME) << "the chat takes the login name";
}

// The tutorial changes ship 1's items, prizes and flight, and keeps its energy, weapons and size.
TEST(OfflineStart, TheTutorialArenaSettings)
{
    auto const settings = offline_arena_settings();
    auto const defaults = arena_settings::default_arena_settings();
    EXPECT_EQ(settings.spawn_points[0], (arena_settings::SpawnPoint { 512, 512, 4 }));
    // Prize weights 3 to 5 are zeroed, and weight 6 shows the rest keep the default.
    EXPECT_EQ(settings.prize_weights[3], 0);
    EXPECT_EQ(settings.prize_weights[4], 0);
    EXPECT_EQ(settings.prize_weights[5], 0);
    EXPECT_EQ(settings.prize_weights[6], defaults.prize_weights[6]);
    EXPECT_EQ(settings.prize_generation_1292, 0);

    auto const& ship = settings.ships[0];
    EXPECT_EQ(ship.rocket_time, 250);
    // Each item may be held up to at least three, but the ship starts with none.
    for (uint8_t maximum : { ship.maximum_repels, ship.maximum_bursts, ship.maximum_decoys, ship.maximum_thors,
             ship.maximum_bricks, ship.maximum_rockets, ship.maximum_portals })
        EXPECT_GE(maximum, 3);
    for (uint8_t initial : { ship.initial_repels, ship.initial_bursts, ship.initial_bricks, ship.initial_rockets,
             ship.initial_thors, ship.initial_decoys, ship.initial_portals })
        EXPECT_EQ(initial, 0);
    // The four statuses add to zero, so each is zero.
    EXPECT_EQ(ship.cloak_status + ship.stealth_status + ship.xradar_status + ship.antiwarp_status, 0);
    EXPECT_EQ(ship.initial_guns, defaults.ships[0].initial_guns) << "the rest of the packed word stays";
    EXPECT_EQ(settings.ships[1].rocket_time, defaults.ships[1].rocket_time) << "only ship 1 changes";

    // The training ship's flight and gun are the tutorial's own; what the built-in record fixes stays.
    auto const& built_in = defaults.ships[0];
    EXPECT_EQ(ship.initial_energy, built_in.initial_energy);
    EXPECT_EQ(ship.maximum_energy, built_in.maximum_energy);
    EXPECT_EQ(ship.bullet_speed, built_in.bullet_speed);
    EXPECT_EQ(ship.bomb_speed, built_in.bomb_speed);
    EXPECT_EQ(ship.radius_pixels, built_in.radius_pixels);
    EXPECT_EQ(settings.bounce_factor, defaults.bounce_factor);
    // A held gun outpaces the recharge by far: the energy lesson drains 1550 points in seconds.
    double const spent_per_tick = ship.bullet_fire_energy * 1000.0 / ship.bullet_fire_delay;
    double const drain_ticks = (ship.initial_energy - 50) * 1000.0 / (spent_per_tick - ship.initial_recharge);
    EXPECT_LT(drain_ticks, 1500.0);
    // Speed and thrust may only be lower than, or equal to, the built-in ship's.
    EXPECT_LE(ship.initial_speed, built_in.initial_speed) << "a gentler first flight";
    EXPECT_LE(ship.initial_thrust, built_in.initial_thrust);
}

}
}
