// App: the window application object. The event loop drives it on the main thread: it creates the window and
// the running state at the first resume, runs one frame per redraw and decides when the next one is due, hands
// the keyboard and the mouse to its input router and the session's changes to its slot keeper, and saves the
// config when it changed. Other threads reach it only through AppEvents posted with its proxy.
#pragma once

#include "app_events/app_event.h"
#include "base/clock.h"
#include "config/config_store.h"
#include "drawing/frame_renderer.h"
#include "drawing/game_view_drawing.h"
#include "drawing/renderer_seams.h"
#include "frame/frame_scheduling.h"
#include "input_routing/input_routing.h"
#include "launch/app_native_probe.h"
#include "launch/launch_config.h"
#include "menu_models/menu_models.h"
#include "session_slot/running_state.h"
#include "session_slot/seams.h"
#include "session_slot/session_slot.h"
#include "simulation/text_colour.h"
#include "vulkan_renderer/vulkan_frame_renderer.h"
#include "window/event_loop.h"

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quellix::app {

/// A window that no frame has shown yet is shown after this long.
inline constexpr double SHOW_WINDOW_DELAY_MS = 1000.0;
/// The start of the log line of the first presented frame (which shows the window).
inline constexpr char const* FIRST_FRAME_LOG = "first frame presented";
/// Where the lines of a session that connects again begin, as a share of the window's height: under the stopped
/// arena's own warning, clear of the ship in the middle.
inline constexpr float RECONNECT_NOTICE_TOP = 0.6f;
/// How far the shade behind such a line reaches past its text on either side, interface units.
inline constexpr float SHADE_MARGIN = 4.0f;

/// What the application is built with. Production fills it with the window's Vulkan renderer, the config
/// file and the seams' defaults; tests with scripted ones.
struct AppServices {
    /// The process clock by default.
    base::Clock const* clock { nullptr };
    std::shared_ptr<ConfigStore> config;
    std::function<Result<std::unique_ptr<FrameRenderer>, std::string>(AppWindow&)> renderer;
    Seams seams;
};

/// The services of the real program; the renderer takes what `prefetch` (when given) made ahead and the launch
/// environment's switches `render_env`.
AppServices production_services(
    Seams seams = {}, std::shared_ptr<StartupPrefetch> prefetch = nullptr, render::RenderEnv render_env = {});

class App final : public ApplicationHandler {
public:
    App(LaunchConfig launch, EventLoop& loop, AppServices services);
    /// Empties the session slot first (a threaded simulation stops and its thread is joined).
    ~App() override;
    App(App const&) = delete;
    App& operator=(App const&) = delete;

    void resumed(EventLoop& loop) override;
    void window_event(EventLoop& loop, WindowId window, WindowEvent const& event) override;
    void user_event(EventLoop& loop, AppEvent event) override;
    void about_to_wait(EventLoop& loop) override;
    void exiting(EventLoop& loop) override;

    /// The running state, absent until the first resume.
    RunningState* running() { return m_running.get(); }
    /// Why the first resume could make no window (no display, no Vulkan driver), in one line; the loop was asked to
    /// end then. None while the window could be made.
    std::optional<std::string> const& window_failure() const { return m_window_failure; }

    // The per-frame steps, also run by the handlers of a few application events.

    void update();
    RedrawResult redraw();

private:
    double now_ms() const { return m_clock.now_ms(); }
    void frame(EventLoop& loop);
    bool probe_dispatch(EventLoop& loop);
    void probe_lifecycle_step(EventLoop& loop, native_latency::LifecycleStep step);
    void end_frame(EventLoop& loop, RedrawResult result);
    void fatal(EventLoop& loop);
    void request_redraw(EventLoop& loop);
    void redraw_now(EventLoop& loop);
    void redraw_if_pending(EventLoop& loop);
    void build_running_state(EventLoop& loop);
    std::function<bool()> drawable_wake() const;

    // Window events.
    void on_resized(EventLoop& loop, uint32_t width, uint32_t height);
    void on_focus(bool focused);
    void on_keyboard(EventLoop& loop, window_event::KeyboardInput const& input);
    void on_modifiers(EventLoop& loop, WindowModifiers state);
    void on_occluded(EventLoop& loop, bool occluded);
    void on_scale_factor(EventLoop& loop, float scale);

    // Per-frame update.
    /// The session's part of the update; the answer is the step's events, which the update acts on.
    std::vector<sim_host::SimEvent> update_active(Session& session);
    /// Hands the step's view events to the renderer's frame (animations, markers, banners, map textures).
    void apply_client_events(session::World const& world, std::vector<session::ClientEvent> events);
    void update_loading(slot::Loading& loading);
    void sync_view_layout(Session& session);
    void send_focus(Session& session, bool ui_holds_input);
    void note_notifications_setting(Session& session);

    // Per-frame drawing.
    void draw_active(Session& session);
    /// The ended screen's text, its lines (split at line breaks) centred in the window, and how to leave it.
    void draw_ended(std::string const& message);
    /// Lines centred across the window, the first `top_share` of the window's height down, one under another, a line
    /// wider than the window broken at its spaces; with `shade`, each on the dark shade of the sprites' colours, as
    /// the chat's lines are.
    void draw_centred_lines(std::span<std::string_view const> lines, float top_share, simulation::TextColour colour,
        SpriteSet const* shade = nullptr);
    void draw_perf_overlay(Session& session);
    void persist();
    void persist_at_exit();

    base::Clock const& m_clock;
    AppServices m_services;
    std::unique_ptr<RunningState> m_running;
    std::optional<InputRouter> m_input;
    std::optional<SessionSlotKeeper> m_session_slot;
    FrameSchedule m_schedule;
    std::unique_ptr<AppNativeProbe> m_probe;
    EventLoopProxy m_proxy;
    LaunchConfig m_launch;
    std::optional<std::string> m_window_failure;
    bool m_late_input { false };
    bool m_async_acquire { true };
    bool m_unlock_fps { false };
};

/// The view layout's sizes: the world view's and the interface's.
struct ViewSizes {
    uint32_t view_width { 0 };
    uint32_t view_height { 0 };
    uint32_t hud_width { 0 };
    uint32_t hud_height { 0 };
    bool operator==(ViewSizes const&) const = default;
};

/// The view layout's sizes for a window of `width` x `height` physical pixels: the world view in world
/// pixels (divided by zoom times scale factor, at least 0.0001) and the interface in interface pixels (divided by
/// render::interface_scale), each saturated to 32 bits.
ViewSizes view_sizes(uint32_t width, uint32_t height, float scale_factor, float zoom, float classic_hud_scale);

}
