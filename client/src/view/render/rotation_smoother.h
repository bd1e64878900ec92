// The own ship's displayed heading. Rotation changes in whole facings (40 to a turn), which looks jerky on a
// display faster than the simulation's ticks; a critically damped spring turns it into a continuous heading,
// reset by anything that is not an ordinary turn (another ship, a pause, a warp), and the recent headings form
// the trail from which the aim line draws its afterimage arch. Also the switch that overrides the position
// interpolation setting.
#pragma once

#include "persistence/game_settings.h"
#include "render/aim_line.h"

#include <cstdint>
#include <vector>

namespace quellix::render {

class RotationSmoother {
public:
    /// The displayed heading (0 to 40 facings) of ship `player` at facing `rotation` (taken modulo 40), turning
    /// at most `rate` facings per millisecond, at `now_ms` on the process clock.
    float smooth_rotation(uint16_t player, uint8_t rotation, float rate, double now_ms);

    /// The trail for the aim line's arch at `now_ms`, newest first: at most 32 samples, at least 14 ms apart
    /// (besides the newest), and at most one 200 ms old or older.
    AimLineSweep sweep(double now_ms) const { return { m_trail, now_ms }; }

private:
    void reset(float target);

    std::vector<HeadingSample> m_trail;
    double m_last_time { 0.0 };
    float m_last_target { 0.0f };
    float m_heading { 0.0f };
    float m_velocity { 0.0f };
    uint16_t m_player { 0 };
    bool m_initialised { false };
};

using persistence::PositionInterpolation;

}
