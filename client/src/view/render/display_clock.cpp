// The refresh-grid estimate.
#include "render/display_clock.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quellix::render {

namespace {

// Share of a period beyond which an observation is off the grid (or late).
constexpr double OFF_GRID_SHARE = 0.35;
// Share of an on-grid deviation the phase follows.
constexpr double PHASE_FOLLOW = 0.15;
// With tolerate_late, an observation more than 0.35 periods past the next expected refresh is
// late. If it is at most 3 periods late and fewer than 4 late ones have come in a row, it is taken
// as a missed refresh, and the phase moves on by exactly one period.
constexpr uint32_t LATE_RUN_RELOCK = 4;
constexpr double LATE_LIMIT_PERIODS = 3.0;

// The fixed array relies on `values` never holding more than CLOCK_SAMPLES, which observe_interval
// keeps. An even count averages the two middle values.
double median(std::deque<double> const& values)
{
    std::array<double, CLOCK_SAMPLES> sorted {};
    std::copy(values.begin(), values.end(), sorted.begin());
    auto const n = values.size();
    std::sort(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(n));
    return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
}

}

// std::round already rounds halves away from zero.
double round_half_away(double value) { return std::round(value); }

double DisplayClock::observe_interval(double t)
{
    if (m_last) {
        double interval = t - *m_last;
        if (m_split_multiples) {
            // With a period of 16.67, an interval of 50 counts as 3 refreshes and samples 16.67;
            // the count is held between 1 and 8.
            double const count = std::clamp(round_half_away(interval / m_period), 1.0, 8.0);
            interval /= count;
        }
        if (interval >= MIN_REFRESH_PERIOD_MS && interval <= MAX_REFRESH_PERIOD_MS) {
            m_samples.push_back(interval);
            if (m_samples.size() > CLOCK_SAMPLES)
                m_samples.pop_front();
            if (m_samples.size() >= CLOCK_MIN_SAMPLES_FOR_PERIOD)
                m_period = median(m_samples);
        }
    }
    m_last = t;
    m_relocked = false;

    // The first observation, or the first after reset, anchors the phase at t and counts as a
    // resync.
    if (!m_phase) {
        ++m_resyncs;
        m_phase = t;
        return t;
    }

    if (m_tolerate_late) {
        double const next = *m_phase + m_period;
        if (t - next > OFF_GRID_SHARE * m_period) {
            ++m_late_run;
            if (t - next <= LATE_LIMIT_PERIODS * m_period && m_late_run < LATE_RUN_RELOCK) {
                m_phase = next;
                return next;
            }
        }
        // relocked reports that a run of 4 or more late observations has just ended. The
        // observation then goes through the grid path below.
        m_relocked = m_late_run >= LATE_RUN_RELOCK;
        m_late_run = 0;
    }

    // The nearest grid point is used. For phase 100, period 16 and t 133: 33/16 = 2.06 rounds to
    // 2, so the grid point is 132, the deviation is 1, and the phase becomes 132.15.
    double const grid = *m_phase + round_half_away((t - *m_phase) / m_period) * m_period;
    double const deviation = t - grid;
    // A deviation beyond 0.35 periods is not followed; the phase re-anchors at t.
    if (std::fabs(deviation) > OFF_GRID_SHARE * m_period) {
        ++m_resyncs;
        m_phase = t;
    } else {
        m_phase = grid + PHASE_FOLLOW * deviation;
    }
    return *m_phase;
}

void DisplayClock::reset()
{
    // Period and samples survive, so the next observation re-anchors on the period already learnt.
    m_last.reset();
    m_phase.reset();
    m_late_run = 0;
}

}
