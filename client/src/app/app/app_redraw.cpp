// The once-per-frame drawing: the idle cursor, the display settings, the screen of the session slot's state,
// presenting, and saving the config when what it persists has changed.
#include "app/app.h"
#include "app/world_reads.h"
#include "arena_settings/arena_settings.h"
#include "base/arith.h"
#include "base/font_text.h"
#include "base/log.h"
#include "render/frame_stats.h"

#include <algorithm>
#include <cmath>

namespace quellix::app {

namespace {

constexpr base::LogTarget LOG { "quellix" };

/// An unmoved pointer over the focused window is hidden after this long.
constexpr double CURSOR_IDLE_MS = 2500.0;
/// Frames drawn this close together while loading count as settled.
constexpr double SETTLED_FRAME_GAP_MS = 100.0;

// A NaN scale maps to the low bound, because std::clamp gives no usable order for NaN; for
// example, a render scale of NaN becomes 0.25 and one of 10 becomes 8.
float clamp_scale(float value, float low, float high) { return std::isnan(value) ? low : std::clamp(value, low, high); }

// Standard, and any value outside the three named enumerators, falls out of the switch and maps to
// the renderer's Standard pacing.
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

}

// The session slot's state picks the screen. A loading slot only counts its settled frames, an
// active one draws the game and lends its sprites to the frame, an ended one draws its message,
// and sign-in draws the login form. The config is saved only after the frame is submitted, and the
// phase marks split the frame's time between drawing and saving.
RedrawResult App::redraw()
{
    auto& state = *m_running;
    auto& renderer = *state.renderer;
    double const now = now_ms();
    // The cursor_hidden flag keeps this from calling set_cursor_visible on every frame; for
    // example, last activity at 1000 ms and now 3500 ms gives 2500 >= 2500, so the pointer is
    // hidden.
    if (state.window_focused && !state.pointer.cursor_hidden && now - state.pointer.activity_ms >= CURSOR_IDLE_MS) {
        state.window->set_cursor_visible(false);
        state.pointer.cursor_hidden = true;
    }

    bool stars = state.settings.render_stars;
    SpriteSet const* sprites = nullptr;
    // Settled frames count only once the loading screen has first been seen. A frame within 100 ms
    // of the previous one adds one, and a longer gap resets the count; frames at 0, 50, 120 and
    // 300 ms give none, 1, 2 and then 0.
    if (auto* loading = std::get_if<slot::Loading>(&state.session)) {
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
        // The sign-in screen never passes through draw_active, so a changed classic HUD scale is
        // applied here as well, with the projection rebuilt for the window's size.
        if (state.settings.classic_hud_scale != renderer.classic_hud_scale()) {
            renderer.set_classic_hud_scale(state.settings.classic_hud_scale);
            auto const [width, height] = state.window->inner_size();
            renderer.update_projection(width, height);
        }
        if (state.login_form)
            state.login_form->draw(renderer);
        // Stars are drawn behind the login form whatever the setting says.
        stars = true;
    }
    auto const result = renderer.render_frame(stars, sprites);
    render::mark_phase("submit");
    persist();
    render::mark_phase("persist");
    return result;
}

// The message is centred in interface units: the window's pixels are divided by the interface
// scale and the text's width is its glyph count times the cell width. With a 1280-pixel window at
// scale 2 and 20 glyphs of 8 units, x = 320 - 80 = 240.
void App::draw_ended(std::string const& message)
{
    auto& drawing = *m_services.seams.drawing;
    auto const [width, height] = m_running->window->inner_size();
    float const scale = interface_scale(*m_running);
    float const text_width = static_cast<float>(base::glyph_count(message)) * drawing.cell_width();
    float const x = static_cast<float>(width) / scale / 2.0f - text_width / 2.0f;
    float const y = static_cast<float>(height) / scale / 2.0f;
    drawing.draw_text(*m_running->renderer, message, x, y, base::Layer::Top, simulation::TextColour::Red);
}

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
        // The zoom that reaches the renderer is kept within 0.25..8.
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
    drawing.draw_game_view(renderer, world, settings, session.key_map, *session.sprites, ui_holds_input);
    render::mark_phase("view");
    // The synthetic load runs only in the tutorial while the probe exists. Its counter is the time
    // within a ten-minute cycle measured in 60 Hz frames, 0..35999, so at 1000 ms it is 60.
    if (world.tutorial && m_probe) {
        double const since_start = std::fmod(now_ms(), 600000.0) / 16.666666666666668;
        drawing.synthetic_load(
            renderer, *session.sprites, static_cast<uint32_t>(std::clamp(std::floor(since_start), 0.0, 4294967295.0)));
    }

    MenuContext context { settings, session.key_map, session.keybind_sets, world, session.sprites.get() };
    // The customize menu closes once the own ship is no longer the spectator ship; while it stays
    // open, its banner preview is updated each frame.
    if (session.open_menu && session.open_menu->kind() == MenuKind::Customize) {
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
        // The active set's name is shown only when there is more than one set to choose between.
        if (session.keybind_sets.sets().size() >= 2)
            set_name = session.keybind_sets.active_set().name;
        session.game_menu_rect
            = m_services.seams.menus->draw_game_menu(renderer, *session.sprites, state.window->fullscreen(), set_name);
    }
    // After the menus, so that the layout sent holds the in-game menu's rectangle of this frame.
    if (m_launch.environment.ui_feedback_changes_only) {
        sync_view_layout(session);
    } else {
        auto const anchors = client_view_layout(drawing.layout_source()).view_anchor;
        session.host->send(sim_host::op::SetViewAnchor { anchors[0], anchors[1] });
    }
    if (settings.show_perf)
        draw_perf_overlay(session);
}

void App::draw_perf_overlay(Session& session)
{
    double const now = now_ms();
    // The frame time is smoothed exponentially, and the first sample is taken as is. A smoothed
    // 0.016 s and a new 0.026 s give 0.017 s, shown as 59 fps. The fps and the ping are each
    // clamped to 0..999, and a NaN fps shows as 0.
    auto const dt = static_cast<float>((now - session.perf.last_frame_ms) / 1000.0);
    session.perf.last_frame_ms = now;
    auto& smoothed = session.perf.smoothed_s;
    smoothed = smoothed == 0.0f ? dt : 0.9f * smoothed + 0.1f * dt;
    float const fps = smoothed == 0.0f ? 0.0f : std::round(1.0f / smoothed);
    auto const shown_fps = static_cast<uint32_t>(std::clamp(std::isnan(fps) ? 0.0f : fps, 0.0f, 999.0f));
    auto const ping = std::clamp(session.host->world().connection.round_trip_ms, 0, 999);
    auto const [width, height] = m_running->window->inner_size();
    (void)height;
    // The line sits a quarter of the way across the window, 2 interface units from the top.
    float const x = static_cast<float>(width) / interface_scale(*m_running) / 4.0f;
    m_services.seams.drawing->draw_text(*m_running->renderer, fmt::format("{} fps  {} ms", shown_fps, ping), x, 2.0f,
        base::Layer::Top, simulation::TextColour::Orange);
}

// Outside an active session there is no live key map or world, so keybinds, identity and keybind
// sets are copied from what is stored, and a save then leaves them unchanged. In a session they
// come from the live key map, the world's identity and the keybind sets' snapshot.
persistence::PersistedConfig persist_candidate(RunningState const& state)
{
    persistence::PersistedConfig candidate;
    candidate.settings = state.settings;
    // The environment's motion smoothing holds for this run only.
    if (state.motion_smoothing_override)
        candidate.settings.motion_smoothing = state.config.stored().settings.motion_smoothing;
    candidate.schema = persistence::CURRENT_SCHEMA;
    auto const* active = std::get_if<slot::Active>(&state.session);
    if (!active) {
        auto const& stored = state.config.stored();
        candidate.keybinds = stored.keybinds;
        candidate.identity = stored.identity;
        candidate.keybind_sets = stored.keybind_sets;
        candidate.active_keybind_set = stored.active_keybind_set;
        return candidate;
    }
    auto const& session = *active->session;
    candidate.keybinds = session.key_map.all_bindings();
    candidate.identity = session.host->world().identity;
    auto snapshot = session.keybind_sets.keybind_sets_snapshot(session.key_map);
    candidate.keybind_sets = std::move(snapshot.sets);
    candidate.active_keybind_set = snapshot.active;
    return candidate;
}

// This is called once per redraw; whether anything is written is up to save_if_changed, which
// receives the current time along with the candidate.
void App::persist()
{
    auto& state = *m_running;
    state.config.save_if_changed(persist_candidate(state), now_ms());
}

// The exit save is given the candidate with no time.
void App::persist_at_exit()
{
    auto& state = *m_running;
    state.config.save_at_exit(persist_candidate(state));
}

}
