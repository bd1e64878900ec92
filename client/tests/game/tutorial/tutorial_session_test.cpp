// The tutorial's steps in the client tick: the map installed at the offline start, the lesson's input mask, the
// pause, the delayed chat, and the outbox handed to the guide.
#include "arena_settings/arena_settings.h"
#include "session/chat_commands.h"
#include "session/client.h"
#include "session/client_tick.h"
#include "session/tutorial_session.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/session_harness.h"
#include "tutorial_map/tutorial_map.h"

#include <gtest/gtest.h>

namespace quellix::session {
namespace {

using input::action_bit;
using input::InputAction;

// A client on the offline transport, driven by its own manual clock that starts at 2,000,000 ms;
// each step advances the clock, runs one client tick with the shared settings and input, and
// returns how many ticks ran.
struct OfflineSession {
    test::ManualClock clock { 2'000'000.0 };
    std::unique_ptr<Client> client;
    persistence::GameSettings settings;
    SimInput input;

    OfflineSession()
    {
        ClientOptions options;
        options.clock = &clock;
        client = client_new(net::Transport::offline(), options);
    }

    uint32_t step(double ms = 10.0)
    {
        clock.advance_ms(ms);
        auto ran = client_tick(*client, settings, input);
        EXPECT_TRUE(ran.has_value());
        // A failed tick counts as zero ticks here, on top of the failed expectation above.
        return ran.value_or(0);
    }

    // Dereferences the optional director, so it holds only in offline sessions, where the client
    // was made with a tutorial.
    tutorial::TutorialDirector& director() { return *client->world.tutorial; }
};

TEST(TutorialSession, TheOfflineStartInstallsTheBuiltInMap)
{
    OfflineSession session;
    ASSERT_TRUE(session.client->world.tutorial.has_value());
    // The first step takes the offline start to the Playing phase and installs the map; before it,
    // only the director exists.
    session.step();
    auto const& client = *session.client;
    EXPECT_EQ(client.connection.phase(), net::ConnectionPhase::Playing);
    EXPECT_EQ(client.world.map.name, "tutorial.lvl");
    EXPECT_EQ(client.world.map.map_checksum, tutorial_map::tutorial_level_crc32());
    EXPECT_EQ(client.files.install_count, 1u);
    EXPECT_EQ(client.world.radar.map_generation, 1u);
    auto const map_data = std::find_if(client.events.begin(), client.events.end(),
        [](ClientEvent const& event) { return std::holds_alternative<MapData>(event.value); });
    ASSERT_NE(map_data, client.events.end());
    auto const file = tutorial_map::tutorial_level_file();
    auto const& bytes = *std::get<MapData>(map_data->value).level_file;
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), file.begin(), file.end()));
    // The backstop behind the brake pad is built into the north wall.
    EXPECT_NE(client.world.map.grid.tiles()[475 * 1024 + 512], 0);
}

TEST(TutorialSession, TheLessonMasksTheInput)
{
    OfflineSession session;
    // One step first, so the session is playing before the lesson index is forced below.
    session.step();
    struct Case {
        uint64_t stage;
        uint64_t held;
        uint64_t kept;
    };
    uint64_t const left = action_bit(InputAction::MoveLeft);
    uint64_t const right = action_bit(InputAction::MoveRight);
    uint64_t const forward = action_bit(InputAction::MoveForward);
    uint64_t const bullet = action_bit(InputAction::Bullet);
    uint64_t const bomb = action_bit(InputAction::Bomb);
    uint64_t const thor = action_bit(InputAction::Thor);
    // Each case forces a lesson and holds some actions; the tick writes the masked sets back into
    // the input, so `kept` is what survives. In lesson 0, for example, left, forward and bullet
    // leave only left.
    Case const cases[] = {
        { 0, left | forward | bullet, left },
        { 1, forward | bullet, forward },
        { 4, forward | bullet | bomb, forward | bullet },
        { 5, bullet | bomb | thor, bullet | bomb },
        { 7, bullet | bomb | thor, bullet | bomb | thor },
        { 14, left | thor, left | thor },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.stage);
        session.director().current_stage = c.stage;
        // The first three sets of the input all start with the same bits; the fourth is cleared.
        session.input.actions = { c.held, c.held, c.held, 0 };
        session.step();
        EXPECT_EQ(session.input.actions.held, c.kept);
    }
    // Opposite keys that survive the mask still cancel out.
    session.director().current_stage = 0;
    session.input.actions = { left | right, left | right, 0, 0 };
    session.step();
    // With both turns held, the effective set comes out as right alone.
    EXPECT_EQ(session.input.actions.effective, right);
    // Once done, nothing is masked.
    tutorial_command(*session.client, "skip");
    session.input.actions = { bullet, bullet, 0, 0 };
    session.step();
    EXPECT_EQ(session.input.actions.held, bullet);
}

TEST(TutorialSession, APausedTutorialRunsNoTicks)
{
    OfflineSession session;
    session.step();
    // After the first step, each 10 ms step runs exactly one tick.
    EXPECT_EQ(session.step(), 1u);
    tutorial_command(*session.client, "pause");
    EXPECT_EQ(session.step(500.0), 0u);
    tutorial_command(*session.client, "resume");
    // Without this rule, the 510 ms since the last tick would catch up about 51 ticks on resume.
    EXPECT_EQ(session.step(), 1u) << "the paused time is not caught up";
    tutorial_command(*session.client, "pause");
    tutorial_command(*session.client, "reveal");
    // Reveal is given while paused, and the next step runs a tick again.
    EXPECT_EQ(session.step(), 1u) << "a revealed tutorial is no longer paused";
}

TEST(TutorialSession, TheOutboxGoesToTheGuideEveryStep)
{
    OfflineSession session;
    // The energy rectangle is set before the first step, so that step's lines carry it, written as
    // whole numbers.
    session.client->hud_layout.rects[tutorial::HudSlot::Energy] = LayoutRect { 10.0f, 20.0f, 30.0f, 40.0f };
    session.step();
    auto const& progress = session.client->world.tutorial_progress;
    EXPECT_EQ(progress.step_lines,
        (std::vector<std::string> { R"({"kind":"stage","id":"rotate","index":0,"count":16})",
            R"({"kind":"anchors","energy":[10,20,30,40]})" }));
    // The director's outbox is moved into the step lines on each tick, leaving it empty.
    EXPECT_TRUE(session.director().outbox.empty());
    for (int i = 0; i < 5; ++i)
        session.step();
    EXPECT_TRUE(session.client->world.tutorial_progress.step_lines.empty()) << "no state line yet, no new layout";

    // Lesson 12 is forced so that the greeting is queued as delayed chat rather than dropped.
    session.director().current_stage = 12;
    tutorial_greeting(*session.client);
    ASSERT_EQ(session.director().delayed_chat.size(), 1u);
    // The line is still queued after 129 more ticks and gone within two more, so it falls due 130
    // or 131 ticks after the greeting.
    for (int i = 0; i < 129; ++i)
        session.step();
    EXPECT_EQ(session.director().delayed_chat.size(), 1u);
    session.step();
    session.step();
    EXPECT_TRUE(session.director().delayed_chat.empty()) << "delivered when due";
}

// The HUD's layout changes at every menu opened and closed, during the tutorial and after it: the log takes the
// layout only when it shows an element for the first time, while the guide still reads every line.
TEST(TutorialSession, TheLogPlacesEachHudElementOnce)
{
    // Captures the log lines written from here on; the anchors lines are read back from it below.
    test::LogCapture log;
    OfflineSession session;
    auto& layout = session.client->hud_layout;
    LayoutRect const energy { 10.0f, 20.0f, 30.0f, 40.0f };
    LayoutRect const menu { 256.0f, 2.0f, 288.0f, 182.0f };
    std::size_t anchors_read = 0;
    // Steps once and counts every anchors line the guide received on that step.
    auto const step = [&] {
        session.step();
        for (auto const& line : session.client->world.tutorial_progress.step_lines)
            anchors_read += line.starts_with(R"({"kind":"anchors")") ? 1 : 0;
    };
    step();
    layout.rects[tutorial::HudSlot::Energy] = energy;
    step();
    // Each open or close of the menu changes the layout; the two rounds run during the tutorial
    // and again after the first skip has ended it.
    for (int round = 0; round < 2; ++round) {
        for (int open = 0; open < 3; ++open) {
            layout.rects[tutorial::HudSlot::Menu] = menu;
            step();
            layout.rects[tutorial::HudSlot::Menu].reset();
            step();
        }
        // The second skip comes after the tutorial is done; the single skip line expected below
        // shows it adds none.
        tutorial_command(*session.client, "skip");
    }
    EXPECT_EQ(anchors_read, 14u) << "the guide reads every change";
    std::vector<std::string> logged;
    for (auto const& line : log.lines()) {
        // Keeps the JSON from the first brace after the tutorial tag onward.
        if (auto const at = line.find(R"(quellix::tutorial] {"kind":"anchors")"); at != std::string::npos)
            logged.push_back(line.substr(line.find('{', at)));
    }
    // Only two layouts reach the log: the energy bar on its own, then the first time the menu
    // appears beside it. Later menu openings are read by the guide but not logged.
    EXPECT_EQ(logged,
        (std::vector<std::string> { "{\"kind\":\"anchors\",\"energy\":[10,20,30,40]}\n",
            "{\"kind\":\"anchors\",\"energy\":[10,20,30,40],\"menu\":[256,2,288,182]}\n" }));
    EXPECT_EQ(log.count("quellix::tutorial", R"({"kind":"skip"})"), 1u) << "the other lines are logged as before";
}

// The tutorial has one ship: every ship key of the game menu says so, that of the ship already flown too, rather
// than doing nothing (or, short of energy, asking for full energy).
TEST(TutorialSession, ShipKeysSayTheTutorialFliesOneShip)
{
    OfflineSession session;
    session.step();
    auto const* own = session.client->world.players.player();
    ASSERT_NE(own, nullptr);
    ASSERT_EQ(own->ship, 1);
    auto& messages = session.client->world.timed_messages;
    // The loop runs up to and including the spectator seat, and includes ship 1, the one already
    // flown; the messages are reset each time, so slot 0 must hold this key's answer.
    for (uint8_t ship = 1; ship <= arena_settings::SPECTATOR_SHIP; ++ship) {
        SCOPED_TRACE(static_cast<int>(ship));
        messages = simulation::timed_messages_default();
        EXPECT_TRUE(request_ship_change(*session.client, ship).has_value());
        EXPECT_EQ(messages.slots[0].text, TUTORIAL_SHIP_MESSAGE);
    }
    // Emptying the energy covers the short-of-energy case; if there is no controller, this step is
    // skipped.
    if (auto* ship = own_ship_controller(session.client->world))
        ship->stats.energy = 0;
    messages = simulation::timed_messages_default();
    EXPECT_TRUE(request_ship_change(*session.client, 3).has_value());
    EXPECT_EQ(messages.slots[0].text, TUTORIAL_SHIP_MESSAGE);
}

TEST(TutorialSession, AZoneSessionHasNoTutorial)
{
    // A harnessed zone session has no director: the tutorial command and the greeting must leave
    // it without one and produce no step lines.
    test::SessionHarness session;
    auto& client = session.client();
    EXPECT_FALSE(client.world.tutorial.has_value());
    tutorial_command(client, "skip");
    tutorial_greeting(client);
    ASSERT_TRUE(session.step());
    EXPECT_FALSE(client.world.tutorial.has_value());
    EXPECT_TRUE(client.world.tutorial_progress.step_lines.empty());
}

}
}
