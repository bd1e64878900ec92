// The estimator behind clock synchronisation: rings of offset samples, the robust filters that keep outliers
// from moving the estimate, the outlier runs that tell a real clock step from noise, and the drift fit.
// Offsets are server ticks minus local ticks; times are on the process clock in ms.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quellix::net {

/// One measurement of the offset between the zone's ticks and ours.
struct ClockSample {
    /// Server ticks minus local ticks.
    double offset_ticks { 0.0 };
    /// When the reply arrived, process clock ms.
    double time_ms { 0.0 };
    /// The part of the round trip counted as the zone-to-client delay, ms.
    int32_t delay_ms { 0 };
    int32_t round_trip_ms { 0 };

    bool operator==(ClockSample const&) const = default;
};

/// The offset at a time, the drift rate, and how far the samples spread around that line.
struct ClockEstimate {
    double offset_ticks { 0.0 };
    /// Ticks per ms; at most 200 ppm either way.
    double rate_ticks_per_ms { 0.0 };
    double uncertainty_ticks { 0.0 };
};

inline constexpr std::size_t RECENT_CLOCK_SAMPLES = 16;
inline constexpr std::size_t LONG_TERM_CLOCK_SAMPLES = 64;
/// The long-term ring keeps one averaged sample per bucket of this length.
inline constexpr double LONG_TERM_BUCKET_MS = 5000.0;
/// Recent samples older than this take no part in the estimate or the outlier tests.
inline constexpr double RECENT_WINDOW_MS = 120000.0;
/// Long-term entries older than this take no part in the drift fit.
inline constexpr double DRIFT_WINDOW_MS = 300000.0;
/// The drift fit needs this many entries spanning at least DRIFT_MIN_SPAN_MS.
inline constexpr std::size_t DRIFT_MIN_ENTRIES = 16;
inline constexpr double DRIFT_MIN_SPAN_MS = 120000.0;
/// 200 ppm of a tick per ms.
inline constexpr double MAX_DRIFT_TICKS_PER_MS = 0.00002;
/// Outlier tests run once this many samples are held and kept by the filter.
inline constexpr std::size_t OUTLIER_TEST_MIN_SAMPLES = 8;
/// Outliers of the same sign in a row beyond this count are a real clock step.
inline constexpr int STEP_OUTLIER_RUN = 3;

/// `ticks` reduced modulo 2^31 into [-2^30, 2^30): offsets and their differences live on the 31-bit tick circle.
double reduce_ticks(double ticks);

/// The median; of an even count, the mean of the two middle values. 0 for none.
double median_of(std::vector<double> values);
/// The median absolute deviation from the median. 0 for none.
double median_absolute_deviation(std::vector<double> const& values);

/// The samples aged 0 to `window_ms` at `now_ms`; of those, the ones whose round trip is at most the median plus
/// max(3 MAD, 10 ms); then, when more than 2 remain, the ones whose offset lies within max(3 MAD, 2 ticks) of the
/// offsets' median. Order is kept.
std::vector<ClockSample> select_clock_samples(std::span<ClockSample const> samples, double now_ms, double window_ms);

class ClockEstimator {
public:
    bool empty() const { return m_sample_count == 0; }
    /// Samples added since the estimator was (re)started.
    uint64_t sample_count() const { return m_sample_count; }
    /// The samples the recent ring holds (at most 16), oldest first.
    std::vector<ClockSample> recent_samples() const;
    /// The newest sample; the estimator must not be empty.
    ClockSample const& last_sample() const;
    /// The long-term entries held (at most 64), oldest first.
    std::vector<ClockSample> long_term_samples() const;

    /// Adds a sample, unwrapping its offset next to the newest one, and tells whether it was an outlier. Outliers
    /// are kept too; a fourth outlier in the same direction is taken as a real clock step, and the estimator
    /// restarts from its last three samples before this one is added.
    bool add(ClockSample sample);

    /// The drift rate at `now_ms` from the long-term entries: the least-squares slope when there are enough
    /// entries over a long enough span and the slope stands out of its standard error by three times, clamped
    /// to 200 ppm; else 0.
    double drift_rate(double now_ms) const;

    /// The estimate at `now_ms` from the recent samples the filter keeps.
    ClockEstimate estimate(double now_ms) const;

private:
    void append(ClockSample const& sample);
    void append_long_term(ClockSample const& sample);
    void run_outlier_tests(ClockSample const& sample, bool& outlier);

    std::array<ClockSample, RECENT_CLOCK_SAMPLES> m_recent {};
    uint64_t m_sample_count { 0 };
    std::array<ClockSample, LONG_TERM_CLOCK_SAMPLES> m_long_term {};
    uint64_t m_long_term_count { 0 };
    // Signed lengths of the current runs of same-direction outliers.
    int8_t m_offset_run { 0 };
    int8_t m_delay_run { 0 };
};

}
