// The offline tutorial played whole in the program's window, as a newcomer plays it: the application the program
// runs for "--tutorial" (its launch configuration, its seams, the SDL event loop and the Vulkan renderer on the
// software driver, under an Xvfb of its own), every key pressed on the X server's keyboard with the default
// key map, so that the window library delivers key presses, releases and typed text as it does a person's. The
// scripted pilot decides its keys from the World snapshot the view draws; nothing reaches the director but those
// keys. Each lesson leaves a screenshot a second after it starts (before the key that moves on, where the lesson
// waits for it); the run ends with "complete", and then an interrupt signal ends the program as closing its window
// does.
//
// The pictures of what the guide promises are checked: in the energy lesson the energy bar shows above the guide,
// the targets lesson's first target (the energy lesson is flown far from it) is pointed to by an edge tag, and in
// the game menu lesson the guide stands below the menu while the keys it names do what it says (Escape leaves the
// held menu open, G opens the settings, Escape closes them), and the menu's keys that the tutorial cannot give (a ship,
// the spectator's seat, customisation, the arena list, the statbox's size) answer in the guide, which the held menu
// leaves in sight; in the chat lesson the guide shows the line being typed.
//
// The screenshots go to build-test/screenshots/tutorial/ ("lesson-01-rotate.png" ... "complete.png", with
// "target-edge-tag.png", "menu-settings-over-guide.png", "chat-you-type.png" and "menu-answer-<key>.png").
#include "app/app.h"
#include "base/game_time.h"
#include "input/key_display.h"
#include "main/client_main.h"
#include "platform/quit_signals.h"
#include "render/image_files.h"
#include "render/vulkan/layer_pin.h"
#include "render/vulkan/render_state.h"
#include "session/chat_commands.h"
#include "sim_host/operations.h"
#include "simulation/ship_controller/ship_controller.h"
#include "simulation/timed_messages.h"
#include "support/env_guard.h"
#include "support/temp_dir.h"
#include "tutorial/x_keyboard.h"
#include "tutorial_pilot.h"
#include "window/sdl_event_loop.h"

#include <SDL.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <numeric>
#include <set>
#include <sstream>
#include <unistd.h>

namespace quellix::test {
namespace {

using input::InputAction;

/// The whole run's bound, wall-clock milliseconds: a pilot that gets stuck fails here (saying where) rather than
/// at the test's timeout. The lessons take about two minutes of play; a slow, loaded machine draws fewer frames
/// and so presses the keys later, which stretches some lessons, hence the wide margin.
constexpr double RUN_LIMIT_MS = 420'000.0;

/// Each lesson's screenshot is taken this long after it starts (ticks): its guide read, its pads marked.
constexpr int32_t SHOT_TICKS = 100;

/// The first lesson shows no HUD; the radar lesson shows the energy, the items and the radar.
constexpr char const* FIRST_LESSON_SHOT = "lesson-01-rotate";
constexpr char const* RADAR_LESSON_SHOT = "lesson-12-radar";
/// The energy lesson asks the player to watch the energy bar at the top middle.
constexpr char const* ENERGY_LESSON_SHOT = "lesson-04-energy";
/// The targets lesson's first target while it is off screen, a moment after it appears.
constexpr char const* TARGET_TAG_SHOT = "target-edge-tag";
constexpr int32_t TARGET_TAG_TICKS = 20;
/// A ship this many tiles above or below the own ship, or beside it, lies outside the 800 x 600 window.
constexpr float TARGET_HIDDEN_TILES_Y = 21.0f;
constexpr float TARGET_HIDDEN_TILES_X = 27.0f;
/// The game menu lesson's menu, and the settings menu opened from it, over the guide.
constexpr char const* MENU_LESSON_SHOT = "lesson-14-esc";
constexpr char const* SETTINGS_SHOT = "menu-settings-over-guide";
/// Ticks the game menu lesson waits after a key before it looks at what the key did, and the longest it waits for
/// a key to do what it should (a loaded machine may deliver a key late).
constexpr int32_t KEY_SETTLE_TICKS = 30;
constexpr int32_t KEY_TIMEOUT_TICKS = 300;
/// The game menu's keys that the tutorial answers with a timed message, by X key name, and the answer each gives.
struct MenuAnswer {
    char const* key;
    std::string_view answer;
};
constexpr std::array<MenuAnswer, 8> MENU_ANSWERS { {
    { "1", session::TUTORIAL_SHIP_MESSAGE },
    { "3", session::TUTORIAL_SHIP_MESSAGE },
    { "s", session::TUTORIAL_SHIP_MESSAGE },
    { "c", sim_host::TUTORIAL_CUSTOMIZE_MESSAGE },
    { "a", sim_host::TUTORIAL_ARENA_MESSAGE },
    { "Next", sim_host::TUTORIAL_STATBOX_MESSAGE },
    { "Prior", sim_host::TUTORIAL_STATBOX_MESSAGE },
    { "Escape", "This lesson holds the menu open: F8 goes on." },
} };
/// The chat lesson's guide while the greeting stands typed on the chat line, before Enter sends it.
constexpr char const* TYPING_SHOT = "chat-you-type";
/// Where the pilot spends the energy lesson: 22 tiles below the targets lesson's first target, out of sight, and
/// on the way back to where the pilot shoots it from.
constexpr float ENERGY_SPOT_X = 512.0f;
constexpr float ENERGY_SPOT_Y = 527.0f;

/// What of the ship HUD a screenshot shows: the bright green texels of the energy number at the top right, and
/// the texels of the radar window at the bottom right that show its empty background (dark green).
struct HudTexels {
    int energy { 0 };
    int radar { 0 };
};

HudTexels hud_texels(render::RgbaImage const& image)
{
    HudTexels found;
    auto const count = [&image](uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, auto const& test) {
        int n = 0;
        for (uint32_t y = y0; y < std::min(y1, image.height); ++y)
            for (uint32_t x = x0; x < std::min(x1, image.width); ++x)
                n += test(image.texel(x, y)) ? 1 : 0;
        return n;
    };
    if (image.width < 200 || image.height < 200)
        return found;
    found.energy
        = count(image.width - 64, 0, image.width, 18, [](auto const& t) { return t[1] > 150 && t[1] > t[0] + 60; });
    uint32_t const side = image.width / 6 / 4 * 4;
    found.radar = count(image.width - 6 - side, image.height - 6 - side, image.width - 6, image.height - 6,
        [](auto const& t) { return std::abs(t[0] - 7) <= 3 && std::abs(t[1] - 18) <= 3 && std::abs(t[2] - 7) <= 3; });
    return found;
}

/// An RGB colour of a screenshot.
using Rgb = std::array<uint8_t, 3>;

Rgb rgb_at(render::RgbaImage const& image, uint32_t x, uint32_t y)
{
    auto const texel = image.texel(x, y);
    return { texel[0], texel[1], texel[2] };
}

/// The colour that fills most of a region: inside the guide's panel, the panels' fill.
Rgb commonest_colour(render::RgbaImage const& image, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)
{
    std::map<Rgb, int> counts;
    for (uint32_t y = y0; y < std::min(y1, image.height); ++y)
        for (uint32_t x = x0; x < std::min(x1, image.width); ++x)
            ++counts[rgb_at(image, x, y)];
    auto const best = std::max_element(
        counts.begin(), counts.end(), [](auto const& a, auto const& b) { return a.second < b.second; });
    return best == counts.end() ? Rgb {} : best->first;
}

/// How far the panels' fill may lie from the colour found in another shot: it shimmers a few levels either way with
/// the colour cycle, which walks on between two shots.
constexpr int FILL_SHIMMER = 6;

/// Texels of the panels' fill on each row of a screenshot.
std::vector<int> fill_per_row(render::RgbaImage const& image, Rgb fill)
{
    auto const is_fill = [fill](Rgb colour) {
        for (std::size_t c = 0; c < colour.size(); ++c) {
            if (std::abs(int { colour[c] } - int { fill[c] }) > FILL_SHIMMER)
                return false;
        }
        return true;
    };
    std::vector<int> rows(image.height, 0);
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x)
            rows[y] += is_fill(rgb_at(image, x, y)) ? 1 : 0;
    return rows;
}

/// The guide's panel is the only one wider than this many texels in the 800-wide window (the game menu's is
/// 288 wide, an edge tag's under 100).
constexpr int GUIDE_ROW_FILL = 400;

/// The default key map's keys for the actions the pilot holds, by X keysym name.
struct HeldKey {
    InputAction action;
    char const* key;
};
constexpr std::array<HeldKey, 6> HELD_KEYS { {
    { InputAction::MoveLeft, "Left" },
    { InputAction::MoveRight, "Right" },
    { InputAction::MoveForward, "Up" },
    { InputAction::MoveBackward, "Down" },
    { InputAction::Afterburner, "Shift_L" },
    { InputAction::Bullet, "Control_L" },
} };

/// The default key map's keys for the actions the pilot presses once, modifiers first.
struct PressedKeys {
    InputAction action;
    std::array<char const*, 2> keys;
};
constexpr std::array<PressedKeys, 6> PRESSED_KEYS { {
    { InputAction::Bomb, { "Tab", nullptr } },
    { InputAction::Mine, { "Shift_L", "Tab" } },
    { InputAction::Burst, { "Shift_L", "Delete" } },
    { InputAction::Rocket, { "F3", nullptr } },
    { InputAction::Thor, { "F6", nullptr } },
    { InputAction::Repel, { "Control_L", "Shift_L" } },
} };

/// The training ship's top speed without the afterburner, thousandths of a pixel a tick.
constexpr float TOP_SPEED = 1600.0f;

constexpr std::string_view GREETING_KEYS[] = { "h", "e", "l", "l", "o", "space", "d", "r", "o", "n", "e" };

bool holds(input::ActionSets const& actions, InputAction action)
{
    return (actions.held & input::action_bit(action)) != 0;
}
bool presses(input::ActionSets const& actions, InputAction action)
{
    return (actions.pressed & input::action_bit(action)) != 0;
}

// Drives the application as the entry does and plays it with the X keyboard after each pass of the event loop.
class TutorialPlayer final : public app::ApplicationHandler {
public:
    /// `render_state` is the window's render state once the application has made it.
    TutorialPlayer(
        app::App& app, render::RenderState* const& render_state, XKeyboard& keys, std::filesystem::path shots)
        : m_app(app)
        , m_render_state(render_state)
        , m_keys(keys)
        , m_shots(std::move(shots))
    {
    }

    void resumed(app::EventLoop& loop) override
    {
        m_app.resumed(loop);
        m_start_ms = base::monotonic_ms();
    }
    void window_event(app::EventLoop& loop, app::WindowId window, app::WindowEvent const& event) override
    {
        m_app.window_event(loop, window, event);
    }
    void user_event(app::EventLoop& loop, app::AppEvent event) override { m_app.user_event(loop, std::move(event)); }
    void about_to_wait(app::EventLoop& loop) override
    {
        m_app.about_to_wait(loop);
        play(loop);
    }
    void exiting(app::EventLoop& loop) override
    {
        exited = true;
        m_app.exiting(loop);
    }

    bool exited { false };
    bool complete { false };
    bool timed_out { false };
    /// The lessons in the order they started, by index, and when (milliseconds into the run).
    std::vector<uint64_t> lessons;
    std::vector<double> lesson_starts_ms;
    double end_ms { 0.0 };
    /// The screenshots written, by name.
    std::vector<std::string> written;
    /// The screenshots the test checks: the HUD of the first and radar lessons, the guide beside the energy bar,
    /// the target's edge tag, the game menu over the guide.
    std::map<std::string, render::RgbaImage> hud_shots;
    /// The game menu's rectangle (interface units, the window's pixels) as the menu lesson's screenshot shows it.
    std::optional<render::RectF> menu_rect;
    /// In the game menu lesson: the menu stayed open after Escape, as the lesson says; G opened the settings over
    /// it; Escape closed them again, leaving the game menu.
    bool escape_kept_menu { false };
    bool settings_opened { false };
    bool settings_closed { false };
    /// What was open when the settings should have closed (for a failure's message).
    std::string menu_state;
    /// Each answered menu key's screenshot, and whether the World held its answer as the newest timed message, fresh
    /// since the key, within the time allowed.
    std::map<std::string, bool> answers;
    /// Where the pilot was when the run ended (for a failure's message).
    std::string last_state;
    /// The chat line when the typed greeting was pictured.
    std::string typed_line;

private:
    void play(app::EventLoop& loop)
    {
        auto* running = m_app.running();
        if (running == nullptr || !running->window->visible())
            return;
        if (!m_focused) {
            // The keyboard's events go to the window that holds the input focus, as on a desktop.
            SDL_RaiseWindow(running->window->native());
            SDL_SetWindowInputFocus(running->window->native());
            auto const [x, y] = running->window->outer_position();
            auto const [width, height] = running->window->inner_size();
            m_keys.move_pointer(x + static_cast<int>(width / 2), y + static_cast<int>(height / 2));
            m_focused = true;
        }
        if (base::monotonic_ms() - m_start_ms > RUN_LIMIT_MS && !timed_out) {
            timed_out = true;
            release_all();
            loop.exit();
            return;
        }
        if (take_screenshot())
            return;
        auto* host = app::session_host(running->session);
        session::World const* world = host != nullptr ? &host->world() : nullptr;
        if (world == nullptr || !world->tutorial || world->players.player() == nullptr)
            return;
        auto const& director = *world->tutorial;
        uint32_t const now = world->connection.tick;
        last_state = fmt::format("lesson {} (complete {}), pads {}, kills {}, ended '{}'", director.current_stage + 1,
            director.stage_complete, director.waypoints_reached, director.kills, world->tutorial_progress.ended);

        if (director.pace.done) {
            if (end_ms == 0.0)
                end_ms = base::monotonic_ms() - m_start_ms;
            release_all();
            complete = world->tutorial_progress.ended == "complete";
            if (!m_final_shot) {
                m_final_shot = true;
                ask_screenshot("complete");
            } else if (!m_capture && !m_interrupted) {
                // The program ends as a user ends it from a terminal.
                m_interrupted = true;
                kill(getpid(), SIGINT);
            }
            return;
        }

        if (lessons.empty() || lessons.back() != director.current_stage) {
            lessons.push_back(director.current_stage);
            lesson_starts_ms.push_back(base::monotonic_ms() - m_start_ms);
            m_lesson_shot = false;
            m_greeting = 0;
        }
        auto decision = m_brain.decide(*world, now, now);
        auto const& stage = tutorial::current_stage(director);
        bool const shown = director.stage_started && base::tick_diff(now, director.stage_start_tick) >= SHOT_TICKS;
        if (target_tag_step(*world, now))
            return;
        if (!m_lesson_shot && (shown || director.stage_complete || decision.guide_key)) {
            m_lesson_shot = true;
            ask_screenshot(fmt::format("lesson-{:02}-{}", director.current_stage + 1, stage.id));
            if (auto* session = app::active_session(running->session); session != nullptr && stage.menu_stage)
                menu_rect = session->game_menu_rect;
            // The key that moves on waits for the picture of the lesson.
            return;
        }
        if (menu_lesson_step(*running, *world, now))
            return;
        if (typing_step(*world, now))
            return;
        hurry(*world, decision);
        press_keys(decision);
    }

    // The targets lesson starts with its first target out of sight (the energy lesson was flown far from it, and
    // the pilot goes on there if it stopped short): the picture of the tag that points to it, then the lesson. True
    // while it waits.
    bool target_tag_step(session::World const& world, uint32_t now)
    {
        using namespace tutorial_pilot;
        auto const& director = *world.tutorial;
        if (director.current_stage != 4 || !director.stage_started || m_tag_shot || director.dummies.empty())
            return false;
        auto const* own = world.players.player();
        auto const* target = world.players.find_player(director.dummies.front().id);
        if (own == nullptr || target == nullptr || own->position_valid == 0)
            return false;
        Vec const apart = of(target->position) - of(own->position);
        bool const out_of_sight
            = std::abs(apart.y) > TARGET_HIDDEN_TILES_Y * TILE || std::abs(apart.x) > TARGET_HIDDEN_TILES_X * TILE;
        tutorial_pilot::Decision decision;
        if (!out_of_sight)
            head_for(*own, tile_centre(ENERGY_SPOT_X, ENERGY_SPOT_Y), decision.input.actions);
        press_keys(decision);
        if (out_of_sight && base::tick_diff(now, director.stage_start_tick) >= TARGET_TAG_TICKS) {
            m_tag_shot = true;
            ask_screenshot(TARGET_TAG_SHOT);
        }
        return true;
    }

    // The game menu lesson's keys as its guide names them, after its picture and before the key that moves on:
    // Escape (the lesson holds the menu open), G (the settings, pictured over the guide), Escape (back to the game
    // menu); then each key the tutorial answers with a timed message, pictured once its fresh message stands. True
    // while a step is under way.
    bool menu_lesson_step(app::RunningState& running, session::World const& world, uint32_t now)
    {
        auto const& director = *world.tutorial;
        auto* session = app::active_session(running.session);
        int const last_step = 5 + 2 * static_cast<int>(MENU_ANSWERS.size());
        // After the lesson's picture, which shows the guide before any key.
        if (!tutorial::current_stage(director).menu_stage || m_menu_step >= last_step || session == nullptr
            || !m_lesson_shot)
            return false;
        // The menu stands still through the lesson; its rectangle is that of the last frame drawn, none after a
        // frame that had no image to draw into.
        if (!menu_rect && !session->open_menu)
            menu_rect = session->game_menu_rect;
        int32_t const waited = base::tick_diff(now, m_step_tick);
        bool const settled = waited >= KEY_SETTLE_TICKS;
        bool const gave_up = waited >= KEY_TIMEOUT_TICKS;
        bool const settings_open = session->open_menu && session->open_menu->kind() == app::MenuKind::Settings;
        switch (m_menu_step) {
        case 0:
            m_keys.tap("Escape");
            break;
        case 1:
            if (!settled)
                return true;
            escape_kept_menu = session->game_menu.open && !session->open_menu;
            m_keys.tap("g");
            break;
        case 2:
            if (!gave_up && !settings_open)
                return true;
            settings_opened = settings_open;
            ask_screenshot(SETTINGS_SHOT);
            break;
        case 3:
            m_keys.tap("Escape");
            break;
        case 4:
            if (!gave_up && (!settled || session->open_menu))
                return true;
            settings_closed = !session->open_menu && session->game_menu.open;
            menu_state = fmt::format("a menu of its own {}, the game menu {}", session->open_menu.has_value(),
                session->game_menu.open ? "open" : "closed");
            break;
        default: {
            auto const& [key, answer] = MENU_ANSWERS[static_cast<std::size_t>(m_menu_step - 5) / 2];
            auto const& slots = world.timed_messages.slots;
            if ((m_menu_step - 5) % 2 == 0) {
                // The answer's timers before the key: a fresh message stands on a slot whose timer went up.
                for (std::size_t k = 0; k < slots.size(); ++k)
                    m_answer_timers[k] = slots[k].text == answer ? slots[k].timer : 0;
                m_keys.tap(key);
                break;
            }
            bool fresh = false;
            for (std::size_t k = 0; k < slots.size(); ++k)
                fresh = fresh || (slots[k].text == answer && slots[k].timer > m_answer_timers[k]);
            // A key the simulation took acts a step later than the World shows, and the guide draws it a frame later.
            if ((!fresh || !settled) && !gave_up)
                return true;
            auto const name = fmt::format("menu-answer-{}", key);
            answers[name] = fresh;
            ask_screenshot(name);
            break;
        }
        }
        ++m_menu_step;
        m_step_tick = now;
        return true;
    }

    // The chat lesson's greeting stands typed, not yet sent: the picture of the guide showing it, once the World
    // holds the whole line (the keys reach the simulation over a few steps). True while it waits.
    bool typing_step(session::World const& world, uint32_t now)
    {
        auto const& stage = tutorial::current_stage(*world.tutorial);
        if (stage.goal != tutorial::TutorialGoal::SendChat || m_greeting != 2 || m_typing_shot)
            return false;
        if (!m_typing_since)
            m_typing_since = now;
        if (world.chat.input_line.size() < std::size(GREETING_KEYS)
            && base::tick_diff(now, *m_typing_since) < KEY_TIMEOUT_TICKS)
            return true;
        typed_line = world.chat.input_line;
        m_typing_shot = true;
        ask_screenshot(TYPING_SHOT);
        return true;
    }

    // The turning and thrust that bring the ship to `spot` and stop it there.
    static void head_for(player::Player const& own, tutorial_pilot::Vec spot, input::ActionSets& actions)
    {
        using namespace tutorial_pilot;
        actions = {};
        auto const hold = [&](InputAction action) { actions.held |= input::action_bit(action); };
        Vec desired = (spot - of(own.position)) * 0.02f;
        if (float const speed = length(desired); speed > TOP_SPEED)
            desired = desired * (TOP_SPEED / speed);
        Vec const error = desired - of(own.velocity);
        if (length(error) < 60.0f)
            return;
        int const d = turn(own.rotation, rotation_of(error));
        if (std::abs(d) >= 19) {
            hold(InputAction::MoveBackward);
            return;
        }
        if (d > 0)
            hold(InputAction::MoveRight);
        else if (d < 0)
            hold(InputAction::MoveLeft);
        if (std::abs(d) <= 1)
            hold(InputAction::MoveForward);
    }

    // What a player who has read the guide does sooner than the scripted pilot, which was written for exact
    // 10 ms steps rather than a frame's worth of key latency: flies over the first pads without stopping on them,
    // keeps the gun firing while a target is nearly ahead, and fires the next rocket as soon as the last one is
    // spent.
    static void hurry(session::World const& world, tutorial_pilot::Decision& decision)
    {
        using namespace tutorial_pilot;
        auto const* ship = session::own_ship_controller(world);
        auto const* own = world.players.player();
        auto const& director = *world.tutorial;
        if (ship == nullptr || own == nullptr || own->position_valid == 0 || director.stage_complete)
            return;
        auto& actions = decision.input.actions;
        auto const hold = [&](InputAction action) { actions.held |= input::action_bit(action); };
        auto const& stage = tutorial::current_stage(director);
        Vec const position = of(own->position);
        if (stage.goal == tutorial::TutorialGoal::DrainEnergy) {
            // Spends the energy far below the next lesson's first target, which then appears out of sight.
            head_for(*own, tile_centre(ENERGY_SPOT_X, ENERGY_SPOT_Y), actions);
            hold(InputAction::Bullet);
        } else if (stage.goal == tutorial::TutorialGoal::Waypoints
            && director.waypoints_reached + 1 < stage.waypoints.size()) {
            auto const& pad = stage.waypoints[director.waypoints_reached];
            Vec const want = tile_centre(pad.x, pad.y) - position;
            Vec const error = want * (TOP_SPEED / std::max(length(want), 1.0f)) - of(own->velocity);
            actions = {};
            int const d = turn(own->rotation, rotation_of(error));
            if (d > 0)
                hold(InputAction::MoveRight);
            else if (d < 0)
                hold(InputAction::MoveLeft);
            if (std::abs(d) <= 2 && length(error) > 100.0f)
                hold(InputAction::MoveForward);
        } else if (stage.id == "enemies" || stage.id == "duel") {
            for (auto const& other : world.players.records()) {
                bool const target = other.id == tutorial::COMPANION_ID ? stage.id == "duel" : other.name == "Target";
                if (!target || other.position_valid == 0 || other.respawn_countdown != 0)
                    continue;
                Vec const offset = of(other.position) - position;
                if (length(offset) < 20.0f * TILE && std::abs(turn(own->rotation, rotation_of(offset))) <= 1)
                    hold(InputAction::Bullet);
            }
        } else if (stage.id == "rocket" && ship->stats.rocket_timer == 0 && ship->stats.rockets != 0) {
            hold(InputAction::Rocket);
            actions.pressed |= input::action_bit(InputAction::Rocket);
        }
    }

    void press_keys(tutorial_pilot::Decision const& decision)
    {
        auto const& actions = decision.input.actions;
        // The last pass's presses are let go first, unless a held action keeps their key down.
        std::set<std::string> wanted;
        for (auto const& [action, key] : HELD_KEYS) {
            if (holds(actions, action))
                wanted.insert(key);
        }
        for (auto const& key : m_keys.held_keys()) {
            if (!wanted.contains(key))
                m_keys.set(key, false);
        }
        for (auto const& key : wanted)
            m_keys.set(key, true);
        for (auto const& [action, keys] : PRESSED_KEYS) {
            if (!presses(actions, action))
                continue;
            for (auto const* key : keys) {
                if (key != nullptr)
                    m_keys.set(key, true);
            }
        }
        if (decision.guide_key)
            m_keys.tap(input::key_short_name(*decision.guide_key));
        if (decision.greet)
            greet();
    }

    // Enter, a greeting typed key by key, Enter: one part per pass, as fast hands type it.
    void greet()
    {
        if (m_greeting == 0) {
            m_keys.tap("Return");
        } else if (m_greeting == 1) {
            for (auto const key : GREETING_KEYS)
                m_keys.tap(key);
        } else if (m_greeting == 2) {
            m_keys.tap("Return");
        }
        m_greeting = std::min(m_greeting + 1, 3);
    }

    void release_all()
    {
        for (auto const& key : m_keys.held_keys())
            m_keys.set(key, false);
    }

    void ask_screenshot(std::string name)
    {
        if (auto* state = m_render_state) {
            state->capture_next_frame();
            m_capture = std::move(name);
        }
    }

    // Writes the asked screenshot once the renderer has it; true while one is awaited.
    bool take_screenshot()
    {
        if (!m_capture)
            return false;
        auto* state = m_render_state;
        if (state == nullptr)
            return true;
        auto image = state->take_capture();
        if (!image)
            return true;
        std::filesystem::create_directories(m_shots);
        auto const bytes = encode_png(*image);
        std::ofstream(m_shots / (*m_capture + ".png"), std::ios::binary)
            .write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        written.push_back(*m_capture);
        if (*m_capture == FIRST_LESSON_SHOT || *m_capture == RADAR_LESSON_SHOT || *m_capture == ENERGY_LESSON_SHOT
            || *m_capture == TARGET_TAG_SHOT || *m_capture == MENU_LESSON_SHOT || *m_capture == TYPING_SHOT
            || answers.contains(*m_capture))
            hud_shots.emplace(*m_capture, std::move(*image));
        m_capture.reset();
        return false;
    }

    app::App& m_app;
    render::RenderState* const& m_render_state;
    XKeyboard& m_keys;
    std::filesystem::path m_shots;
    tutorial_pilot::PilotBrain m_brain;
    double m_start_ms { 0.0 };
    bool m_focused { false };
    bool m_lesson_shot { false };
    bool m_final_shot { false };
    bool m_interrupted { false };
    bool m_tag_shot { false };
    int m_menu_step { 0 };
    uint32_t m_step_tick { 0 };
    std::array<uint32_t, simulation::TIMED_MESSAGE_SLOTS> m_answer_timers {};
    int m_greeting { 0 };
    bool m_typing_shot { false };
    std::optional<uint32_t> m_typing_since;
    std::optional<std::string> m_capture;
};

std::string read_text(std::filesystem::path const& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(TutorialWindow, ANewcomerFinishesEveryLessonWithTheDefaultKeys)
{
    XKeyboard keys;
    if (!keys.connected())
        GTEST_SKIP() << "no X server";
    keep_validation_layer_loaded();
    TempDir root;
    EnvGuard env;
    env.set("APPDATA", root.path().string());
    base::mark_main_thread();
    // As the entry starts: in the program's folder, which holds the classic sheets under www/ (the program moves
    // there itself when started from elsewhere), then the command line, the log in the data folder, the quit
    // signals.
    auto const working_folder = std::filesystem::current_path();
    std::filesystem::current_path(
        std::filesystem::path(QUELLIX_CLASSIC_SHEETS_DIR).parent_path().parent_path().parent_path());
    std::array<char const*, 2> const argv { "quellixclient", "--tutorial" };
    std::ostringstream out;
    auto prepared = main::prepare_launch(argv, out, out);
    ASSERT_TRUE(std::holds_alternative<main::LaunchConfig>(prepared)) << out.str();
    auto const log_path = main::start_logging();
    platform::watch_quit_signals();

    {
        auto loop = app::SdlEventLoop::create();
        ASSERT_TRUE(loop) << loop.error();
        (*loop)->set_control_flow(app::control_flow::Poll {});
        auto& launch = std::get<main::LaunchConfig>(prepared);
        auto seams = main::program_seams(launch);
        auto services = app::production_services(std::move(seams));
        // The window's renderer made as the program makes it, its render state kept to read the screenshots back.
        render::RenderState* render_state = nullptr;
        services.renderer
            = [&render_state](app::AppWindow& window) -> Result<std::unique_ptr<app::FrameRenderer>, std::string> {
            auto state = TRY(app::make_window_render_state(window, {}));
            render_state = state.get();
            return app::make_frame_renderer(std::move(state));
        };
        app::App app(std::move(launch), **loop, std::move(services));
        TutorialPlayer player(app, render_state, keys, std::filesystem::path(QUELLIX_TUTORIAL_SHOTS_DIR));
        ASSERT_TRUE((*loop)->run(player));

        for (std::size_t index = 0; index < player.lessons.size(); ++index) {
            double const end
                = index + 1 < player.lesson_starts_ms.size() ? player.lesson_starts_ms[index + 1] : player.end_ms;
            std::cout << fmt::format("lesson {:2} {:8} {:5.1f} s\n", player.lessons[index] + 1,
                tutorial::tutorial_stages()[player.lessons[index]].id, (end - player.lesson_starts_ms[index]) / 1000.0);
        }
        EXPECT_FALSE(player.timed_out) << "stuck at " << player.last_state;
        EXPECT_TRUE(player.complete) << player.last_state;
        EXPECT_TRUE(player.exited) << "the interrupt ended the event loop";
        std::vector<uint64_t> all(tutorial::STAGE_COUNT);
        std::iota(all.begin(), all.end(), uint64_t { 0 });
        EXPECT_EQ(player.lessons, all) << "every lesson, in order";
        EXPECT_EQ(player.written.size(), tutorial::STAGE_COUNT + 4 + MENU_ANSWERS.size())
            << "a screenshot of each lesson and of the end, of the target's tag, of the settings menu, of the typed "
               "greeting and of each answered menu key";

        // The HUD as the lessons allow it: none in the first, the energy number and the radar in the radar lesson.
        ASSERT_EQ(player.hud_shots.size(), 6u + MENU_ANSWERS.size());
        auto const first = hud_texels(player.hud_shots.at(FIRST_LESSON_SHOT));
        auto const radar = hud_texels(player.hud_shots.at(RADAR_LESSON_SHOT));
        EXPECT_EQ(first.energy, 0);
        EXPECT_EQ(first.radar, 0);
        EXPECT_GT(radar.energy, 60) << "the energy number at the top right";
        // What lies under the radar shows through its translucent background, so only part of it is the bare colour.
        EXPECT_GT(radar.radar, 132 * 132 / 10) << "the radar's background at the bottom right";

        // The guide's panel, found by the colour that fills it in the first lesson.
        auto const& plain = player.hud_shots.at(FIRST_LESSON_SHOT);
        Rgb const fill = commonest_colour(plain, plain.width / 2 - 250, 20, plain.width / 2 + 250, 60);
        auto const guide_rows = [](std::vector<int> const& rows) {
            std::vector<uint32_t> found;
            for (uint32_t y = 0; y < rows.size(); ++y) {
                if (rows[y] >= GUIDE_ROW_FILL)
                    found.push_back(y);
            }
            return found;
        };

        // The energy lesson: the guide's panel stands below the energy bar, which shows above it.
        auto const energy_rows = guide_rows(fill_per_row(player.hud_shots.at(ENERGY_LESSON_SHOT), fill));
        ASSERT_FALSE(energy_rows.empty()) << "the guide in the energy lesson";
        EXPECT_GE(energy_rows.front(), 16u) << "the guide's panel leaves the energy bar's rows free";

        // The target out of sight: a small panel (the edge tag) below the guide's, pointing to it.
        auto const tag_rows = fill_per_row(player.hud_shots.at(TARGET_TAG_SHOT), fill);
        auto const tag_guide = guide_rows(tag_rows);
        ASSERT_FALSE(tag_guide.empty());
        int tag_height = 0;
        for (uint32_t y = tag_guide.back() + 1; y < tag_rows.size(); ++y)
            tag_height += tag_rows[y] >= 30 && tag_rows[y] < 200 ? 1 : 0;
        EXPECT_GE(tag_height, 10) << "the target's edge tag below the guide";

        // The game menu lesson: the menu at the top, the guide stepped down below it and whole.
        ASSERT_TRUE(player.menu_rect) << "the game menu drawn in its lesson";
        auto const menu_rows = guide_rows(fill_per_row(player.hud_shots.at(MENU_LESSON_SHOT), fill));
        EXPECT_GE(menu_rows.size(), 10u) << "the guide's panel beside the menu";
        auto const beside = std::count_if(menu_rows.begin(), menu_rows.end(),
            [&](uint32_t y) { return static_cast<float>(y) <= player.menu_rect->y + player.menu_rect->height; });
        EXPECT_EQ(beside, 0) << "rows of the guide's panel level with the menu's, which lies at the top";
        EXPECT_TRUE(player.escape_kept_menu) << "the lesson holds the menu open, as its guide says";
        EXPECT_TRUE(player.settings_opened) << "G opens the settings, as the guide says";
        EXPECT_TRUE(player.settings_closed) << "Escape closes the settings, as the guide says: " << player.menu_state;

        // The menu's keys that the tutorial cannot give answer in the guide below the held menu, in its progress
        // colour (the held menu hides the timed messages that carry the answers).
        auto const progress_texels = [&](render::RgbaImage const& shot) {
            auto const rows = guide_rows(fill_per_row(shot, fill));
            int found = 0;
            if (rows.empty())
                return found;
            for (uint32_t y = rows.front(); y <= rows.back(); ++y) {
                for (uint32_t x = 0; x < shot.width; ++x) {
                    auto const t = shot.texel(x, y);
                    found += t[0] < 160 && t[1] > 220 && t[2] < 140 ? 1 : 0;
                }
            }
            return found;
        };
        EXPECT_EQ(progress_texels(player.hud_shots.at(MENU_LESSON_SHOT)), 0) << "the guide before a key";
        EXPECT_EQ(player.answers.size(), MENU_ANSWERS.size());
        for (auto const& [name, fresh] : player.answers) {
            SCOPED_TRACE(name);
            EXPECT_TRUE(fresh) << "the key's answer, the newest timed message";
            EXPECT_GE(progress_texels(player.hud_shots.at(name)), 100) << "the answer in the guide";
        }

        // The chat lesson: the greeting typed (the default keys open the chat line by the first letter, not by
        // Enter) stands on the chat line, and the guide shows it in its progress colour.
        EXPECT_EQ(player.typed_line, "hello drone");
        EXPECT_GE(progress_texels(player.hud_shots.at(TYPING_SHOT)), 100)
            << "\"You type: ...\" in the guide while the greeting stands typed";
    }
    base::install_log_sink(std::make_unique<base::StderrLogSink>());
    std::filesystem::current_path(working_folder);

    auto const folder = root.path() / "Zorvane Quellix";
    EXPECT_TRUE(std::filesystem::exists(folder / "quellix_config.json")) << "the config was saved on the way out";
    auto const log = read_text(log_path);
    EXPECT_NE(log.find(R"(quellix::tutorial] {"kind":"stage","id":"duel","index":14,"count":16})"), std::string::npos);
    EXPECT_NE(log.find(R"(quellix::tutorial] {"kind":"complete"})"), std::string::npos)
        << "the event lines are in the log";
}

}
}
