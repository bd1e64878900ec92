// FrameDeadline: the model behind frame pacing. It holds the estimated refresh grid, the lead (how long before
// the target refresh a frame must start), the recent presented frames and the feedback that moves the lead: a
// frame shown late raises it, frames shown on time lower it step by step, a frame shown early lowers it fast.
// All times are milliseconds on the process clock; every operation is bounded by the 16-record history and the
// 60-entry miss ring.
#pragma once

#include "render/display_clock.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

namespace quellix::render {

enum class PacingMode : uint8_t {
    Off = 0,
    Margin = 1,
    Edge = 2,
};

/// The `frame_pacing` setting: Standard, LowLatency, LowestLatency.
enum class FramePacingSetting : uint8_t {
    Standard,
    LowLatency,
    LowestLatency,
};

PacingMode pacing_mode_of(FramePacingSetting setting);

/// The `QUELLIX_JIT` override: "0" or "off" gives off, "1" or "margin" margin, "edge" edge, exactly; unset gives
/// none; any other value gives none and the warning.
std::optional<PacingMode> parse_jit_override(std::optional<std::string_view> value);

struct Deadline {
    /// When to begin the frame: target minus lead.
    double start_ms { 0.0 };
    /// The refresh the frame aims at.
    double target_ms { 0.0 };
    /// The FrameDeadline's generation when it was made.
    uint64_t generation { 0 };
};

enum class PresentOutcome : uint8_t {
    OnTime = 0,
    Late = 1,
    Early = 2,
    NoDisplayTime = 3,
    NotRecorded = 4,
};

inline constexpr std::size_t DEADLINE_HISTORY = 16;
inline constexpr std::size_t DEADLINE_MISS_RING = 60;
inline constexpr double DEADLINE_HISTORY_WINDOW_MS = 1000.0;
inline constexpr uint64_t DEADLINE_MIN_TIMED_PRESENTS = 8;
inline constexpr uint32_t DEADLINE_FALLBACK_PRESENTS = 3600;
inline constexpr double DEADLINE_LEAD_FLOOR_MS = 2.0;

class FrameDeadline {
public:
    FrameDeadline();

    /// Forgets what was learnt about the frames and the grid's phase (pacing switched on, resize, discarded
    /// frame, refresh change); keeps the lead, the floors, the steps and the period.
    void reset(uint64_t last_presented_id);
    void set_edge(bool edge);

    std::optional<Deadline> deadline_for(double now_ms);
    void record_present(uint64_t frame_id, std::optional<Deadline> deadline, double now_ms);
    PresentOutcome adjust_deadline(uint64_t frame_id, bool timed, double time_ms);

    DisplayClock& clock() { return m_clock; }
    DisplayClock const& clock() const { return m_clock; }
    uint64_t generation() const { return m_generation; }
    bool fallback() const { return m_fallback; }
    /// The largest lead: three periods less 1 ms.
    double cap() const { return 3.0 * m_clock.period() - 1.0; }

private:
    struct PresentRecord {
        std::optional<Deadline> deadline;
        uint64_t frame_id;
        double present_ms;
    };

    double slot(double x) const;
    void on_late(int64_t missed);
    void on_time();

    DisplayClock m_clock;
    double m_lead { 0.0 };
    uint64_t m_generation { 0 };
    uint64_t m_min_frame_id { 0 };
    std::deque<PresentRecord> m_history;
    std::deque<uint8_t> m_miss_ring;
    uint64_t m_timed_count { 0 };
    std::optional<double> m_last_target;
    std::optional<double> m_last_display;
    std::optional<double> m_floor;
    std::optional<double> m_best_floor;
    std::optional<double> m_saved_lead;
    double m_margin_step { 0.25 };
    uint32_t m_margin_hold { 0 };
    uint32_t m_floor_hold { 0 };
    uint32_t m_on_time_streak { 0 };
    uint32_t m_fallback_count { 0 };
    bool m_edge { false };
    bool m_late_pending { false };
    bool m_descending { true };
    bool m_fallback { false };
};

}
