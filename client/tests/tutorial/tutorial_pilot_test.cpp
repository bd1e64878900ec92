// The offline tutorial flown whole, without a window: a scripted pilot drives the Client's input through the
// sixteen lessons on the built-in map, pressing the guide's keys where a lesson waits for them, until the
// director reports "complete". The outbox lines of the run (all but the state lines) are compared with a
// reviewed copy in fixtures/.
//
// To write the copy again after a deliberate change:
//   QUELLIX_UPDATE_GOLDEN=1 build/client/tests/tutorial_session_tests --gtest_filter='TutorialPilot.*'
#include "base/arith.h"
#include "client/client.h"
#include "client/client_tick.h"
#include "client/offline_start.h"
#include "client/tutorial_session.h"
#include "simulation/ship_stats.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"
#include "tutorial/tutorial_guide.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <sstream>

namespace quellix::client {
namespace {

using input::InputAction;
using tutorial::TutorialGoal;

constexpr float TILE = 16000.0f;
constexpr float STEP_RADIANS = 2.0f * std::numbers::pi_v<float> / 40.0f;

struct Vec {
    float x { 0.0f };
    float y { 0.0f };
};
Vec operator+(Vec a, Vec b) { return { a.x + b.x, a.y + b.y }; }
Vec operator-(Vec a, Vec b) { return { a.x - b.x, a.y - b.y }; }
Vec operator*(Vec a, float k) { return { a.x * k, a.y * k }; }
float length(Vec a) { return std::hypot(a.x, a.y); }
Vec of(player::IntVec2 v) { return { static_cast<float>(v.x), static_cast<float>(v.y) }; }
Vec tile_centre(float x, float y) { return { (x + 0.5f) * TILE, (y + 0.5f) * TILE }; }

/// The rotation (0 to 39) that points along `v`.
int rotation_of(Vec v)
{
    int const steps = static_cast<int>(std::lround(std::atan2(v.x, -v.y) / STEP_RADIANS));
    return ((steps % 40) + 40) % 40;
}
Vec heading(int rotation)
{
    float const angle = static_cast<float>(rotation) * STEP_RADIANS;
    return { std::sin(angle), -std::cos(angle) };
}
/// The shortest turn from `from` to `to`, -20 to 19 steps.
int turn(int from, int to) { return ((to - from + 20) % 40 + 40) % 40 - 20; }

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
        if (m_steps > 0)
            decide();
        m_clock.advance_ms(10.0);
        auto ran = client_tick(*m_client, m_settings, m_input, 0.01f);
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

    void hold(InputAction action) { m_input.actions.held |= input::action_bit(action); }
    void press(InputAction action)
    {
        hold(action);
        m_input.actions.pressed |= input::action_bit(action);
    }

    player::Player const& own() const { return *m_client->world.players.player(); }
    simulation::ShipStats& ship() { return own_ship_controller(m_client->world)->stats; }
    arena_settings::ShipSettings const& ship_settings() const { return m_client->world.settings->ships[0]; }

    void steer_to(int rotation)
    {
        int const d = turn(own().rotation, rotation);
        if (d > 0)
            hold(InputAction::MoveRight);
        else if (d < 0)
            hold(InputAction::MoveLeft);
    }

    /// Thrusts toward the velocity that brings the ship to `target` and stops it there. True when it is there
    /// and still.
    bool fly_to(Vec target, float cruise = 1800.0f)
    {
        Vec const position = of(own().position);
        Vec const velocity = of(own().velocity);
        Vec desired = (target - position) * 0.02f;
        if (float const speed = length(desired); speed > cruise)
            desired = desired * (cruise / speed);
        Vec const error = desired - velocity;
        if (length(error) < 60.0f)
            return length(target - position) < 4000.0f && length(velocity) < 80.0f;
        int const want = rotation_of(error);
        int const d = turn(own().rotation, want);
        if (std::abs(d) <= 1)
            hold(InputAction::MoveForward);
        else if (std::abs(d) >= 19)
            hold(InputAction::MoveBackward);
        if (std::abs(d) < 19)
            steer_to(want);
        else
            steer_to((want + 20) % 40);
        return false;
    }

    /// Flies to `point` until the ship is near it and slow; then the keys are free for aiming.
    bool settle(Vec point)
    {
        if (length(point - of(own().position)) < 2.0f * TILE && length(of(own().velocity)) < 150.0f)
            return true;
        fly_to(point);
        return false;
    }

    /// Turns toward a moving target with the lead a shot at `speed` needs, and fires `weapon` when the shot
    /// would pass within `reach` of it.
    void shoot_at(Vec target, Vec target_velocity, float speed, InputAction weapon, float reach = 9000.0f)
    {
        Vec const position = of(own().position);
        Vec aim = target;
        for (int i = 0; i < 4; ++i)
            aim = target + target_velocity * (length(aim - position) / speed);
        steer_to(rotation_of(aim - position));
        // The shot's closest pass with the current heading.
        Vec const shot_velocity = of(own().velocity) + heading(own().rotation) * speed;
        Vec const relative = target_velocity - shot_velocity;
        Vec const offset = target - position;
        float const rr = relative.x * relative.x + relative.y * relative.y;
        float const t = rr > 0.0f ? -(offset.x * relative.x + offset.y * relative.y) / rr : 0.0f;
        if (t > 0.0f && length(offset + relative * t) < reach)
            press(weapon);
    }

    bool reading_done() const
    {
        return base::tick_diff(m_client->connection.tick_counter(), director().stage_start_tick) >= 150;
    }

    /// Presses the guide's key and posts its command, as the application does.
    void press_guide_key(input::KeyCode key)
    {
        if (auto const command = tutorial::guide_command_for_key(director(), key))
            tutorial_command(*m_client, *command);
    }

    void decide()
    {
        auto const& director = this->director();
        if (director.pace.done || m_client->world.players.player() == nullptr)
            return;
        auto const& stage = tutorial::current_stage(director);
        if (director.stage_complete) {
            fly_to(of(own().position));
            return;
        }
        auto const& world = m_client->world;
        switch (director.current_stage) {
        case 0:
            hold(InputAction::MoveRight);
            return;
        case 1: {
            auto const& point = stage.waypoints[std::min<uint64_t>(director.waypoints_reached, 2)];
            fly_to(tile_centre(point.x, point.y));
            return;
        }
        case 2:
            fly_to(tile_centre(512, 500), 1200.0f);
            return;
        case 3:
            fly_to(tile_centre(512, 500));
            hold(InputAction::Bullet);
            return;
        case 4:
        case 5: {
            if (!settle(tile_centre(512, 507)))
                return;
            for (auto const& dummy : director.dummies) {
                auto const* target = world.players.find_player(dummy.id);
                if (target == nullptr || target->position_valid == 0 || target->respawn_countdown != 0)
                    continue;
                // In the bombs lesson one bullet first: it glances off.
                bool const bullet = director.current_stage == 4 || !m_deflect_tried;
                shoot_at(of(target->position), of(target->velocity),
                    static_cast<float>(bullet ? ship_settings().bullet_speed : ship_settings().bomb_speed),
                    bullet ? InputAction::Bullet : InputAction::Bomb);
                if (director.current_stage == 5 && bullet && m_input.actions.pressed != 0)
                    m_deflect_tried = true;
                return;
            }
            return;
        }
        case 6: {
            bool const still = fly_to(tile_centre(512, 507));
            bool const mine_out = std::any_of(world.arena.weapons.weapons.begin(), world.arena.weapons.weapons.end(),
                [&](simulation::Weapon const& weapon) { return weapon.owner == own().id && weapon.description.mine_flag != 0; });
            if (still && !mine_out)
                press(InputAction::Mine);
            return;
        }
        case 7:
        case 8:
        case 9:
        case 10: {
            fly_to(tile_centre(512, 510));
            static constexpr InputAction ITEMS[] { InputAction::Burst, InputAction::Rocket, InputAction::Thor,
                InputAction::Repel };
            uint32_t const gap = director.current_stage == 8 ? 300 : 60;
            if (m_steps - m_last_item_step >= gap) {
                m_last_item_step = m_steps;
                m_input.actions = {};
                press(ITEMS[director.current_stage - 7]);
            }
            return;
        }
        case 11:
        case 13:
        case 15:
            // A moment to read the guide, then its key.
            if (director.stage_started && reading_done())
                press_guide_key(tutorial::GUIDE_ADVANCE_KEY);
            return;
        case 12:
            // The chat input calls this after the pilot sends a line.
            if (director.stage_started && reading_done())
                tutorial_greeting(*m_client);
            return;
        case 14: {
            auto const* drone = world.players.find_player(tutorial::COMPANION_ID);
            if (!settle(tile_centre(512, 510)))
                return;
            if (drone != nullptr && drone->position_valid != 0 && drone->respawn_countdown == 0)
                shoot_at(of(drone->position), of(drone->velocity), static_cast<float>(ship_settings().bullet_speed),
                    InputAction::Bullet);
            return;
        }
        default:
            return;
        }
    }

    test::ManualClock m_clock;
    std::unique_ptr<Client> m_client;
    persistence::GameSettings m_settings;
    SimInput m_input;
    std::string m_log;
    uint32_t m_steps { 0 };
    uint32_t m_last_item_step { 0 };
    bool m_deflect_tried { false };
};

void check_golden(std::string const& name, std::string const& text)
{
    auto const path = std::filesystem::path(QUELLIX_TUTORIAL_FIXTURES) / name;
    char const* update = std::getenv("QUELLIX_UPDATE_GOLDEN");
    if (update != nullptr && std::string_view(update) == "1") {
        test::write_text_file(path, text);
        GTEST_SKIP() << "wrote " << path;
    }
    std::string const expected = test::read_text_file(path);
    ASSERT_FALSE(expected.empty()) << path << " is missing; write it with QUELLIX_UPDATE_GOLDEN=1";
    std::istringstream got(text);
    std::istringstream want(expected);
    std::string got_line;
    std::string want_line;
    for (int line = 1;; ++line) {
        bool const more_got = static_cast<bool>(std::getline(got, got_line));
        bool const more_want = static_cast<bool>(std::getline(want, want_line));
        if (!more_got && !more_want)
            return;
        ASSERT_TRUE(got_line == want_line && more_got == more_want)
            << name << " differs at line " << line << "\n  expected: " << (more_want ? want_line : "<end>")
            << "\n  actual:   " << (more_got ? got_line : "<end>");
    }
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
