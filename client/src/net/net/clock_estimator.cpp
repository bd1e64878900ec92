// Robust statistics over clock samples. Every value here derives from the zone's replies, so nothing may
// divide by a count or a spread that can be zero, and every array index is taken modulo its ring.
#include "net/clock_estimator.h"

#include "base/arith.h"
#include "base/game_time.h"
#include "base/verify.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quellix::net {

namespace {

// The tick counter wraps at 2^31, so offsets are compared on a circle of that size.
constexpr double TICK_CIRCLE = static_cast<double>(base::TICK_MASK) + 1.0; // 2^31
constexpr double HALF_TICK_CIRCLE = TICK_CIRCLE / 2.0;
// These floors stop a filter from closing to nothing when the samples agree exactly and their MAD
// is 0.
constexpr double ROUND_TRIP_SPREAD_FLOOR_MS = 10.0;
constexpr double OFFSET_SPREAD_FLOOR_TICKS = 2.0;
constexpr double OFFSET_OUTLIER_FLOOR_MS = 15.0;
constexpr double ROUND_TRIP_OUTLIER_FLOOR_MS = 20.0;

// Times before 0 fall into bucket 0; with 5000 ms buckets, 12300 ms lies in bucket 2.
std::size_t bucket_of(double time_ms)
{
    return static_cast<std::size_t>(std::max(0.0, std::floor(time_ms / LONG_TERM_BUCKET_MS)));
}

// Lengthens a run of outliers in the direction of `difference`; a change of direction starts a new run.
void extend_run(int8_t& run, double difference)
{
    int8_t const sign = difference > 0 ? 1 : -1;
    // The run starts at ±1 on the first outlier or on a change of sign; otherwise it grows away
    // from 0 and stops at ±127, so the int8 cannot overflow. A run of 2 followed by a negative
    // outlier becomes -1.
    if (run == 0 || (run > 0) != (sign > 0))
        run = sign;
    else if (std::abs(run) < std::numeric_limits<int8_t>::max())
        run = static_cast<int8_t>(run + sign);
}

}

double reduce_ticks(double ticks)
{
    // NaN and infinities become 0, so they cannot spread into the estimate.
    if (!std::isfinite(ticks))
        return 0.0;
    // Shifting by half the circle before the Euclidean remainder maps the value into [-2^30,
    // 2^30): 2^31 - 5 becomes -5.
    return base::rem_euclid(ticks + HALF_TICK_CIRCLE, TICK_CIRCLE) - HALF_TICK_CIRCLE;
}

double median_of(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    // values is a by-value parameter, so sorting leaves the caller's order alone. For [3, 1, 2,
    // 10] the sorted middle pair is 2 and 3, giving 2.5.
    std::sort(values.begin(), values.end());
    std::size_t const middle = values.size() / 2;
    if (values.size() % 2 == 1)
        return values[middle];
    return (values[middle - 1] + values[middle]) / 2.0;
}

double median_absolute_deviation(std::vector<double> const& values)
{
    double const median = median_of(values);
    std::vector<double> deviations;
    deviations.reserve(values.size());
    for (double const value : values)
        deviations.push_back(std::fabs(value - median));
    return median_of(std::move(deviations));
}

std::vector<ClockSample> select_clock_samples(std::span<ClockSample const> samples, double now_ms, double window_ms)
{
    std::vector<ClockSample> recent;
    for (auto const& sample : samples) {
        double const age = now_ms - sample.time_ms;
        // Samples stamped after now_ms have a negative age and are left out, just like samples
        // older than the window.
        if (age >= 0.0 && age <= window_ms)
            recent.push_back(sample);
    }
    if (recent.empty())
        return recent;

    std::vector<double> round_trips;
    for (auto const& sample : recent)
        round_trips.push_back(sample.round_trip_ms);
    // Round trips of 40, 42, 45 and 200 have a median of 43.5 and a MAD of 2.5. The limit is then
    // 43.5 + max(7.5, 10) = 53.5, so the 200 ms sample is dropped. The limit is one-sided: quick
    // replies are never dropped here.
    double const round_trip_limit
        = median_of(round_trips) + std::max(3.0 * median_absolute_deviation(round_trips), ROUND_TRIP_SPREAD_FLOOR_MS);
    std::vector<ClockSample> quick;
    for (auto const& sample : recent) {
        if (sample.round_trip_ms <= round_trip_limit)
            quick.push_back(sample);
    }
    // With two or fewer samples the offsets' median cannot single one out, so the offset filter is
    // skipped.
    if (quick.size() <= 2)
        return quick;

    std::vector<double> offsets;
    for (auto const& sample : quick)
        offsets.push_back(sample.offset_ticks);
    double const offset_median = median_of(offsets);
    double const offset_limit = std::max(3.0 * median_absolute_deviation(offsets), OFFSET_SPREAD_FLOOR_TICKS);
    std::vector<ClockSample> kept;
    for (auto const& sample : quick) {
        if (std::fabs(sample.offset_ticks - offset_median) <= offset_limit)
            kept.push_back(sample);
    }
    return kept;
}

std::vector<ClockSample> ClockEstimator::recent_samples() const
{
    // Once more than 16 samples have arrived, the oldest one held sits at m_sample_count % 16.
    // After 20 samples the loop reads slots 4 to 15, then 0 to 3.
    std::size_t const held = static_cast<std::size_t>(std::min<uint64_t>(m_sample_count, RECENT_CLOCK_SAMPLES));
    std::vector<ClockSample> samples;
    samples.reserve(held);
    for (uint64_t i = m_sample_count - held; i < m_sample_count; ++i)
        samples.push_back(m_recent[i % RECENT_CLOCK_SAMPLES]);
    return samples;
}

ClockSample const& ClockEstimator::last_sample() const
{
    QX_VERIFY(m_sample_count != 0);
    return m_recent[(m_sample_count - 1) % RECENT_CLOCK_SAMPLES];
}

std::vector<ClockSample> ClockEstimator::long_term_samples() const
{
    std::size_t const held = static_cast<std::size_t>(std::min<uint64_t>(m_long_term_count, LONG_TERM_CLOCK_SAMPLES));
    std::vector<ClockSample> samples;
    samples.reserve(held);
    for (uint64_t i = m_long_term_count - held; i < m_long_term_count; ++i)
        samples.push_back(m_long_term[i % LONG_TERM_CLOCK_SAMPLES]);
    return samples;
}

bool ClockEstimator::add(ClockSample sample)
{
    // Unwraps the offset next to the newest one. A previous offset of 2^30 - 4 and a raw one of
    // -(2^30 - 4) differ by 8 on the circle, so the sample is stored as 2^30 + 4. This keeps
    // offsets continuous for the medians and the drift fit.
    if (m_sample_count != 0) {
        double const previous = last_sample().offset_ticks;
        sample.offset_ticks = previous + reduce_ticks(sample.offset_ticks - previous);
    }
    bool outlier = false;
    // The sample is tested against those already held before it is appended, so it cannot pull the
    // medians it is judged by.
    if (m_sample_count >= OUTLIER_TEST_MIN_SAMPLES)
        run_outlier_tests(sample, outlier);
    append(sample);
    return outlier;
}

void ClockEstimator::run_outlier_tests(ClockSample const& sample, bool& outlier)
{
    auto const held = recent_samples();
    auto const kept = select_clock_samples(held, sample.time_ms, RECENT_WINDOW_MS);
    // Too few samples survive the filter to judge by, so both runs start over instead of carrying
    // across the gap.
    if (kept.size() < OUTLIER_TEST_MIN_SAMPLES) {
        m_offset_run = 0;
        m_delay_run = 0;
        return;
    }

    // Each kept offset is carried forward to the new sample's time along the drift, so steady
    // drift across the 120 s window does not look like an outlier.
    double const rate = drift_rate(sample.time_ms);
    std::vector<double> carried_ms;
    std::vector<double> round_trips;
    for (auto const& kept_sample : kept) {
        carried_ms.push_back(
            base::ticks_to_ms(kept_sample.offset_ticks + (sample.time_ms - kept_sample.time_ms) * rate));
        round_trips.push_back(kept_sample.round_trip_ms);
    }

    auto const test = [&](std::vector<double> const& values, double value, double floor, int8_t& run) {
        double const difference = value - median_of(values);
        // The bound is four MADs, with a floor of 15 ms on the offset and 20 ms on the round trip.
        // A sample within the bound ends that measure's run.
        if (std::fabs(difference) > std::max(4.0 * median_absolute_deviation(values), floor)) {
            outlier = true;
            extend_run(run, difference);
        } else {
            run = 0;
        }
    };
    test(carried_ms, base::ticks_to_ms(sample.offset_ticks), OFFSET_OUTLIER_FLOOR_MS, m_offset_run);
    test(round_trips, sample.round_trip_ms, ROUND_TRIP_OUTLIER_FLOOR_MS, m_delay_run);

    // A fourth same-direction outlier trips this. The new sample is still reported as an outlier,
    // and add appends it after the restart.
    if (std::abs(m_offset_run) > STEP_OUTLIER_RUN || std::abs(m_delay_run) > STEP_OUTLIER_RUN) {
        // The clock really moved: what was learnt before the step would hold the estimate back, so start again
        // from the samples that already show the new level.
        std::vector<ClockSample> const newest(held.end() - std::min<std::ptrdiff_t>(3, std::ssize(held)), held.end());
        *this = ClockEstimator {};
        for (auto const& kept_sample : newest)
            append(kept_sample);
    }
}

void ClockEstimator::append(ClockSample const& sample)
{
    // The write slot is the count modulo the ring size, so the 17th sample overwrites the first.
    m_recent[m_sample_count % RECENT_CLOCK_SAMPLES] = sample;
    ++m_sample_count;
    append_long_term(sample);
}

void ClockEstimator::append_long_term(ClockSample const& sample)
{
    if (m_long_term_count != 0) {
        ClockSample& last = m_long_term[(m_long_term_count - 1) % LONG_TERM_CLOCK_SAMPLES];
        std::size_t const bucket = bucket_of(sample.time_ms);
        // A sample in the same bucket as the last long-term entry, or an earlier one, adds no
        // entry. Instead the last entry becomes the mean of the filtered recent samples in the new
        // sample's bucket, which already include the new sample because append writes the recent
        // ring first.
        if (bucket <= bucket_of(last.time_ms)) {
            auto const held = recent_samples();
            auto const kept = select_clock_samples(held, sample.time_ms, LONG_TERM_BUCKET_MS);
            double offset_sum = 0.0;
            double time_sum = 0.0;
            double delay_sum = 0.0;
            double round_trip_sum = 0.0;
            std::size_t count = 0;
            for (auto const& kept_sample : kept) {
                if (bucket_of(kept_sample.time_ms) != bucket)
                    continue;
                offset_sum += kept_sample.offset_ticks;
                time_sum += kept_sample.time_ms;
                delay_sum += kept_sample.delay_ms;
                round_trip_sum += kept_sample.round_trip_ms;
                ++count;
            }
            // When the filter leaves none in this bucket, the last entry stays as it was and the
            // sample adds nothing to the long-term ring.
            if (count != 0) {
                double const n = static_cast<double>(count);
                last = ClockSample { offset_sum / n, time_sum / n, base::round_sat_cast<int32_t>(delay_sum / n),
                    base::round_sat_cast<int32_t>(round_trip_sum / n) };
            }
            return;
        }
    }
    m_long_term[m_long_term_count % LONG_TERM_CLOCK_SAMPLES] = sample;
    ++m_long_term_count;
}

double ClockEstimator::drift_rate(double now_ms) const
{
    auto const entries = select_clock_samples(long_term_samples(), now_ms, DRIFT_WINDOW_MS);
    if (entries.size() < DRIFT_MIN_ENTRIES)
        return 0.0;
    auto const [earliest, latest] = std::minmax_element(entries.begin(), entries.end(),
        [](ClockSample const& a, ClockSample const& b) { return a.time_ms < b.time_ms; });
    // Entries spanning less than 120 s give a rate of 0.
    if (latest->time_ms - earliest->time_ms < DRIFT_MIN_SPAN_MS)
        return 0.0;

    double const n = static_cast<double>(entries.size());
    double time_mean = 0.0;
    double offset_mean = 0.0;
    for (auto const& entry : entries) {
        time_mean += entry.time_ms / n;
        offset_mean += entry.offset_ticks / n;
    }
    double time_squares = 0.0;
    double products = 0.0;
    for (auto const& entry : entries) {
        double const dt = entry.time_ms - time_mean;
        time_squares += dt * dt;
        products += dt * (entry.offset_ticks - offset_mean);
    }
    // If all entry times are equal there is no slope.
    if (time_squares <= 0.0)
        return 0.0;
    double const slope = products / time_squares;
    double residual_squares = 0.0;
    for (auto const& entry : entries) {
        double const residual = entry.offset_ticks - (offset_mean + slope * (entry.time_ms - time_mean));
        residual_squares += residual * residual;
    }
    // n is at least DRIFT_MIN_ENTRIES here, so n - 2 is positive. This is the slope's standard
    // error, sqrt(residual sum of squares / (n - 2) / sum of squared time deviations).
    double const standard_error = std::sqrt(residual_squares / (n - 2.0) / time_squares);
    // Written as a negated comparison, so a NaN on either side also gives 0.
    if (!(std::fabs(slope) > 3.0 * standard_error))
        return 0.0;
    // The slope is in ticks per ms and is clamped to 2e-5 either way.
    return std::clamp(slope, -MAX_DRIFT_TICKS_PER_MS, MAX_DRIFT_TICKS_PER_MS);
}

ClockEstimate ClockEstimator::estimate(double now_ms) const
{
    auto const kept = select_clock_samples(recent_samples(), now_ms, RECENT_WINDOW_MS);
    // With no kept samples, the newest offset is reported (or 0 when empty), with no rate and no
    // uncertainty.
    if (kept.empty())
        return { empty() ? 0.0 : last_sample().offset_ticks, 0.0, 0.0 };

    double const rate = drift_rate(now_ms);
    double const n = static_cast<double>(kept.size());
    double offset_mean = 0.0;
    double time_mean = 0.0;
    int32_t fastest_round_trip = kept.front().round_trip_ms;
    for (auto const& sample : kept) {
        offset_mean += sample.offset_ticks / n;
        time_mean += sample.time_ms / n;
        fastest_round_trip = std::min(fastest_round_trip, sample.round_trip_ms);
    }
    double spread = 0.0;
    for (auto const& sample : kept)
        spread = std::max(spread, std::fabs(sample.offset_ticks - (offset_mean + (sample.time_ms - time_mean) * rate)));
    // The offset is projected from the mean time to now_ms along the drift. The uncertainty adds
    // half the fastest round trip: a fastest trip of 40 ms adds ms_to_ticks(20) to the spread.
    return { offset_mean + (now_ms - time_mean) * rate, rate, spread + base::ms_to_ticks(fastest_round_trip / 2.0) };
}

}
