// App: the application handler's reactions to the loop's callbacks (the first resume, window events, application
// events, the end of the loop), and the frame they run: pacing, the probe's deferred dispatch, the once-per-frame
// update (the session's settings, focus and layout handed to the simulation, the step and what it produced, the
// loading screen's wait), the drawing of the slot's screen, and the config saved when it changed.
#include "app/app.h"

#include "arena_settings/arena_settings.h"
#include "base/arith.h"
#include "base/font_text.h"
#include "base/log.h"
#include "base/thread.h"
#include "base/verify.h"
#include "drawing/frame_diagnostics.h"
#include "game_view/ui_command.h"
#include "launch/app_native_probe.h"
#include "launch/window_icon.h"
#include "native_latency/control_trace.h"
#include "platform/desktop_notifications.h"
#include "render/camera.h"
#include "render/frame_resources.h"
#include "render/frame_stats.h"
#include "render/game_sprites.h"
#include "render/render_frame.h"
#include "sim_trace/sim_trace.h"
#include "world_reads/world_reads.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace quellix::app {

namespace {

/// How long the loading screen waits for the frame rate to settle once the sheets are there.
constexpr double LOADING_SETTLE_LIMIT_MS = 5000.0;
/// Settled frames past which loading ends.
constexpr uint32_t LOADING_SETTLED_FRAMES = 2;

// Converts a float pixel size to uint32_t by truncation, saturating at both ends, so the cast
// below only ever sees a value the type can hold. For example, 1920.7 gives 1920, and -3 gives 0.
uint32_t saturated_size(float value)
{
    // The negated comparison is also true for NaN, so NaN, zero and negative sizes all become 0.
    if (!(value > 0.0f))
        return 0;
    // Values past this bound saturate at the largest uint32_t, because converting a float beyond
    // the type's range is undefined.
    if (value > 4294967040.0f)
        return 0xFFFF'FFFFu;
    return static_cast<uint32_t>(value);
}

/// An unmoved pointer over the focused window is hidden after this long.
constexpr double CURSOR_IDLE_MS = 2500.0;
/// Frames drawn this close together while loading count as settled.
constexpr double SETTLED_FRAME_GAP_MS = 100.0;

// Clamps a zoom-like factor into [low, high]. NaN maps to low because std::clamp would pass NaN
// through unchanged: its comparisons against NaN are all false.
float clamp_scale(float value, float low, float high) { return std::isnan(value) ? low : std::clamp(value, low, high); }

// Maps the persisted pacing choice onto the renderer's enum. Standard, and any value not named in
// the switch, fall through to Standard after it.
render::FramePacingSetting pacing_setting(persistence::FramePacing pacing)
{
    switch (pacing) {
    case persistence::FramePacing::LowLatency:
        return render::FramePacingSetting::LowLatency;
    case persistence::FramePacing::LowestLatency:
        return render::FramePacingSetting::LowestLatency;
    case persistence::FramePacing::Standard:
        break;
    }
    return render::FramePacingSetting::Standard;
}

/// The config the redraw would save now: the session's bindings, identity and sets while one is active, else the
/// stored ones; the current settings; the current schema.
persistence::PersistedConfig persist_candidate(RunningState const& state)
{
    // Starts from the live settings rather than the stored ones, so every change made this run is
    // a candidate for saving.
    persistence::PersistedConfig candidate;
    candidate.settings = state.settings;
    // The environment's motion smoothing holds for this run only.
    if (state.motion_smoothing_override)
        candidate.settings.motion_smoothing = state.config.stored().settings.motion_smoothing;
    // The schema is always stamped as current, so a save rewrites an older file in the current
    // schema.
    candidate.schema = persistence::CURRENT_SCHEMA;
    auto const* active = std::get_if<slot::Active>(&state.session);
    // Without an active session the stored bindings, identity and sets pass through unchanged, so
    // a save made before or after a session keeps them.
    if (!active) {
        auto const& stored = state.config.stored();
        candidate.keybinds = stored.keybinds;
        candidate.identity = stored.identity;
        candidate.keybind_sets = stored.keybind_sets;
        candidate.active_keybind_set = stored.active_keybind_set;
        return candidate;
    }
    // While a session is active, its key map, world identity and keybind sets are the live copies
    // and replace the stored ones.
    auto const& session = *active->session;
    candidate.keybinds = session.key_map.all_bindings();
    candidate.identity = session.host->world().identity;
    // The snapshot is taken against the live key map, so the active set reflects bindings changed
    // during the session.
    auto snapshot = session.keybind_sets.keybind_sets_snapshot(session.key_map);
    candidate.keybind_sets = std::move(snapshot.sets);
    candidate.active_keybind_set = snapshot.active;
    return candidate;
}

}

// Builds the production service set: the process clock, a file-backed config store, and a renderer
// factory that keeps the startup prefetch and render environment. Each window the factory is
// called with gets a Vulkan renderer.
AppServices production_services(Seams seams, std::shared_ptr<StartupPrefetch> prefetch, render::RenderEnv render_env)
{
    AppServices services;
    services.clock = &base::process_clock();
    services.config = std::make_shared<FileConfigStore>();
    services.renderer = [prefetch = std::move(prefetch), render_env](
                            AppWindow& window) { return make_vulkan_renderer(window, render_env, prefetch); };
    services.seams = std::move(seams);
    return services;
}

// Fills in whatever the caller's services left empty, then starts the wake thread and the probe.
// The window, renderer and running state wait for the first resume.
App::App(LaunchConfig launch, EventLoop& loop, AppServices services)
    : m_clock(services.clock ? *services.clock : base::process_clock())
    , m_services(std::move(services))
    , m_proxy(loop.create_proxy())
    , m_launch(std::move(launch))
{
    // Whoever waits to hear that the program runs (the update keeper) is the caller's to name.
    QX_VERIFY(m_services.seams.first_frame_presented);
    // complete_seams fills the remaining seams from the launch config. The presented-first-frame
    // callback is checked before this, since only the caller can supply it.
    m_services.seams = complete_seams(std::move(m_services.seams), m_launch);
    // Without a config store the file store is used, as in production_services.
    if (!m_services.config)
        m_services.config = std::make_shared<FileConfigStore>();
    // The fallback renderer factory passes no prefetch, unlike the one production_services builds.
    if (!m_services.renderer)
        m_services.renderer = [render_env = m_launch.environment.render](
                                  AppWindow& window) { return make_vulkan_renderer(window, render_env); };

    auto const& environment = m_launch.environment;
    // Without a simulation thread, a detached thread runs wake_loop with its own copy of the
    // proxy, so it never reaches into the App. Failing to spawn it ends the program.
    if (!environment.sim_thread) {
        auto thread = base::Thread::spawn("quellix-wake", [proxy = m_proxy] { wake_loop(proxy); });
        if (!thread)
            base::panic("failed to spawn thread");
        thread->detach();
    }
    // The probe seam may return null. Every probe use in this class checks m_probe first.
    m_probe = m_services.seams.probe(m_proxy, m_launch);
    // Copied from the environment once, and read on every frame by frame() and end_frame().
    m_unlock_fps = environment.unlock_fps;
    m_async_acquire = environment.async_acquire;
    m_late_input = environment.late_input;
}

// Without a running state, resumed never built anything, so there is nothing to stop.
App::~App()
{
    if (!m_running)
        return;
    // The session goes first: a threaded simulation stops and its thread is joined before anything it may
    // still reach is dropped.
    m_session_slot->end();
    // Both handlers capture the loop proxy. Replacing them with empty ones stops platform
    // callbacks from posting events after the App is gone.
    platform::set_attention_handler({});
    platform::set_activation_handler({});
}

// Opens the window, creates its renderer, and builds the running state that every later handler
// reads. A window failure is reported and ends the loop; a renderer failure panics.
void App::resumed(EventLoop& loop)
{
    WindowAttributes attributes;
    attributes.title = WINDOW_TITLE;
    attributes.width = WINDOW_WIDTH;
    attributes.height = WINDOW_HEIGHT;
    // Hidden until the first frame or the show-window deadline, so the user never sees an empty window.
    attributes.visible = false;
    attributes.vulkan = true;
    attributes.icon = program_icon();
    // SDL sizes and places windows in screen coordinates, the unit monitor areas are given in, so the
    // logical size is also the size to centre.
    if (auto const monitor = loop.primary_monitor())
        attributes.position = centred_position(*monitor, WINDOW_WIDTH, WINDOW_HEIGHT);
    attributes.borderless_fullscreen = m_launch.environment.fullscreen;
    attributes.x_display = m_launch.environment.x_display;
    attributes.wayland_display = m_launch.environment.wayland_display;
    // With no probe the switches stay at their defaults, so the probe-only placement, size and
    // focus below do nothing.
    auto const probe_window = m_probe ? m_launch.environment.probe.window : ProbeWindowSwitches {};
    if (m_probe) {
        // The probe measures what reaches the screen, so nothing may cover its window.
        attributes.always_on_top = true;
        if (probe_window.largest_monitor) {
            auto const monitors = loop.available_monitors();
            if (auto const monitor = largest_monitor(monitors)) {
                attributes.position = probe_window_position(*monitor);
                base::QUELLIX_LOG.info("{}", selected_monitor_line(*monitor));
            }
        }
        // Screen coordinates, the unit of the window's size, are physical pixels on the systems the probe runs on.
        if (probe_window.size)
            std::tie(attributes.width, attributes.height) = *probe_window.size;
    }

    // The window is created hidden, and is shown later by end_frame, by the frame's acquire retry,
    // or by about_to_wait's show deadline.
    auto window = loop.create_window(attributes);
    if (!window) {
        // A machine without a display (over SSH) or without a driver to draw with is a condition to tell the player,
        // not a fault of the program: the entry says it on standard error and ends with its status.
        base::QUELLIX_LOG.error("Could not open the window: {}", window.error());
        m_window_failure = window.error();
        loop.exit();
        return;
    }
    // Only the probe asks for focus on creation, when its switches request it.
    if (m_probe && probe_window.focus)
        (*window)->focus();
    // Unlike a window failure, a renderer that cannot make its surface is treated as a program
    // fault and panics.
    auto renderer = m_services.renderer(**window);
    if (!renderer)
        base::panic(fmt::format("unable to create surface: {}", renderer.error()));

    // The input router and the session slot hold references into the old running state, so they
    // are dropped before it.
    m_input.reset();
    m_session_slot.reset();
    m_running.reset();
    m_running = std::make_unique<RunningState>();
    m_running->window = std::move(*window);
    m_running->renderer = std::move(*renderer);
    auto& state = *m_running;
    // The Parts hold references into the heap-allocated state, whose address stays fixed for as
    // long as m_running holds it.
    m_input.emplace(m_clock, m_services.seams,
        InputRouter::Parts {
            *state.window, *state.renderer, state.session, state.settings, state.sign_in, state.pointer });
    m_session_slot.emplace(m_clock, m_services.seams, m_proxy,
        SessionSlotKeeper::Parts { state.session, *state.renderer, state.config, state.settings, state.launch,
            state.sign_in, state.custom_graphics });
    // The config, settings, bindings, sound and sign-in are set up before the first frame reads
    // them.
    build_running_state(loop);
    // The show deadline is scheduled first, and the loop waits until it. This lets about_to_wait
    // show the window even if no frame is presented by then.
    m_schedule.hide_until(now_ms() + SHOW_WINDOW_DELAY_MS);
    loop.set_control_flow(control_flow::WaitUntil { *m_schedule.show_window() });

    // The renderer is sized to the window's actual inner size, which may differ from the requested
    // size.
    auto const [width, height] = m_running->window->inner_size();
    m_running->renderer->resize(width, height);
    if (auto* host = session_host(m_running->session))
        host->send(sim_host::op::CloseChatInput {});
    // The first frame runs directly, because a hidden window receives no redraw requests from the
    // system.
    redraw_now(loop);
}

// Fills the fresh running state from the launch config and the stored config: settings, key
// bindings, the environment's motion-smoothing override, sound, sign-in and sheets. It also
// installs the platform handlers that forward to the loop.
void App::build_running_state(EventLoop&)
{
    auto& state = *m_running;
    state.launch = m_launch;
    // The saved settings replace the launch defaults; without a config the defaults and default bindings hold.
    state.config = ConfigKeeper(m_services.config);
    // load returns a description only when the stored config was damaged and reset. That
    // description becomes both a log warning and the start notice.
    if (auto const damaged = state.config.load(state.launch.settings)) {
        base::QUELLIX_LOG.warn("{}", config_reset_log_line(*damaged));
        state.start_notice = config_reset_notice(*damaged);
    }
    // The program plays on with what it has; the player learns that what they change now is lost at the end.
    if (auto const fault = state.config.folder_fault()) {
        base::QUELLIX_LOG.warn("{}", settings_unkept_log_line(*fault));
        auto notice = settings_unkept_notice(*fault);
        // A folder fault's notice is appended after any reset notice, so the player sees both.
        state.start_notice.insert(state.start_notice.end(), notice.begin(), notice.end());
    }
    // Settings and bindings come from the stored config, which falls back to the launch defaults
    // when nothing was loaded.
    state.settings = state.config.stored().settings;
    for (auto const& keybind : state.config.stored().keybinds)
        state.key_map.bind_key(keybind.key, keybind.modifiers, keybind.action);
    // The override replaces the setting for this run. persist_candidate puts the stored value
    // back, so the override is never saved.
    state.motion_smoothing_override = state.launch.environment.motion_smoothing;
    if (state.motion_smoothing_override)
        state.settings.motion_smoothing = *state.motion_smoothing_override;
    state.sound = m_services.seams.sound();
    // The sign-in form exists only when the launch asks for the connect form and a sign-in seam is
    // present.
    if (state.launch.show_connect_form && m_services.seams.sign_in)
        state.sign_in = m_services.seams.sign_in(state.launch);
    state.sheets = m_services.seams.sheets;
    // Pointer activity starts now, so the idle-cursor timeout in redraw counts from startup.
    state.pointer.activity_ms = now_ms();

    // Attention requests come from whichever thread runs the chat, clicks on notifications from the notification
    // worker; the window is touched on this one.
    platform::set_attention_handler(
        [proxy = m_proxy](bool critical) { (void)proxy.send_event(app_event::RequestAttention { critical }); });
    platform::set_activation_handler([proxy = m_proxy] { (void)proxy.send_event(app_event::ActivateWindow {}); });
}

// Routes each window event to its handler. Before resumed has built a running state, every event
// is ignored.
void App::window_event(EventLoop& loop, WindowId, WindowEvent const& event)
{
    if (!m_running)
        return;
    std::visit(
        [&](auto const& payload) {
            using Event = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<Event, window_event::Resized>) {
                on_resized(loop, payload.width, payload.height);
            } else if constexpr (std::is_same_v<Event, window_event::CloseRequested>) {
                loop.exit();
            } else if constexpr (std::is_same_v<Event, window_event::DroppedFile>) {
                if (m_input->on_dropped_file(payload.path))
                    request_redraw(loop);
            } else if constexpr (std::is_same_v<Event, window_event::Focused>) {
                on_focus(payload.focused);
            } else if constexpr (std::is_same_v<Event, window_event::KeyboardInput>) {
                on_keyboard(loop, payload);
            } else if constexpr (std::is_same_v<Event, window_event::TextCommitted>) {
                m_input->route_typed_text(payload.text);
            } else if constexpr (std::is_same_v<Event, window_event::ModifiersChanged>) {
                on_modifiers(loop, payload.state);
            } else if constexpr (std::is_same_v<Event, window_event::CursorMoved>) {
                m_input->on_cursor_moved(payload.x, payload.y);
            } else if constexpr (std::is_same_v<Event, window_event::MouseWheel>) {
                m_input->on_wheel(payload);
            } else if constexpr (std::is_same_v<Event, window_event::MouseInput>) {
                // Only the left button reaches the input router; other buttons are dropped here.
                if (payload.button == MouseButton::Left)
                    m_input->on_mouse_button(payload.pressed);
            } else if constexpr (std::is_same_v<Event, window_event::Occluded>) {
                on_occluded(loop, payload.occluded);
            } else if constexpr (std::is_same_v<Event, window_event::RedrawRequested>) {
                // A system redraw request runs a whole frame: pacing, update, drawing and
                // scheduling.
                frame(loop);
            } else if constexpr (std::is_same_v<Event, window_event::ScaleFactorChanged>) {
                on_scale_factor(loop, payload.scale);
            }
        },
        event);
}

// A zero dimension (for example, a minimised window) drops the pending timers and waits with no
// deadline. A real size asks for a redraw and polls.
void App::on_resized(EventLoop& loop, uint32_t width, uint32_t height)
{
    if (m_probe)
        base::QUELLIX_LOG.info("native probe: resized={}x{}", width, height);
    m_running->renderer->resize(width, height);
    // Any open chat input is closed on every resize.
    if (auto* host = session_host(m_running->session))
        host->send(sim_host::op::CloseChatInput {});
    if (width != 0 && height != 0) {
        request_redraw(loop);
        loop.set_control_flow(control_flow::Poll {});
    } else {
        m_schedule.drop_timers();
        loop.set_control_flow(control_flow::Wait {});
    }
}

// Non-finite or non-positive scale factors fall back to 1. For example, 1.5 is kept and NaN
// becomes 1. The projection is then rebuilt for the current inner size.
void App::on_scale_factor(EventLoop& loop, float scale)
{
    // The world zoom and the interface are in logical pixels: both cameras follow the display's scale.
    auto& renderer = *m_running->renderer;
    renderer.set_dpi_scale(std::isfinite(scale) && scale > 0.0f ? scale : 1.0f);
    auto const [width, height] = m_running->window->inner_size();
    renderer.update_projection(width, height);
    request_redraw(loop);
}

// Forwards the focus change to the platform, and clears toasts when focus is gained. Pointer
// activity is reset so the cursor is shown again, and the idle timeout starts over.
void App::on_focus(bool focused)
{
    if (m_probe && !focused)
        base::QUELLIX_LOG.info("native probe: window focused=false");
    auto& state = *m_running;
    platform::set_window_focused(focused);
    if (focused)
        platform::clear_toasts();
    state.window_focused = focused;
    state.pointer.activity_ms = now_ms();
    show_cursor(*state.window, state.pointer);
    if (!focused) {
        // Keys held when the focus goes would otherwise stay held in the game.
        if (auto* host = session_host(state.session))
            host->send(sim_host::op::ClearInput {});
    }
}

// Events without a key code are ignored. In synthetic-only probe runs every real key is dropped
// except a pressed Escape.
void App::on_keyboard(EventLoop& loop, window_event::KeyboardInput const& input)
{
    if (!input.key)
        return;
    if (m_probe && m_launch.environment.probe.synthetic_only) {
        // A key of the desk would spoil the measurement; Escape still ends the run.
        if (*input.key == input::KeyCode::Escape && input.pressed)
            loop.exit();
        return;
    }
    m_input->on_keyboard(loop, input);
    // When drop_timed_redraw reports true, the pending timed redraw gives way to an immediate
    // redraw with polling, so the key's effect is drawn without waiting.
    if (m_schedule.drop_timed_redraw()) {
        request_redraw(loop);
        loop.set_control_flow(control_flow::Poll {});
    }
}

// Handles modifier changes the same way as keys: the router gets the new state, and a pending
// timed redraw becomes an immediate one.
void App::on_modifiers(EventLoop& loop, WindowModifiers state)
{
    m_input->on_modifiers(state);
    if (m_schedule.drop_timed_redraw()) {
        request_redraw(loop);
        loop.set_control_flow(control_flow::Poll {});
    }
}

void App::on_occluded(EventLoop& loop, bool occluded)
{
    if (m_probe)
        base::QUELLIX_LOG.info("native probe: window occluded={}", occluded);
    // While occluded, timers are dropped and a frame already prepared is thrown away, since
    // nothing would show it. Becoming visible again asks for a redraw.
    m_schedule.set_occluded(occluded);
    if (occluded) {
        m_schedule.drop_timers();
        m_running->renderer->discard_prepared_frame();
    } else {
        request_redraw(loop);
    }
}

// Handles events posted through the proxy. Exit, SimStepped and ProbeDispatch are served even
// without a running state; every other kind needs one.
void App::user_event(EventLoop& loop, AppEvent event)
{
    std::visit(
        [&](auto& payload) {
            using Event = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<Event, app_event::Exit>) {
                loop.exit();
            } else if constexpr (std::is_same_v<Event, app_event::SimStepped>) {
                // The flag carried by SimStepped is set back to false before the update runs.
                if (payload.wake_pending)
                    payload.wake_pending->store(false);
                if (m_running)
                    update();
            } else if constexpr (std::is_same_v<Event, app_event::RunningStateReady>) {
                // Nothing in this build posts it: a running state is built only by the first resume.
            } else if constexpr (std::is_same_v<Event, app_event::ProbeDispatch>) {
                // The dispatch row is written whether or not a running state exists. The
                // simulation hears of it only when a session host is present.
                if (m_probe)
                    m_probe->write_dispatch_row(payload.record);
                if (m_running) {
                    if (auto* host = session_host(m_running->session))
                        host->send(sim_host::op::RecordDispatch { payload.record });
                }
            } else if (!m_running) {
                // This runtime check sits inside the compile-time chain, so every event kind
                // handled after it is skipped until the running state exists.
                return;
            } else if constexpr (std::is_same_v<Event, app_event::FrameToken>) {
                // Only the token still pending runs the frame. A token cancelled in probe_dispatch
                // or at exit no longer matches and is ignored.
                if (m_running->tokens.pending == payload.token)
                    redraw_now(loop);
            } else if constexpr (std::is_same_v<Event, app_event::DrawableAcquired>) {
                // While occluded or unconfigured, the acquired drawable is only polled. Otherwise
                // the frame is requested, and run at once if the window is still hidden.
                if (m_schedule.occluded() || !m_running->renderer->configured()) {
                    m_running->renderer->poll_acquire();
                } else {
                    request_redraw(loop);
                    redraw_if_pending(loop);
                }
            } else if constexpr (std::is_same_v<Event, app_event::ProbeLifecycleStep>) {
                if (m_probe)
                    probe_lifecycle_step(loop, payload.step);
            } else if constexpr (std::is_same_v<Event, app_event::ProbeSyntheticKey>) {
                if (!m_probe)
                    return;
                auto const key = input::key_code_from_index(payload.key);
                if (!key)
                    return;
                // Key index 0 also drives the tutorial slow motion, but only when the probe's
                // repel_keys switch is on.
                if (payload.key == 0 && m_launch.environment.probe.thread.repel_keys) {
                    if (auto* host = session_host(m_running->session))
                        host->send(sim_host::op::SetTutorialSlowmo { payload.pressed });
                }
                (void)m_input->dispatch_key(loop, *key, payload.pressed, false, std::nullopt,
                    std::pair { payload.probe_id, payload.posted_ms });
            } else if constexpr (std::is_same_v<Event, app_event::WakeTick>) {
                // A wake tick updates the simulation without drawing.
                update();
            } else if constexpr (std::is_same_v<Event, app_event::StartSession>) {
                m_session_slot->apply_sign_in(std::move(payload.display_name), std::move(payload.token));
            } else if constexpr (std::is_same_v<Event, app_event::TutorialText>) {
                if (auto* host = session_host(m_running->session)) {
                    host->send(sim_host::op::TutorialNotify { std::move(payload.text) });
                    // When the tutorial's pause holds, held input is cleared so that keys pressed
                    // before the pause do not act during it.
                    if (tutorial_pause_holds(host->world()))
                        host->send(sim_host::op::ClearInput {});
                }
            } else if constexpr (std::is_same_v<Event, app_event::PrepareOnline>) {
                m_session_slot->prepare_online(std::move(payload));
            } else if constexpr (std::is_same_v<Event, app_event::Promote>) {
                if (auto* host = session_host(m_running->session))
                    host->send(sim_host::command::Promote {});
            } else if constexpr (std::is_same_v<Event, app_event::SetBanner>) {
                if (auto* host = session_host(m_running->session))
                    host->send(
                        sim_host::op::SetBanner { std::vector<uint8_t>(payload.banner.begin(), payload.banner.end()) });
            } else if constexpr (std::is_same_v<Event, app_event::LoadCustomGraphics>) {
                m_session_slot->load_custom_graphic(std::move(payload));
            } else if constexpr (std::is_same_v<Event, app_event::ZoneConnected>) {
                update();
            } else if constexpr (std::is_same_v<Event, app_event::RequestAttention>) {
                m_running->window->request_attention(payload.critical ? Attention::Critical : Attention::Informational);
            } else if constexpr (std::is_same_v<Event, app_event::ActivateWindow>) {
                m_running->window->restore_and_focus();
            }
        },
        event);
}

// Drives the probe's surface lifecycle test: two resizes to fixed sizes, then minimise and
// restore. Each step makes the renderer rebuild or reacquire its surface.
void App::probe_lifecycle_step(EventLoop& loop, native_latency::LifecycleStep step)
{
    using native_latency::LifecycleStep;
    base::QUELLIX_LOG.info("native probe: surface lifecycle step={}", static_cast<unsigned>(step));
    auto& window = *m_running->window;
    switch (step) {
    case LifecycleStep::Resize:
        window.request_inner_size(900, 600);
        return;
    case LifecycleStep::ResizeAgain:
        window.request_inner_size(1100, 700);
        return;
    case LifecycleStep::Minimise:
        window.minimize();
        return;
    case LifecycleStep::Restore:
        window.restore_and_focus();
        // Restoring needs an explicit redraw so that the restored surface gets a frame.
        request_redraw(loop);
        return;
    }
}

void App::exiting(EventLoop&)
{
    // The probe's file is complete first; its control trace still takes the records of the exit below.
    auto const probe = std::move(m_probe);
    if (probe)
        probe->finish();
    m_services.seams.drawing->flush_traces();
    native_latency::flush_control_trace();
    if (!m_running)
        return;
    auto& state = *m_running;
    // A frame token still pending is cancelled and recorded, so a FrameToken that arrives late
    // finds nothing to match.
    auto const cancelled = std::exchange(state.tokens.pending, std::nullopt);
    if (cancelled && probe)
        probe->control_trace("dispatch_cancel", *cancelled);
    // The renderer shuts down before the probe's control trace is flushed, so any dispatch the
    // renderer drops is included in the trace.
    state.renderer->shut_down();
    // The cancellations (the frame token's, and a dispatch the renderer dropped) reach the file.
    if (probe)
        probe->flush_control_trace();
    // The simulation is told to shut down before the final save.
    if (auto* host = session_host(state.session))
        host->send(sim_host::command::Shutdown {});
    // A change whose save failed (or came after the last frame) gets one more try.
    persist_at_exit();
}

// The callback handed to asynchronous acquisition posts DrawableAcquired to the loop. It reports
// whether the post went through.
std::function<bool()> App::drawable_wake() const
{
    return [proxy = m_proxy] { return proxy.send_event(app_event::DrawableAcquired {}).has_value(); };
}

void App::fatal(EventLoop& loop)
{
    base::QUELLIX_LOG.error("lost device");
    loop.exit();
}

void App::request_redraw(EventLoop& loop)
{
    if (m_running)
        loop.request_redraw(m_running->window->id());
}

// Runs the frame synchronously through the redraw branch of window_event, bypassing the loop's
// redraw request. Callers must make sure m_running is set.
void App::redraw_now(EventLoop& loop) { window_event(loop, m_running->window->id(), window_event::RedrawRequested {}); }

// Frames run directly only while show_window still holds a deadline, that is, while the window has
// not yet been shown.
void App::redraw_if_pending(EventLoop& loop)
{
    if (m_schedule.show_window() && m_running)
        redraw_now(loop);
}

// Runs one frame. It paces against the renderer's deadline, gets a drawable (asynchronously,
// synchronously or late), optionally runs the probe's two-pass dispatch, then updates, draws and
// schedules the next frame. Bench runs skip presentation feedback and acquisition.
void App::frame(EventLoop& loop)
{
    auto& state = *m_running;
    auto& renderer = *state.renderer;
    bool const free_running = state.launch.bench;

    // This frame replaces any timed redraw or paced wait still pending, and the loop polls unless
    // a branch below sets a wait.
    m_schedule.drop_timed_redraw();
    loop.set_control_flow(control_flow::Poll {});
    if (!free_running)
        renderer.on_presented();
    m_schedule.drop_paced_wait();

    auto const wait = [&](double wait_ms) {
        m_schedule.pace_until(now_ms() + wait_ms);
        loop.set_control_flow(control_flow::WaitUntil { *m_schedule.paced_wait() });
    };

    // With asynchronous acquisition, pacing_step decides from the time left to the renderer's
    // deadline whether to start acquiring now and how long to wait. A wait ends this frame until
    // the deadline.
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
    // Asynchronous path: with no drawable held, the frame only starts an acquisition. It then
    // either waits for DrawableAcquired, retries later, or continues once the drawable is ready.
    if (asynchronous) {
        if (!renderer.drawable_held()) {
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
                // prepare_frame returns a truthy value only on failure, which is treated as a lost
                // device.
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

    // The probe's dispatch runs only on the asynchronous path with a drawable in hand. Unless it
    // returns true, the frame stops and resumes through the loop.
    if (asynchronous && m_probe && renderer.drawable_held()
        && m_launch.environment.probe.dispatch_mode != DispatchMode::Off) {
        if (!probe_dispatch(loop))
            return;
    }

    // The update runs between the frame-stats start and the draw, so the stats cover the
    // simulation step as well as rendering.
    render::process_frame_stats().begin_frame(now_ms());
    update();
    render::mark_phase("update");
    auto const result = redraw();
    render::end_frame_stats(now_ms());
    end_frame(loop, result);
}

// Splits a probe frame across two passes. The first pass numbers a token (1, 2, 3, ...), traces
// its start, and posts FrameToken, so any input queued earlier is handled first. When the token
// returns, the second pass finds it pending, traces the continuation, and returns true so the
// frame proceeds.
bool App::probe_dispatch(EventLoop& loop)
{
    auto& tokens = m_running->tokens;
    if (auto const pending = std::exchange(tokens.pending, std::nullopt)) {
        m_probe->control_trace("dispatch_continue", *pending);
        return true;
    }
    uint64_t const token = tokens.counter + 1;
    tokens.counter = token;
    tokens.pending = token;
    m_probe->control_trace("dispatch_begin", token);
    // In Late mode a full update and draw run before the token is posted. A fatal result stops
    // here.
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
    // The token is posted only while it is still pending and a drawable is still held. If the late
    // draw used up the drawable, the token is cancelled and a plain redraw is requested.
    if (tokens.pending == token && m_running->renderer->drawable_held()) {
        // The frame runs when the token comes back through the loop, behind the input queued before it.
        (void)m_proxy.send_event(app_event::FrameToken { token });
        return false;
    }
    if (auto const cancelled = std::exchange(tokens.pending, std::nullopt))
        m_probe->control_trace("dispatch_cancel", *cancelled);
    request_redraw(loop);
    return false;
}

// Finishes a frame. A fatal result ends the loop; otherwise the window is shown, the first
// presented frame is reported, and for a handled frame the next one is scheduled.
void App::end_frame(EventLoop& loop, RedrawResult result)
{
    if (result == RedrawResult::Fatal)
        return fatal(loop);
    // take_show returns true once, so the window is made visible after the first frame that
    // reaches here.
    if (m_schedule.take_show())
        m_running->window->set_visible(true);
    // How long the start took, for the log and the start-up benchmark.
    if (result == RedrawResult::Handled && !m_running->renderer->last_acquire_failed()
        && m_schedule.note_first_frame()) {
        base::QUELLIX_LOG.info("{} {:.0f} ms after start", FIRST_FRAME_LOG, now_ms());
        m_services.seams.first_frame_presented();
    }
    if (result != RedrawResult::Handled)
        return;
    auto const& renderer = *m_running->renderer;
    // next_frame picks between no scheduling, an immediate redraw, an unsynced frame delay, or an
    // acquire retry, based on occlusion, bench mode, the last acquire, vsync and unlock_fps.
    switch (next_frame(m_schedule.occluded(), m_running->launch.bench, renderer.last_acquire_failed(),
        renderer.present_vsynced(), m_unlock_fps)) {
    case NextFrame::None:
        return;
    case NextFrame::AtOnce:
        request_redraw(loop);
        return;
    case NextFrame::Unsynced:
        m_schedule.redraw_at(now_ms() + UNSYNCED_FRAME_MS);
        loop.set_control_flow(control_flow::WaitUntil { *m_schedule.timed_redraw() });
        return;
    case NextFrame::Retry:
        m_schedule.redraw_at(now_ms() + ACQUIRE_RETRY_MS);
        loop.set_control_flow(control_flow::WaitUntil { *m_schedule.timed_redraw() });
        return;
    }
}

// Runs the schedule's timers before the loop sleeps. A show deadline that passes with no presented
// frame shows the window anyway. A timer that fired runs or requests a frame; otherwise the loop
// sleeps until the earliest timer.
void App::about_to_wait(EventLoop& loop)
{
    auto const step = m_schedule.idle(now_ms());
    if (step.show_late && m_running) {
        base::QUELLIX_LOG.warn("no frame was presented in time; showing the window without one");
        m_running->window->set_visible(true);
        request_redraw(loop);
    }
    if (step.fired) {
        // A hidden window gets no redraw requests from the system: until it is shown, frames run from here.
        if (m_schedule.show_window() && m_running)
            redraw_now(loop);
        // No further redraw is requested once the loop is exiting.
        if (m_running && !loop.exit_requested())
            request_redraw(loop);
        loop.set_control_flow(control_flow::Poll {});
    } else if (step.earliest) {
        loop.set_control_flow(control_flow::WaitUntil { *step.earliest });
    }
}

// Turns the window's physical size into world-view and interface sizes in logical units. For
// example, 1920x1080 at scale factor 1.5 and zoom 2 gives a divisor of 3 and a view of 640x360.
// The floor on the divisor prevents division by zero.
ViewSizes view_sizes(uint32_t width, uint32_t height, float scale_factor, float zoom, float classic_hud_scale)
{
    float const divisor = std::max(zoom * scale_factor, 0.0001f);
    float const interface = render::interface_scale(classic_hud_scale, scale_factor);
    auto const w = static_cast<float>(width);
    auto const h = static_cast<float>(height);
    return { saturated_size(w / divisor), saturated_size(h / divisor), saturated_size(w / interface),
        saturated_size(h / interface) };
}

// Informs the platform only when the setting differs from the value last seen by this session.
void App::note_notifications_setting(Session& session)
{
    bool const enabled = m_running->settings.desktop_notifications;
    if (session.desktop_notifications_seen == enabled)
        return;
    session.desktop_notifications_seen = enabled;
    platform::set_notifications_enabled(enabled);
}

// Builds the layout the simulation sees: the drawing's rectangles, this frame's in-game menu
// rectangle, the view and HUD sizes, and whether the view is delayed. In changes-only mode an
// unchanged layout is not sent again.
void App::sync_view_layout(Session& session)
{
    auto const& renderer = *m_running->renderer;
    auto const [width, height] = m_running->window->inner_size();
    session::ViewLayout layout = m_services.seams.drawing->layout_source();
    // The in-game menu's slot is the application's alone: none while this frame drew no menu.
    layout.rects[tutorial::HudSlot::Menu].reset();
    if (session.game_menu_rect)
        layout.rects[tutorial::HudSlot::Menu] = layout_rect(*session.game_menu_rect);
    auto const sizes
        = view_sizes(width, height, m_running->window->scale_factor(), renderer.zoom(), renderer.classic_hud_scale());
    layout.view_width = sizes.view_width;
    layout.view_height = sizes.view_height;
    layout.hud_width = sizes.hud_width;
    layout.hud_height = sizes.hud_height;
    // The view is delayed only with motion smoothing on and local input prediction off.
    layout.view_delay = m_running->settings.motion_smoothing && !sim_trace::local_input_prediction();
    if (m_launch.environment.ui_feedback_changes_only && session.view_layout_sent == layout)
        return;
    session.view_layout_sent = layout;
    session.host->send(sim_host::op::UpdateViewLayout { layout });
}

// Tells the simulation whether the interface holds input. In changes-only mode an unchanged value
// is not sent again.
void App::send_focus(Session& session, bool ui_holds_input)
{
    if (m_launch.environment.ui_feedback_changes_only && session.focus_sent == ui_holds_input)
        return;
    session.focus_sent = ui_holds_input;
    session.host->send(sim_host::command::Mode { ui_holds_input });
}

// Runs the once-per-frame update for whichever slot state is current. An active session's events
// are folded into the settings, the escape handling and the session news, which update_life_cycle
// then receives.
void App::update()
{
    auto& state = *m_running;
    SessionNews news;
    if (auto* active = std::get_if<slot::Active>(&state.session)) {
        auto& settings = state.settings;
        for (auto& event : update_active(*active->session)) {
            note_session_news(news, event);
            std::visit(
                [&](auto& payload) {
                    using Event = std::decay_t<decltype(payload)>;
                    namespace sim_event = sim_host::sim_event;
                    if constexpr (std::is_same_v<Event, sim_event::ChatLinesSet>) {
                        settings.chat_lines = payload.lines;
                    } else if constexpr (std::is_same_v<Event, sim_event::SoundLevelSet>) {
                        // The level is capped at 10 and scaled to a volume, and level 0 also turns
                        // sound off. For example, 7 gives 0.7, and 15 gives 1.0.
                        settings.sound_volume = static_cast<float>(std::min<uint8_t>(payload.level, 10)) / 10.0f;
                        settings.sound_enabled = payload.level != 0;
                    } else if constexpr (std::is_same_v<Event, sim_event::PublicChatHiddenSet>) {
                        settings.hide_public_chat = payload.hidden;
                    } else if constexpr (std::is_same_v<Event, sim_event::RenderScaleSet>) {
                        settings.render_scale = payload.scale;
                    } else if constexpr (std::is_same_v<Event, sim_event::ReconnectFailed>) {
                        base::QUELLIX_LOG.warn("Reconnect failed: {}", payload.error);
                    } else if constexpr (std::is_same_v<Event, sim_event::BackgroundConnectFailed>) {
                        base::QUELLIX_LOG.warn("Background connect failed: {}", payload.error);
                    } else if constexpr (std::is_same_v<Event, sim_event::EscapeAnswered>) {
                        m_input->escape_answered(*active->session, payload.id, payload.menu);
                    }
                },
                event);
        }
        // Runs after all of the step's events, so an escape answer that arrived in this batch is
        // seen first.
        m_input->check_escape_answer(*active->session);
    } else if (auto* loading = std::get_if<slot::Loading>(&state.session)) {
        update_loading(*loading);
    } else if (auto* connecting = std::get_if<slot::Connecting>(&state.session)) {
        m_session_slot->update_connecting(*connecting);
    }
    m_session_slot->update_life_cycle(std::move(news));
    // Only a session's frames restate or stop its loops: once it has ended (or before one starts) nothing else
    // would, and the engine hum would drone on under the sign-in screen.
    if (!std::holds_alternative<slot::Active>(state.session) && state.sound)
        state.sound->apply_sound_commands({}, state.settings.sound_volume, false);
}

// Advances an active session by one step. It first sends the changed settings, the layout and the
// notification setting, then steps the host and applies its output to the renderer, the menus and
// the sound. It returns the simulation events for update to handle.
std::vector<sim_host::SimEvent> App::update_active(Session& session)
{
    auto& state = *m_running;
    auto& host = *session.host;
    if (m_probe)
        m_probe->count_update();
    // Captured before the tutorial can open the game menu, and widened afterwards only if it was
    // false.
    bool ui_holds_input = session.open_menu || session.game_menu.open;
    note_notifications_setting(session);

    double const now = now_ms();
    // The step's dt in seconds comes from the previous update. For example, 16.7 ms apart gives
    // 0.0167.
    auto const dt = static_cast<float>((now - session.last_update_ms) / 1000.0);
    session.last_update_ms = now;

    sync_view_layout(session);
    // The settings go to the simulation only when they differ from the copy last sent.
    if (!persistence::settings_equal(state.settings, session.settings_sent)) {
        session.settings_sent = state.settings;
        host.send(sim_host::command::Settings { session.settings_sent });
    }

    host.step(dt);
    auto output = host.take_output();
    auto const& world = host.world();
    // The start notice is shown once, on the first update in an arena. The exchange empties it.
    if (!state.start_notice.empty() && in_arena(world))
        host.send(sim_host::op::ShowNotice { std::exchange(state.start_notice, {}) });
    state.renderer->set_camera_position(world.camera.x_tiles, world.camera.y_tiles);
    // The frame draws this step's World: its animations, markers and colours all stand at its tick. The
    // animations advance before the step's events start new ones, which thus show their first frame.
    uint32_t const tick = world.connection.tick;
    m_services.seams.drawing->advance_animations(*state.renderer, tick);
    state.renderer->expire_markers(tick);
    apply_client_events(world, std::move(output.client_events));

    auto const tutorial = tutorial_state(world);
    // During the tutorial's menu stage the game menu is kept open, and held input is cleared once,
    // when the menu first opens. When the stage ends, the menu is closed only if the tutorial
    // opened it.
    if (tutorial && !tutorial->finished && tutorial->menu_stage) {
        if (!session.game_menu.open) {
            session.game_menu.open = true;
            host.send(sim_host::op::ClearInput {});
        }
        session.menu_opened_by_tutorial = true;
    } else if (session.menu_opened_by_tutorial) {
        session.menu_opened_by_tutorial = false;
        session.game_menu.open = false;
    }
    if (!ui_holds_input)
        ui_holds_input = session.open_menu || session.game_menu.open;

    // The colours sheet's columns cycle with the arena's clock, so every client of an arena shows the same shade.
    if (auto* sheets = session.sprites->game_sprites())
        sheets->colors.set_cycle_tick(tick);

    send_focus(session, ui_holds_input);

    // Taken every frame, sound on or off, so that they never pile up; the engine drops them while off.
    bool const sound_on = state.settings.sound_enabled && (!tutorial || !tutorial->paused || tutorial->finished);
    if (state.sound)
        state.sound->apply_sound_commands(std::move(output.sounds), state.settings.sound_volume, sound_on);
    return std::move(output.events);
}

// Applies the step's client events as UI commands. Without a frame or resources from the renderer,
// the events are dropped.
void App::apply_client_events(session::World const& world, std::vector<session::ClientEvent> events)
{
    auto* frame = m_running->renderer->frame();
    auto* resources = m_running->renderer->resources();
    if (!frame || !resources)
        return;
    for (auto const& event : events)
        game_view::apply_ui_command(world, *frame, *resources, event);
}

// Waits for the sheets and then for a settled frame rate. The session slot gets the sprites after
// more than LOADING_SETTLED_FRAMES settled frames (three in a row), or after
// LOADING_SETTLE_LIMIT_MS from when the sprites first appeared, whichever comes first.
void App::update_loading(slot::Loading& loading)
{
    // Taking the sheets uploads tens of textures, which the loading screen does not draw: they wait for the first
    // presented frame, so that it comes that much sooner (or for the instant the window is shown without one).
    if (!loading.sprites && m_running->sheets && m_schedule.sheets_may_load(now_ms()))
        loading.sprites = m_running->sheets->poll(*m_running->renderer);
    if (!loading.sprites)
        return;
    double const now = now_ms();
    // The settle count restarts when the sprites first appear. redraw counts settled frames only
    // after this time is set.
    if (!loading.first_seen_ms) {
        loading.first_seen_ms = now;
        loading.settled_frames = 0;
    }
    if (loading.settled_frames <= LOADING_SETTLED_FRAMES && now - *loading.first_seen_ms < LOADING_SETTLE_LIMIT_MS)
        return;
    m_session_slot->sprites_loaded(std::move(*loading.sprites));
}

// Draws the current slot's screen: the loading screen, the active game, the ended message, or the
// sign-in form. It submits the frame, then saves the config if it changed.
RedrawResult App::redraw()
{
    auto& state = *m_running;
    auto& renderer = *state.renderer;
    double const now = now_ms();
    // An unmoved pointer is hidden once, while focused. on_focus resets the activity time and
    // shows the cursor again.
    if (state.window_focused && !state.pointer.cursor_hidden && now - state.pointer.activity_ms >= CURSOR_IDLE_MS) {
        state.window->set_cursor_visible(false);
        state.pointer.cursor_hidden = true;
    }

    bool stars = state.settings.render_stars;
    SpriteSet const* sprites = nullptr;
    if (auto* loading = std::get_if<slot::Loading>(&state.session)) {
        // A frame within SETTLED_FRAME_GAP_MS of the previous one adds to the settled count, and a
        // longer gap resets it. For example, frames at 0, 40, 90 and 250 ms give 1, 2, then 0.
        if (loading->first_seen_ms) {
            if (loading->last_frame_ms)
                loading->settled_frames
                    = now - *loading->last_frame_ms <= SETTLED_FRAME_GAP_MS ? loading->settled_frames + 1 : 0;
            loading->last_frame_ms = now;
        }
    } else if (auto* active = std::get_if<slot::Active>(&state.session)) {
        draw_active(*active->session);
        sprites = active->session->sprites.get();
    } else if (auto* ended = std::get_if<slot::Ended>(&state.session)) {
        draw_ended(ended->message);
    } else if (std::holds_alternative<slot::AwaitingSignIn>(state.session)) {
        // The sign-in screen applies only a changed classic HUD scale, rebuilding the projection
        // after it, and always draws the stars.
        if (state.settings.classic_hud_scale != renderer.classic_hud_scale()) {
            renderer.set_classic_hud_scale(state.settings.classic_hud_scale);
            auto const [width, height] = state.window->inner_size();
            renderer.update_projection(width, height);
        }
        if (state.sign_in)
            state.sign_in->draw(renderer);
        stars = true;
    }
    // Only an active session passes its sprites to the renderer.
    auto const result = renderer.render_frame(stars, sprites);
    render::mark_phase("submit");
    // The save is checked after every submitted frame, so a settings change is written soon after
    // it is drawn.
    persist();
    render::mark_phase("persist");
    return result;
}

// Draws the end-of-session message in red, with its first line at half the interface height.
void App::draw_ended(std::string const& message)
{
    auto const lines = ended_screen_lines(message);
    draw_centred_lines(lines, 0.5f, simulation::TextColour::Red);
}

// Centres wrapped lines in interface units. For example, width 1280 at interface scale 2 gives 640
// units; with 8-unit cells that is 80 columns, and a 20-glyph line (160 units) starts at x = 240.
// Each line moves down by one cell height.
void App::draw_centred_lines(
    std::span<std::string_view const> lines, float top_share, simulation::TextColour colour, SpriteSet const* shade)
{
    auto& drawing = *m_services.seams.drawing;
    auto const [width, height] = m_running->window->inner_size();
    float const scale
        = render::interface_scale(m_running->renderer->classic_hud_scale(), m_running->window->scale_factor());
    float const interface_width = static_cast<float>(width) / scale;
    float y = static_cast<float>(height) / scale * top_share;
    // At least one column is kept, so a very narrow window still wraps into lines.
    auto const columns = static_cast<std::size_t>(std::max(interface_width / drawing.cell_width(), 1.0f));
    for (auto const line : wrap_screen_lines(lines, columns)) {
        float const text_width = static_cast<float>(base::glyph_count(line)) * drawing.cell_width();
        float const x = interface_width / 2.0f - text_width / 2.0f;
        // The shade goes first: on the same level, what is drawn later lies above.
        if (shade != nullptr)
            drawing.draw_shade(*m_running->renderer, *shade, x - SHADE_MARGIN, y, text_width + 2.0f * SHADE_MARGIN,
                drawing.cell_height(), base::Layer::Top);
        drawing.draw_text(*m_running->renderer, line, x, y, base::Layer::Top, colour);
        y += drawing.cell_height();
    }
}

// Draws an active session. It pushes the current settings to the renderer and drawing, then draws
// the radar, the game view, any reconnection notice, the menus and the perf overlay. It then sends
// the layout or the view anchor, reflecting this frame's menu.
void App::draw_active(Session& session)
{
    auto& state = *m_running;
    auto& renderer = *state.renderer;
    auto& drawing = *m_services.seams.drawing;
    auto& settings = state.settings;
    auto const& world = session.host->world();
    bool const ui_holds_input = session.open_menu || session.game_menu.open;
    auto const [width, height] = state.window->inner_size();

    // The zoom and the classic HUD scale reach the renderer only when they differ, so the projection is
    // rebuilt only after a change.
    if (settings.render_scale != renderer.zoom()) {
        // The applied zoom is clamped to 0.25 to 8, and a NaN setting becomes 0.25.
        renderer.set_zoom(clamp_scale(settings.render_scale, 0.25f, 8.0f));
        renderer.update_projection(width, height);
    }
    renderer.set_hud_scale(settings.hud_scale);
    renderer.set_nametag_scale(settings.nametag_scale);
    if (settings.classic_hud_scale != renderer.classic_hud_scale()) {
        renderer.set_classic_hud_scale(settings.classic_hud_scale);
        renderer.update_projection(width, height);
    }
    renderer.set_frame_pacing(pacing_setting(settings.frame_pacing));
    drawing.apply_display_settings(renderer, settings);
    drawing.prepare_sprites(renderer, *session.sprites);
    drawing.update_radar(renderer, world, settings);
    render::mark_phase("radar");
    if (drawing.can_draw_game_view(renderer, *session.sprites)) {
        // The latency probe's rows and the frame's traces are marked around the drawing, not inside it.
        mark_game_view_start(world);
        drawing.draw_game_view(renderer, world, settings, session.key_map, *session.sprites, ui_holds_input);
        mark_game_view_drawn(world, drawing.view_state(), renderer);
    }
    if (session.reconnection) {
        // Over the stopped arena, on the shade that keeps it readable over ships and prizes: why it stopped, and how
        // the way back goes.
        auto const notice = session.reconnection->notice(now_ms());
        std::vector<std::string_view> const lines(notice.begin(), notice.end());
        draw_centred_lines(lines, RECONNECT_NOTICE_TOP, simulation::TextColour::Yellow, session.sprites.get());
    }
    render::mark_phase("view");
    // Only probe runs in the tutorial add synthetic load. Its frame index comes from the clock,
    // wraps within a fixed period, and is clamped to the uint32_t range.
    if (world.tutorial && m_probe) {
        double const since_start = std::fmod(now_ms(), 600000.0) / 16.666666666666668;
        drawing.synthetic_load(
            renderer, *session.sprites, static_cast<uint32_t>(std::clamp(std::floor(since_start), 0.0, 4294967295.0)));
    }

    MenuContext context { settings, session.key_map, session.keybind_sets, world, session.sprites.get() };
    if (session.open_menu && session.open_menu->kind() == MenuKind::Customize) {
        // The customize menu closes as soon as the player's ship is not the spectator ship. While
        // it stays open, its banner preview is updated.
        if (own_ship(world) != arena_settings::SPECTATOR_SHIP) {
            session.open_menu.reset();
        } else if (auto* preview = session.open_menu->customize_preview()) {
            drawing.update_banner_preview(renderer, *preview, world.identity.banner, now_ms());
        }
    }
    // Like the view's own rectangles, the in-game menu's holds for the frame that drew it.
    session.game_menu_rect.reset();
    if (session.open_menu) {
        session.open_menu->draw(renderer, context);
    } else if (session.game_menu.open) {
        std::optional<std::string> set_name;
        // The keybind set's name is shown in the game menu only when there are two or more sets to
        // choose from.
        if (session.keybind_sets.sets().size() >= 2)
            set_name = session.keybind_sets.active_set().name;
        session.game_menu_rect
            = m_services.seams.menus->draw_game_menu(renderer, *session.sprites, state.window->fullscreen(), set_name);
    }
    // After the menus, so that the layout sent holds the in-game menu's rectangle of this frame.
    if (m_launch.environment.ui_feedback_changes_only) {
        sync_view_layout(session);
    } else {
        auto const anchors = drawing.layout_source().view_anchor;
        session.host->send(sim_host::op::SetViewAnchor { anchors[0], anchors[1] });
    }
    if (settings.show_perf)
        draw_perf_overlay(session);
}

// Draws the smoothed frame rate and the round-trip time at a quarter of the interface width.
void App::draw_perf_overlay(Session& session)
{
    double const now = now_ms();
    auto const dt = static_cast<float>((now - session.perf.last_frame_ms) / 1000.0);
    session.perf.last_frame_ms = now;
    auto& smoothed = session.perf.smoothed_s;
    // Exponential smoothing with weight 0.1 on the newest frame. For example, smoothed 0.016 s and
    // dt 0.020 s give 0.0164 s, shown as 61 fps.
    smoothed = smoothed == 0.0f ? dt : 0.9f * smoothed + 0.1f * dt;
    float const fps = smoothed == 0.0f ? 0.0f : std::round(1.0f / smoothed);
    // NaN shows as 0, and both the frame rate and the ping are clamped to 0 to 999, so the text
    // keeps a bounded width.
    auto const shown_fps = static_cast<uint32_t>(std::clamp(std::isnan(fps) ? 0.0f : fps, 0.0f, 999.0f));
    auto const ping = std::clamp(session.host->world().connection.round_trip_ms, 0, 999);
    auto const [width, height] = m_running->window->inner_size();
    (void)height;
    float const scale
        = render::interface_scale(m_running->renderer->classic_hud_scale(), m_running->window->scale_factor());
    float const x = static_cast<float>(width) / scale / 4.0f;
    m_services.seams.drawing->draw_text(*m_running->renderer, fmt::format("{} fps  {} ms", shown_fps, ping), x, 2.0f,
        base::Layer::Top, simulation::TextColour::Orange);
}

// Hands the candidate config and the current time to save_if_changed, which decides whether to
// write.
void App::persist()
{
    auto& state = *m_running;
    state.config.save_if_changed(persist_candidate(state), now_ms());
}

// Tries a final save at exit, for a change whose earlier save failed or that came after the last
// frame.
void App::persist_at_exit()
{
    auto& state = *m_running;
    state.config.save_at_exit(persist_candidate(state));
}

}
