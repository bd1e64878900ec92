// Frame statistics and their report.
#include "render/frame_stats.h"

#include "base/env.h"
#include "base/game_time.h"
#include "base/log.h"
#include "render/render_log_targets.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quellix::render {

namespace {

// Marks sample fields not yet filled. The report skips non-finite values.
constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

double percentile(std::vector<double> const& sorted, double p)
{
    auto const index
        = std::min(sorted.size() - 1, static_cast<std::size_t>(std::floor(p * static_cast<double>(sorted.size()))));
    return sorted[index];
}

}

std::optional<double> frame_stats_interval_ms(std::optional<std::string> const& value)
{
    if (!value)
        return std::nullopt;
    char* end = nullptr;
    double const seconds = std::strtod(value->c_str(), &end);
    // The whole string must parse as a number, and it must be finite and above zero. "2s", "0",
    // "-1", "nan" and "inf" all give none. "0.5" gives 500 ms.
    if (end == value->c_str() || *end != '\0' || !(seconds > 0.0) || !std::isfinite(seconds))
        return std::nullopt;
    return seconds * 1000.0;
}

FrameStats::FrameStats(std::optional<double> interval_ms, base::Clock const& clock)
    : m_interval_ms(interval_ms)
    , m_clock(clock)
{
    m_samples.reserve(FRAME_SAMPLES);
}

// Writes into a ring of FRAME_SAMPLES entries. m_write is the next slot. Until the ring is full,
// samples are appended. m_wrapped is set once the last slot has been written, which tells report
// that m_write now points at the oldest sample.
void FrameStats::record_acquire(double acquire_ms, double target_ms, double period_ms)
{
    std::lock_guard lock(m_samples_mutex);
    // World time, work and phase start as NaN until record_render_phase and end_frame fill them in
    // for this newest sample.
    FrameSample const sample { acquire_ms, target_ms, period_ms, NOT_A_NUMBER, NOT_A_NUMBER,
        std::numeric_limits<float>::quiet_NaN() };
    if (m_samples.size() < FRAME_SAMPLES)
        m_samples.push_back(sample);
    else
        m_samples[m_write] = sample;
    if (m_write == FRAME_SAMPLES - 1)
        m_wrapped = true;
    m_write = (m_write + 1) % FRAME_SAMPLES;
}

void FrameStats::record_render_phase(uint32_t tick, float phase)
{
    std::lock_guard lock(m_samples_mutex);
    if (m_samples.empty())
        return;
    // The newest sample is the slot before m_write. Before the ring fills, m_write equals the
    // size, so this is the last element.
    auto& newest = m_samples[(m_write + FRAME_SAMPLES - 1) % FRAME_SAMPLES];
    // The render's world time is the tick plus the fractional phase, converted from ticks to ms.
    newest.world_ms = base::ticks_to_ms(static_cast<double>(phase) + tick);
    newest.phase = phase;
}

void FrameStats::begin_frame(double now_ms)
{
    std::lock_guard lock(m_marks_mutex);
    m_frame_start_ms = now_ms;
    m_marks = PhaseMarks {};
    // The first mark of a frame measures from the frame's start.
    m_marks.last_mark_ms = now_ms;
}

void FrameStats::mark_phase(std::string_view name)
{
    // The clock is read before taking the lock, so time spent waiting for the lock is not charged
    // to the phase.
    double const now = m_clock.now_ms();
    std::lock_guard lock(m_marks_mutex);
    double const spent = now - m_marks.last_mark_ms;
    m_marks.last_mark_ms = now;
    for (std::size_t i = 0; i < m_marks.count; ++i) {
        // A repeated name adds to its earlier time. Names are compared by content.
        if (m_marks.phases[i].first == name) {
            m_marks.phases[i].second += spent;
            return;
        }
    }
    if (m_marks.count < MAX_PHASES)
        m_marks.phases[m_marks.count++] = { name, spent };
}

std::optional<std::string> FrameStats::end_frame(double now_ms, bool build_report)
{
    double work = 0.0;
    {
        std::lock_guard lock(m_marks_mutex);
        work = now_ms - m_frame_start_ms;
        // Frames over SLOW_FRAME_MS keep their phase marks. Only the newest SLOW_FRAMES are kept,
        // with the oldest erased first.
        if (work > SLOW_FRAME_MS) {
            if (m_slow.size() >= SLOW_FRAMES)
                m_slow.erase(m_slow.begin());
            m_slow.push_back({ m_marks, now_ms, work });
        }
    }
    {
        std::lock_guard lock(m_samples_mutex);
        if (!m_samples.empty())
            m_samples[(m_write + FRAME_SAMPLES - 1) % FRAME_SAMPLES].work_ms = work;
    }
    if (!m_interval_ms)
        return std::nullopt;
    // The first end_frame only starts the report timer.
    if (m_last_report_ms == 0.0) {
        m_last_report_ms = now_ms;
        return std::nullopt;
    }
    if (now_ms - m_last_report_ms < *m_interval_ms)
        return std::nullopt;
    // The timer advances even when no report is built, so a skipped report is not deferred to the
    // next frame.
    m_last_report_ms = now_ms;
    if (!build_report)
        return std::nullopt;
    return report(now_ms);
}

double FrameStats::frame_start_ms() const
{
    std::lock_guard lock(m_marks_mutex);
    return m_frame_start_ms;
}

std::string FrameStats::report(double now_ms) const
{
    std::vector<FrameSample> samples;
    {
        std::lock_guard lock(m_samples_mutex);
        // When wrapped, copies from m_write to the end and then the start, putting the samples in
        // time order.
        if (m_wrapped && m_samples.size() == FRAME_SAMPLES) {
            samples.assign(m_samples.begin() + static_cast<std::ptrdiff_t>(m_write), m_samples.end());
            samples.insert(samples.end(), m_samples.begin(), m_samples.begin() + static_cast<std::ptrdiff_t>(m_write));
        } else {
            samples = m_samples;
        }
    }
    std::size_t const n = samples.size();
    // Fewer than 8 samples give only the frame count.
    if (n < 8)
        return fmt::format("{{\"frames\":{}}}", n);
    std::vector<double> intervals;
    std::vector<double> step_errors;
    std::vector<double> world_errors;
    std::size_t stalls = 0;
    // The newest sample's period is the one reported and used for the held and world-error
    // thresholds.
    double const period = samples.back().period_ms;
    for (std::size_t i = 1; i < n; ++i) {
        auto const& a = samples[i - 1];
        auto const& b = samples[i];
        double const interval = b.acquire_ms - a.acquire_ms;
        // A gap that is not positive, not finite, or more than 8 periods is counted as a stall and
        // left out of every per-interval statistic.
        if (!(interval > 0.0) || !std::isfinite(interval) || interval > 8.0 * b.period_ms) {
            ++stalls;
            continue;
        }
        intervals.push_back(interval);
        // How far the target spacing strays from one period. Targets 100 and 116.67 with period
        // 16.67 give 0. A skipped refresh gives 16.67.
        double const step = std::fabs(b.target_ms - a.target_ms - b.period_ms);
        if (std::isfinite(step))
            step_errors.push_back(step);
        // NaN world times, where no render phase was recorded, give NaN here and are dropped.
        double const world = std::fabs(b.world_ms - a.world_ms - b.period_ms);
        if (std::isfinite(world) && world < 8.0 * period)
            world_errors.push_back(world);
    }
    if (intervals.empty() || step_errors.empty())
        return fmt::format("{{\"frames\":{}}}", n);
    std::vector<double> phases;
    std::vector<double> work;
    for (auto const& s : samples) {
        if (std::isfinite(s.phase))
            phases.push_back(s.phase);
        if (std::isfinite(s.work_ms))
            work.push_back(s.work_ms);
    }
    for (auto* list : { &intervals, &step_errors, &world_errors, &phases, &work })
        std::sort(list->begin(), list->end());
    // Acquire intervals longer than 1.5 periods, meaning a refresh passed without a new frame.
    auto const held = static_cast<std::size_t>(
        std::count_if(intervals.begin(), intervals.end(), [&](double v) { return v > 1.5 * period; }));
    double const interval_p50 = percentile(intervals, 0.5);
    // Frames per second come from the median interval. Example: 16.667 ms gives 60.0.
    double const fps = interval_p50 > 0.0 ? 1000.0 / interval_p50 : 0.0;
    std::string out = fmt::format("{{\"frames\":{},\"seconds\":{:.1f},\"fps\":{:.1f},\"period_ms\":{:.2f},"
                                  "\"stalls\":{},\"held\":{},\"held_pct\":{:.2f},\"interval_p50_ms\":{:.2f},"
                                  "\"interval_p99_ms\":{:.2f},\"interval_max_ms\":{:.2f},\"step_err_p99_ms\":{:.3f},"
                                  "\"step_err_max_ms\":{:.3f}",
        n, (samples.back().acquire_ms - samples.front().acquire_ms) / 1000.0, fps, period, stalls, held,
        100.0 * static_cast<double>(held) / static_cast<double>(intervals.size()), interval_p50,
        percentile(intervals, 0.99), intervals.back(), percentile(step_errors, 0.99), step_errors.back());
    if (!world_errors.empty())
        out += fmt::format(",\"world_step_err_p50_ms\":{:.3f},\"world_step_err_p99_ms\":{:.3f},"
                           "\"world_step_err_max_ms\":{:.3f}",
            percentile(world_errors, 0.5), percentile(world_errors, 0.99), world_errors.back());
    // No phase fields are written when every recorded phase is zero.
    bool const all_zero = std::all_of(phases.begin(), phases.end(), [](double p) { return p == 0.0; });
    if (!phases.empty() && !all_zero) {
        auto const count = static_cast<double>(phases.size());
        auto const ahead = std::count_if(phases.begin(), phases.end(), [](double p) { return p > 0.0; });
        auto const behind = std::count_if(phases.begin(), phases.end(), [](double p) { return p < -1.0; });
        out += fmt::format(",\"phase_min\":{:.3f},\"phase_max\":{:.3f},\"phase_ahead_pct\":{:.2f},"
                           "\"phase_behind_pct\":{:.2f}",
            phases.front(), phases.back(), 100.0 * static_cast<double>(ahead) / count,
            100.0 * static_cast<double>(behind) / count);
    }
    if (!work.empty())
        out += fmt::format(",\"work_p50_ms\":{:.3f},\"work_p99_ms\":{:.3f},\"work_max_ms\":{:.3f}",
            percentile(work, 0.5), percentile(work, 0.99), work.back());
    // The marks lock is held to the end because the slow-frame list shares it with mark_phase and
    // end_frame.
    std::lock_guard lock(m_marks_mutex);
    if (!m_slow.empty()) {
        out += ",\"slow\":[";
        for (std::size_t i = 0; i < m_slow.size(); ++i) {
            auto const& slow = m_slow[i];
            out += fmt::format("{}{{\"ago_s\":{:.1f},\"work_ms\":{:.2f}", i == 0 ? "" : ",",
                (now_ms - slow.end_ms) / 1000.0, slow.work_ms);
            for (std::size_t p = 0; p < slow.marks.count; ++p)
                out += fmt::format(",\"{}\":{:.2f}", slow.marks.phases[p].first, slow.marks.phases[p].second);
            out += "}";
        }
        out += "]";
    }
    out += "}";
    return out;
}

FrameStats& process_frame_stats()
{
    // Created on the heap at first use and never destroyed. The environment variable is read once,
    // and function-local static initialisation runs once even across threads.
    static auto* stats
        = new FrameStats(frame_stats_interval_ms(base::env_var("QUELLIX_FRAME_STATS")), base::process_clock());
    return *stats;
}

void mark_phase(std::string_view name) { process_frame_stats().mark_phase(name); }

void end_frame_stats(double now_ms)
{
    // The report is built only when info logging is on, but the interval timer advances either
    // way.
    if (auto const report = process_frame_stats().end_frame(now_ms, FRAME_STATS_LOG.enabled(base::LogLevel::Info)))
        FRAME_STATS_LOG.info("frame stats {}", *report);
}

}
