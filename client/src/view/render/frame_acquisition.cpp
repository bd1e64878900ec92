// Acquisition outcomes, surface configuration, acquisition timing and frame pacing.
#include "render/frame_acquisition.h"

#include "render/render_log_targets.h"

#include <atomic>
#include <bit>
#include <cmath>

namespace quellix::render {

namespace {

// Maps raw surface acquisitions to frame outcomes. It acquires a texture ahead of the frame,
// either on this thread (prepare_frame) or through the worker (prepare_frame_async), and keeps it
// in m_prepared until take_prepared. Each acquisition moves the display target, using a measured
// offset that then decays. The refresh query feeds a nominal period to both the acquisition clock
// and the deadline clock. Resize, configure and discard all drop the prepared texture, cancel the
// early dispatch and raise the worker's generation. Pacing caches a deadline per frame until
// frame_presented spends it.
constexpr double CORRECTION_DECAY = 0.9;
constexpr double CORRECTION_SNAP = 0.05;
// A reported period more than this far from the stored nominal counts as a new rate and drops the
// clock's samples. A smaller change only updates the nominal.
constexpr double NOMINAL_CHANGE_MS = 0.05;
// A clock holding at most this many samples takes the nominal period as its period. One with more
// samples keeps the period it measured.
constexpr std::size_t SAMPLES_FOR_OWN_PERIOD = 5;

// The counter starts at 1, so 0 (the initial m_last_presented_id) never names a presented frame.
std::atomic<uint64_t> g_next_frame_id { 1 };

double decayed(double offset)
{
    double const correction = CORRECTION_DECAY * offset;
    return std::fabs(correction) < CORRECTION_SNAP ? 0.0 : correction;
}

}

bool early_pass_reusable(EarlyDispatch const& record, EarlyDispatch const& current)
{
    // dpi_scale is compared by its bits, so 0.0 and -0.0 differ and a NaN matches itself. The view
    // matrix is compared by its bytes.
    return record.stars == current.stars && record.width == current.width && record.height == current.height
        && std::bit_cast<uint32_t>(record.dpi_scale) == std::bit_cast<uint32_t>(current.dpi_scale)
        && record.world_shown == current.world_shown && record.grid_backdrop == current.grid_backdrop
        && record.tick == current.tick && record.snapshot == current.snapshot && same_bytes(record.view, current.view);
}

uint64_t take_frame_id() { return g_next_frame_id.fetch_add(1, std::memory_order_relaxed); }

FrameAcquisition::FrameAcquisition(FrameHost& host, FrameHooks& hooks, base::Clock const& clock,
    std::shared_ptr<PresentSurface> surface, SurfaceConfig config, int32_t surface_format, bool frame_trace)
    : m_host(host)
    , m_hooks(hooks)
    , m_clock(clock)
    , m_surface(std::move(surface))
    , m_config(std::move(config))
    , m_surface_format(surface_format)
    , m_frame_trace(frame_trace)
{
}

FrameAcquisition::~FrameAcquisition() = default;

void FrameAcquisition::sync_occlusion() { m_surface->set_window_occluded(m_host.window_occluded()); }

void FrameAcquisition::report_device_lost()
{
    // The flag makes the error log once. It also makes acquire_surface report Lost from then on,
    // before it looks at any status.
    if (m_device_lost)
        return;
    m_device_lost = true;
    RENDER_STATE_LOG.error("the GPU device was lost; no further frame can be drawn");
}

AcquireOutcome FrameAcquisition::acquire_surface(RawAcquire raw)
{
    if (m_device_lost)
        return { AcquireKind::Lost, false, std::nullopt };
    switch (raw.status) {
    case AcquireStatus::Good:
        return { AcquireKind::Ready, true, std::move(raw.texture) };
    case AcquireStatus::Suboptimal:
        // Never drawn: a suboptimal texture means the configuration no longer fits the window.
        raw.texture.reset();
        configure_surface();
        return { AcquireKind::Skip, true, std::nullopt };
    case AcquireStatus::Timeout:
    case AcquireStatus::Occluded:
        return { AcquireKind::Skip, true, std::nullopt };
    case AcquireStatus::Outdated: {
        // A client size with a zero side leaves the surface unconfigured after resize, so has_area
        // is false.
        auto const [width, height] = m_host.client_size();
        resize(width, height);
        return { AcquireKind::Skip, width != 0 && height != 0, std::nullopt };
    }
    case AcquireStatus::Lost: {
        auto replacement = m_host.create_surface();
        if (!replacement) {
            // The old surface stays in place, and the outcome is Lost.
            RENDER_STATE_LOG.error("{}", replacement.error());
            return { AcquireKind::Lost, false, std::nullopt };
        }
        // The worker still holds the old surface until it finishes its current request.
        m_surface = std::move(*replacement);
        configure_surface();
        return { AcquireKind::Skip, true, std::nullopt };
    }
    case AcquireStatus::DeviceLost:
        // Skipping would retry forever on a device that can never draw again.
        report_device_lost();
        return { AcquireKind::Lost, false, std::nullopt };
    case AcquireStatus::Other:
        break;
    }
    return { AcquireKind::Skip, true, std::nullopt };
}

// When the surface is not configured or presentation is not vsynced, nothing is acquired ahead.
// The target and the last end both become now, and the frame acquires at draw time instead.
bool FrameAcquisition::prepare_frame()
{
    m_stamps.reset();
    m_last_acquire_duration_ms = 0.0;
    double const now = m_clock.now_ms();
    if (!m_configured || !present_mode_vsynced(m_config.present_mode)) {
        m_display_target_ms = m_last_acquire_end_ms = now;
        return false;
    }
    query_display_refresh();
    // The time is taken after the refresh query, so the query is not counted in the acquire
    // duration.
    double const noted = m_clock.now_ms();
    sync_occlusion();
    auto outcome = acquire_surface(m_surface->acquire());
    bool acquired = false;
    double end = 0.0;
    switch (outcome.kind) {
    case AcquireKind::Lost:
        // Lost returns before any timing is recorded. Skip still records, as not acquired, which
        // clears the acquisition clock.
        return true;
    case AcquireKind::Skip:
        break;
    case AcquireKind::Ready:
        m_prepared = std::move(outcome.texture);
        acquired = true;
        end = m_clock.now_ms();
        break;
    }
    m_last_acquire_duration_ms = m_clock.now_ms() - noted;
    record_acquisition_timing(now, acquired, end);
    return false;
}

AsyncPrepare FrameAcquisition::prepare_frame_async(DrawableAcquirer::Wake const& wake)
{
    if (!m_configured)
        return AsyncPrepare::Nothing;
    if (!m_acquirer) {
        // A texture prepared on the synchronous path is dropped before the worker takes over.
        m_prepared.reset();
        m_acquirer = DrawableAcquirer::spawn(wake, m_clock, m_frame_trace);
    }
    sync_occlusion();
    auto finished = m_acquirer->take_acquired();
    if (!finished) {
        m_acquirer->request_acquire(m_surface, effective_surface_config());
        return AsyncPrepare::Pending;
    }
    m_stamps = finished->stamps;
    m_last_acquire_duration_ms = finished->acquire_ms;
    query_display_refresh();
    auto outcome = acquire_surface(std::move(finished->outcome));
    if (outcome.kind == AcquireKind::Lost)
        return AsyncPrepare::Fatal;
    if (outcome.kind == AcquireKind::Skip)
        return AsyncPrepare::Nothing;

    m_prepared = std::move(outcome.texture);
    // Without a cached deadline, the timing is recorded like the synchronous path, using the
    // worker's own end time.
    if (!m_cached_deadline) {
        record_acquisition_timing(m_clock.now_ms(), true, finished->end_ms);
        return AsyncPrepare::Ready;
    }
    // Timed against the present deadline: the display target follows the deadline's target.
    double const target = m_cached_deadline->target_ms;
    // Entering deadline mode restarts the offset measurement in follow_target.
    // record_acquisition_timing later leaves the mode by clearing the clock and marking a first
    // sample.
    bool const entering = !m_deadline_mode;
    m_deadline_mode = true;
    double const period = target_period_ms();
    m_last_acquire_end_ms = m_cached_deadline->start_ms;
    follow_target(target, period, entering);
    m_hooks.record_acquire(target, target, period);
    return AsyncPrepare::Ready;
}

void FrameAcquisition::record_acquisition_timing(double start_ms, bool acquired, double end_ms)
{
    if (m_deadline_mode) {
        m_acquire_clock.clear_samples_and_phase();
        m_first_sample = true;
        m_previous_target_ms = m_display_target_ms;
        m_deadline_mode = false;
    }
    // A failed or skipped acquisition leaves no interval to measure, so the clock is cleared and
    // the target is pinned to start_ms.
    if (!acquired) {
        m_acquire_clock.clear_samples_and_phase();
        m_display_target_ms = m_last_acquire_end_ms = start_ms;
        return;
    }
    m_last_acquire_end_ms = end_ms;
    m_acquire_clock.observe_interval(end_ms);
    double const period = m_acquire_clock.period();
    auto const phase = m_acquire_clock.phase();
    // With a locked phase, the expected refresh is the next one after the phase; without one,
    // start_ms is used.
    double const base = phase ? *phase + period : start_ms;
    follow_target(base, period, m_acquire_clock.relocked());
    m_hooks.record_acquire(end_ms, m_display_target_ms, period);
}

double FrameAcquisition::target_period_ms() const
{
    if (m_deadline_mode && m_deadline)
        return m_deadline->clock().period();
    return m_acquire_clock.period();
}

void FrameAcquisition::follow_target(double base_ms, double period_ms, bool restart)
{
    // After a restart, and on the first sample after one, the offset between the expected and the observed
    // refresh is measured anew; otherwise the decaying correction carries on.
    if (restart)
        m_previous_target_ms = m_display_target_ms;
    // For example, with a previous target of 100, a period of 16.7 and a base of 118, the offset
    // is -1.3, so the target is 116.7 and the correction -1.17. A following base of 134.5 then
    // gives a target of 133.33.
    double const offset = restart || m_first_sample ? m_previous_target_ms + period_ms - base_ms : m_correction_ms;
    m_first_sample = false;
    m_display_target_ms = base_ms + offset;
    m_correction_ms = decayed(offset);
}

void FrameAcquisition::poll_acquire()
{
    // Dropping the result gives its texture back: it is not wanted while the window is covered or has no size.
    if (m_acquirer)
        (void)m_acquirer->take_acquired();
}

void FrameAcquisition::discard_prepared_frame()
{
    cancel_early_dispatch();
    m_prepared.reset();
    m_cached_deadline.reset();
    if (m_deadline)
        m_deadline->reset(m_last_presented_id);
    if (m_acquirer)
        m_acquirer->raise_generation();
}

void FrameAcquisition::configure_surface()
{
    cancel_early_dispatch();
    m_prepared.reset();
    if (m_acquirer) {
        m_acquirer->raise_generation();
        return;
    }
    // With a worker present, the surface is left to it; a failure here is logged, and m_configured
    // does not change.
    if (auto configured = m_surface->configure(effective_surface_config()); !configured)
        RENDER_STATE_LOG.error("surface configuration failed: {}", configured.error());
}

SurfaceConfig FrameAcquisition::effective_surface_config() const
{
    SurfaceConfig config = m_config;
    // The offered format is added as a view format only when it differs from the render format.
    if (m_surface_format != m_config.format)
        config.view_formats = { m_surface_format };
    return config;
}

void FrameAcquisition::resize(uint32_t width, uint32_t height)
{
    cancel_early_dispatch();
    m_prepared.reset();
    if (m_acquirer)
        m_acquirer->raise_generation();
    // A zero side marks the surface unconfigured and keeps the old size in m_config, but the host
    // is still told about the new size.
    m_configured = width != 0 && height != 0;
    m_acquire_clock.clear_samples_and_phase();
    m_cached_deadline.reset();
    if (m_deadline)
        m_deadline->reset(m_last_presented_id);
    if (m_configured) {
        m_config.width = width;
        m_config.height = height;
        configure_surface();
    }
    m_host.surface_resized(width, height, m_config);
}

void FrameAcquisition::query_display_refresh()
{
    double const now = m_clock.now_ms();
    // m_last_refresh_query_ms starts at minus infinity, so the first call always queries.
    if (now - m_last_refresh_query_ms < REFRESH_QUERY_INTERVAL_MS)
        return;
    m_last_refresh_query_ms = now;
    std::optional<double> period;
    if (auto const millihertz = m_host.display_frequency_millihertz(); millihertz && *millihertz != 0) {
        // For example, 60000 millihertz gives 1e6 / 60000 = 16.667 ms. Zero, a missing reading or
        // a period outside the limits counts as no reading.
        double const candidate = 1'000'000.0 / static_cast<double>(*millihertz);
        if (candidate >= MIN_REFRESH_PERIOD_MS && candidate <= MAX_REFRESH_PERIOD_MS)
            period = candidate;
    }
    apply_refresh(m_acquire_clock, period, false);
    if (m_deadline)
        apply_refresh(m_deadline->clock(), period, true);
}

void FrameAcquisition::apply_refresh(DisplayClock& clock, std::optional<double> period, bool deadline_clock)
{
    auto const nominal = clock.nominal_period();
    // Losing the reading drops the nominal. A clock with few samples goes back to the default
    // period.
    if (!period) {
        if (nominal) {
            clock.set_nominal_period(std::nullopt);
            if (clock.sample_count() <= SAMPLES_FOR_OWN_PERIOD)
                clock.set_period(DEFAULT_REFRESH_PERIOD_MS);
        }
        return;
    }
    if (nominal && *nominal == *period)
        return;
    // For example, going from 16.667 to 6.944 ms differs by far more than 0.05 and starts over.
    // Going from 16.667 to 16.690 does not.
    if (nominal && std::fabs(*nominal - *period) > NOMINAL_CHANGE_MS) {
        clock.clear_samples();
        if (deadline_clock) {
            // The pacing model starts over for the new rate; it also takes the new rate as its nominal period,
            // or every later query would find the same change and start it over again.
            m_deadline->reset(m_last_presented_id);
            m_cached_deadline.reset();
        }
    }
    clock.set_nominal_period(period);
    if (clock.sample_count() <= SAMPLES_FOR_OWN_PERIOD)
        clock.set_period(*period);
}

std::optional<SurfaceTexture> FrameAcquisition::take_prepared() { return std::exchange(m_prepared, std::nullopt); }

AcquireOutcome FrameAcquisition::acquire_now()
{
    sync_occlusion();
    return acquire_surface(m_surface->acquire());
}

void FrameAcquisition::set_frame_pacing(FramePacingSetting setting, bool has_present_statistics,
    std::function<std::optional<PacingMode>()> const& jit_override)
{
    if (!has_present_statistics)
        return;
    // The override is asked only when present statistics exist, and whatever it gives replaces the
    // setting.
    PacingMode const mode = jit_override().value_or(pacing_mode_of(setting));
    if (mode == PacingMode::Off) {
        if (m_pacing_on) {
            m_pacing_on = false;
            // Turning pacing off keeps the FrameDeadline, so turning it back on only resets it
            // from the last presented id.
            m_cached_deadline.reset();
        }
        return;
    }
    if (!m_deadline)
        m_deadline.emplace();
    m_deadline->set_edge(mode == PacingMode::Edge);
    if (!m_pacing_on) {
        m_deadline->reset(m_last_presented_id);
        m_pacing_on = true;
        m_cached_deadline.reset();
        m_no_deadline_frames = 0;
    }
}

void FrameAcquisition::warn_pacing_idle(char const* reason)
{
    // One warning per object, whichever reason comes first.
    if (m_pacing_warned)
        return;
    m_pacing_warned = true;
    RENDER_STATE_LOG.warn("frame pacing is on but not pacing: {}", reason);
}

std::optional<Deadline> FrameAcquisition::next_deadline()
{
    if (!m_pacing_on || !m_configured)
        return std::nullopt;
    if (!present_mode_vsynced(m_config.present_mode)) {
        warn_pacing_idle("the present mode is not vsynced (QUELLIX_UNLOCK_FPS or QUELLIX_PRESENT)");
        return std::nullopt;
    }
    query_display_refresh();
    if (!m_deadline)
        return std::nullopt;
    double const now = m_clock.now_ms();
    if (m_cached_deadline) {
        // A texture already acquired against the cached deadline keeps it, even when it has
        // passed. Otherwise the cache lasts while now is at most its target and the model's
        // generation is unchanged; a target of 120 with now at 121 is recomputed.
        if (m_prepared)
            return m_cached_deadline;
        if (!(now > m_cached_deadline->target_ms) && m_cached_deadline->generation == m_deadline->generation())
            return m_cached_deadline;
    }
    m_cached_deadline = m_deadline->deadline_for(now);
    if (m_cached_deadline) {
        m_no_deadline_frames = 0;
    } else if (!m_deadline->fallback()) {
        ++m_no_deadline_frames;
        if (m_no_deadline_frames >= PACING_IDLE_WARNING_FRAMES)
            warn_pacing_idle("the display has not reported a presented frame to lock to");
    }
    return m_cached_deadline;
}

void FrameAcquisition::on_presented(std::vector<PresentEvent> const& events)
{
    // The hooks get the events whether or not pacing is on.
    m_hooks.presented_rows(events);
    if (!m_pacing_on || !m_deadline)
        return;
    for (auto const& event : events)
        (void)m_deadline->adjust_deadline(event.frame_id, event.timed, event.time_ms);
}

void FrameAcquisition::frame_presented(uint64_t frame_id)
{
    m_last_presented_id = frame_id;
    // The cached deadline is spent even with pacing off. The pacing model is given the deadline
    // this frame used, which may be none.
    auto const taken = std::exchange(m_cached_deadline, std::nullopt);
    if (m_pacing_on && m_deadline)
        m_deadline->record_present(frame_id, taken, m_clock.now_ms());
}

void FrameAcquisition::cancel_early_dispatch()
{
    bool const held = m_early.has_value();
    m_early.reset();
    // The hooks are told on every cancel, with whether a record was actually dropped.
    m_hooks.dispatch_cancel(held);
}

}
