// The frame's side of the window surface: acquiring a texture ahead of the frame (on the main thread or through
// the "drawable-acquire" worker), what each acquisition outcome means, (re)configuring and resizing the
// surface, the refresh-rate query, the timing each acquisition records, and the frame-pacing state that decides
// when a frame should start. It knows the surface and the window only through interfaces, so all of it runs
// against a scripted surface and a manual clock in tests; the render state supplies the GPU side.
//
// Everything here runs on the main thread. The surface is shared with the worker, which is the only one to
// configure it while it exists (see render/native_acquire.h).
#pragma once

#include "base/clock.h"
#include "base/result.h"
#include "render/display_clock.h"
#include "render/frame_deadline.h"
#include "render/frame_hooks.h"
#include "render/matrix.h"
#include "render/native_acquire.h"
#include "render/present_log.h"
#include "render/surface.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quellix::render {

enum class AcquireKind : uint8_t {
    /// A texture to draw into.
    Ready,
    /// Nothing to draw this frame.
    Skip,
    /// The surface (or the device) is gone for good.
    Lost,
};

struct AcquireOutcome {
    AcquireKind kind { AcquireKind::Skip };
    /// For Skip: whether the window still has an area to draw into.
    bool has_area { true };
    std::optional<SurfaceTexture> texture;
};

/// What `prepare_frame_async` reports; the numbers are the application's.
enum class AsyncPrepare : uint8_t {
    Ready = 0,
    Pending = 1,
    Nothing = 2,
    Fatal = 3,
};

/// What the acquisition needs from the window and the GPU side.
class FrameHost {
public:
    virtual ~FrameHost() = default;
    /// The window's client size in physical pixels.
    virtual std::pair<uint32_t, uint32_t> client_size() = 0;
    /// Whether the window is minimised or hidden now.
    virtual bool window_occluded() = 0;
    /// The display's current refresh rate in millihertz; none when it cannot be read.
    virtual std::optional<uint32_t> display_frequency_millihertz() = 0;
    /// A new surface for the window after the old one was lost, or why there is none.
    virtual Result<std::shared_ptr<PresentSurface>, std::string> create_surface() = 0;
    /// After a resize to `width` x `height`: the frame's sizes for the stored configuration and the projection
    /// for the new size. What is drawn into follows the surface's images instead, which may be smaller.
    virtual void surface_resized(uint32_t width, uint32_t height, SurfaceConfig const& stored) = 0;
};

/// The record of an early background pass, drawn ahead of the frame while the latency probe redraws early.
struct EarlyDispatch {
    Mat4 view;
    int32_t tick { 0 };
    uint64_t snapshot { 0 };
    uint32_t width { 0 };
    uint32_t height { 0 };
    float dpi_scale { 1.0f };
    bool world_shown { false };
    bool grid_backdrop { false };
    bool stars { false };
};

/// Whether a frame may reuse the early pass: the same stars flag, size, DPI scale (bit for bit), flags, tick,
/// snapshot, and a world view with the same bytes.
bool early_pass_reusable(EarlyDispatch const& record, EarlyDispatch const& current);

/// Frames without a deadline after which the idle-pacing warning is given.
inline constexpr uint32_t PACING_IDLE_WARNING_FRAMES = 600;
/// The refresh-rate query runs at most this often.
inline constexpr double REFRESH_QUERY_INTERVAL_MS = 2000.0;

/// The process-wide frame counter: each presented frame takes the next id, starting at 1.
uint64_t take_frame_id();

class FrameAcquisition {
public:
    /// `surface` is configured with `config` when the first resize gives it a size. `surface_format` is the
    /// format the surface offered (a view format when it differs from the render format).
    FrameAcquisition(FrameHost& host, FrameHooks& hooks, base::Clock const& clock,
        std::shared_ptr<PresentSurface> surface, SurfaceConfig config, int32_t surface_format, bool frame_trace);
    ~FrameAcquisition();
    FrameAcquisition(FrameAcquisition const&) = delete;
    FrameAcquisition& operator=(FrameAcquisition const&) = delete;

    /// What one raw acquisition means for the frame.
    AcquireOutcome acquire_surface(RawAcquire raw);
    /// Acquires ahead on this thread when presentation is synchronised; true only when the surface is lost.
    bool prepare_frame();
    /// Starts the worker on first use and an acquisition when none is in flight, and takes a finished one.
    AsyncPrepare prepare_frame_async(DrawableAcquirer::Wake const& wake);
    /// Takes a finished asynchronous acquisition, if one waits, and gives its texture back unused.
    void poll_acquire();
    /// Drops the prepared frame (window events that make it stale).
    void discard_prepared_frame();
    void configure_surface();
    SurfaceConfig effective_surface_config() const;
    void resize(uint32_t width, uint32_t height);
    void query_display_refresh();
    void record_acquisition_timing(double start_ms, bool acquired, double end_ms);

    /// The prepared frame, taken (the slot becomes empty).
    std::optional<SurfaceTexture> take_prepared();
    SurfaceTexture const* prepared() const { return m_prepared ? &*m_prepared : nullptr; }
    /// Acquires at draw time, for a frame that had nothing prepared.
    AcquireOutcome acquire_now();

    /// The device is gone: said once in the log, and every later acquisition reports Lost.
    void report_device_lost();
    bool device_lost() const { return m_device_lost; }

    // Frame pacing.

    /// Applies the pacing setting (or `jit_override`'s, when it gives one). Changes nothing while the surface
    /// has no present statistics.
    void set_frame_pacing(FramePacingSetting setting, bool has_present_statistics,
        std::function<std::optional<PacingMode>()> const& jit_override);
    /// The present deadline of the coming frame; none when pacing does not apply.
    std::optional<Deadline> next_deadline();
    /// Hands the present events gathered since the last frame to the trace and, with pacing on, the deadline.
    void on_presented(std::vector<PresentEvent> const& events);
    /// A frame was presented with `frame_id`: the cached deadline is spent.
    void frame_presented(uint64_t frame_id);
    bool pacing_on() const { return m_pacing_on; }
    std::optional<Deadline> cached_deadline() const { return m_cached_deadline; }
    uint64_t last_presented_id() const { return m_last_presented_id; }

    // The early background pass's record.

    /// Cancels a pending early dispatch (tells the hooks whether a record was held).
    void cancel_early_dispatch();
    std::optional<EarlyDispatch> take_early_dispatch() { return std::exchange(m_early, std::nullopt); }
    void store_early_dispatch(EarlyDispatch const& record) { m_early = record; }

    // State.

    bool configured() const { return m_configured; }
    SurfaceConfig const& config() const { return m_config; }
    DisplayClock const& acquisition_clock() const { return m_acquire_clock; }
    double display_target_ms() const { return m_display_target_ms; }
    double last_acquire_end_ms() const { return m_last_acquire_end_ms; }
    double last_acquire_duration_ms() const { return m_last_acquire_duration_ms; }
    /// The period the display target is reckoned with: the frame deadline's clock period while acquisitions are
    /// timed against a present deadline and a frame deadline exists, else the acquisition clock's.
    double target_period_ms() const;
    std::optional<AcquireStamps> const& last_stamps() const { return m_stamps; }

private:
    void apply_refresh(DisplayClock& clock, std::optional<double> period, bool deadline_clock);
    /// Sets the display target from the refresh `base_ms` is expected at, and updates the correction.
    void follow_target(double base_ms, double period_ms, bool restart);
    void warn_pacing_idle(char const* reason);
    void sync_occlusion();

    FrameHost& m_host;
    FrameHooks& m_hooks;
    base::Clock const& m_clock;
    std::shared_ptr<PresentSurface> m_surface;
    SurfaceConfig m_config;
    int32_t m_surface_format;
    bool m_frame_trace;

    std::optional<SurfaceTexture> m_prepared;
    std::unique_ptr<DrawableAcquirer> m_acquirer;
    DisplayClock m_acquire_clock { DisplayClock::for_acquisitions() };
    double m_display_target_ms { 0.0 };
    double m_last_acquire_end_ms { 0.0 };
    double m_last_acquire_duration_ms { 0.0 };
    double m_correction_ms { 0.0 };
    double m_previous_target_ms { 0.0 };
    double m_last_refresh_query_ms { -std::numeric_limits<double>::infinity() };
    std::optional<AcquireStamps> m_stamps;
    bool m_first_sample { false };
    // Whether acquisitions are timed against a present deadline (until the next plain timing record).
    bool m_deadline_mode { false };
    bool m_configured { false };
    bool m_device_lost { false };

    bool m_pacing_on { false };
    std::optional<FrameDeadline> m_deadline;
    std::optional<Deadline> m_cached_deadline;
    uint32_t m_no_deadline_frames { 0 };
    bool m_pacing_warned { false };
    uint64_t m_last_presented_id { 0 };

    std::optional<EarlyDispatch> m_early;
};

}
