// The offline tutorial flown whole through the simulation host, as the program runs it but without a window:
// the offline session on a local host, the scripted pilot's input turned into key presses and releases of its
// own key bindings, its chat line typed as text, and the guide's keys posted as tutorial commands as the
// application posts them. The run ends with "complete" on the built-in map, and the tutorial release that the
// latency probe asks for afterwards unlocks the whole HUD and binds the repel key.
#include "session/client.h"
#include "sim_host/sim_fixture.h"
#include "sim_host/sim_host.h"
#include "sim_host/sim_state.h"
#include "sim_input/sim_input.h"
#include "support/manual_clock.h"
#include "tutorial/tutorial_guide.h"
#include "tutorial_pilot.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <bitset>

namespace quellix::sim_host {
namespace {

using input::InputAction;
using input::KeyCode;

/// The pilot's keys: one key without modifiers per action it uses, so that every press is a plain key event.
constexpr std::array<std::pair<InputAction, KeyCode>, 12> PILOT_KEYS { {
    { InputAction::MoveLeft, KeyCode::ArrowLeft },
    { InputAction::MoveRight, KeyCode::ArrowRight },
    { InputAction::MoveForward, KeyCode::ArrowUp },
    { InputAction::MoveBackward, KeyCode::ArrowDown },
    { InputAction::Afterburner, KeyCode::ShiftLeft },
    { InputAction::Bullet, KeyCode::KeyX },
    { InputAction::Bomb, KeyCode::KeyC },
    { InputAction::Mine, KeyCode::KeyV },
    { InputAction::Burst, KeyCode::KeyB },
    { InputAction::Rocket, KeyCode::KeyN },
    { InputAction::Thor, KeyCode::KeyT },
    { InputAction::Repel, KeyCode::KeyR },
} };

std::vector<input::Keybind> pilot_bindings()
{
    std::vector<input::Keybind> bindings;
    for (auto const& [action, key] : PILOT_KEYS)
        bindings.push_back({ action, key, 0 });
    return bindings;
}

class HostPilot {
public:
    HostPilot()
        : m_host(make_host(m_clock))
    {
    }

    session::World const& world() const { return m_host.world(); }
    std::string const& log() const { return m_log; }
    uint32_t steps() const { return m_steps; }
    bool done() const { return world().tutorial && world().tutorial->pace.done; }

    void step()
    {
        auto& client = *m_host.state().client;
        if (m_steps > 0 && client.world.tutorial) {
            auto const decision = m_brain.decide(client.world, client.connection.tick_counter(), m_steps);
            play(decision);
        }
        m_clock.advance_ms(10.0);
        m_host.step();
        ++m_steps;
        for (auto const& line : world().tutorial_progress.step_lines) {
            if (!line.starts_with(R"({"kind":"state")") && !line.starts_with(R"({"kind":"anchors")"))
                m_log += line + "\n";
        }
    }

private:
    static test::InlineSim make_host(test::ManualClock const& clock)
    {
        session::ClientOptions options;
        options.clock = &clock;
        return test::InlineSim(session::client_new(net::Transport::offline(), options),
            sim_input::new_sim_input(pilot_bindings()), persistence::GameSettings {});
    }

    void key(KeyCode key, bool pressed)
    {
        m_down.set(input::key_index(key), pressed);
        m_host.send(op::KeyEvent { key, pressed, false, m_clock.now_ms(), std::nullopt, std::nullopt });
    }

    // The decision as the keyboard gives it: a held action's key stays down, a press that finds its key down
    // releases it first, a key no longer wanted goes up.
    void play(test::tutorial_pilot::Decision const& decision)
    {
        auto const& actions = decision.input.actions;
        for (auto const& [action, code] : PILOT_KEYS) {
            bool const held = (actions.held & input::action_bit(action)) != 0;
            bool const pressed = (actions.pressed & input::action_bit(action)) != 0;
            bool const down = m_down.test(input::key_index(code));
            if (pressed && down)
                key(code, false);
            if (pressed || (held && !down))
                key(code, true);
            else if (!held && down)
                key(code, false);
        }
        // The application posts the guide key's command; the chat line is typed and sent with Enter.
        if (decision.guide_key) {
            if (auto const command = tutorial::guide_command_for_key(*world().tutorial, *decision.guide_key))
                m_host.send(op::TutorialNotify { std::string(*command) });
        }
        if (decision.greet) {
            // Typed as an input method may commit it: the words at once, then Enter.
            m_host.send(op::TextInput { "o/ hello" });
            for (char const c : std::string_view(" drone"))
                m_host.send(op::TextInput { std::string(1, c) });
            m_host.send(op::TextInput { "\r" });
        }
    }

    test::ManualClock m_clock { 1'000'000.0 };
    test::InlineSim m_host;
    std::bitset<input::KEY_CODE_COUNT> m_down;
    test::tutorial_pilot::PilotBrain m_brain;
    std::string m_log;
    uint32_t m_steps { 0 };
};

TEST(TutorialHostPilot, FliesEveryLessonToTheEndThroughTheHost)
{
    HostPilot pilot;
    constexpr uint32_t MAX_STEPS = 40'000;
    while (pilot.steps() < MAX_STEPS && !pilot.done()) {
        pilot.step();
        if (::testing::Test::HasFatalFailure())
            return;
    }
    auto const& world = pilot.world();
    ASSERT_TRUE(world.tutorial);
    ASSERT_TRUE(pilot.done()) << "stuck in lesson " << world.tutorial->current_stage << " after " << pilot.steps()
                              << " steps; lines so far:\n"
                              << pilot.log();
    EXPECT_EQ(world.tutorial->current_stage, tutorial::STAGE_COUNT - 1);
    EXPECT_EQ(world.tutorial_progress.ended, "complete");
    EXPECT_EQ(world.map.name, "tutorial.lvl");
    auto const& log = pilot.log();
    for (std::size_t index = 0; index < tutorial::STAGE_COUNT; ++index) {
        auto const& id = tutorial::tutorial_stages()[index].id;
        EXPECT_NE(log.find(fmt::format(R"("id":"{}","index":{},)", id, index)), std::string::npos) << id;
    }
    EXPECT_TRUE(log.ends_with("{\"kind\":\"complete\"}\n"));
    // The typed line reached the chat and the drone answered it.
    bool sent = false;
    bool answered = false;
    auto const& messages = world.chat.messages;
    for (std::size_t age = 0; age < messages.size(); ++age) {
        auto const& message = messages.newest(age);
        sent = sent || (message.sender == "Pilot" && message.text == "o/ hello drone");
        answered = answered || (message.sender == "Drone" && message.text == tutorial::GREETING_TEXT);
    }
    EXPECT_TRUE(sent);
    EXPECT_TRUE(answered);
}

}
}

namespace quellix::sim_host {
namespace {

TEST(TutorialRelease, EndsTheTutorialShowsTheHudRestoresTheSpeedAndBindsRepelOnce)
{
    test::ManualClock clock { 1'000'000.0 };
    session::ClientOptions options;
    options.clock = &clock;
    test::InlineSim host(session::client_new(net::Transport::offline(), options), sim_input::new_sim_input({}),
        persistence::GameSettings {});
    auto step = [&] {
        clock.advance_ms(10.0);
        host.step();
    };
    step();
    ASSERT_TRUE(host.world().tutorial);
    host.state().client->world.tutorial->pace.paused = true;
    host.state().client->world.tutorial->pace.speed = 0.25f;

    // Released twice, as the probe does at every key it posts.
    host.send(op::SetTutorialSlowmo { true });
    host.send(op::SetTutorialSlowmo { false });
    step();
    auto const& director = *host.world().tutorial;
    EXPECT_TRUE(director.pace.done);
    EXPECT_FALSE(director.pace.paused);
    EXPECT_EQ(director.pace.speed, 1.0f);
    EXPECT_EQ(director.hud_mask, tutorial::HUD_ALL);
    auto const& lines = host.world().tutorial_progress.step_lines;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), R"({"kind":"slowmo","scale":1})"), 1);
    auto const bound = host.state().input.key_map.entries(KeyCode::Backquote);
    ASSERT_EQ(bound.size(), 1u);
    EXPECT_EQ(bound[0].action, InputAction::Repel);
    EXPECT_EQ(bound[0].modifiers, 0);
}

TEST(TutorialRelease, MarksTheModeRecordOnlyWithItsFlag)
{
    struct Case {
        char const* what;
        bool tutorial;
        std::optional<session::ModeRecord> record;
        bool flag;
        std::optional<session::ModeRecord> expected;
    };
    Case const cases[] = {
        { "released with the flag", true, session::ModeRecord { 3 }, true,
            session::ModeRecord { session::RELEASED_MODE } },
        { "released without it", true, session::ModeRecord { 3 }, false, session::ModeRecord { 3 } },
        { "no record to mark", true, std::nullopt, true, std::nullopt },
        { "no tutorial to release", false, session::ModeRecord { 3 }, true, session::ModeRecord { 3 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        test::ManualClock clock { 1'000'000.0 };
        session::ClientOptions options;
        options.clock = &clock;
        test::InlineSim host(session::client_new(net::Transport::offline(), options), sim_input::new_sim_input({}),
            persistence::GameSettings {});
        clock.advance_ms(10.0);
        host.step();
        auto& world = host.state().client->world;
        ASSERT_TRUE(world.tutorial);
        if (!c.tutorial)
            world.tutorial.reset();
        world.mode_record = c.record;
        host.send(op::SetTutorialSlowmo { c.flag });
        EXPECT_EQ(world.mode_record, c.expected);
    }
}
}
}
