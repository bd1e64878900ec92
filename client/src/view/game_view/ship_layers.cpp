// Ship layers, name tags and the camera placement.
#include "game_view/ship_layers.h"

#include "base/arith.h"
#include "base/font_text.h"
#include "base/game_time.h"
#include "base/layer.h"
#include "map/map.h"
#include "simulation/position_queries.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace quellix::game_view {

using player::Player;

// Pushes the sheet frame `index` with its top-left at (x, y) in `space`, unchanged. An index the
// sheet has no frame for draws nothing and is not reported.
void push_frame(ViewSink& sink, render::SpriteSheet const& sheet, render::SheetId id, uint32_t index, Space space,
    float x, float y, Layer layer, float opacity)
{
    auto const* frame = sheet.frame(index);
    if (frame == nullptr)
        return;
    sink.sprite(SpriteCommand { .space = space,
        .source = SpriteSource::Sheet,
        .sheet = id,
        .frame_index = index,
        .frame = *frame,
        .x = x,
        .y = y,
        .layer = layer,
        .opacity = opacity });
}

// Centres the frame on (x, y) in world space by moving its corner back half the frame's size.
// Halves are floored: a 33-pixel-wide frame at x 100 starts at 84. Saturating subtraction keeps
// coordinates near the int32 limits from wrapping.
void push_frame_centred(ViewSink& sink, render::SpriteSheet const& sheet, render::SheetId id, uint32_t index, int32_t x,
    int32_t y, Layer layer, float opacity)
{
    auto const* frame = sheet.frame(index);
    if (frame == nullptr)
        return;
    int32_t const left = base::sat_sub_i32(x, static_cast<int32_t>(frame->width / 2));
    int32_t const top = base::sat_sub_i32(y, static_cast<int32_t>(frame->height / 2));
    sink.sprite(SpriteCommand { .space = Space::World,
        .source = SpriteSource::Sheet,
        .sheet = id,
        .frame_index = index,
        .frame = *frame,
        .x = static_cast<float>(left),
        .y = static_cast<float>(top),
        .layer = layer,
        .opacity = opacity });
}

int32_t player_lag_ticks(Player const& player)
{
    // The lag its last extra block reported; none once the block has gone stale.
    return player.extra_block ? static_cast<int32_t>(player.extra_block->block.latency_ticks) : 0;
}

// Yields nothing when extrapolate_position finds no place. Otherwise it carries the extrapolated
// place both in world units and in pixels.
std::optional<DrawPosition> player_draw_position(Player const& player, float offset)
{
    // Behind the newest tick the last tick's motion stands for the previous velocity.
    auto const place = simulation::extrapolate_position(player, offset, player_lag_ticks(player), player.tick_motion);
    if (!place)
        return std::nullopt;
    return DrawPosition { place->world.x, place->world.y, place->pixels.x, place->pixels.y };
}

// The camera is kept in tiles. It is first rebased onto the own pose and then onto the
// extrapolated drawing position. Finally it is floored to a whole pixel and handed to the sink.
void place_world_camera(ViewContext& context)
{
    auto& camera = context.state.camera;
    auto const& players = context.world.players;
    Player const* target = players.find_player(context.view_target);
    // Keeps the camera's offset from the target but measures it from the pose's pixel position. A
    // camera exactly on the target's tile position moves onto the pose, floored to a pixel.
    if (auto const& pose = context.state.own_pose; pose && target != nullptr && target->position_valid != 0) {
        camera[0]
            = std::floor((camera[0] - map::units_to_tiles(target->position.x)) * static_cast<float>(map::TILE_PIXELS)
                  + static_cast<float>(map::units_to_pixels(pose->x)))
            / static_cast<float>(map::TILE_PIXELS);
        camera[1]
            = std::floor((camera[1] - map::units_to_tiles(target->position.y)) * static_cast<float>(map::TILE_PIXELS)
                  + static_cast<float>(map::units_to_pixels(pose->y)))
            / static_cast<float>(map::TILE_PIXELS);
    }
    // Between ticks (a nonzero offset) the same rebasing runs again on the result above. Its base
    // is the corrected position and its new anchor is the extrapolated pixel position, so the
    // camera follows the ship as drawn.
    if (context.offset != 0.0f && target != nullptr && target->position_valid != 0) {
        if (auto const drawn = player_draw_position(*target, context.offset)) {
            int32_t const base_x = base::sat_add_i32(target->position.x, target->display_correction.x);
            int32_t const base_y = base::sat_add_i32(target->position.y, target->display_correction.y);
            camera[0] = std::floor((camera[0] - map::units_to_tiles(base_x)) * static_cast<float>(map::TILE_PIXELS)
                            + static_cast<float>(drawn->pixel_x))
                / static_cast<float>(map::TILE_PIXELS);
            camera[1] = std::floor((camera[1] - map::units_to_tiles(base_y)) * static_cast<float>(map::TILE_PIXELS)
                            + static_cast<float>(drawn->pixel_y))
                / static_cast<float>(map::TILE_PIXELS);
        }
    }
    // On a whole pixel.
    float const tile_pixels = static_cast<float>(map::TILE_PIXELS);
    // Flooring rounds toward negative infinity, so a fractional pixel always moves the camera left
    // or up. The sink receives the same snapped values that stay in the state for the next frame.
    camera[0] = std::floor(camera[0] * tile_pixels) / tile_pixels;
    camera[1] = std::floor(camera[1] * tile_pixels) / tile_pixels;
    context.sink.set_camera(camera[0], camera[1]);
}

// The timer counts down from total_ticks to 0, walking the frames from first to last. With 10
// frames over 72 ticks, each frame lasts 72 / 10 = 7 ticks. Timer 72 gives frame 0; timer 0 gives
// 72 / 7 = 10, held at frame 9.
uint32_t explosion_frame(uint32_t frames, uint32_t total_ticks, uint32_t timer)
{
    if (frames == 0)
        return 0;
    // A custom sheet may bring more frames than the animation has ticks: each frame then lasts one tick.
    uint32_t const n = std::min(frames, total_ticks);
    // A timer above total_ticks counts as no time elapsed, so frame 0 is shown.
    uint32_t const elapsed = total_ticks - std::min(timer, total_ticks);
    // The integer step leaves the remainder to the last frame: with 7-tick frames over 72 ticks,
    // frame 9 covers elapsed 63 to 72.
    return std::min(n - 1, elapsed / (total_ticks / n));
}

namespace {

// Shared by the explosion and the warp-in. The frame is centred on the ship, on the explosion
// layer. A sheet without frames draws nothing.
void draw_timed_animation(
    ViewContext& context, render::SheetId id, uint32_t total, uint32_t timer, int32_t x, int32_t y)
{
    auto const& sheet = sheet_of(context, id);
    if (!sheet.has_frames())
        return;
    auto const frames = static_cast<uint32_t>(sheet.frames.size());
    push_frame_centred(context.sink, sheet, id, explosion_frame(frames, total, timer), x, y, EXPLOSION_LAYER);
}

}

void draw_ship_explosion(ViewContext& context, Player const& player, int32_t x, int32_t y)
{
    draw_timed_animation(context, render::SheetId::PlayerExplosion, EXPLOSION_TICKS, player.explosion_timer, x, y);
}

// The warp-in reuses the explosion's stepping with the Flash sheet, the flash timer and
// WARP_TICKS.
void draw_ship_warp(ViewContext& context, Player const& player, int32_t x, int32_t y)
{
    draw_timed_animation(context, render::SheetId::Flash, WARP_TICKS, player.flash_timer, x, y);
}

uint32_t ship_frame(uint8_t ship, uint8_t rotation)
{
    // Ship 0 counts as ship 1, and rotations past the last clamp to it. Ship 3 at rotation 5 is
    // frame 2 * SHIP_ROTATIONS + 5.
    uint32_t const row = std::clamp<uint32_t>(ship, 1, render::SHIP_COUNT) - 1;
    return row * render::SHIP_ROTATIONS + std::min<uint32_t>(rotation, render::SHIP_ROTATIONS - 1);
}

void draw_ship_sprite(ViewContext& context, Player const& player, int32_t x, int32_t y, bool seen)
{
    if (!seen)
        return;
    push_frame_centred(context.sink, sheet_of(context, render::SheetId::Ships), render::SheetId::Ships,
        ship_frame(player.ship, player.rotation), x, y, Layer::AfterShips);
}

// The square is 2 * radius + 1 wide so that it is centred on the pixel (x, y). Radius 3 spans x -
// 3 to x + 3, width 7. It is drawn only in the Ships and All modes.
void draw_ship_hitbox(ViewContext& context, int32_t x, int32_t y, int32_t radius)
{
    using persistence::HitboxMode;
    auto const mode = context.settings.hitboxes;
    if (radius < 1 || (mode != HitboxMode::Ships && mode != HitboxMode::All))
        return;
    context.sink.outline(OutlineCommand { .space = Space::World,
        .x = x - radius,
        .y = y - radius,
        .width = 2 * radius + 1,
        .height = 2 * radius + 1,
        .layer = Layer::Marks,
        .opacity = context.settings.hitbox_opacity,
        .solid = context.settings.hitbox_style == persistence::HitboxStyle::Solid });
}

void draw_aim_line(ViewContext& context, Player const& player, int32_t x, int32_t y, float turn_allowance)
{
    if (!context.settings.show_aim_line)
        return;
    auto const* first = sheet_of(context, render::SheetId::Ships).frame(0);
    // The line starts 4 units past the half of the ships' frame 0 larger side, or at 22 when the
    // sheet has no frame 0.
    float const inner = first != nullptr
        ? std::max(static_cast<float>(first->width), static_cast<float>(first->height)) / 2.0f + 4.0f
        : 22.0f;
    float const scale = world_scale(context.screen);
    // Half the surface's diagonal in world units, plus 64, reaches past any screen corner from a
    // centred ship. An 800 x 600 surface at scale 1 gives 500 + 64 = 564.
    float const reach
        = std::hypot(context.screen.surface_width / scale, context.screen.surface_height / scale) * 0.5f + 64.0f;
    context.sink.aim_line(AimLineCommand { player.id, player.rotation, turn_allowance, static_cast<float>(x),
        static_cast<float>(y), inner, reach, context.settings.aim_line_opacity });
}

TextColour energy_colour(uint32_t energy, uint32_t maximum)
{
    // The bounds use floored division. With maximum 1000, energy 250 is red and 251 to 500 yellow.
    // With maximum 1001 the quarter is still 250.
    if (energy <= maximum / 4)
        return TextColour::Red;
    if (energy <= maximum / 2)
        return TextColour::Yellow;
    return TextColour::Grey;
}

float draw_own_energy(ViewContext& context, float tag_x, float line_y, uint32_t threshold_percent)
{
    if (!context.flying() || threshold_percent == 0)
        return line_y;
    uint64_t const energy = context.ship->stats.energy;
    uint64_t const maximum = context.ship->stats.maximum_energy;
    // Compared as percentages in 64 bits, with the threshold capped at 100. With threshold 30 and
    // maximum 1000, energy 300 is drawn (30000 is not below 30000), while 301 is not.
    if (std::min<uint64_t>(threshold_percent, 100) * maximum < energy * 100)
        return line_y;
    auto const [u, v] = context.sink.world_to_interface(tag_x, line_y);
    std::string const number = fmt::format("{}", energy / 1000);
    context.sink.text(TextCommand { .font = 1,
        .text = number,
        .x = u,
        .y = v,
        .layer = SHIP_TEXT_LAYER,
        .colour = energy_colour(static_cast<uint32_t>(energy), static_cast<uint32_t>(maximum)),
        .align = render::TextAlign::Left,
        .opacity = 1.0f });
    // Only a drawn number takes a line; otherwise the caller's line_y comes back unchanged.
    return line_y + context.line_height;
}

uint32_t player_ping_ms(Player const& player)
{
    auto const count = static_cast<uint32_t>(std::min<uint64_t>(player.latency_sample_count, 16));
    if (count == 0)
        return 0;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < count; ++i)
        sum += player.latency_samples[i];
    // Each sample weighs 20 ms, and halves round up. Samples 3 and 4 give (140 + 1) / 2 = 70;
    // samples 1, 1 and 2 give (80 + 1) / 3 = 27.
    return (20 * sum + count / 2) / count;
}

std::string tag_text(Player const& player, std::string_view text, bool ping)
{
    // The name is the zone's: a line break in it would start a second row under the tag.
    std::string tag = base::one_row_text(text);
    // Suffixes follow in a fixed order. A name "Ace" with 2 flags, the ping flag, ping 70 and the
    // ball reads "Ace(2)[70] (Ball)".
    if (player.flags_carried != 0)
        tag += fmt::format("({})", player.flags_carried);
    if (ping)
        tag += fmt::format("[{}]", player_ping_ms(player));
    if (player.ball_carrier)
        tag += " (Ball)";
    return tag;
}

TextColour tag_colour(Player const& player, uint16_t viewer_frequency)
{
    // Team comes first, so a teammate carrying a flag or the ball stays yellow.
    if (player.frequency == viewer_frequency)
        return TextColour::Yellow;
    if (player.flags_carried != 0 || player.ball_carrier)
        return TextColour::Red;
    return TextColour::Blue;
}

void draw_name_tag(ViewContext& context, Player const& player, std::string_view text, bool with_cosmetics, float tag_x,
    float line_y, bool leader, bool ping)
{
    std::string const full = tag_text(player, text, ping);
    auto const [u, v] = context.sink.world_to_interface(tag_x, line_y);
    TagText tag;
    tag.banner_texture = context.sink.banner_texture(player.id);
    tag.text = full;
    tag.raw_name = player.name;
    // The frame's cosmetics callback wins over the player's own cosmetics. Without with_cosmetics
    // neither is used.
    if (with_cosmetics && context.frame.cosmetics)
        tag.cosmetics = context.frame.cosmetics(player);
    else if (with_cosmetics && player.cosmetics)
        tag.cosmetics = *player.cosmetics;
    tag.player = player.id;
    tag.enemy = player.frequency != context.viewer_frequency;
    tag.colour = tag_colour(player, context.viewer_frequency);
    // Gives the x where the text ends, in interface units. The crown and leader icons are then
    // laid on from there, left to right.
    float end = draw_font_text(context.sink, context.screen, tag, static_cast<float>(u), static_cast<float>(v),
        Layer::Marks, context.frame.display_time_ms / 1000.0, context.state.burn);
    // A single step in 0 to 9 animates both the crown and the shield, so they stay in step.
    uint32_t const frame = base::animation_step(context.tick) % 10;
    if (player.crown) {
        auto const& crown = sheet_of(context, render::SheetId::Crown);
        if (auto const* sprite = crown.frame(frame)) {
            push_frame(context.sink, crown, render::SheetId::Crown, frame, Space::Interface, std::trunc(end + 3.0f),
                static_cast<float>(v - 5), Layer::Marks);
            // Advances past the crown and its 3-unit gap so that the leader shield follows it.
            // Without a crown frame the shield starts right at the text's end.
            end += static_cast<float>(sprite->width) + 3.0f;
        }
    }
    if (leader) {
        push_frame(context.sink, sheet_of(context, render::SheetId::PointsShield), render::SheetId::PointsShield, frame,
            Space::Interface, std::trunc(end), static_cast<float>(v - 2), Layer::Marks);
    }
}

}
