// DisplayClock: an estimate of the display's refresh period and of the phase of its refresh grid, built from a
// stream of observed refresh-related times (display times of presented frames, or ends of surface
// acquisitions). All times are milliseconds on the process clock.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

namespace quellix::render {

inline constexpr double DEFAULT_REFRESH_PERIOD_MS = 1000.0 / 60.0;
/// Intervals outside this range are not refresh intervals and are not sampled.
inline constexpr double MIN_REFRESH_PERIOD_MS = 1000.0 / 360.0;
inline constexpr double MAX_REFRESH_PERIOD_MS = 1000.0 / 24.0;
inline constexpr std::size_t CLOCK_SAMPLES = 24;
/// The period follows the samples' median only from this many samples on.
inline constexpr std::size_t CLOCK_MIN_SAMPLES_FOR_PERIOD = 6;

class DisplayClock {
public:
    /// `split_multiples`: an interval spanning several periods counts as that many. `tolerate_late`: a late
    /// observation may be taken as a missed refresh.
    DisplayClock(bool split_multiples, bool tolerate_late)
        : m_split_multiples(split_multiples)
        , m_tolerate_late(tolerate_late)
    {
    }

    /// The frame deadline's clock: fed with display times.
    static DisplayClock for_presents() { return DisplayClock(true, false); }
    /// The acquisition clock: fed with ends of acquisitions.
    static DisplayClock for_acquisitions() { return DisplayClock(false, true); }

    /// One observation at time t; returns the new phase.
    double observe_interval(double t);

    /// Forgets the last observation, the phase and the late run; keeps period and samples.
    void reset();
    void clear_samples() { m_samples.clear(); }
    /// Forgets the samples and the phase (the acquisition timing's reset).
    void clear_samples_and_phase()
    {
        m_samples.clear();
        m_phase.reset();
    }

    double period() const { return m_period; }
    void set_period(double period) { m_period = period; }
    std::optional<double> phase() const { return m_phase; }
    std::optional<double> nominal_period() const { return m_nominal; }
    void set_nominal_period(std::optional<double> period) { m_nominal = period; }
    std::size_t sample_count() const { return m_samples.size(); }
    uint64_t resync_count() const { return m_resyncs; }
    bool relocked() const { return m_relocked; }

private:
    std::optional<double> m_nominal;
    std::optional<double> m_last;
    std::optional<double> m_phase;
    std::deque<double> m_samples;
    double m_period { DEFAULT_REFRESH_PERIOD_MS };
    uint64_t m_resyncs { 0 };
    uint32_t m_late_run { 0 };
    bool m_split_multiples;
    bool m_tolerate_late;
    bool m_relocked { false };
};

/// Rounds half away from zero, as the clock's grid arithmetic does.
double round_half_away(double value);

}
