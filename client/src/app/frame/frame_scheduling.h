// The frame loop's scheduling: its decisions as plain functions of their inputs (how long to wait before a paced
// frame and whether to start acquiring first, when the frame after a handled one is due), and FrameSchedule, the
// owner of its timers and of the window's showing.
#pragma once

#include "app_events/app_event.h"

#include <cstdint>
#include <optional>

namespace quellix::app {

/// A present deadline further away than this is waited for only this long.
inline constexpr double PACING_WAIT_CAP_MS = 100.0;
/// A deadline this close or closer is not waited for.
inline constexpr double PACING_MIN_WAIT_MS = 0.25;
/// How long before the deadline the surface image is acquired when none is held.
inline constexpr double ACQUIRE_LEAD_MS = 8.0;
/// Frame spacing under a present mode that does not wait for the display.
inline constexpr double UNSYNCED_FRAME_MS = 5.0;
/// The retry after an acquisition that gave nothing.
inline constexpr double ACQUIRE_RETRY_MS = 16.0;

struct PacingStep {
    /// Start the acquisition now, before waiting.
    bool acquire_now { false };
    /// Wait this long before drawing; none: draw now.
    std::optional<double> wait_ms;
    bool operator==(PacingStep const&) const = default;
};

/// What to do `delta_ms` before the present deadline (capped at 100 ms): nothing within a quarter of a
/// millisecond; with a drawable held, wait the whole delta; without one, wait until 8 ms before it, or start
/// acquiring now and wait the delta when it is 8 ms or less away.
PacingStep pacing_step(double delta_ms, bool drawable_held);

enum class NextFrame : uint8_t {
    /// No frame is requested (the next uncovering or resize asks for one).
    None,
    AtOnce,
    /// UNSYNCED_FRAME_MS later.
    Unsynced,
    /// ACQUIRE_RETRY_MS later.
    Retry,
};

/// The frame after a handled one, by the first rule that applies: covered and not free-running, none;
/// free-running, at once; the last acquisition failed, the retry; not vertically synchronised, at once with the
/// frame rate unlocked, else 5 ms later; otherwise at once.
NextFrame next_frame(bool occluded, bool free_running, bool acquire_failed, bool vsynced, bool unlock_fps);

/// The frame loop's timers and the window's showing, kept for the application: the timed redraw (the frame after
/// an unsynchronised one or a failed acquisition), the paced wait (until shortly before the present deadline), the
/// instant by which a window no frame has shown is shown anyway, whether the window is covered, and whether a
/// frame has been presented. Times are milliseconds of the application's clock.
class FrameSchedule {
public:
    std::optional<double> timed_redraw() const { return m_timed_redraw; }
    std::optional<double> paced_wait() const { return m_paced_wait; }
    std::optional<double> show_window() const { return m_show_window; }
    bool occluded() const { return m_occluded; }
    void set_occluded(bool occluded) { m_occluded = occluded; }

    /// The window, made hidden, is shown by `deadline_ms` at the latest.
    void hide_until(double deadline_ms);
    /// True once when the window is to be shown now: it was still hidden.
    bool take_show();
    /// The next frame runs at `at_ms`.
    void redraw_at(double at_ms) { m_timed_redraw = at_ms; }
    /// A frame is wanted at once: a timed redraw is dropped. True when there was one.
    bool drop_timed_redraw();
    /// The frame waits until `until_ms` to meet its present deadline.
    void pace_until(double until_ms) { m_paced_wait = until_ms; }
    void drop_paced_wait() { m_paced_wait.reset(); }
    /// Both timers dropped: a covered or sizeless window is drawn again only when asked.
    void drop_timers();
    /// True once, at the first frame presented.
    bool note_first_frame();
    /// Whether loading may take the sprite sheets, whose uploads the loading screen does not draw: once a frame
    /// was presented, or the window's show deadline has come without one.
    bool sheets_may_load(double now_ms) const;

    /// What the idle handler does.
    struct Idle {
        /// The show deadline came without a frame: the window is to be shown now.
        bool show_late { false };
        /// A timer ran out: a frame is to run.
        bool fired { false };
        /// The earliest deadline still pending.
        std::optional<double> earliest;
        bool operator==(Idle const&) const = default;
    };
    /// The idle step at `now_ms`: the deadlines reached are dropped.
    Idle idle(double now_ms);

private:
    std::optional<double> m_timed_redraw;
    std::optional<double> m_paced_wait;
    std::optional<double> m_show_window;
    double m_sheets_wait_until_ms { 0.0 };
    bool m_occluded { false };
    bool m_first_frame_presented { false };
};

/// The wake thread of a simulation that runs on the main thread: WakeTick every millisecond, forever.
void wake_loop(EventLoopProxy proxy);

}
