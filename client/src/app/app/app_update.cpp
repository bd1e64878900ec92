// The once-per-frame update: the session's settings, focus and layout handed to the simulation, the step and
// what it produced, the loading screen's wait, and the slot's keeper told what changed (connecting, sign-in,
// log-out, lost connection).
#include "app/app.h"
#include "app/world_reads.h"
#include "base/arith.h"
#include "base/log.h"
#include "game_view/ui_command.h"
#include "platform/desktop_notifications.h"
#include "render/camera.h"
#include "render/frame_resources.h"
#include "render/game_sprites.h"
#include "render/render_frame.h"
#include "sim_trace/sim_trace.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quellix::app {

namespace {

constexpr base::LogTarget LOG { "quellix" };

/// How long the loading screen waits for the frame rate to settle once the sheets are there.
constexpr double LOADING_SETTLE_LIMIT_MS = 5000.0;
/// Settled frames past which loading ends.
constexpr uint32_t LOADING_SETTLED_FRAMES = 2;

uint32_t saturated_size(float value)
{
    if (!(value > 0.0f))
        return 0;
    if (value > 4294967040.0f)
        return 0xFFFF'FFFFu;
    return static_cast<uint32_t>(value);
}

}

ViewSizes view_sizes(uint32_t width, uint32_t height, float scale_factor, float zoom, float classic_hud_scale)
{
    float const divisor = std::max(zoom * scale_factor, 0.0001f);
    float const interface = render::interface_scale(classic_hud_scale, scale_factor);
    auto const w = static_cast<float>(width);
    auto const h = static_cast<float>(height);
    return { saturated_size(w / divisor), saturated_size(h / divisor), saturated_size(w / interface),
        saturated_size(h / interface) };
}

void App::note_notifications_setting(Session& session)
{
    bool const enabled = m_running->settings.desktop_notifications;
    if (session.desktop_notifications_seen == enabled)
        return;
    session.desktop_notifications_seen = enabled;
    platform::set_notifications_enabled(enabled);
}

void App::sync_view_layout(Session& session)
{
    auto const& renderer = *m_running->renderer;
    auto const [width, height] = m_running->window->inner_size();
    session::ViewLayout layout = m_services.seams.drawing->layout_source();
    if (session.game_menu_rect)
        layout.rects[tutorial::HudSlot::Menu] = layout_rect(*session.game_menu_rect);
    auto const sizes
        = view_sizes(width, height, m_running->window->scale_factor(), renderer.zoom(), renderer.classic_hud_scale());
    layout.view_width = sizes.view_width;
    layout.view_height = sizes.view_height;
    layout.hud_width = sizes.hud_width;
    layout.hud_height = sizes.hud_height;
    layout.view_delay = m_running->settings.motion_smoothing && !sim_trace::local_input_prediction();
    if (m_launch.environment.ui_feedback_changes_only && session.view_layout_sent == layout)
        return;
    session.view_layout_sent = layout;
    session.host->send(sim_host::op::UpdateViewLayout { layout });
}

void App::send_focus(Session& session, bool ui_holds_input)
{
    if (m_launch.environment.ui_feedback_changes_only && session.focus_sent == ui_holds_input)
        return;
    session.focus_sent = ui_holds_input;
    session.host->send(sim_host::command::Mode { ui_holds_input });
}

void App::update()
{
    auto& state = *m_running;
    std::optional<sim_host::sim_event::ConnectionLost> lost;
    if (auto* active = std::get_if<slot::Active>(&state.session)) {
        auto& settings = state.settings;
        for (auto& event : update_active(*active->session)) {
            std::visit(
                [&](auto& payload) {
                    using Event = std::decay_t<decltype(payload)>;
                    namespace sim_event = sim_host::sim_event;
                    if constexpr (std::is_same_v<Event, sim_event::ChatLinesSet>) {
                        settings.chat_lines = payload.lines;
                    } else if constexpr (std::is_same_v<Event, sim_event::SoundLevelSet>) {
                        settings.sound_volume = static_cast<float>(std::min<uint8_t>(payload.level, 10)) / 10.0f;
                        settings.sound_enabled = payload.level != 0;
                    } else if constexpr (std::is_same_v<Event, sim_event::PublicChatHiddenSet>) {
                        settings.hide_public_chat = payload.hidden;
                    } else if constexpr (std::is_same_v<Event, sim_event::RenderScaleSet>) {
                        settings.render_scale = payload.scale;
                    } else if constexpr (std::is_same_v<Event, sim_event::ConnectionLost>) {
                        // Of several in one batch, the last one counts.
                        lost = std::move(payload);
                    } else if constexpr (std::is_same_v<Event, sim_event::ReconnectFailed>) {
                        LOG.warn("Reconnect failed: {}", payload.error);
                    } else if constexpr (std::is_same_v<Event, sim_event::BackgroundConnectFailed>) {
                        LOG.warn("Background connect failed: {}", payload.error);
                    } else if constexpr (std::is_same_v<Event, sim_event::EscapeAnswered>) {
                        m_input->escape_answered(*active->session, payload.id, payload.menu);
                    }
                },
                event);
        }
        m_input->check_escape_answer(*active->session);
    } else if (auto* loading = std::get_if<slot::Loading>(&state.session)) {
        update_loading(*loading);
    } else if (auto* connecting = std::get_if<slot::Connecting>(&state.session)) {
        m_session_slot->update_connecting(*connecting);
    }
    m_session_slot->update_life_cycle(std::move(lost));
    // Only a session's frames restate or stop its loops: once it has ended (or before one starts) nothing else
    // would, and the engine hum would drone on under the sign-in screen.
    if (!std::holds_alternative<slot::Active>(state.session) && state.sound)
        state.sound->apply_sound_commands({}, state.settings.sound_volume, false);
}

std::vector<sim_host::SimEvent> App::update_active(Session& session)
{
    auto& state = *m_running;
    auto& host = *session.host;
    if (m_probe)
        m_probe->count_update();
    bool ui_holds_input = session.open_menu || session.game_menu.open;
    note_notifications_setting(session);

    double const now = now_ms();
    auto const dt = static_cast<float>((now - session.last_update_ms) / 1000.0);
    session.last_update_ms = now;

    m_services.seams.drawing->advance_animations(*state.renderer, host.world().connection.tick);
    sync_view_layout(session);
    if (!persistence::settings_equal(state.settings, session.settings_sent)) {
        session.settings_sent = state.settings;
        host.send(sim_host::command::Settings { session.settings_sent });
    }

    host.step(dt);
    auto output = host.take_output();
    auto const& world = host.world();
    if (!state.start_notice.empty() && in_arena(world))
        host.send(sim_host::op::ShowNotice { std::exchange(state.start_notice, {}) });
    state.renderer->set_camera_position(world.camera.x_tiles, world.camera.y_tiles);
    uint32_t const tick = world.connection.tick;
    state.renderer->expire_markers(tick);
    apply_client_events(world, std::move(output.client_events));

    auto const tutorial = tutorial_state(world);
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

void App::apply_client_events(session::World const& world, std::vector<session::ClientEvent> events)
{
    auto* frame = m_running->renderer->frame();
    auto* resources = m_running->renderer->resources();
    if (!frame || !resources)
        return;
    for (auto const& event : events)
        game_view::apply_ui_command(world, *frame, *resources, event);
}

void App::update_loading(slot::Loading& loading)
{
    // Taking the sheets uploads tens of textures, which the loading screen does not draw: they wait for the first
    // presented frame, so that it comes that much sooner (or for the instant the window is shown without one).
    if (!loading.sprites && m_running->sheets && m_schedule.sheets_may_load(now_ms()))
        loading.sprites = m_running->sheets->poll(*m_running->renderer);
    if (!loading.sprites)
        return;
    double const now = now_ms();
    if (!loading.first_seen_ms) {
        loading.first_seen_ms = now;
        loading.settled_frames = 0;
    }
    if (loading.settled_frames <= LOADING_SETTLED_FRAMES && now - *loading.first_seen_ms < LOADING_SETTLE_LIMIT_MS)
        return;
    m_session_slot->sprites_loaded(std::move(*loading.sprites));
}

}
