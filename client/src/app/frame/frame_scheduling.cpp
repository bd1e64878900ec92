// The frame loop's decisions (the pacing step, the next frame), the frame schedule's timers, and the wake of a
// simulation that runs on the main thread.
#include "frame/frame_scheduling.h"

#include "app_events/app_event.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace quellix::app {

PacingStep pacing_step(double delta_ms, bool drawable_held)
{
    // A NaN delta stays NaN through min and fails the test below, so it gets no wait, just like a
    // near deadline.
    double const delta = std::min(delta_ms, PACING_WAIT_CAP_MS);
    if (!(delta > PACING_MIN_WAIT_MS))
        return {};
    if (drawable_held)
        return { false, delta };
    // For example, delta 20 with no drawable held: wait 12 and acquire later. Delta 5: acquire now
    // and wait 5. Delta 250 is capped to 100 first.
    if (delta <= ACQUIRE_LEAD_MS)
        return { true, delta };
    return { false, delta - ACQUIRE_LEAD_MS };
}

NextFrame next_frame(bool occluded, bool free_running, bool acquire_failed, bool vsynced, bool unlock_fps)
{
    // Order matters: being covered counts only when not free-running, and a failed acquisition is
    // retried before the sync rules apply.
    if (occluded && !free_running)
        return NextFrame::None;
    if (free_running)
        return NextFrame::AtOnce;
    if (acquire_failed)
        return NextFrame::Retry;
    if (!vsynced)
        return unlock_fps ? NextFrame::AtOnce : NextFrame::Unsynced;
    return NextFrame::AtOnce;
}

void FrameSchedule::hide_until(double deadline_ms)
{
    // The show deadline also becomes the instant after which the sheets may load without a
    // presented frame.
    m_show_window = deadline_ms;
    m_sheets_wait_until_ms = deadline_ms;
}

// The pending show is cleared, so this answers true only while a show was still pending.
bool FrameSchedule::take_show() { return std::exchange(m_show_window, std::nullopt).has_value(); }

bool FrameSchedule::drop_timed_redraw() { return std::exchange(m_timed_redraw, std::nullopt).has_value(); }

void FrameSchedule::drop_timers()
{
    m_timed_redraw.reset();
    m_paced_wait.reset();
}

bool FrameSchedule::note_first_frame() { return !std::exchange(m_first_frame_presented, true); }

bool FrameSchedule::sheets_may_load(double now_ms) const
{
    // m_sheets_wait_until_ms starts at 0, so without hide_until the sheets may load at any
    // non-negative time.
    return m_first_frame_presented || now_ms >= m_sheets_wait_until_ms;
}

FrameSchedule::Idle FrameSchedule::idle(double now_ms)
{
    Idle step;
    auto const consider
        = [&](double deadline) { step.earliest = step.earliest ? std::min(*step.earliest, deadline) : deadline; };
    if (m_show_window) {
        if (now_ms >= *m_show_window) {
            m_show_window.reset();
            step.show_late = true;
        } else {
            consider(*m_show_window);
        }
    }
    // Both timers are handled alike. Both can run out in the same step, and fired then covers them
    // together.
    for (auto* deadline : { &m_timed_redraw, &m_paced_wait }) {
        if (!*deadline)
            continue;
        if (now_ms >= **deadline) {
            deadline->reset();
            step.fired = true;
        } else {
            consider(**deadline);
        }
    }
    return step;
}

void wake_loop(EventLoopProxy proxy)
{
    // Never returns. The send's result is dropped, and the 1 ms sleep spaces the ticks.
    for (;;) {
        (void)proxy.send_event(app_event::WakeTick {});
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}
