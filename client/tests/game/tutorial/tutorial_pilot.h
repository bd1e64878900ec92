// A scripted pilot for the offline tutorial: from the World it decides, step by step, the input that flies each
// of the sixteen lessons on the built-in map (the held and pressed actions, the guide's key where a lesson waits
// for it, a chat line in the chat lesson). The drivers hand its decisions to a Client directly or to the
// simulation host as key and text events.
#pragma once

#include "base/game_time.h"
#include "session/client.h"
#include "session/held_actions.h"
#include "tutorial/tutorial_guide.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace quellix::test::tutorial_pilot {

using input::InputAction;

constexpr float TILE = 16000.0f;
constexpr float STEP_RADIANS = 2.0f * std::numbers::pi_v<float> / 40.0f;

struct Vec {
    float x { 0.0f };
    float y { 0.0f };
};
inline Vec operator+(Vec a, Vec b) { return { a.x + b.x, a.y + b.y }; }
inline Vec operator-(Vec a, Vec b) { return { a.x - b.x, a.y - b.y }; }
inline Vec operator*(Vec a, float k) { return { a.x * k, a.y * k }; }
inline float length(Vec a) { return std::hypot(a.x, a.y); }
inline Vec of(player::IntVec2 v) { return { static_cast<float>(v.x), static_cast<float>(v.y) }; }
inline Vec tile_centre(float x, float y) { return { (x + 0.5f) * TILE, (y + 0.5f) * TILE }; }

/// The rotation (0 to 39) that points along `v`.
inline int rotation_of(Vec v)
{
    int const steps = static_cast<int>(std::lround(std::atan2(v.x, -v.y) / STEP_RADIANS));
    return ((steps % 40) + 40) % 40;
}
inline Vec heading(int rotation)
{
    float const angle = static_cast<float>(rotation) * STEP_RADIANS;
    return { std::sin(angle), -std::cos(angle) };
}
/// The shortest turn from `from` to `to`, -20 to 19 steps.
inline int turn(int from, int to) { return ((to - from + 20) % 40 + 40) % 40 - 20; }

/// What the pilot does in one step.
struct Decision {
    session::SimInput input;
    /// A key of the guide pressed this step.
    std::optional<input::KeyCode> guide_key;
    /// The pilot sends a chat line this step.
    bool greet { false };
};

class PilotBrain {
public:
    /// The decision for the step that follows, from `world` at the session's tick `now`; `step` counts the steps
    /// flown so far.
    Decision decide(session::World const& world, uint32_t now, uint32_t step)
    {
        m_world = &world;
        m_now = now;
        m_steps = step;
        m_decision = {};
        if (world.tutorial)
            decide_now();
        return m_decision;
    }

private:
    void hold(InputAction action) { m_decision.input.actions.held |= input::action_bit(action); }
    void press(InputAction action)
    {
        hold(action);
        m_decision.input.actions.pressed |= input::action_bit(action);
    }

    tutorial::TutorialDirector const& director() const { return *m_world->tutorial; }
    player::Player const& own() const { return *m_world->players.player(); }
    arena_settings::ShipSettings const& ship_settings() const { return m_world->settings->ships[0]; }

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

    bool reading_done() const { return base::tick_diff(m_now, director().stage_start_tick) >= 150; }

    /// Presses the guide's key; the driver posts its command, as the application does.
    void press_guide_key(input::KeyCode key) { m_decision.guide_key = key; }

    void decide_now()
    {
        auto const& director = this->director();
        if (director.pace.done || m_world->players.player() == nullptr)
            return;
        auto const& stage = tutorial::current_stage(director);
        if (director.stage_complete) {
            fly_to(of(own().position));
            return;
        }
        auto const& world = *m_world;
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
                if (director.current_stage == 5 && bullet && m_decision.input.actions.pressed != 0)
                    m_deflect_tried = true;
                return;
            }
            return;
        }
        case 6: {
            bool const still = fly_to(tile_centre(512, 507));
            bool const mine_out = std::any_of(world.arena.weapons.weapons.begin(), world.arena.weapons.weapons.end(),
                [&](simulation::Weapon const& weapon) {
                    return weapon.owner == own().id && weapon.description.mine_flag != 0;
                });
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
                m_decision.input.actions = {};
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
                m_decision.greet = true;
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

    session::World const* m_world { nullptr };
    uint32_t m_now { 0 };
    uint32_t m_steps { 0 };
    Decision m_decision;
    uint32_t m_last_item_step { 0 };
    bool m_deflect_tried { false };
};

}
