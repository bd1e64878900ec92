// The own position reports through the test zone, read back from the packets' fields: the send triggers, the
// intervals of a ship and a spectator, the changes that report early, the shots and their queue, the extra block
// and its repeat guard, and the reports of a dead ship.
#include "session/position.h"

#include "base/game_time.h"
#include "session/client.h"
#include "simulation/ship_control_test_support.h"
#include "support/log_capture.h"
#include "support/session_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quellix::session {
namespace {

using input::InputAction;
using test::SentPosition;

// Beside the packet type: arguments for the settings builder's i16, u8 and ship_u16 writers (send
// delay, extra block switch, a ship's bullet delay), and the type byte of the zone's extra-data
// packet.
constexpr uint8_t POSITION_PACKET = 0x03;
constexpr std::size_t POSITION_SEND_DELAY = 1256;
constexpr std::size_t EXTRA_POSITION_DATA = 1382;
constexpr std::size_t SHIP_BULLET_DELAY = 80;
constexpr uint8_t EXTRA_POSITION_DATA_TYPE = 28;
using simulation::testing_support::OWN_POSITION;

// Ship-control settings with the given send delay and the extra block switched to 1 or 0.
test::ArenaSettingsBuilder settings_with(int16_t send_delay, bool extra_block)
{
    auto builder = simulation::testing_support::ship_control_settings();
    builder.i16(POSITION_SEND_DELAY, send_delay).u8(EXTRA_POSITION_DATA, extra_block ? 1 : 0);
    return builder;
}

// Decodes every position packet sent at or after index from, in the order they were sent.
std::vector<SentPosition> positions(test::SessionHarness const& session, std::size_t from = 0)
{
    std::vector<SentPosition> read;
    for (auto const& packet : session.sent_of_type(POSITION_PACKET, from))
        read.push_back(test::read_position_packet(packet));
    return read;
}

// A playing session whose own ship (or spectator) has settled: the reports of its first ticks are behind it.
struct PlayingSession {
    // Logs in, enters play at OWN_POSITION, and then takes 30 steps of 10 ms so that the first
    // ticks' reports are over before a test starts counting.
    explicit PlayingSession(uint8_t ship, test::ArenaSettingsBuilder const& settings = settings_with(0, false),
        std::optional<SendTriggers> triggers = std::nullopt)
        : session(test::SessionOptions { .send_triggers = triggers })
    {
        EXPECT_TRUE(session.log_in());
        session.enter_playing(ship, settings.build(), OWN_POSITION);
        for (int i = 0; i < 30; ++i)
            step();
    }

    // ASSERT_TRUE inside a void member returns only from this member. A failed step is recorded,
    // but the caller's loop goes on.
    void step(double ms = 10.0) { ASSERT_TRUE(session.step(ms)); }

    /// Steps until the client has just made a report; its tick. Each report stamps the own player's last update
    /// with it, as the World shows.
    uint32_t until_report()
    {
        uint32_t const last = own().last_update_tick;
        // Fails if no new report stamp appears within 20000 ms of stepping.
        EXPECT_TRUE(session.run_until([&] { return own().last_update_tick != last; }, 20000.0));
        return own().last_update_tick;
    }

    Client& client() { return session.client(); }
    player::Player& own() { return *client().world.players.player_mut(); }
    simulation::ShipStats& stats() { return own_ship_controller(client().world)->stats; }

    test::SessionHarness session;
};

TEST(SendTriggers, AreNamedExactlyBetweenCommas)
{
    struct Case {
        std::optional<std::string> value;
        SendTriggers triggers;
        bool logged;
    };
    // Names are trimmed of spaces and must match exactly and with the same case ("Ghost" matches
    // nothing). Unknown names such as "bogus" are ignored. Only input that sets at least one
    // trigger is logged, once. The fields run ghost, look, pixel, snap.
    Case const cases[] = {
        { " ghost , pixel ", { true, false, true, false }, true },
        { "look,snap,bogus", { false, true, false, true }, true },
        { "Ghost", {}, false },
        { "", {}, false },
        { " , ", {}, false },
        { std::nullopt, {}, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value.value_or("unset"));
        test::LogCapture log;
        // The view points into c.value, which stays alive for the whole loop body.
        auto const value = c.value ? std::optional<std::string_view> { *c.value } : std::nullopt;
        EXPECT_EQ(read_send_triggers(value), c.triggers);
        EXPECT_EQ(log.lines().size(), c.logged ? 1u : 0u);
        if (c.logged) {
            EXPECT_EQ(log.count("quellix::client", "send triggers: " + to_string(c.triggers)), 1u);
        }
    }
    EXPECT_EQ(to_string(SendTriggers { true, false, true, false }),
        "SendTriggers { ghost: true, look: false, pixel: true, snap: false }");
}

TEST(PositionReports, AFreshClientCountsItsFirstIntervalFromItsStart)
{
    // The zone never placed this client in an arena: only the start stands behind its first interval.
    test::SessionHarness session;
    auto& client = session.client();
    uint32_t const start = session.clock().tick();
    (void)client.world.players.add_player(
        player::new_player(test::HARNESS_OWN_ID, "Pilot", "", arena_settings::SPECTATOR_SHIP, 0, 0, 0, false));
    client.world.players.set_own_id(test::HARNESS_OWN_ID);
    // One tick short of SPECTATOR_REPORT_TICKS after the start gives no report. Exactly that many
    // ticks gives one, stamped with now.
    for (int32_t const ticks : { SPECTATOR_REPORT_TICKS - 1, SPECTATOR_REPORT_TICKS }) {
        SCOPED_TRACE(ticks);
        uint32_t const now = base::tick_add(start, ticks);
        client.reporter.decide_position_report(client.world, ReportLink { now, 0, 0 }, std::nullopt);
        auto const report = client.reporter.take_due_report(now);
        ASSERT_EQ(report.has_value(), ticks == SPECTATOR_REPORT_TICKS);
        if (report) {
            EXPECT_EQ(report->time, now);
        }
    }
}

TEST(PositionReports, IntervalsOfAShipAndASpectator)
{
    struct Case {
        char const* what;
        uint8_t ship;
        int16_t send_delay;
        uint32_t interval;
    };
    // Report intervals in ticks: a spectator reports every 300. A ship with a send delay of zero
    // or less reports every 10, a delay of 50 gives 50, and a delay of 250 is capped at 100.
    Case const cases[] = {
        { "a spectator", arena_settings::SPECTATOR_SHIP, 0, 300 },
        { "a ship with no send delay", 1, 0, 10 },
        { "a ship with a negative send delay", 1, -5, 10 },
        { "a ship with a send delay of 50", 1, 50, 50 },
        { "a ship with a send delay of 250, capped", 1, 250, 100 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // The arena asks for the extra block: a spectator never carries it all the same.
        PlayingSession playing(c.ship, settings_with(c.send_delay, true));
        std::size_t const mark = playing.session.sent().size();
        // Each 10 ms step is one tick, so three intervals plus five ticks leave at least three
        // reports after the mark.
        for (uint32_t i = 0; i < 3 * c.interval + 5; ++i)
            playing.step();

        auto const sent = positions(playing.session, mark);
        ASSERT_GE(sent.size(), 3u);
        for (std::size_t i = 1; i < sent.size(); ++i)
            EXPECT_EQ(sent[i].report.time - sent[i - 1].report.time, c.interval) << "report " << i;
        for (auto const& position : sent) {
            // The report carries the position divided by 1000.
            EXPECT_EQ(position.report.x, OWN_POSITION.x / 1000);
            EXPECT_EQ(position.report.weapon, 0);
            if (c.ship == arena_settings::SPECTATOR_SHIP) {
                EXPECT_FALSE(position.extra);
            }
        }
    }
}

TEST(PositionReports, AChangeReportsThreeTicksAfterTheLastReport)
{
    struct Case {
        char const* what;
        std::function<void(PlayingSession&)> change;
        bool reports_early;
    };
    // A turn of 1000 wraps at 40000. The threshold for velocity is strictly above 100: a change of
    // 101 reports early and a change of 100 does not.
    Case const cases[] = {
        { "a turn", [](PlayingSession& s) { s.stats().fine_rotation = (s.stats().fine_rotation + 1000) % 40000; },
            true },
        { "a velocity change of 101", [](PlayingSession& s) { s.own().velocity.x += 101; }, true },
        { "a velocity change of 100", [](PlayingSession& s) { s.own().velocity.y -= 100; }, false },
        { "nothing", [](PlayingSession&) {}, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        PlayingSession playing(1, settings_with(100, false));
        uint32_t const last = playing.until_report();
        c.change(playing);
        uint32_t const next = playing.until_report();
        // With a send delay of 100, an early report comes 3 ticks after the last one; otherwise
        // the full 100 ticks pass.
        EXPECT_EQ(next - last, c.reports_early ? 3u : 100u);
    }
}

TEST(PositionReports, TheGhostTriggerReportsADriftOfMoreThanAPixel)
{
    for (bool const ghost : { true, false }) {
        SCOPED_TRACE(ghost);
        auto triggers = process_send_triggers();
        triggers.ghost = ghost;
        PlayingSession playing(1, settings_with(100, false), triggers);
        std::size_t const mark = playing.session.sent().size();
        uint32_t const last = playing.until_report();
        // A drift of 1500, which is more than 1000 units.
        playing.own().position.x += 1500;
        EXPECT_EQ(playing.until_report() - last, ghost ? 3u : 100u);
        // The ghost starts from where the first report placed the ship (a report made of the tick's early state
        // carries the tick before).
        auto const sent = positions(playing.session, mark);
        ASSERT_FALSE(sent.empty());
        EXPECT_LE(last - sent.front().report.time, 1u);
        // 0xFFFF is the dead-ship position, as the last test shows, so this first report carried a
        // real position.
        EXPECT_NE(sent.front().report.x, 0xFFFF);
    }
}

TEST(PositionReports, ShotsInConsecutiveTicksAllLeaveOnePerLocalTick)
{
    auto settings = settings_with(100, false);
    // A bullet delay of 1 lets the ship fire in consecutive ticks.
    settings.ship_u16(1, SHIP_BULLET_DELAY, 1);
    PlayingSession playing(1, settings);
    auto& session = playing.session;
    std::size_t const mark = session.sent().size();

    session.input.actions.held = input::action_bit(InputAction::Bullet);
    session.input.actions.effective = session.input.actions.held;
    // Two ticks with fire held give two shots but one packet; the second shot waits in the queue.
    ASSERT_EQ(session.step_ticks(20.0), 2u);
    EXPECT_EQ(positions(session, mark).size(), 1u) << "one packet per local tick";

    session.input.actions = {};
    // Fire is released and the next report is forced. The third tick carries the waiting shot, and
    // a fourth tick reports with no shot.
    playing.client().reporter.force_next_report();
    ASSERT_EQ(session.step_ticks(), 1u);
    EXPECT_EQ(positions(session, mark).size(), 2u) << "the one shot waiting leaves at the next local tick";
    ASSERT_EQ(session.step_ticks(), 1u);

    auto const sent = positions(session, mark);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_NE(sent[0].report.weapon, 0);
    EXPECT_NE(sent[1].report.weapon, 0);
    EXPECT_EQ(sent[0].report.weapon & 0x1F, 1) << "a bullet";
    EXPECT_EQ(sent[1].report.time, sent[0].report.time + 1);
    EXPECT_EQ(sent[2].report.weapon, 0) << "the later report without a shot removed neither";
    EXPECT_EQ(sent[2].report.time, sent[1].report.time + 1);
    EXPECT_GE(playing.client().world.arena.weapons.weapons.size(), 2u) << "the shots fly locally";
}

TEST(PositionReports, TheExtraBlockRepeatsAfter100TicksOrAtOnceWhenItChanges)
{
    // A send delay of 10 with the extra block switched on.
    PlayingSession playing(1, settings_with(10, true));
    for (int i = 0; i < 4; ++i)
        (void)playing.until_report();
    auto const early = positions(playing.session);
    ASSERT_TRUE(std::any_of(early.begin(), early.end(), [](SentPosition const& sent) { return sent.extra; }))
        << "the arena asks for the extra block";

    std::size_t const mark = playing.session.sent().size();
    // Twenty-five reports at 10-tick intervals cover about 250 ticks, enough for at least two
    // blocks 100 ticks apart.
    for (int i = 0; i < 25; ++i)
        (void)playing.until_report();
    std::vector<uint32_t> with_block;
    for (auto const& position : positions(playing.session, mark)) {
        if (position.extra)
            with_block.push_back(position.report.time);
    }
    ASSERT_GE(with_block.size(), 2u);
    for (std::size_t i = 1; i < with_block.size(); ++i)
        EXPECT_EQ(with_block[i] - with_block[i - 1], 100u);

    // A changed item count goes out with the next report.
    playing.stats().repels = static_cast<uint8_t>(playing.stats().repels - 1);
    std::size_t const before_change = playing.session.sent().size();
    (void)playing.until_report();
    playing.step();
    auto const next = positions(playing.session, before_change);
    ASSERT_FALSE(next.empty());
    EXPECT_TRUE(next.front().extra);
    // Slot 1 of item_counts holds the repels, and energy_extra is the energy divided by 1000.
    EXPECT_EQ(next.front().report.item_counts[1], playing.stats().repels);
    EXPECT_EQ(next.front().report.energy_extra, playing.stats().energy / 1000);
}

TEST(PositionReports, TheZonesServerFlagAsksForTheExtraBlock)
{
    // The arena does not ask for the block, so 30 steps send none.
    PlayingSession playing(1, settings_with(10, false));
    std::size_t const mark = playing.session.sent().size();
    for (int i = 0; i < 30; ++i)
        playing.step();
    for (auto const& position : positions(playing.session, mark))
        EXPECT_FALSE(position.extra);

    // A type 28 packet with value 1 sets the connection's server flag. After that the block is
    // sent even though the arena setting is off.
    playing.session.send({ EXTRA_POSITION_DATA_TYPE, 1 });
    ASSERT_TRUE(playing.session.run_until([&] { return playing.client().connection.server_flag() != 0; }));
    std::size_t const flagged = playing.session.sent().size();
    for (int i = 0; i < 30; ++i)
        playing.step();
    auto const sent = positions(playing.session, flagged);
    ASSERT_FALSE(sent.empty());
    EXPECT_TRUE(sent.front().extra);
}

TEST(PositionReports, ADeadShipHasNoPositionAndItsRespawnReportsAtOnce)
{
    PlayingSession playing(1, settings_with(100, false));
    (void)playing.until_report();
    // A respawn countdown makes the ship dead. The velocity is set so that the check can show it
    // is not reported while dead.
    playing.own().respawn_countdown = 30;
    playing.own().velocity = { 500, 0 };
    std::size_t const mark = playing.session.sent().size();
    // Forcing the next report makes the dead report go out at once, rather than after the 100-tick
    // delay.
    playing.client().reporter.force_next_report();

    std::optional<uint32_t> respawned;
    // Steps up to 200 times, noting the tick counter at the first step where the countdown is over
    // and the position is valid.
    for (int i = 0; i < 200 && !respawned; ++i) {
        playing.step();
        auto const& own = playing.own();
        if (own.respawn_countdown == 0 && own.position_valid != 0)
            respawned = playing.client().connection.tick_counter();
    }
    ASSERT_TRUE(respawned.has_value());
    playing.step();

    auto const sent = positions(playing.session, mark);
    ASSERT_GE(sent.size(), 2u);
    // A dead report carries 0xFFFF for x and y and zero velocity, whatever the ship's real
    // velocity is.
    EXPECT_EQ(sent.front().report.x, 0xFFFF);
    EXPECT_EQ(sent.front().report.y, 0xFFFF);
    EXPECT_EQ(sent.front().report.vx, 0);
    EXPECT_EQ(sent.back().report.time, *respawned) << "the first report after the respawn is immediate";
    EXPECT_NE(sent.back().report.x, 0xFFFF);
}

}
}
