// The heading spring and its trail.
#include "render/rotation_smoother.h"

#include "base/arith.h"

#include <algorithm>
#include <cmath>

namespace quellix::render {

namespace {

constexpr double RESET_GAP_MS = 100.0;
// Facings a jump may exceed the rate's reach and still count as an ordinary turn.
constexpr float JUMP_SLACK_FACINGS = 1.5f;
constexpr float MIN_RATE = 0.01f;
constexpr float SETTLE_FACINGS = 0.001f;
constexpr double TRAIL_SPACING_MS = 14.0;
constexpr double TRAIL_AGE_MS = 200.0;
constexpr std::size_t TRAIL_LENGTH = 32;

// The signed short way from a to b in facings, in -20 to 20.
float short_turn(float from, float to) { return base::rem_euclid(to - from + 20.0f, 40.0f) - 20.0f; }

}

void RotationSmoother::reset(float target)
{
    m_heading = target;
    m_velocity = 0.0f;
    m_trail.clear();
}

float RotationSmoother::smooth_rotation(uint16_t player, uint8_t rotation, float rate, double now_ms)
{
    // A raw rotation of 41 gives the target facing 1.
    auto const target = static_cast<float>(rotation % 40);
    // If the clock steps backwards, dt becomes 0, and the spring then takes no step.
    double const dt = std::max(now_ms - m_last_time, 0.0);
    if (!m_initialised) {
        m_initialised = true;
        m_player = player;
        m_last_target = target;
        m_last_time = now_ms;
        reset(target);
    } else {
        float const jump = short_turn(m_last_target, target);
        bool const other_ship = player != m_player;
        m_player = player;
        m_last_target = target;
        m_last_time = now_ms;
        // Worked example: a rate of 0.02 facings per ms over 16 ms gives an allowance of 0.32 +
        // 1.5 = 1.82 facings. A jump of 3 facings is therefore treated as a warp and resets the
        // heading.
        float const allowance = std::max(rate, MIN_RATE) * static_cast<float>(dt) + JUMP_SLACK_FACINGS;
        if (other_ship || dt > RESET_GAP_MS || std::fabs(jump) > allowance) {
            reset(target);
        } else if (dt > 0.0) {
            float const error = short_turn(m_heading, target);
            float const w = 2.0f * std::max(rate, MIN_RATE) / 2.5f;
            float const x = w * static_cast<float>(dt);
            // k is a rational approximation of e^-x, which keeps the damped step stable even for
            // large dt.
            float const k = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
            float const temp = (m_velocity - w * error) * static_cast<float>(dt);
            m_velocity = (m_velocity - w * temp) * k;
            float const offset = (temp - error) * k;
            // The offset is the heading less the target, and the error is the target less the
            // heading. When both have the same sign, the step has carried the heading past the
            // target, so it snaps onto the target.
            bool const passes_target = (offset > 0.0f && error > 0.0f) || (offset < 0.0f && error < 0.0f);
            if (std::fabs(offset) < SETTLE_FACINGS || passes_target) {
                m_heading = target;
                m_velocity = 0.0f;
            } else {
                float heading = base::rem_euclid(target + offset, 40.0f);
                // Float rounding can make rem_euclid return exactly 40, for example from a tiny
                // negative sum, so that value wraps to 0.
                m_heading = heading >= 40.0f ? 0.0f : heading;
            }
        }
    }

    m_trail.insert(m_trail.begin(), { now_ms, m_heading });
    // The newest sample sits at index 0. The previous newest is dropped when it lies under 14 ms
    // after the one before it, so every sample except the newest stays spaced.
    if (m_trail.size() >= 3 && m_trail[1].time_ms - m_trail[2].time_ms < TRAIL_SPACING_MS)
        m_trail.erase(m_trail.begin() + 1);
    // The oldest sample is dropped while the second-oldest is already 200 ms old, which leaves at
    // most one sample at that age.
    while (m_trail.size() >= 2 && now_ms - m_trail[m_trail.size() - 2].time_ms >= TRAIL_AGE_MS)
        m_trail.pop_back();
    if (m_trail.size() > TRAIL_LENGTH)
        m_trail.resize(TRAIL_LENGTH);
    return m_heading;
}

}
