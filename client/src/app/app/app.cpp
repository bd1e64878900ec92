// The application handler's reactions to the loop's callbacks: the first resume, window events, application
// events and the end of the loop.
#include "app/app.h"

#include "app/app_native_probe.h"
#include "app/window_icon.h"
#include "app/world_reads.h"
#include "base/arith.h"
#include "base/log.h"
#include "base/thread.h"
#include "base/verify.h"
#include "native_latency/control_trace.h"
#include "platform/desktop_notifications.h"

#include <cmath>
#include <fmt/format.h>
#include <tuple>
#include <utility>

namespace quellix::app {

namespace {

constexpr base::LogTarget LOG { "quellix" };

base::ProcessClock const g_process_clock;

}

AppServices production_services(Seams seams, std::shared_ptr<StartupPrefetch> prefetch)
{
    AppServices services;
    services.clock = &g_process_clock;
    services.config = std::make_shared<FileConfigStore>();
    services.renderer
        = [prefetch = std::move(prefetch)](AppWindow& window) { return make_vulkan_renderer(window, prefetch); };
    services.seams = std::move(seams);
    return services;
}

App::App(LaunchConfig launch, EventLoop& loop, AppServices services)
    : m_clock(services.clock ? *services.clock : g_process_clock)
    , m_services(std::move(services))
    , m_proxy(loop.create_proxy())
    , m_launch(std::move(launch))
{
    // Whoever waits to hear that the program runs (the update keeper) is the caller's to name.
    QX_VERIFY(m_services.seams.first_frame_presented);
    m_services.seams = complete_seams(std::move(m_services.seams), m_launch);
    if (!m_services.config)
        m_services.config = std::make_shared<FileConfigStore>();
    if (!m_services.renderer)
        m_services.renderer = [](AppWindow& window) { return make_vulkan_renderer(window); };

    auto const& environment = m_launch.environment;
    if (!environment.sim_thread) {
        auto thread = base::Thread::spawn("quellix-wake", [proxy = m_proxy] { wake_loop(proxy); });
        if (!thread)
            base::panic("failed to spawn thread");
        thread->detach();
    }
    m_probe = m_services.seams.probe(m_proxy, m_launch);
    m_unlock_fps = environment.unlock_fps;
    m_async_acquire = environment.async_acquire;
    m_late_input = environment.late_input;
}

App::~App()
{
    if (!m_running)
        return;
    // The session goes first: a threaded simulation stops and its thread is joined before anything it may
    // still reach is dropped.
    m_session_slot->end();
    platform::set_attention_handler({});
    platform::set_activation_handler({});
}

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
    auto const probe_window = m_probe ? m_launch.environment.probe.window : ProbeWindowSwitches {};
    if (m_probe) {
        // The probe measures what reaches the screen, so nothing may cover its window.
        attributes.always_on_top = true;
        if (probe_window.largest_monitor) {
            auto const monitors = loop.available_monitors();
            if (auto const monitor = largest_monitor(monitors)) {
                attributes.position = probe_window_position(*monitor);
                LOG.info("{}", selected_monitor_line(*monitor));
            }
        }
        // Screen coordinates, the unit of the window's size, are physical pixels on the systems the probe runs on.
        if (probe_window.size)
            std::tie(attributes.width, attributes.height) = *probe_window.size;
    }

    auto window = loop.create_window(attributes);
    if (!window) {
        // A machine without a display (over SSH) or without a driver to draw with is a condition to tell the player,
        // not a fault of the program: the entry says it on standard error and ends with its status.
        LOG.error("Could not open the window: {}", window.error());
        m_window_failure = window.error();
        loop.exit();
        return;
    }
    if (m_probe && probe_window.focus)
        (*window)->focus();
    auto renderer = m_services.renderer(**window);
    if (!renderer)
        base::panic(fmt::format("unable to create surface: {}", renderer.error()));

    m_input.reset();
    m_session_slot.reset();
    m_running.reset();
    m_running = std::make_unique<RunningState>();
    m_running->window = std::move(*window);
    m_running->renderer = std::move(*renderer);
    m_input.emplace(m_clock, m_services.seams, *m_running);
    m_session_slot.emplace(m_clock, m_services.seams, m_proxy, *m_running);
    build_running_state(loop);
    m_schedule.hide_until(now_ms() + SHOW_WINDOW_DELAY_MS);
    loop.set_control_flow(control_flow::WaitUntil { *m_schedule.show_window() });

    auto const [width, height] = m_running->window->inner_size();
    m_running->renderer->resize(width, height);
    if (auto* host = session_host(*m_running))
        host->send(sim_host::op::CloseChatInput {});
    redraw_now(loop);
}

void App::build_running_state(EventLoop&)
{
    auto& state = *m_running;
    state.launch = m_launch;
    // The saved settings replace the launch defaults; without a config the defaults and default bindings hold.
    state.config = ConfigKeeper(m_services.config);
    if (auto const damaged = state.config.load(state.launch.settings)) {
        LOG.warn("{}", config_reset_log_line(*damaged));
        state.start_notice = config_reset_notice(*damaged);
    }
    state.settings = state.config.stored().settings;
    for (auto const& keybind : state.config.stored().keybinds)
        state.key_map.bind_key(keybind.key, keybind.modifiers, keybind.action);
    state.motion_smoothing_override = state.launch.environment.motion_smoothing;
    if (state.motion_smoothing_override)
        state.settings.motion_smoothing = *state.motion_smoothing_override;
    state.sound = m_services.seams.sound();
    if (state.launch.show_connect_form && m_services.seams.sign_in)
        state.sign_in = m_services.seams.sign_in(state.launch);
    state.sheets = m_services.seams.sheets;
    state.pointer.activity_ms = now_ms();

    // Attention requests come from whichever thread runs the chat, clicks on notifications from the notification
    // worker; the window is touched on this one.
    platform::set_attention_handler(
        [proxy = m_proxy](bool critical) { (void)proxy.send_event(app_event::RequestAttention { critical }); });
    platform::set_activation_handler([proxy = m_proxy] { (void)proxy.send_event(app_event::ActivateWindow {}); });
}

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
                if (payload.button == MouseButton::Left)
                    m_input->on_mouse_button(payload.pressed);
            } else if constexpr (std::is_same_v<Event, window_event::Occluded>) {
                on_occluded(loop, payload.occluded);
            } else if constexpr (std::is_same_v<Event, window_event::RedrawRequested>) {
                frame(loop);
            } else if constexpr (std::is_same_v<Event, window_event::ScaleFactorChanged>) {
                on_scale_factor(loop, payload.scale);
            }
        },
        event);
}

void App::on_resized(EventLoop& loop, uint32_t width, uint32_t height)
{
    if (m_probe)
        LOG.info("native probe: resized={}x{}", width, height);
    m_running->renderer->resize(width, height);
    if (auto* host = session_host(*m_running))
        host->send(sim_host::op::CloseChatInput {});
    if (width != 0 && height != 0) {
        request_redraw(loop);
        loop.set_control_flow(control_flow::Poll {});
    } else {
        m_schedule.drop_timers();
        loop.set_control_flow(control_flow::Wait {});
    }
}

void App::on_scale_factor(EventLoop& loop, float scale)
{
    // The world zoom and the interface are in logical pixels: both cameras follow the display's scale.
    auto& renderer = *m_running->renderer;
    renderer.set_dpi_scale(std::isfinite(scale) && scale > 0.0f ? scale : 1.0f);
    auto const [width, height] = m_running->window->inner_size();
    renderer.update_projection(width, height);
    request_redraw(loop);
}

void App::on_focus(bool focused)
{
    if (m_probe && !focused)
        LOG.info("native probe: window focused=false");
    auto& state = *m_running;
    platform::set_window_focused(focused);
    if (focused)
        platform::clear_toasts();
    state.window_focused = focused;
    state.pointer.activity_ms = now_ms();
    show_cursor(state);
    if (!focused) {
        // Keys held when the focus goes would otherwise stay held in the game.
        if (auto* host = session_host(state))
            host->send(sim_host::op::ClearInput {});
    }
}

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
    if (m_schedule.drop_timed_redraw()) {
        request_redraw(loop);
        loop.set_control_flow(control_flow::Poll {});
    }
}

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
        LOG.info("native probe: window occluded={}", occluded);
    m_schedule.set_occluded(occluded);
    if (occluded) {
        m_schedule.drop_timers();
        m_running->renderer->discard_prepared_frame();
    } else {
        request_redraw(loop);
    }
}

void App::user_event(EventLoop& loop, AppEvent event)
{
    std::visit(
        [&](auto& payload) {
            using Event = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<Event, app_event::Exit>) {
                loop.exit();
            } else if constexpr (std::is_same_v<Event, app_event::SimStepped>) {
                if (payload.wake_pending)
                    payload.wake_pending->store(false);
                if (m_running)
                    update();
            } else if constexpr (std::is_same_v<Event, app_event::RunningStateReady>) {
                // Nothing in this build posts it: a running state is built only by the first resume.
            } else if constexpr (std::is_same_v<Event, app_event::ProbeDispatch>) {
                if (m_probe)
                    m_probe->write_dispatch_row(payload.record);
                if (m_running) {
                    if (auto* host = session_host(*m_running))
                        host->send(sim_host::op::RecordDispatch { payload.record });
                }
            } else if (!m_running) {
                return;
            } else if constexpr (std::is_same_v<Event, app_event::FrameToken>) {
                if (m_running->tokens.pending == payload.token)
                    redraw_now(loop);
            } else if constexpr (std::is_same_v<Event, app_event::DrawableAcquired>) {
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
                if (payload.key == 0 && m_launch.environment.probe.repel_keys) {
                    if (auto* host = session_host(*m_running))
                        host->send(sim_host::op::SetTutorialSlowmo { payload.pressed });
                }
                (void)m_input->dispatch_key(loop, *key, payload.pressed, false, std::nullopt,
                    std::pair { payload.probe_id, payload.posted_ms });
            } else if constexpr (std::is_same_v<Event, app_event::WakeTick>) {
                update();
            } else if constexpr (std::is_same_v<Event, app_event::StartSession>) {
                m_session_slot->apply_sign_in(std::move(payload.display_name), std::move(payload.token));
            } else if constexpr (std::is_same_v<Event, app_event::TutorialText>) {
                if (auto* host = session_host(*m_running)) {
                    host->send(sim_host::op::TutorialNotify { std::move(payload.text) });
                    if (tutorial_pause_holds(host->world()))
                        host->send(sim_host::op::ClearInput {});
                }
            } else if constexpr (std::is_same_v<Event, app_event::PrepareOnline>) {
                m_session_slot->prepare_online(std::move(payload));
            } else if constexpr (std::is_same_v<Event, app_event::Promote>) {
                if (auto* host = session_host(*m_running))
                    host->send(sim_host::command::Promote {});
            } else if constexpr (std::is_same_v<Event, app_event::SetBanner>) {
                if (auto* host = session_host(*m_running))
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

void App::probe_lifecycle_step(EventLoop& loop, native_latency::LifecycleStep step)
{
    using native_latency::LifecycleStep;
    LOG.info("native probe: surface lifecycle step={}", static_cast<unsigned>(step));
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
    auto const cancelled = std::exchange(state.tokens.pending, std::nullopt);
    if (cancelled && probe)
        probe->control_trace("dispatch_cancel", *cancelled);
    state.renderer->shut_down();
    // The cancellations (the frame token's, and a dispatch the renderer dropped) reach the file.
    if (probe)
        probe->flush_control_trace();
    if (auto* host = session_host(state))
        host->send(sim_host::command::Shutdown {});
    // A change whose save failed (or came after the last frame) gets one more try.
    persist_at_exit();
}

}
