// The demonstration ship's steps and the own banner's preview.
#include "render/customisation_preview.h"

#include "base/arith.h"
#include "base/game_time.h"
#include "render/exhaust.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quellix::render {

namespace {

// At 10 ms a step, the cycle's 1000 steps run like this: coast for steps 0 to 199, thrust from 200
// (2 s), fire the rocket from 480 (4.8 s), and coast again from 640 to 999.
constexpr uint32_t THRUST_FIRST_STEP = 200;
constexpr uint32_t ROCKET_FIRST_STEP = 480;
constexpr uint32_t THRUST_END_STEP = 640;
constexpr uint32_t EMIT_INTERVAL_STEPS = 8;

// Each point loses one life per step. A point reaching zero is overwritten by the last point and
// popped, so order is not kept. The index stays put after a swap so the moved point is aged too.
void age_exhaust(std::vector<simulation::ExhaustPoint>& points)
{
    std::size_t i = 0;
    while (i < points.size()) {
        auto& point = points[i];
        if (point.life != 0)
            --point.life;
        if (point.life == 0) {
            point = points.back();
            points.pop_back();
            continue;
        }
        ++i;
    }
    // A fresh point spurts and slows: every second step of its first ten it moves twice its velocity, which
    // then halves.
    for (auto& point : points) {
        // Life counts down from EXHAUST_LIFE. The even-life test makes the spurt fall on alternate
        // steps.
        if (point.life >= 29 && point.life <= simulation::EXHAUST_LIFE && point.life % 2 == 0) {
            point.x = base::wrap_add_i32(point.x, base::wrap_mul_i32(point.velocity_x, 2));
            point.y = base::wrap_add_i32(point.y, base::wrap_mul_i32(point.velocity_y, 2));
            point.velocity_x /= 2;
            point.velocity_y /= 2;
        }
    }
}

}

void step_preview(PreviewState& state)
{
    // The ship returns to the centre only at a cycle start with no exhaust left. While points
    // remain it keeps drifting for another cycle, so the trail doesn't jump away from the ship.
    state.step = (state.step + 1) % PREVIEW_CYCLE_STEPS;
    if (state.step == 0 && state.exhaust_points.empty())
        state.position = { PREVIEW_CENTRE, PREVIEW_CENTRE };

    // The heading advances 0.1 facing per step, so one full turn of 40 facings takes 400 steps.
    // Facing 0 gives theta 450°, that is 90° (c = 0, s = 1), so thrust lowers vy; facing 10 gives
    // 360°, so thrust raises vx.
    state.heading = std::fmod(state.heading + 0.1f, 40.0f);
    auto const facing = static_cast<int32_t>(std::clamp(std::trunc(state.heading), 0.0f, 39.0f));
    float const theta = static_cast<float>((40 - facing) * 9 + 90) * std::numbers::pi_v<float> / 180.0f;
    float const c = std::cos(theta);
    float const s = std::sin(theta);

    bool const thrusting = state.step >= THRUST_FIRST_STEP && state.step < THRUST_END_STEP;
    bool const rocket = state.step >= ROCKET_FIRST_STEP && state.step < THRUST_END_STEP;
    // The cap is 2000 under plain thrust and 4000 under the rocket. While coasting it only limits
    // speed already above 4000.
    float const max_speed = thrusting && !rocket ? 2000.0f : 4000.0f;
    float const thrust = rocket ? 60.0f : 24.0f;

    float vx = static_cast<float>(state.velocity[0]);
    float vy = static_cast<float>(state.velocity[1]);
    if (thrusting) {
        vx += thrust * c;
        vy -= thrust * s;
    }
    float const speed = std::hypot(vx, vy);
    if (speed > max_speed) {
        vx = vx / speed * max_speed;
        vy = vy / speed * max_speed;
    }
    // Drag applies only while coasting, after the cap.
    if (!thrusting) {
        vx *= 0.993f;
        vy *= 0.993f;
    }
    // The velocity is truncated to whole thousandths of a pixel each step.
    state.velocity = { base::trunc_sat_cast<int32_t>(vx), base::trunc_sat_cast<int32_t>(vy) };

    for (std::size_t axis = 0; axis < 2; ++axis) {
        state.position[axis] = base::wrap_add_i32(state.position[axis], state.velocity[axis]);
        // `travel` is in pixels because the velocity is in thousandths.
        state.travel[axis]
            = std::fmod(state.travel[axis] + static_cast<float>(state.velocity[axis]) / 1000.0f, 100000.0f);
    }

    // emit_due is true when the countdown was already 0 or reaches 0 on this step. After an
    // emission it restarts at 8, so thrust leaves a point every 8 steps (80 ms). The first thrust
    // step emits at once when the countdown is 0.
    bool emit_due = state.emit_countdown == 0;
    if (state.emit_countdown != 0) {
        --state.emit_countdown;
        emit_due = state.emit_countdown == 0;
    }

    // Ageing runs before emission so that a new point starts with full life.
    age_exhaust(state.exhaust_points);

    if (thrusting && emit_due) {
        state.emit_countdown = EMIT_INTERVAL_STEPS;
        simulation::ExhaustPoint point;
        point.life = simulation::EXHAUST_LIFE;
        // 15 pixels behind the ship, on whole pixels.
        point.x = base::wrap_mul_i32(
            base::trunc_sat_cast<int32_t>(static_cast<float>(state.position[0] / 1000) - 15.0f * c), 1000);
        point.y = base::wrap_mul_i32(
            base::trunc_sat_cast<int32_t>(static_cast<float>(state.position[1] / 1000) + 15.0f * s), 1000);
        // The exhaust is thrown backwards at 3200 thousandths per step and added to the ship's own
        // velocity.
        point.exhaust_velocity_x = -3200.0f * c;
        point.exhaust_velocity_y = 3200.0f * s;
        point.velocity_x
            = base::wrap_add_i32(state.velocity[0], base::trunc_sat_cast<int32_t>(point.exhaust_velocity_x));
        point.velocity_y
            = base::wrap_add_i32(state.velocity[1], base::trunc_sat_cast<int32_t>(point.exhaust_velocity_y));
        point.direction_x = c;
        point.direction_y = -s;
        point.rocket = rocket ? 1 : 0;
        state.exhaust_points.push_back(point);
    }
}

void advance_preview(PreviewState& state, TextureMaker& maker, BannerCache& banners,
    std::optional<std::span<uint8_t const>> own_banner, double now_ms)
{
    // The first call only sets the anchor, so nothing is stepped for time before the screen
    // opened.
    if (!state.started) {
        state.anchor_ms = now_ms;
        state.started = true;
    }
    // The demonstration ship steps as a ship in play does, once a tick.
    double const due = std::floor(base::ms_to_ticks(now_ms - state.anchor_ms));
    if (due >= 1.0) {
        state.anchor_ms += base::ticks_to_ms(due);
        auto const steps = static_cast<uint32_t>(std::min(due, static_cast<double>(PREVIEW_MAX_CATCH_UP_STEPS)));
        for (uint32_t i = 0; i < steps; ++i)
            step_preview(state);
    }

    // The outer optional of last_banner is empty before the first call, so the first call always
    // uploads or releases. Later calls do nothing while the bytes are unchanged.
    std::optional<std::vector<uint8_t>> given;
    if (own_banner)
        given.emplace(own_banner->begin(), own_banner->end());
    if (state.last_banner && *state.last_banner == given)
        return;
    // A banner of only zero bytes is treated like no banner and released.
    bool const visible = given && std::any_of(given->begin(), given->end(), [](uint8_t byte) { return byte != 0; });
    if (visible)
        banners.upload_banner(maker, OWN_BANNER_PREVIEW, *given);
    else
        banners.release_banner(maker, OWN_BANNER_PREVIEW);
    state.last_banner = std::move(given);
}

}
