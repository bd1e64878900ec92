// The game view's frame: its steps in their order.
#include "game_view/game_view.h"

#include "base/arith.h"
#include "base/font_text.h"
#include "base/game_time.h"
#include "game_view/arena_items.h"
#include "game_view/messages.h"
#include "game_view/ship_layers.h"
#include "game_view/spectate_view.h"
#include "game_view/tutorial_guide_view.h"
#include "game_view/view_context.h"
#include "game_view/world_layers.h"
#include "map/map.h"
#include "render/text_renderer.h"
#include "session/client_event.h"
#include "session/weapon_events.h"
#include "statbox/statbox.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <limits>

namespace quellix::game_view {

using player::Player;
using player::PlayerId;

float ui_scale(ViewScreen const& screen)
{
    // render::interface_scale combines the classic HUD scale with the DPI scale.
    return render::interface_scale(screen.scales.classic_hud_scale, screen.scales.dpi_scale);
}

// The surface size in interface pixels, truncated and saturated. For example, 1920 by 1080 at
// scale 2 gives 960 by 540.
std::pair<uint32_t, uint32_t> ui_size(ViewScreen const& screen)
{
    float const scale = ui_scale(screen);
    return { base::trunc_sat_cast<uint32_t>(screen.surface_width / scale),
        base::trunc_sat_cast<uint32_t>(screen.surface_height / scale) };
}

float world_scale(ViewScreen const& screen)
{
    // The floor keeps visible_world_rect from dividing by zero when either scale is 0.
    return std::max(screen.scales.dpi_scale * screen.scales.render_scale, 0.0001f);
}

// Half the surface in world pixels plus a 128-pixel margin, around the camera (given in tiles).
// The edges are in thousandths of a pixel and saturate. For example, a 1280-wide surface at scale
// 1 has half_w 768, so a camera at 1000 pixels gives a left edge of 232000.
VisibleRect visible_world_rect(ViewScreen const& screen, std::array<float, 2> camera)
{
    float const scale = world_scale(screen);
    double const half_w = std::trunc(static_cast<double>(screen.surface_width / scale)) * 0.5 + 128.0;
    double const half_h = std::trunc(static_cast<double>(screen.surface_height / scale)) * 0.5 + 128.0;
    double const cx = static_cast<double>(camera[0]) * map::TILE_PIXELS;
    double const cy = static_cast<double>(camera[1]) * map::TILE_PIXELS;
    auto const edge = [](double pixels) { return base::sat_mul<int32_t>(base::trunc_sat_cast<int32_t>(pixels), 1000); };
    return { edge(cx - half_w), edge(cy - half_h), edge(cx + half_w), edge(cy + half_h) };
}

// Fills only what the frame left unset; a shake of 0 counts as unset.
void take_world_frame_inputs(ViewFrame& frame, session::World const& world)
{
    if (!frame.tutorial)
        frame.tutorial = tutorial_view_of(world);
    if (!frame.own_pose)
        frame.own_pose = world.own_pose;
    if (frame.shake == 0)
        frame.shake = world.shake_ticks;
}

// The first call seeds the filter with the lead as it is. After that, a lead within 6 ms of the
// filter resets the counter and moves the filter by 1/32 of the gap: a filter of 20 and a lead of
// 24 give 20.125.
void filter_present_lead(GameViewState& state, double lead_ms)
{
    if (!state.lead_filter) {
        state.lead_filter = lead_ms;
        return;
    }
    if (!std::isfinite(lead_ms))
        return;
    double& value = *state.lead_filter;
    double const difference = lead_ms - value;
    if (std::fabs(difference) <= 6.0) {
        state.lead_counter = 0;
        value += (lead_ms - value) / 32.0;
        return;
    }
    // Larger jumps are counted while they keep one direction; a jump the other way restarts the
    // count at ±1, and the sixth one in a row snaps the filter to the lead.
    int32_t const step = difference > 0.0 ? 1 : -1;
    bool const same_sign = (state.lead_counter > 0 && step > 0) || (state.lead_counter < 0 && step < 0);
    state.lead_counter = (same_sign ? state.lead_counter : 0) + step;
    if (std::abs(state.lead_counter) >= 6) {
        state.lead_counter = 0;
        value = lead_ms;
    }
}

namespace {

input::KeyMap const& default_key_map()
{
    // Built once, on the first call; C++ initialises a function-local static only once, even
    // across threads.
    static input::KeyMap const keys = [] {
        input::KeyMap map;
        input::bind_default_keys(map);
        return map;
    }();
    return keys;
}

bool tutorial_time_runs(std::optional<TutorialView> const& tutorial)
{
    // Time runs with no tutorial, with a tutorial that overrides time, or with one that is
    // unpaused at a time scale within 0.001 of 1.
    return !tutorial || tutorial->override_time
        || (!tutorial->paused && std::fabs(tutorial->time_scale - 1.0f) <= 0.001f);
}

}

// A non-finite estimate is passed through. Otherwise the result is the whole-tick gap between the
// server's tick and the current tick, plus the estimate's fraction, clamped to ±6. For example, an
// estimate of 1002.4 with server tick 1002 and current tick 1001 gives 1.4.
double tick_clock_offset(session::World const& world, std::optional<TutorialView> const& tutorial, double m_ms)
{
    if (!tutorial_time_runs(tutorial))
        return 0.0;
    double const ticks = world.connection.server_ticks_at(m_ms);
    if (!std::isfinite(ticks))
        return ticks;
    int32_t const whole = base::tick_diff(world.connection.server_tick_at(m_ms), current_tick(world));
    return std::clamp(static_cast<double>(whole) + (ticks - std::floor(ticks)), -6.0, 6.0);
}

namespace {

using net::ConnectionPhase;

// Used for a player's radar mark, so that it shows on the small radar and on the full map alike.
constexpr uint8_t ON_BOTH_RADARS = session::MARKER_STYLE_RADAR | session::MARKER_STYLE_FULL_MAP;
/// The own energy under a turret's name shows from half the maximum down, whatever the setting for the own ship.
constexpr uint32_t TURRET_ENERGY_PERCENT = 50;

// The frame's time: the sub-tick offset and the own pose.
void time_the_frame(session::World const& world, persistence::GameSettings const& settings, ViewFrame const& frame,
    GameViewState& state)
{
    // A sub-tick offset exists only while playing with motion smoothing and without local input
    // prediction. It is taken one tick before the display time less the filtered lead, and is
    // clamped to -1.5 to 1.0; a non-finite result gives 0.
    state.sub_tick_offset = 0.0f;
    if (world.connection.phase == ConnectionPhase::Playing && settings.motion_smoothing
        && !frame.local_input_prediction) {
        filter_present_lead(state, frame.display_time_ms - frame.now_ms);
        double const m = frame.display_time_ms - state.lead_filter.value_or(0.0) - base::MS_PER_TICK;
        double const t = tick_clock_offset(world, frame.tutorial, m);
        state.sub_tick_offset = std::isfinite(t) ? static_cast<float>(std::clamp(t, -1.5, 1.0)) : 0.0f;
    }
    // The own pose is interpolated only while the offset at now_ms lies within 0 to 1; otherwise
    // there is no override and the player is drawn where the simulation has it.
    state.own_pose.reset();
    if (frame.own_pose) {
        auto const& pose = *frame.own_pose;
        double const t = tick_clock_offset(world, frame.tutorial, frame.now_ms);
        if (t >= 0.0 && t <= 1.0) {
            auto const lerp = [t](int32_t a, int32_t b) {
                return base::trunc_sat_cast<int32_t>(static_cast<double>(a) + (static_cast<double>(b) - a) * t);
            };
            double const turned = static_cast<double>(pose.rotation_base) + pose.rotation_delta * t;
            // The rotation wraps into 0 to 40000 and is divided by 1000. For example, a base of
            // 39500 turned by 1000 at t 0.8 gives 40300, which wraps to 300 and becomes rotation
            // 0.
            double const rotation = base::rem_euclid(std::trunc(turned), 40000.0) / 1000.0;
            state.own_pose = OwnPoseOverride { pose.player, lerp(pose.previous_x, pose.next_x),
                lerp(pose.previous_y, pose.next_y),
                static_cast<uint8_t>(std::clamp(std::trunc(std::isfinite(rotation) ? rotation : 0.0), 0.0, 255.0)) };
        }
    }
    if (frame.local_input_prediction)
        state.sub_tick_offset = 0.0f;
}

/// The Full bar's strips reach this far down (the fill, 6 high at y 13); the picture over them may reach further.
constexpr float FULL_BAR_STRIPS_BOTTOM = 19.0f;
/// The Subtle bar's height.
constexpr float SUBTLE_BAR_HEIGHT = 5.0f;

// The statbox's page rule and its drawing.
void draw_statbox_window(
    session::World const& world, HudInputs const& inputs, GameViewState& state, ViewSink& sink, HudDrawing& hud)
{
    auto const& settings = inputs.settings;
    // The select box is drawn even while the statbox itself is hidden or off.
    if (world.statbox.select_box)
        hud.draw_select_box(world, inputs, sink);
    auto const& box = world.statbox;
    if (box.rows.empty() || box.mode == statbox::StatboxMode::Off || box.hidden)
        return;
    std::size_t const rows = box.rows.size();
    // The page is at least one row, so `rows - page` below never wraps.
    auto const page = static_cast<std::size_t>(std::max<uint64_t>(settings.statbox_visible_count, 1));
    std::size_t first = rows < page ? 0 : std::min(state.statbox_first_row, rows - page);
    // The page scrolls just enough to keep the selected row on it. For example, with 20 rows, a
    // page of 5, a stored first row of 3 and row 10 selected, first becomes 6, showing rows 6 to
    // 10.
    if (box.selected_row >= first + page)
        first = box.selected_row + 1 >= page ? box.selected_row + 1 - page : 0;
    else if (box.selected_row < first)
        first = box.selected_row;
    // Kept for the next frame, so the page only moves when the selection leaves it.
    state.statbox_first_row = first;
    state.statbox_page = page;
    // The size was reset to zero at the start of the frame, so with no size returned the statbox
    // leaves no feedback rectangle.
    if (auto const size = hud.draw_statbox(world, inputs, sink, first, page))
        state.statbox_size = *size;
}

void record_feedback(GameViewState& state, ViewScreen const& screen)
{
    // Rectangles are in interface pixels. The statbox's is inset by 2, and the chat's runs from
    // its top to the bottom over 45% of the width; a zero size or a top of 0 records nothing.
    auto const [width, height] = ui_size(screen);
    if (state.statbox_size.first != 0 || state.statbox_size.second != 0) {
        state.feedback[tutorial::HudSlot::Statbox] = render::RectF { 2.0f, 2.0f,
            static_cast<float>(state.statbox_size.first) - 2.0f, static_cast<float>(state.statbox_size.second) - 2.0f };
    }
    if (state.chat_top && *state.chat_top != 0) {
        float const top = static_cast<float>(*state.chat_top);
        state.feedback[tutorial::HudSlot::Chat] = render::RectF { 0.0f, top, static_cast<float>(width) * 0.45f,
            std::max(static_cast<float>(height) - top, 0.0f) };
    }
}

// The view target: the followed player while a spectator follows one, else the own player.
PlayerId view_target_of(session::World const& world)
{
    // A followed target that is not in the player table falls back to the own player.
    if (auto const* spectator = std::get_if<simulation::spectate_controller::SpectateController>(&world.controller)) {
        if (spectator->mode == simulation::spectate_controller::SpectateMode::Following
            && world.players.find_player(spectator->target) != nullptr)
            return spectator->target;
    }
    return world.players.own_id();
}

void draw_status_line(ViewSink& sink, std::string_view text, TextColour colour, int32_t x, int32_t y)
{
    sink.text(TextCommand { .font = 1,
        .text = text,
        .x = x,
        .y = y,
        .layer = Layer::Top,
        .colour = colour,
        .align = render::TextAlign::Left,
        .opacity = 1.0f });
}

// One player with what goes with it.
void draw_player(ViewContext& context, Player const& player)
{
    using persistence::RenderNameMode;
    // Spectators and attached players are skipped here; a turret is drawn with the player it
    // rides, in the loop over `turrets` below.
    if (player.ship == arena_settings::SPECTATOR_SHIP || player.attached_to != player::NO_PLAYER)
        return;
    auto const drawn = player_draw_position(player, context.offset);
    if (!drawn)
        return;
    // A player with no draw position or no recent update gets nothing, not even a radar mark.
    if (!player::updated_recently(context.tick, player.last_update_tick))
        return;
    auto const& settings = context.settings;
    auto const& players = context.world.players;
    bool const is_target = player.id == context.view_target;
    int32_t const px = drawn->pixel_x;
    int32_t const py = drawn->pixel_y;
    bool const visible = context.visible.contains(drawn->world_x, drawn->world_y);
    bool const dead = player.respawn_countdown != 0;
    bool const exploding = player.explosion_timer != 0;
    // An explosion or warp flash is drawn even while the player waits to respawn.
    if (visible) {
        if (exploding)
            draw_ship_explosion(context, player, px, py);
        else if (player.flash_timer != 0)
            draw_ship_warp(context, player, px, py);
    }
    // `seen` governs the ship, its energy and its name; `radar_visible` governs only the radar
    // mark, and X-radar lifts both.
    bool const cloaked_enemy
        = (player.status & player::STATUS_CLOAK) != 0 && player.frequency != context.viewer_frequency;
    bool const seen = context.sees_all || !cloaked_enemy;
    bool const radar_visible
        = context.sees_all || player::player_visibility(players, player.id, context.viewer_frequency);
    // A dead player keeps its mark only while exploding, and the view player never gets one here.
    if (player.id != context.view_player && (!dead || exploding) && radar_visible) {
        // On the full map too: holding it must not hide the players that the small radar shows.
        context.sink.marker(render::Marker { drawn->world_x, drawn->world_y, context.tick, ON_BOTH_RADARS,
            session::player_draw_class(
                players, player.id, context.viewer_frequency, false, settings.radar_target_bounty) });
    }
    // Everything below is drawn only for a living player on screen.
    if (!visible || dead)
        return;

    draw_ship_sprite(context, player, px, py, seen);
    // The check keeps `ship - 1` within the ship settings.
    if (seen && player.ship >= 1 && player.ship <= arena_settings::SHIP_COUNT)
        draw_ship_hitbox(context, px, py, context.world.settings->ships[player.ship - 1u].radius_or_default());
    float turn_allowance = 0.0f;
    // The turn allowance is rotation speed / 10000, or 33 / 10000 while the engine is shut down,
    // and 0 when the own ship is not flying.
    if (context.flying()) {
        auto const& stats = context.ship->stats;
        turn_allowance
            = stats.engine_shutdown_timer != 0 ? 33.0f / 10000.0f : static_cast<float>(stats.rotation_speed) / 10000.0f;
    }
    if (is_target && context.flying())
        draw_aim_line(context, player, px, py, turn_allowance);

    // Tags start at the bottom-right of the ship, judged by the first ship frame, or by 18 pixels
    // each way when the sheet has none.
    auto const* first = sheet_of(context, render::SheetId::Ships).frame(0);
    float const half_w = first != nullptr ? static_cast<float>(first->width) / 2.0f : 18.0f;
    float const half_h = first != nullptr ? static_cast<float>(first->height) / 2.0f : 18.0f;
    float const tag_x = static_cast<float>(px) + half_w;
    float line_y = static_cast<float>(py) + half_h;

    auto const& own_catch = context.world.arena.balls.own_catch;
    // The hold time of a caught ball comes first, under the ship of the view target that carries
    // it.
    if (is_target && player.ball_carrier && own_catch.caught) {
        std::string const seconds
            = fmt::format("{:.1f}", base::ticks_to_seconds(static_cast<double>(own_catch.hold_ticks)));
        auto const [u, v] = context.sink.world_to_interface(tag_x, line_y);
        context.sink.text(TextCommand { .font = 1,
            .text = seconds,
            .x = u,
            .y = v,
            .layer = SHIP_TEXT_LAYER,
            .colour = TextColour::Orange,
            .align = render::TextAlign::Left,
            .opacity = 1.0f });
        line_y += context.line_height;
    }
    if (seen) {
        // Without an extra block only the view target shows its own energy. With one, the number
        // stands at the ship's left, right-aligned and coloured by its share of the ship's
        // maximum, and it leaves line_y unchanged.
        if (!player.extra_block) {
            if (is_target && tutorial::hud_shows(context.state.hud_mask, tutorial::HudElement::Energy))
                line_y = draw_own_energy(context, tag_x, line_y, settings.ship_energy_threshold);
        } else if (player.ship >= 1 && player.ship <= arena_settings::SHIP_COUNT) {
            uint32_t const energy = player.extra_block->block.energy;
            TextColour const colour
                = energy_colour(energy, context.world.settings->ships[player.ship - 1u].maximum_energy);
            auto const [u, v] = context.sink.world_to_interface(static_cast<float>(px) - half_w, line_y);
            std::string const number = fmt::format("{}", energy);
            context.sink.text(TextCommand { .font = 1,
                .text = number,
                .x = u,
                .y = v,
                .layer = SHIP_TEXT_LAYER,
                .colour = colour,
                .align = render::TextAlign::Right,
                .opacity = 1.0f });
        }
    }
    auto const mode = settings.render_name_mode;
    bool const leader = context.leader && *context.leader == player.id;
    // When anonymised, every player but the view target is tagged Friendly or Enemy by frequency,
    // and the bool turns off the name's cosmetics.
    auto const tag_of = [&](Player const& tagged) -> std::pair<std::string_view, bool> {
        if (tagged.id == context.view_target || !settings.anonymize_nametags)
            return { tagged.name, true };
        return { tagged.frequency == context.viewer_frequency ? "Friendly" : "Enemy", false };
    };
    if (seen && (mode == RenderNameMode::All || (mode == RenderNameMode::Others && !is_target))) {
        auto const [text, cosmetics] = tag_of(player);
        draw_name_tag(context, player, text, cosmetics, tag_x, line_y, leader, settings.render_player_ping);
        line_y += context.line_height;
    }

    // Cloaked enemy turrets are skipped unless the viewer sees all. Other turrets get a turret
    // frame (rotation mod 40) and a name unless names are off. A view target riding as a turret
    // gets the aim line, its energy from half the maximum down, and its name only in All mode.
    for (PlayerId id : player.turrets) {
        Player const* turret = players.find_player(id);
        if (turret == nullptr)
            continue;
        if (!context.sees_all && (turret->status & player::STATUS_CLOAK) != 0
            && turret->frequency != context.viewer_frequency)
            continue;
        bool const turret_is_target = turret->id == context.view_target;
        if (!turret_is_target) {
            auto const& sheet = sheet_of(context, render::SheetId::TeamTurret);
            if (sheet.has_frames())
                push_frame_centred(
                    context.sink, sheet, render::SheetId::TeamTurret, turret->rotation % 40u, px, py, Layer::Marks);
            if (mode != RenderNameMode::Off) {
                auto const [text, cosmetics] = tag_of(*turret);
                bool const turret_leader = context.leader && *context.leader == turret->id;
                draw_name_tag(
                    context, *turret, text, cosmetics, tag_x, line_y, turret_leader, settings.render_player_ping);
                line_y += context.line_height;
            }
            continue;
        }
        if (context.flying()) {
            draw_aim_line(context, *turret, px, py, turn_allowance);
            line_y = draw_own_energy(context, tag_x, line_y, TURRET_ENERGY_PERCENT);
        }
        if (mode == RenderNameMode::All) {
            auto const [text, cosmetics] = tag_of(*turret);
            bool const turret_leader = context.leader && *context.leader == turret->id;
            draw_name_tag(context, *turret, text, cosmetics, tag_x, line_y, turret_leader, settings.render_player_ping);
            line_y += context.line_height;
        }
    }
}

// Only points above 0 count, and a tie keeps the first player in record order; with no positive
// score there is no leader.
std::optional<PlayerId> find_leader(player::PlayerTable const& players)
{
    std::optional<PlayerId> leader;
    int32_t best = 0;
    for (auto const& player : players.records()) {
        int32_t const points = statbox::player_points(player);
        if (points > best) {
            best = points;
            leader = player.id;
        }
    }
    return leader;
}

// The arena, layer by layer from the bottom, and the layers over it; `spectate` is the spectator's HUD of the frame
// while the own player spectates.
void draw_arena(ViewContext& context, HudDrawing& hud, std::optional<SpectateHud> const& spectate)
{
    auto const& world = context.world;
    auto const& players = world.players;
    auto& state = context.state;
    Player const* target = players.find_player(context.view_target);

    // Without a valid target position, the camera stays where the last frame left it.
    if (target != nullptr && target->position_valid != 0) {
        auto const position = session::drawn_position(*target);
        state.camera = { map::units_to_tiles(position.x), map::units_to_tiles(position.y) };
    }
    if (context.frame.shake > 0 && context.settings.screen_shake_strength > 0.0f) {
        // A xorshift step (13, 17, 5) on state kept between frames.
        auto const next = [&state] {
            uint32_t x = state.shake_random;
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            state.shake_random = x;
            return x;
        };
        uint32_t const s1 = next();
        uint32_t const s2 = next();
        // Offsets range over ±m/2 steps of up to 1/16 tile. For example, a shake of 20 gives m 9,
        // so each axis moves by -4 to 4 steps.
        uint32_t const m = context.frame.shake / 4 + 4;
        float const strength = std::min(context.settings.screen_shake_strength, 1.0f) * 0.0625f;
        state.camera[0] += (static_cast<float>(s1 % m) - static_cast<float>(m / 2)) * strength;
        state.camera[1] += (static_cast<float>(s2 % m) - static_cast<float>(m / 2)) * strength;
    }
    place_world_camera(context);
    context.visible = visible_world_rect(context.screen, state.camera);

    if (spectate) {
        draw_spectate_hud(context, *spectate);
    } else if (context.ship != nullptr) {
        hud.draw_classic_hud(world, context.settings, context.sprites, context.state, context.sink);
        auto const& stats = context.ship->stats;
        if (stats.portal_placed != 0) {
            // The portal mark steps through the tile's corners by quarters of r. For example, a
            // timer of 20 gives r 30, which selects the corner at x + tile, y + tile.
            uint32_t const r = base::trunc_sat_cast<uint32_t>(static_cast<double>(stats.portal_timer) * 1.5) % 100;
            int32_t const x = stats.portal_x;
            int32_t const y = stats.portal_y;
            auto const corner = r < 25 ? std::pair { x, base::sat_add_i32(y, map::TILE_UNITS) }
                : r < 50 ? std::pair { base::sat_add_i32(x, map::TILE_UNITS), base::sat_add_i32(y, map::TILE_UNITS) }
                : r < 75 ? std::pair { base::sat_add_i32(x, map::TILE_UNITS), y }
                         : std::pair { x, y };
            context.sink.marker(
                render::Marker { corner.first, corner.second, context.tick, session::MARKER_STYLE_RADAR, 25 });
        }
    }

    context.sink.begin_frame(FrameSetup { context.tick, true, context.frame.tutorial.has_value() });
    // The viewer's own mark sits at the target's position, or at the camera's when that is
    // unknown. It shows on the full map only for a spectator, in colour 27 while carrying flags
    // and 28 otherwise.
    if (Player const* viewer = players.find_player(context.view_player)) {
        int32_t vx = 0;
        int32_t vy = 0;
        if (target != nullptr && target->position_valid != 0) {
            vx = target->position.x;
            vy = target->position.y;
        } else {
            vx = base::trunc_sat_cast<int32_t>(
                static_cast<double>(state.camera[0]) * static_cast<double>(map::TILE_UNITS));
            vy = base::trunc_sat_cast<int32_t>(
                static_cast<double>(state.camera[1]) * static_cast<double>(map::TILE_UNITS));
        }
        context.sink.marker(render::Marker { vx, vy, context.tick,
            viewer->ship == arena_settings::SPECTATOR_SHIP ? session::MARKER_STYLE_FULL_MAP : ON_BOTH_RADARS,
            static_cast<uint8_t>(viewer->flags_carried != 0 ? 27 : 28) });
    }
    // Found before the players are drawn, since the name tags mark the leader.
    context.leader = find_leader(players);

    // The view target last, so that it lies above the others.
    Player const* last = nullptr;
    std::optional<Player> posed;
    // `posed` is reused, so the reference returned is good only until the next call; each
    // draw_player is done with it by then.
    auto const pose_of = [&](Player const& player) -> Player const& {
        if (!state.own_pose || state.own_pose->player != player.id)
            return player;
        posed = player;
        posed->position = { state.own_pose->x, state.own_pose->y };
        posed->position_valid = 1;
        posed->rotation = state.own_pose->rotation;
        return *posed;
    };
    for (auto const& player : players.records()) {
        if (player.id == context.view_target) {
            last = &player;
            continue;
        }
        draw_player(context, pose_of(player));
    }
    if (last != nullptr)
        draw_player(context, pose_of(*last));

    draw_weapons(context);
    draw_balls(context);
    // Ball marks are converted one by one into the sink's marker type.
    for (auto const& marker : ball_view_markers(
             world.arena.balls, players, context.viewer_frequency, context.tick, world.settings->ball_marker))
        context.sink.marker(render::Marker { marker.x, marker.y, marker.stamp, marker.style, marker.colour });
    context.visible = visible_world_rect(context.screen, state.camera);
    draw_map_objects(context);
    draw_door_tiles(context);
    // Prize sprites are only those whose tile corner lies in the visible rectangle, but every
    // prize gets a radar mark.
    auto const prizes = prize_drawing(world.prizes, context.tick, context.visible);
    auto const& prize_sheet = sheet_of(context, render::SheetId::Prize);
    for (auto const& sprite : prizes.sprites)
        push_frame(context.sink, prize_sheet, render::SheetId::Prize, sprite.frame, Space::World,
            static_cast<float>(sprite.x_pixels), static_cast<float>(sprite.y_pixels), sprite.layer, sprite.opacity);
    for (auto const& marker : prizes.markers)
        context.sink.marker(render::Marker { marker.x, marker.y, marker.stamp, marker.style, marker.colour });
}

}

std::optional<render::RectF> energy_bar_area(
    uint32_t ui_width, persistence::EnergyBarMode mode, render::SpriteFrame const* picture)
{
    // In 64-bit arithmetic, so the sums below cannot overflow. Subtle: bar = width / 3 + 24,
    // centred and widened by 1 on each side. For example, at width 640 the bar is 237 and the
    // rectangle is x 200, w 239.
    int64_t const width = ui_width;
    switch (mode) {
    case persistence::EnergyBarMode::Off:
        return std::nullopt;
    case persistence::EnergyBarMode::Subtle: {
        int64_t const bar = width / 3 + 24;
        int64_t const x0 = (width - bar) / 2;
        return render::RectF { static_cast<float>(x0 - 1), 0.0f, static_cast<float>(bar + 2), SUBTLE_BAR_HEIGHT };
    }
    case persistence::EnergyBarMode::Full:
        break;
    }
    // The strips, 0.35 of the width, and the picture over them, both centred.
    int64_t const strips = base::trunc_sat_cast<uint32_t>(0.35f * static_cast<float>(width));
    int64_t left = (width >> 1) - (strips >> 1);
    int64_t right = left + strips;
    float bottom = FULL_BAR_STRIPS_BOTTOM;
    if (picture != nullptr) {
        int64_t const picture_left = (width >> 1) - (int64_t { picture->width } >> 1);
        left = std::min(left, picture_left);
        right = std::max(right, picture_left + picture->width);
        bottom = std::max(bottom, static_cast<float>(picture->height));
    }
    return render::RectF { static_cast<float>(left), 0.0f, static_cast<float>(right - left), bottom };
}

void draw_game_view(session::World const& world, persistence::GameSettings const& settings,
    render::GameSprites const& sprites, ViewFrame const& frame, GameViewState& state, ViewSink& sink, HudDrawing& hud)
{
    ViewScreen const screen = sink.screen();
    uint32_t const tick = current_tick(world);
    auto const phase = world.connection.phase;
    // Disconnected still counts as in the arena, so the last world stays drawn under the
    // silent-zone warning.
    bool const in_arena = phase == ConnectionPhase::Playing || phase == ConnectionPhase::Disconnected;

    time_the_frame(world, settings, frame, state);
    // Everything the frame reports back is reset here, so a HUD element not drawn this frame
    // leaves no stale rectangle.
    state.hud_mask = frame.tutorial ? frame.tutorial->hud_mask : tutorial::HUD_ALL;
    state.feedback = {};
    state.statbox_size = { 0, 0 };
    state.chat_top.reset();
    sink.start_frame(state.sub_tick_offset, tick);
    sink.begin_frame(FrameSetup { tick, false, frame.tutorial.has_value() });

    // The classic HUD draws the energy bar later in the frame; the statbox, drawn first, keeps clear of it.
    std::optional<render::RectF> energy_bar;
    // The energy bar is reserved only when the own ship is controlled and the tutorial shows
    // energy.
    if (in_arena && session::own_ship_controller(world) != nullptr
        && tutorial::hud_shows(state.hud_mask, tutorial::HudElement::Energy)) {
        energy_bar = energy_bar_area(
            ui_size(screen).first, settings.energy_bar, sprites.sheet(render::SheetId::HealthBar).frame(0));
    }
    // The spectator's figures stand at the top in the middle, where the select box opens: it keeps clear of them.
    auto const* spectator = std::get_if<simulation::spectate_controller::SpectateController>(&world.controller);
    std::optional<SpectateHud> spectate;
    if (in_arena && spectator != nullptr) {
        auto const [ui_width, ui_height] = ui_size(screen);
        spectate = spectate_hud(*spectator, world.players, *world.settings, tick, static_cast<int32_t>(ui_width),
            static_cast<int32_t>(ui_height));
    }
    HudInputs const hud_inputs { settings, sprites, frame.now_ms, energy_bar,
        spectate ? spectate_figures_area(*spectate, sink.font_cell(SPECTATE_HUD_FONT).first) : std::nullopt };
    // The chat comes before the statbox, and both come before the arena.
    if (settings.show_chat && tutorial::hud_shows(state.hud_mask, tutorial::HudElement::Chat))
        state.chat_top = hud.draw_chat(world, hud_inputs, sink);
    if (tutorial::hud_shows(state.hud_mask, tutorial::HudElement::Statbox))
        draw_statbox_window(world, hud_inputs, state, sink, hud);

    auto const [width, height] = ui_size(screen);
    // The status line is centred at three quarters of the height. For example, at 640 by 480 with
    // 8-pixel cells, "Downloading" (11 glyphs) starts at x 276, y 360.
    if (!in_arena) {
        std::string_view const text = phase == ConnectionPhase::MapDownload ? "Downloading" : "Entering arena";
        auto const glyphs = static_cast<int32_t>(base::glyph_count(text));
        int32_t const x = static_cast<int32_t>(width / 2) - glyphs * screen.cell_width / 2;
        int32_t const y = static_cast<int32_t>(height) - static_cast<int32_t>(height / 4);
        draw_status_line(sink, text, TextColour::Blue, x, y);
        record_feedback(state, screen);
        return;
    }

    ViewContext context { world, settings, sprites, frame, state, sink, screen };
    context.tick = tick;
    context.offset = state.sub_tick_offset;
    context.ship = session::own_ship_controller(world);
    context.view_target = view_target_of(world);
    context.line_height = render::font_cell_size(screen.cell_height, screen.scales);
    // With the own ship, X-radar lets the viewer see all. A spectator takes its frequency from the
    // spectate controller, views the followed player when following, and sees all with its own
    // X-radar. Otherwise the own player's frequency is used, when there is one.
    if (context.ship != nullptr) {
        context.viewer_frequency
            = player::local_frequency(world.players, player::OwnShipViewer { world.players.own_id() });
        context.view_player = world.players.own_id();
        context.sees_all = (context.ship->stats.status & player::STATUS_XRADAR) != 0;
    } else if (spectator != nullptr) {
        bool const following = spectator->mode == simulation::spectate_controller::SpectateMode::Following;
        context.viewer_frequency
            = player::local_frequency(world.players, simulation::spectate_controller::frequency_viewer(*spectator));
        context.view_player = following ? spectator->target : world.players.own_id();
        context.sees_all = spectator->xradar_on != 0;
    } else {
        context.view_player = world.players.own_id();
        if (Player const* own = world.players.player())
            context.viewer_frequency = own->frequency;
    }
    draw_arena(context, hud, spectate);

    // Timed messages and notification cards are left out while a menu is open.
    if (!frame.menu_open) {
        draw_timed_messages(world.timed_messages, sink);
        draw_notification_cards(world.notifications, world_clock_tick(world, frame.now_ms), sink);
    }
    Player const* target = world.players.find_player(context.view_target);
    // The carry timer is the view target's.
    auto const flags
        = flag_status_drawing(world.flags, tick, context.viewer_frequency, target != nullptr ? target->flag_timer : 0);
    auto const& flag_sheet = sheet_of(context, render::SheetId::Flag);
    for (auto const& sprite : flags.flags) {
        auto const* flag_frame = flag_sheet.frame(sprite.frame);
        if (flag_frame == nullptr)
            continue;
        // Flags lie at the top of their layer, above the prizes and exhaust puffs that share it.
        SpriteCommand command { Space::World, SpriteSource::Sheet, render::SheetId::Flag, sprite.frame, *flag_frame,
            static_cast<float>(sprite.x_pixels), static_cast<float>(sprite.y_pixels), sprite.layer, sprite.opacity };
        command.within_layer = sprite.within_layer;
        sink.sprite(command);
    }
    for (auto const& marker : flags.markers)
        sink.marker(render::Marker { marker.x, marker.y, marker.stamp, marker.style, marker.colour });
    // The radar is drawn after every marker of the frame has been given to the sink.
    if (tutorial::hud_shows(state.hud_mask, tutorial::HudElement::Radar))
        hud.draw_radar(world, settings, sprites, state, sink);
    // The warning is a silent zone's: a zone that ordered the client off, like an end of any other kind, is told by
    // the chat line and the way back's notice with its reason.
    if (phase == ConnectionPhase::Disconnected && world.connection.zone_silent) {
        draw_status_line(sink, "WARNING: No data coming from server", TextColour::Yellow,
            static_cast<int32_t>(std::trunc(static_cast<double>(width) * 0.2)),
            static_cast<int32_t>(std::trunc(static_cast<double>(height) * 0.4)));
    }
    if (frame.lvz != nullptr) {
        auto const anchors = sink.hud_anchors();
        draw_lvz(*frame.lvz, anchors, sink);
    }
    // Recorded before the guide, which reads state.feedback.
    record_feedback(state, screen);
    // Last, so that it knows every HUD rectangle it keeps clear of.
    if (guide_visible(world, tick, state.tutorial_end_tick)) {
        // The guide is given every HUD rectangle recorded this frame.
        GuideSurroundings around { frame.menu_open, {} };
        for (auto const& rect : state.feedback) {
            if (rect)
                around.hud.push_back(*rect);
        }
        draw_tutorial_guide(world, frame.key_map != nullptr ? *frame.key_map : default_key_map(), around,
            state.tutorial_guide_place, sink);
    }
}

}
