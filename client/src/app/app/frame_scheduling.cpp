// One frame per redraw: pacing to the display, acquiring ahead of drawing, the probe's deferred dispatch, the
// update and the drawing, then the next frame; and the idle handler that fires the three wake deadlines.
#include "app/frame_scheduling.h"

#include "app/app.h"
#include "base/log.h"
#include "render/frame_stats.h"

#include <algorithm>
#include <utility>

namespace quellix::app {

namespace {

constexpr base::LogTarget LOG { "quellix" };

}

PacingStep pacing_step(double delta_ms, bool drawable_held)
{
    double const delta = std::min(delta_ms, PACING_WAIT_CAP_MS);
    // The negated test also returns the empty step for a negative or NaN delta, so a deadline
    // already passed means drawing now, with no acquisition started and no wait.
    if (!(delta > PACING_MIN_WAIT_MS))
        return {};
    if (drawable_held)
        return { false, delta };
    if (delta <= ACQUIRE_LEAD_MS)
        return { true, delta };
    // Example without a drawable: a deadline 20 ms away gives a 12 ms wait with no acquisition;
    // the frame run after that wait sees about 8 ms left, starts acquiring and waits those 8 ms.
    return { false, delta - ACQUIRE_LEAD_MS };
}

NextFrame next_frame(bool occluded, bool free_running, bool acquire_failed, bool vsynced, bool unlock_fps)
{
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
    // One deadline serves two purposes: it is when the hidden window is shown without a frame, and
    // it is when the sheets may load even though no frame has been presented yet (see
    // sheets_may_load).
    m_show_window = deadline_ms;
    m_sheets_wait_until_ms = deadline_ms;
}

// Clears the pending show, so the caller makes the window visible only once.
bool FrameSchedule::take_show() { return std::exchange(m_show_window, std::nullopt).has_value(); }

bool FrameSchedule::drop_timed_redraw() { return std::exchange(m_timed_redraw, std::nullopt).has_value(); }

void FrameSchedule::drop_timers()
{
    m_timed_redraw.reset();
    m_paced_wait.reset();
}

// True only on the first call; each later call returns false.
bool FrameSchedule::note_first_frame() { return !std::exchange(m_first_frame_presented, true); }

bool FrameSchedule::sheets_may_load(double now_ms) const
{
    return m_first_frame_presented || now_ms >= m_sheets_wait_until_ms;
}

// Deadlines that have passed are cleared and reported (the show as show_late, the two timers as
// fired); the rest give the earliest wake time. Example: now 100, timed redraw 90, paced wait 120
// gives fired and earliest 120.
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

std::function<bool()> App::drawable_wake() const
{
    // The callback posts DrawableAcquired through the loop, so a frame waiting on a Pending
    // acquisition runs again once the image arrives; it returns whether the send succeeded.
    return [proxy = m_proxy] { return proxy.send_event(app_event::DrawableAcquired {}).has_value(); };
}

void App::fatal(EventLoop& loop)
{
    LOG.error("lost device");
    loop.exit();
}

void App::request_redraw(EventLoop& loop)
{
    if (m_running)
        loop.request_redraw(m_running->window->id());
}

// Dispatches the redraw directly instead of asking the loop for one, because a hidden window
// receives no redraw requests; it requires m_running.
void App::redraw_now(EventLoop& loop) { window_event(loop, m_running->window->id(), window_event::RedrawRequested {}); }

void App::redraw_if_pending(EventLoop& loop)
{
    if (m_schedule.show_window() && m_running)
        redraw_now(loop);
}

void App::frame(EventLoop& loop)
{
    auto& state = *m_running;
    auto& renderer = *state.renderer;
    bool const free_running = state.launch.bench;

    // This frame serves any timed redraw that was pending, so it is dropped, and Poll is the
    // default until one of the branches below sets a wait.
    m_schedule.drop_timed_redraw();
    loop.set_control_flow(control_flow::Poll {});
    if (!free_running)
        renderer.on_presented();
    m_schedule.drop_paced_wait();

    auto const wait = [&](double wait_ms) {
        m_schedule.pace_until(now_ms() + wait_ms);
        loop.set_control_flow(control_flow::WaitUntil { *m_schedule.paced_wait() });
    };

    // With a present deadline, the frame may start acquiring early and return to wait;
    // about_to_wait fires the paced wait and requests the redraw that runs the frame again.
    if (!free_running && m_async_acquire && !m_schedule.occluded()) {
        if (auto const deadline = renderer.next_deadline_ms()) {
            auto const step = pacing_step(*deadline - now_ms(), renderer.drawable_held());
            if (step.acquire_now && renderer.prepare_frame_async(drawable_wake()) == render::AsyncPrepare::Fatal)
                return fatal(loop);
            if (step.wait_ms)
                return wait(*step.wait_ms);
        }
    }

    bool const asynchronous = m_async_acquire && !free_running;
    if (asynchronous) {
        if (!renderer.drawable_held()) {
            // Nothing can be acquired while the window is covered or the surface is unconfigured,
            // so the loop waits for the next event.
            if (m_schedule.occluded() || !renderer.configured()) {
                loop.set_control_flow(control_flow::Wait {});
                return;
            }
            switch (renderer.prepare_frame_async(drawable_wake())) {
            case render::AsyncPrepare::Pending:
                loop.set_control_flow(control_flow::Wait {});
                return;
            case render::AsyncPrepare::Nothing:
                // A window that was never shown gives its surface no image to draw into: show it now, and the
                // retry draws into it.
                if (m_schedule.take_show())
                    state.window->set_visible(true);
                m_schedule.redraw_at(now_ms() + ACQUIRE_RETRY_MS);
                loop.set_control_flow(control_flow::WaitUntil { *m_schedule.timed_redraw() });
                return;
            case render::AsyncPrepare::Fatal:
                return fatal(loop);
            case render::AsyncPrepare::Ready:
                // A true result from prepare_frame is treated as fatal, both here and in the
                // synchronous branch.
                if (renderer.prepare_frame())
                    return fatal(loop);
                break;
            }
        }
    } else if (!free_running && !(m_late_input && renderer.drawable_held())) {
        if (renderer.prepare_frame())
            return fatal(loop);
        if (m_late_input && renderer.drawable_held()) {
            // The next redraw finds the drawable held and draws at once, so the update reads input late.
            request_redraw(loop);
            return;
        }
    }

    // A false result from probe_dispatch ends this frame; it continues later, either from the
    // returned token or from a fresh redraw.
    if (asynchronous && m_probe && renderer.drawable_held()
        && m_launch.environment.probe.dispatch_mode != DispatchMode::Off) {
        if (!probe_dispatch(loop))
            return;
    }

    // The stats bracket the update and the redraw, and the phase mark separates the two.
    render::process_frame_stats().begin_frame(now_ms());
    update();
    render::mark_phase("update");
    auto const result = redraw();
    render::end_frame_stats(now_ms());
    end_frame(loop, result);
}

bool App::probe_dispatch(EventLoop& loop)
{
    auto& tokens = m_running->tokens;
    // A pending token means the FrameToken has come back through the loop, so this call lets the
    // frame go on.
    if (auto const pending = std::exchange(tokens.pending, std::nullopt)) {
        m_probe->control_trace("dispatch_continue", *pending);
        return true;
    }
    uint64_t const token = tokens.counter + 1;
    tokens.counter = token;
    tokens.pending = token;
    m_probe->control_trace("dispatch_begin", token);
    // Late mode runs an early update and redraw before the token is posted, and flags this pass
    // with in_late_frame.
    if (m_launch.environment.probe.dispatch_mode == DispatchMode::Late) {
        tokens.in_late_frame = true;
        update();
        auto const result = redraw();
        tokens.in_late_frame = false;
        if (result == RedrawResult::Fatal) {
            fatal(loop);
            return false;
        }
    }
    // The token must still be the one issued above, since the early pass may have cleared or
    // replaced it.
    if (tokens.pending == token && m_running->renderer->drawable_held()) {
        // The frame runs when the token comes back through the loop, behind the input queued before it.
        (void)m_proxy.send_event(app_event::FrameToken { token });
        return false;
    }
    // Otherwise the token is cancelled and an ordinary redraw is requested instead.
    if (auto const cancelled = std::exchange(tokens.pending, std::nullopt))
        m_probe->control_trace("dispatch_cancel", *cancelled);
    request_redraw(loop);
    return false;
}

void App::end_frame(EventLoop& loop, RedrawResult result)
{
    if (result == RedrawResult::Fatal)
        return fatal(loop);
    // A pending show is answered by the first drawn frame, whatever its result apart from Fatal.
    if (m_schedule.take_show())
        m_running->window->set_visible(true);
    // How long the start took, for the log and the start-up benchmark.
    if (result == RedrawResult::Handled && !m_running->renderer->last_acquire_failed()
        && m_schedule.note_first_frame()) {
        LOG.info("{} {:.0f} ms after start", FIRST_FRAME_LOG, now_ms());
        m_services.seams.first_frame_presented();
    }
    // Only a handled frame schedules the next one; any other result waits for the next event.
    if (result != RedrawResult::Handled)
        return;
    auto const& renderer = *m_running->renderer;
    switch (next_frame(m_schedule.occluded(), m_running->launch.bench, renderer.last_acquire_failed(),
        renderer.present_vsynced(), m_unlock_fps)) {
    case NextFrame::None:
        return;
    case NextFrame::AtOnce:
        request_redraw(loop);
        return;
    case NextFrame::Unsynced:
        // Timed redraws are fired by about_to_wait, which then requests the redraw.
        m_schedule.redraw_at(now_ms() + UNSYNCED_FRAME_MS);
        loop.set_control_flow(control_flow::WaitUntil { *m_schedule.timed_redraw() });
        return;
    case NextFrame::Retry:
        m_schedule.redraw_at(now_ms() + ACQUIRE_RETRY_MS);
        loop.set_control_flow(control_flow::WaitUntil { *m_schedule.timed_redraw() });
        return;
    }
}

void App::about_to_wait(EventLoop& loop)
{
    auto const step = m_schedule.idle(now_ms());
    if (step.show_late && m_running) {
        LOG.warn("no frame was presented in time; showing the window without one");
        m_running->window->set_visible(true);
        request_redraw(loop);
    }
    // The fired timer may be the paced wait, the unsynced spacing or an acquisition retry; each of
    // them leads to a redraw request here.
    if (step.fired) {
        // A hidden window gets no redraw requests from the system: until it is shown, frames run from here.
        if (m_schedule.show_window() && m_running)
            redraw_now(loop);
        if (m_running && !loop.exit_requested())
            request_redraw(loop);
        loop.set_control_flow(control_flow::Poll {});
    } else if (step.earliest) {
        loop.set_control_flow(control_flow::WaitUntil { *step.earliest });
    }
}

void wake_loop(EventLoopProxy proxy)
{
    // Posts a WakeTick about every millisecond, forever; failed sends are ignored and the loop
    // goes on.
    for (;;) {
        (void)proxy.send_event(app_event::WakeTick {});
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}
