// Frame statistics: how evenly frames reach the display and what the application's own work per frame costs,
// phase by phase. The collectors run every frame; QUELLIX_FRAME_STATS (seconds) only switches on a periodic
// report, one line of JSON in the log ("frame stats {...}").
//
// Threads: every collector is called on the main thread; each store still keeps its own mutex (the samples; the
// phase marks with the slow frames), so a report never sees a half-written frame.
#pragma once

#include "base/clock.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quellix::render {

inline constexpr std::size_t FRAME_SAMPLES = 1024;
inline constexpr std::size_t MAX_PHASES = 8;
inline constexpr std::size_t SLOW_FRAMES = 12;
/// A frame whose work takes longer than this is kept as a slow frame.
inline constexpr double SLOW_FRAME_MS = 2.0;

struct FrameSample {
    double acquire_ms { 0.0 };
    double target_ms { 0.0 };
    double period_ms { 0.0 };
    double world_ms { 0.0 };
    double work_ms { 0.0 };
    float phase { 0.0f };
};

struct PhaseMarks {
    std::array<std::pair<std::string_view, double>, MAX_PHASES> phases {};
    std::size_t count { 0 };
    double last_mark_ms { 0.0 };
};

struct SlowFrame {
    PhaseMarks marks;
    double end_ms { 0.0 };
    double work_ms { 0.0 };
};

/// QUELLIX_FRAME_STATS as a report interval in ms: seconds as a number above 0; none otherwise.
std::optional<double> frame_stats_interval_ms(std::optional<std::string> const& value);

class FrameStats {
public:
    /// `interval_ms` none: no report; the clock times the phase marks.
    FrameStats(std::optional<double> interval_ms, base::Clock const& clock);

    void record_acquire(double acquire_ms, double target_ms, double period_ms);
    void record_render_phase(uint32_t tick, float phase);
    void begin_frame(double now_ms);
    /// Adds the time since the last mark to `name` (a ninth name in a frame is ignored). Names must outlive the
    /// statistics: pass literals.
    void mark_phase(std::string_view name);
    /// The frame's end on the process's statistics, logging a due report.
    void end_frame_stats(double now_ms);
    /// The frame's end; gives the report when one is due (built only when `build_report`).
    std::optional<std::string> end_frame(double now_ms, bool build_report = true);
    /// The report text at `now_ms`.
    std::string report(double now_ms) const;

    double frame_start_ms() const;

private:
    std::optional<double> m_interval_ms;
    base::Clock const& m_clock;

    mutable std::mutex m_samples_mutex;
    std::vector<FrameSample> m_samples;
    std::size_t m_write { 0 };
    bool m_wrapped { false };

    mutable std::mutex m_marks_mutex;
    PhaseMarks m_marks;
    double m_frame_start_ms { 0.0 };
    std::vector<SlowFrame> m_slow;

    double m_last_report_ms { 0.0 };
};

/// The process's statistics, from QUELLIX_FRAME_STATS read at the first use, on the process clock; the report
/// is logged under "quellix::frame_stats".
FrameStats& process_frame_stats();
void mark_phase(std::string_view name);
/// The frame's end on the process's statistics, logging a due report.
void end_frame_stats(double now_ms);

}
