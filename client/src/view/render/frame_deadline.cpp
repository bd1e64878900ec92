// The frame deadline's feedback rules.
#include "render/frame_deadline.h"

#include "render/render_log_targets.h"

#include <algorithm>
#include <cmath>

namespace quellix::render {

namespace {

// The step on_time takes off the lead per run of 120 on-time frames. on_late sets it back to this
// value and sets the hold to MARGIN_HOLD. After that, the first nine steps use 0.25 ms while the
// hold counts down from 8. Each later step then doubles it: 0.5, 1, 2, and finally 4 ms, where it
// stays.
constexpr double MARGIN_STEP_START = 0.25;
constexpr double MARGIN_STEP_MAX = 4.0;
constexpr uint32_t MARGIN_HOLD = 8;
// The on-time streaks the rules wait for. Margin mode takes one step per 120 frames. The fast
// descent takes 1 ms off on every sixth frame, because the test is "more than 5". A trial descent
// is kept after 6 frames. A trial is started after 600 frames.
constexpr uint32_t STREAK_FOR_STEP = 120;
constexpr uint32_t STREAK_FOR_DESCENT_STEP = 5;
constexpr uint32_t STREAK_FOR_KEPT_TRIAL = 6;
constexpr uint32_t STREAK_FOR_TRIAL = 600;
// After this many on-time frames with the lead sitting at the floor, the floor creeps down by
// FLOOR_CREEP. It never goes below DEADLINE_LEAD_FLOOR_MS.
constexpr uint32_t FLOOR_HOLD = 1800;
constexpr double FLOOR_CREEP = 0.25;
// Fallback needs at least this many late results in the miss ring, which holds up to 60 entries,
// and the lead must already be at the cap.
constexpr std::size_t FALLBACK_MISSES = 10;
// Absorbs rounding so that a time lying exactly on the grid, or a lead exactly at a bound, is not
// pushed across by floating-point error.
constexpr double EPSILON = 0.000001;

}

PacingMode pacing_mode_of(FramePacingSetting setting)
{
    switch (setting) {
    case FramePacingSetting::Standard:
        return PacingMode::Off;
    case FramePacingSetting::LowLatency:
        return PacingMode::Margin;
    case FramePacingSetting::LowestLatency:
        return PacingMode::Edge;
    }
    // Reached only for a value outside the three enumerators, which maps to Off.
    return PacingMode::Off;
}

std::optional<PacingMode> parse_jit_override(std::optional<std::string_view> value)
{
    if (!value)
        return std::nullopt;
    if (*value == "0" || *value == "off")
        return PacingMode::Off;
    if (*value == "1" || *value == "margin")
        return PacingMode::Margin;
    if (*value == "edge")
        return PacingMode::Edge;
    // The match is exact and case-sensitive, so "Edge" or "2" lands here.
    RENDER_STATE_LOG.warn("QUELLIX_JIT={} is not off|margin|edge; using the setting", *value);
    return std::nullopt;
}

FrameDeadline::FrameDeadline()
    : m_clock(DisplayClock::for_presents())
{
}

void FrameDeadline::reset(uint64_t last_presented_id)
{
    // The value only rises, so a reset with an older id cannot revive reports that an earlier
    // reset already excluded.
    m_min_frame_id = std::max(m_min_frame_id, last_presented_id);
    m_saved_lead.reset();
    m_clock.reset();
    // With the count at zero, deadline_for gives none again until DEADLINE_MIN_TIMED_PRESENTS
    // timed presents have arrived.
    m_timed_count = 0;
    m_last_target.reset();
    m_last_display.reset();
    m_history.clear();
    m_miss_ring.clear();
    m_fallback = false;
    m_fallback_count = 0;
    m_on_time_streak = 0;
    // Deadlines handed out before the reset no longer match the generation, so their outcomes
    // never move the lead.
    ++m_generation;
}

void FrameDeadline::set_edge(bool edge)
{
    if (edge == m_edge)
        return;
    m_edge = edge;
    // Floors and trials only mean something in margin mode (on_late sets a floor only when not in
    // edge mode), so both are dropped when the mode changes either way.
    m_floor.reset();
    m_best_floor.reset();
    m_saved_lead.reset();
    m_floor_hold = 0;
    m_on_time_streak = 0;
}

// Snaps x to the nearest refresh on the grid phase + n·period. The clock's phase must be known.
// Example: phase 1 and period 16.667 with x = 40 give 39/16.667 = 2.34, which rounds to 2, so the
// result is 34.33.
double FrameDeadline::slot(double x) const
{
    double const phase = *m_clock.phase();
    double const period = m_clock.period();
    return phase + round_half_away((x - phase) / period) * period;
}

std::optional<Deadline> FrameDeadline::deadline_for(double now_ms)
{
    if (m_fallback || m_timed_count < DEADLINE_MIN_TIMED_PRESENTS || !m_clock.phase())
        return std::nullopt;
    // The first deadline starts at the largest lead. m_descending starts true, so on-time frames
    // then walk the lead down from there.
    if (m_lead == 0.0)
        m_lead = cap();
    // Records older than one second are dropped so that they do not keep occupying refreshes.
    std::erase_if(m_history,
        [&](PresentRecord const& record) { return record.present_ms < now_ms - DEADLINE_HISTORY_WINDOW_MS; });

    double const phase = *m_clock.phase();
    double const period = m_clock.period();
    // This is the first refresh at or after now + lead. Example: phase 0, period 16.667, now 100
    // and lead 10 give 110/16.667 = 6.6, which goes up to 7, so the target is 116.67.
    double const target = phase + period * std::ceil((now_ms + m_lead - phase) / period - EPSILON);
    double candidate = target;
    // Never aims at the refresh of the previous deadline or at an earlier one.
    if (m_last_target)
        candidate = std::max(candidate, slot(*m_last_target) + period);

    std::optional<double> taken;
    if (m_last_display)
        taken = slot(*m_last_display);
    // Replays the queued presents in order from the last displayed refresh. A record with a
    // deadline takes its own target's slot, or the next refresh after the previous one if that is
    // later. A record without a deadline takes the next refresh. The new frame must come after all
    // of them.
    for (auto const& record : m_history) {
        if (record.deadline) {
            double const own = slot(record.deadline->target_ms);
            taken = taken ? std::max(own, *taken + period) : own;
        } else if (taken) {
            *taken += period;
        }
    }
    if (taken)
        candidate = std::max(candidate, *taken + period);

    // The queue can push the target at most three periods past the first refresh at or after now +
    // lead. The start is the target minus the lead.
    double const chosen = std::min(candidate, target + 3.0 * period);
    return Deadline { chosen - m_lead, chosen, m_generation };
}

void FrameDeadline::record_present(uint64_t frame_id, std::optional<Deadline> deadline, double now_ms)
{
    if (deadline)
        m_last_target = m_last_target ? std::max(*m_last_target, deadline->target_ms) : deadline->target_ms;
    m_history.push_back({ deadline, frame_id, now_ms });
    if (m_history.size() > DEADLINE_HISTORY)
        m_history.pop_front();
}

PresentOutcome FrameDeadline::adjust_deadline(uint64_t frame_id, bool timed, double time_ms)
{
    // Frames at or before the reset's last presented id are ignored, because their timing belongs
    // to the state before the reset.
    if (frame_id <= m_min_frame_id)
        return PresentOutcome::NotRecorded;
    if (timed) {
        uint64_t const resyncs_before = m_clock.resync_count();
        m_clock.observe_interval(time_ms);
        // A clock resync after the first timed present invalidates deadlines that were made on the
        // old grid.
        if (m_clock.resync_count() != resyncs_before && m_timed_count != 0)
            ++m_generation;
        ++m_timed_count;
        m_last_display = m_last_display ? std::max(*m_last_display, time_ms) : time_ms;
        // Fallback lasts DEADLINE_FALLBACK_PRESENTS timed presents. The miss ring is cleared so
        // that the count which triggered it starts over.
        if (m_fallback && ++m_fallback_count >= DEADLINE_FALLBACK_PRESENTS) {
            m_fallback = false;
            m_fallback_count = 0;
            m_miss_ring.clear();
            ++m_generation;
        }
    }

    // Reports are expected in frame-id order. Records for older ids that were never reported are
    // discarded here.
    while (!m_history.empty() && m_history.front().frame_id < frame_id)
        m_history.pop_front();
    if (m_history.empty() || m_history.front().frame_id > frame_id)
        return PresentOutcome::NotRecorded;
    PresentRecord const record = m_history.front();
    m_history.pop_front();

    if (!record.deadline)
        return PresentOutcome::NotRecorded;
    if (!timed)
        return PresentOutcome::NoDisplayTime;

    double const period = m_clock.period();
    // The whole refreshes between the target and the actual display, rounded half away from zero.
    // Example: period 16.667 and target 100. Shown at 118 gives 1.08, so 1, which is Late. Shown
    // at 108 gives 0.48, so 0, which is OnTime.
    auto const k = static_cast<int64_t>(round_half_away((time_ms - record.deadline->target_ms) / period));
    PresentOutcome const outcome = k >= 1 ? PresentOutcome::Late
        : k <= -1                         ? PresentOutcome::Early
                                          : PresentOutcome::OnTime;
    bool const current = record.deadline->generation == m_generation;

    // Only current deadlines can count as misses. Stale ones still take a ring entry, as 0.
    m_miss_ring.push_back(outcome == PresentOutcome::Late && current ? 1 : 0);
    if (m_miss_ring.size() > DEADLINE_MISS_RING)
        m_miss_ring.pop_front();
    if (!current)
        return outcome;

    switch (outcome) {
    case PresentOutcome::Early:
        // A frame shown early drops the lead half a period at once, never below 2 ms. It also
        // cancels any trial and floor and restarts the fast descent.
        m_lead = std::max(m_lead - 0.5 * period, DEADLINE_LEAD_FLOOR_MS);
        m_descending = true;
        m_saved_lead.reset();
        m_floor.reset();
        m_on_time_streak = 0;
        ++m_generation;
        break;
    case PresentOutcome::Late:
        on_late(std::max<int64_t>(k, 0));
        break;
    default:
        on_time();
        break;
    }
    return outcome;
}

void FrameDeadline::on_late(int64_t missed)
{
    m_on_time_streak = 0;
    // A single report of two or more refreshes late only sets the pending flag. The next late
    // report of any size acts.
    if (missed >= 2 && !m_late_pending) {
        // A report two or more refreshes late waits for a second late one to confirm it.
        m_late_pending = true;
        return;
    }
    m_late_pending = false;
    if (m_saved_lead) {
        // A trial descent failed: back to where it started.
        m_lead = *m_saved_lead;
        m_saved_lead.reset();
        ++m_generation;
        return;
    }

    m_margin_step = MARGIN_STEP_START;
    m_margin_hold = MARGIN_HOLD;
    double const old = m_lead;
    double const largest = cap();
    // In margin mode a late frame sets the floor 2 ms above the lead that failed, capped.
    // m_best_floor keeps the lowest such floor since the last set_edge.
    if (!m_edge) {
        double const floor = std::min(old + 2.0, largest);
        m_floor = floor;
        m_best_floor = m_best_floor ? std::min(*m_best_floor, floor) : floor;
        m_floor_hold = 0;
    }
    // Adds one period per extra missed refresh plus the larger of 10% and 2 ms. Example: old lead
    // 10 and one miss give 12. Old lead 30, two misses and period 16.667 give 30 + 16.667 + 3 =
    // 49.67, which is capped at 49.
    double const raised
        = std::min(old + static_cast<double>(missed - 1) * m_clock.period() + std::max(0.1 * old, 2.0), largest);
    m_descending = false;
    if (raised != m_lead) {
        m_lead = raised;
        ++m_generation;
    }

    // Fallback is only considered when the lead was already at the cap before this miss.
    if (!m_miss_ring.empty() && old >= largest - EPSILON) {
        auto const misses = static_cast<std::size_t>(std::count(m_miss_ring.begin(), m_miss_ring.end(), 1));
        if (misses >= FALLBACK_MISSES) {
            FRAME_DEADLINE_LOG.warn(
                "frame pacing: {} of the last {} frames missed at the largest budget; drawing as soon as a "
                "drawable is free instead",
                misses, m_miss_ring.size());
            m_fallback = true;
        }
    }
}

void FrameDeadline::on_time()
{
    m_late_pending = false;
    ++m_on_time_streak;
    // A trial that survives six on-time frames keeps its lower lead, and the best floor replaces
    // the current floor.
    if (m_on_time_streak >= STREAK_FOR_KEPT_TRIAL && m_saved_lead) {
        // A trial descent held: its lead stays and the best floor becomes the floor.
        m_saved_lead.reset();
        m_floor = m_best_floor;
        m_floor_hold = 0;
    }
    if (m_descending) {
        // During descent the lead falls 1 ms per six on-time frames. The return skips all the
        // margin logic.
        if (m_on_time_streak > STREAK_FOR_DESCENT_STEP) {
            m_on_time_streak = 0;
            m_lead = std::max(m_lead - 1.0, DEADLINE_LEAD_FLOOR_MS);
        }
        return;
    }
    double const period = m_clock.period();
    // While the floor sits more than half a period above the best floor, the lead is held. After
    // 600 on-time frames it tries one period lower, not below the best floor, and saves the old
    // lead for on_late to restore.
    if (!m_edge && m_floor && m_best_floor && *m_floor > *m_best_floor + 0.5 * period) {
        if (!m_saved_lead && m_on_time_streak >= STREAK_FOR_TRIAL) {
            m_saved_lead = m_lead;
            m_lead = std::max(m_lead - period, *m_best_floor);
            m_on_time_streak = 0;
            ++m_generation;
        }
        return;
    }
    if (m_on_time_streak >= STREAK_FOR_STEP) {
        m_on_time_streak = 0;
        // Each margin step stops at the floor, or at 2 ms when there is no floor.
        double const lowest = m_floor ? std::max(*m_floor, DEADLINE_LEAD_FLOOR_MS) : DEADLINE_LEAD_FLOOR_MS;
        m_lead = std::max(m_lead - m_margin_step, lowest);
        if (m_margin_hold > 0)
            --m_margin_hold;
        else
            m_margin_step = std::min(2.0 * m_margin_step, MARGIN_STEP_MAX);
    }
    // m_floor_hold is not reset by on-time frames with the lead above the floor, so it counts such
    // frames cumulatively until a late frame, a mode change or a kept trial clears it.
    if (m_floor && m_lead <= *m_floor + EPSILON) {
        if (++m_floor_hold >= FLOOR_HOLD) {
            m_floor_hold = 0;
            m_floor = std::max(*m_floor - FLOOR_CREEP, DEADLINE_LEAD_FLOOR_MS);
        }
    }
}

}
