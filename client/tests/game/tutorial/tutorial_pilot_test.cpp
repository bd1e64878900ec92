// The offline tutorial flown whole, without a window: a scripted pilot drives the Client's input through the
// sixteen lessons on the built-in map, pressing the guide's keys where a lesson waits for them, until the
// director reports "complete". The outbox lines of the run (all but the state lines) are compared with a
// reviewed copy in fixtures/.
//
// To write the copy again after a deliberate change:
//   QUELLIX_UPDATE_GOLDEN=1 build/client/tests/tutorial_session_tests --gtest_filter='TutorialPilot.*'
#include "session/client.h"
#include "session/client_tick.h"
#include "session/offline_start.h"
#include "session/tutorial_session.h"
#include "simulation/ship_stats.h"
#include "support/golden_file.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"
#include "tutorial/tutorial_guide.h"
#include "tutorial_pilot.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace quellix::session {
namespace {

class Pilot {
public:
    Pilot()
        : m_clock(1'000'000.0)
    {
        ClientOptions options;
        options.clock = &m_clock;
        m_client = client_new(net::Transport::offline(), options);
    }

    Client& client() { return *m_client; }
    tutorial::TutorialDirector const& director() const { return *m_client->world.tutorial; }
    std::string const& log() const { return m_log; }
    uint32_t steps() const { return m_steps; }

    /// One 10 ms step: the pilot decides, the client ticks, the lines are kept.
    void step()
    {
        m_input = {};
        if (m_steps > 0) {
            auto decision = m_brain.decide(m_client->world, m_client->connection.tick_counter(), m_steps);
            m_input = decision.input;
            // The guide's key posts its command, as the application does; the chat input greets.
            if (decision.guide_key) {
                if (auto const command = tutorial::guide_command_for_key(director(), *decision.guide_key))
                    tutorial_command(*m_client, *command);
            }
            if (decision.greet)
                tutorial_greeting(*m_client);
        }
        m_clock.advance_ms(10.0);
        auto ran = client_tick(*m_client, m_settings, m_input);
        ASSERT_TRUE(ran.has_value());
        if (m_steps == 0)
            stand_in_for_the_arrivals();
        ++m_steps;
        for (auto const& line : m_client->world.tutorial_progress.step_lines) {
            if (!line.starts_with(R"({"kind":"state")") && !line.starts_with(R"({"kind":"anchors")"))
                m_log += line + "\n";
        }
    }

private:
    // Until the session's dispatch places the offline start's players and ship (its zone packets), the pilot's
    // test places them as those packets would: the pilot in ship 1 on the launch pad, the drone at its station.
    void stand_in_for_the_arrivals()
    {
        auto& world = m_client->world;
        if (world.players.player() != nullptr)
            return;
        world.settings = std::make_shared<arena_settings::ArenaSettings const>(offline_arena_settings());
        // The own id's arena block: the weapon clock at the session's tick.
        world.arena = {};
        world.arena.tick = m_client->connection.tick_counter();
        auto pilot = player::new_player(OFFLINE_PILOT_ID, std::string(OFFLINE_PILOT_NAME), "", 1, 0, 0, 0, false);
        pilot.position = { 512 * 16000 + 8000, 512 * 16000 + 8000 };
        pilot.position_valid = 1;
        (void)world.players.add_player(std::move(pilot));
        world.players.set_own_id(OFFLINE_PILOT_ID);
        auto drone = player::new_player(OFFLINE_DRONE_ID, std::string(OFFLINE_DRONE_NAME), "", 8, 1, 0, 0, false);
        drone.position = { OFFLINE_DRONE_X, OFFLINE_DRONE_Y };
        drone.position_valid = 1;
        (void)world.players.add_player(std::move(drone));
        simulation::ship_controller::ShipController controller;
        simulation::reset_ship(controller.stats, *world.settings, m_client->connection.tick_counter(), 1, false);
        world.controller = std::move(controller);
    }

    test::ManualClock m_clock;
    std::unique_ptr<Client> m_client;
    persistence::GameSettings m_settings;
    SimInput m_input;
    std::string m_log;
    uint32_t m_steps { 0 };
    test::tutorial_pilot::PilotBrain m_brain;
};

void check_golden(std::string const& name, std::string const& text)
{
    test::check_golden_file(std::filesystem::path(QUELLIX_TUTORIAL_FIXTURES) / name, text);
}

TEST(TutorialPilot, FliesEveryLessonToTheEnd)
{
    Pilot pilot;
    // A generous bound: the run takes a few thousand steps; a pilot that gets stuck fails here.
    constexpr uint32_t MAX_STEPS = 40'000;
    while (pilot.steps() < MAX_STEPS && !(pilot.client().world.tutorial && pilot.director().pace.done)) {
        pilot.step();
        if (::testing::Test::HasFatalFailure())
            return;
    }
    auto const& director = pilot.director();
    ASSERT_TRUE(director.pace.done) << "stuck in lesson " << director.current_stage << " after " << pilot.steps()
                                    << " steps; lines so far:\n"
                                    << pilot.log();
    EXPECT_EQ(director.current_stage, tutorial::STAGE_COUNT - 1);
    EXPECT_EQ(pilot.client().world.tutorial_progress.ended, "complete");
    EXPECT_EQ(director.hud_mask, tutorial::HUD_ALL);
    EXPECT_EQ(pilot.client().world.map.name, "tutorial.lvl");
    auto const& log = pilot.log();
    for (std::size_t index = 0; index < tutorial::STAGE_COUNT; ++index) {
        auto const& id = tutorial::tutorial_stages()[index].id;
        EXPECT_NE(log.find(fmt::format(R"("id":"{}","index":{},)", id, index)), std::string::npos) << id;
    }
    EXPECT_NE(log.find(R"({"kind":"deflect"})"), std::string::npos);
    EXPECT_NE(log.find(R"({"kind":"progress","id":"mines","value":1})"), std::string::npos);
    EXPECT_NE(log.find(R"({"kind":"progress","id":"duel","value":1})"), std::string::npos)
        << "the pilot won the duel rather than outlasting it";
    EXPECT_TRUE(log.ends_with("{\"kind\":\"complete\"}\n"));
    check_golden("full_run_outbox.txt", log);
}

}
}
