// Weapon, ball and map-object layers.
#include "game_view/world_layers.h"

#include "base/arith.h"
#include "base/game_time.h"
#include "game_view/ship_layers.h"
#include "map/map.h"
#include "session/client_event.h"
#include "simulation/ball.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>
#include <optional>
#include <vector>

namespace quellix::game_view {

using player::Player;
using render::SheetId;
using simulation::Weapon;

namespace {

// Four animation counters taken from one tick. a4 steps every 5 ticks through 0 to 3, and a6 steps
// every 6 ticks through 0 to 9. a10 and d4 come from base::animation_step, modulo 10 and 4. For t
// = 23: a4 = (23 / 5) % 4 = 0 and a6 = (23 / 6) % 10 = 3.
struct Counters {
    uint32_t a4;
    uint32_t a10;
    uint32_t a6;
    uint32_t d4;
};

Counters counters(uint32_t t)
{
    uint32_t const step = base::animation_step(t);
    return { (t / 5) % 4, step % 10, (t / 6) % 10, step % 4 };
}

// Levels come from the zone's weapon words: a level past the sheets' rows would select another weapon's frames
// or none at all.
uint32_t level_of(uint32_t level) { return std::min<uint32_t>(level, 3); }

// The simulation's bullet level, clamped to a sheet row by level_of.
uint32_t bullet_level(Weapon const& weapon) { return level_of(simulation::bullet_level(weapon.description)); }

// Only the low bit of mine_flag counts, so any even value is a plain bomb.
bool is_mine(Weapon const& weapon) { return (weapon.description.mine_flag & 1) != 0; }

// Divides before flooring, so a position just below zero lands on pixel -1 rather than 0. Results
// outside int32 saturate instead of wrapping.
int32_t floor_pixels(double units)
{
    return base::trunc_sat_cast<int32_t>(std::floor(units / static_cast<double>(map::PIXEL_UNITS)));
}

}

std::optional<WeaponSprite> weapon_sprite(Weapon const& weapon, uint32_t t, Player const* owner)
{
    auto const [a4, a10, a6, d4] = counters(t);
    (void)d4;
    auto const& d = weapon.description;
    bool const emp = d.emp_flag != 0;
    uint32_t const bomb_level = level_of(d.bomb_level);
    switch (d.type) {
    case simulation::WEAPON_BULLET:
        // Each level owns a row of four frames, and a4 walks through it. Level 2 with a4 = 3 gives
        // frame 11. Bouncing bullets use the same layout 20 frames further on.
        return WeaponSprite { SheetId::Bullets, (bullet_level(weapon) * 4) % 256 + a4, Layer::Weapons };
    case simulation::WEAPON_BOUNCING_BULLET:
        return WeaponSprite { SheetId::Bullets, (bullet_level(weapon) * 4) % 256 + a4 + 20, Layer::Weapons };
    case simulation::WEAPON_BOMB:
    case simulation::WEAPON_PROXIMITY_BOMB: {
        // Bomb rows are ten frames wide, and a10 walks across one. EMP is tested before bounces,
        // so an EMP bomb that bounces still uses the EMP row. For example, level 1, EMP, a10 = 7
        // gives 10 + 40 + 7 = 57. Mines keep the same offsets on their own sheet, without a
        // bouncing row.
        uint32_t const level = (bomb_level * 10) % 256;
        if (is_mine(weapon))
            return WeaponSprite { SheetId::Mines, (emp ? level + 40 : level) + a10, Layer::Weapons };
        return WeaponSprite { SheetId::Bombs,
            (emp                          ? level + 40
                    : d.bounces_left != 0 ? level + 80
                                          : level)
                + a10,
            Layer::Weapons };
    }
    case simulation::WEAPON_REPEL: {
        // Age in ticks since spawn, never negative. The frame advances every 6 ticks and stops at
        // 9, so a repel 20 ticks old shows frame 3 and one past 54 ticks holds the last frame.
        int32_t const age = std::max(base::tick_diff(weapon.tick, weapon.spawn_tick), 0);
        return WeaponSprite { SheetId::Repel, std::min<uint32_t>(static_cast<uint32_t>(age) / 6, 9), Layer::Repels };
    }
    case simulation::WEAPON_DECOY: {
        if (owner == nullptr)
            return std::nullopt;
        // The decoy turns opposite to the owner around the facing in type_byte_1. With b1 = 10 and
        // the owner at 12: mirrored = 298 % 256 % 40 = 2, then rotation = 304 % 256 % 40 = 8.
        // Adding 256 and 40 keeps the unsigned sums from wrapping below zero.
        uint32_t const b1 = d.type_byte_1;
        uint32_t const mirrored = ((owner->rotation + 256 - b1 + 40) % 256) % 40;
        uint32_t const rotation = ((b1 + 256 - mirrored + 40) % 256) % 40;
        return WeaponSprite { SheetId::Ships, ship_frame(owner->ship, static_cast<uint8_t>(rotation)),
            Layer::AfterShips };
    }
    case simulation::WEAPON_BURST:
        // type_byte_1 only chooses between two rows, 0 and anything else. That gives frames 16 to
        // 19 or 36 to 39.
        return WeaponSprite { SheetId::Bullets, std::min<uint32_t>(d.type_byte_1, 1) * 20 + a4 + 16, Layer::Weapons };
    case simulation::WEAPON_THOR:
        // Thor has a single row of ten frames, 120 to 129, on the bomb sheet.
        return WeaponSprite { SheetId::Bombs, a10 + 120, Layer::Weapons };
    case simulation::WEAPON_SHRAPNEL:
        // Bit 0 of type_byte_1 chooses a block of 30 frames, type_byte_2 (clamped to 2) a row of
        // 10, and a6 the column. With b1 = 1, b2 = 2 and a6 = 4 the frame is 30 + 20 + 4 = 54.
        return WeaponSprite { SheetId::Shrapnel,
            std::min<uint32_t>(d.type_byte_1 & 1, 1) * 30 + std::min<uint32_t>(d.type_byte_2, 2) * 10 + a6,
            Layer::Weapons };
    default:
        return std::nullopt;
    }
}

// Radii are computed in thousandths, in 64 bits, then truncated; anything under 1000 gives no
// outline. A proximity bomb at level 2 with proximity 3 gives (3 + 2) * 18000 - 14000 = 76000, so
// 76. A thor with proximity 3 gives 94. Proximity 0 at level 0 gives -14000, so none.
std::optional<int32_t> proximity_radius(Weapon const& weapon, int16_t proximity)
{
    int64_t value = 0;
    switch (weapon.description.type) {
    case simulation::WEAPON_BOMB:
        return 4;
    case simulation::WEAPON_PROXIMITY_BOMB:
        value = (int64_t { proximity } + level_of(weapon.description.bomb_level)) * 18000 - 14000;
        break;
    case simulation::WEAPON_THOR:
        value = int64_t { proximity } * 18000 + 40000;
        break;
    default:
        return std::nullopt;
    }
    if (value < 1000)
        return std::nullopt;
    return static_cast<int32_t>(value / 1000);
}

namespace {

// The radar value of a decoy, from its owner.
uint8_t decoy_marker_value(ViewContext const& context, Player const* owner)
{
    // Without an owner the decoy gets the same value as the last case. Order decides ties: a
    // teammate carrying flags or the ball still gets 36, and a carrier gets 31 even with a crown.
    if (owner == nullptr)
        return 33;
    if (owner->frequency == context.viewer_frequency)
        return 36;
    if (owner->flags_carried != 0 || owner->ball_carrier)
        return 31;
    if (owner->crown)
        return 32;
    if (owner->bounty < context.settings.radar_target_bounty)
        return 34;
    return 33;
}

// Decoys are marked for every viewer. Bombs and thors are marked only when the viewer sits in a
// real ship whose bomb_marker_level is above 0. Mines also need mine_radar on that ship, though
// thors do not.
void weapon_markers(ViewContext& context, Weapon const& weapon, Player const* owner)
{
    auto const type = weapon.description.type;
    if (type == simulation::WEAPON_DECOY) {
        context.sink.marker(render::Marker {
            weapon.x, weapon.y, context.tick, session::MARKER_STYLE_RADAR, decoy_marker_value(context, owner) });
        return;
    }
    if (type != simulation::WEAPON_BOMB && type != simulation::WEAPON_PROXIMITY_BOMB && type != simulation::WEAPON_THOR)
        return;
    Player const* viewer = context.world.players.find_player(context.view_player);
    if (viewer == nullptr || viewer->ship < 1 || viewer->ship > arena_settings::SHIP_COUNT)
        return;
    // Ship numbers start at 1, so the settings table is indexed by ship - 1. The range check above
    // keeps that index valid.
    auto const& ship = context.world.settings->ships[viewer->ship - 1u];
    uint32_t const radar_level = ship.bomb_marker_level;
    if (radar_level == 0 || (type != simulation::WEAPON_THOR && is_mine(weapon) && !ship.mine_radar))
        return;
    // A weapon shows when its clamped level + 1 reaches the radar level. Radar level 3 shows
    // levels 2 and 3 only. Because levels clamp at 3, a radar level of 5 or more shows none.
    if (level_of(weapon.description.bomb_level) + 1 < radar_level)
        return;
    context.sink.marker(render::Marker { weapon.x, weapon.y, context.tick, session::MARKER_STYLE_RADAR, 35 });
}

// The weapon's pixel position at the frame's offset.
std::pair<int32_t, int32_t> weapon_pixels(ViewContext const& context, Weapon const& weapon)
{
    // The frame's offset is measured from the arena's tick. A weapon already stepped `ahead` ticks
    // past it has that much less left to move. With an offset of 0.4 and one tick ahead, u becomes
    // 0 and the stored position is drawn as it is.
    uint32_t const step_tick = context.world.arena.tick;
    double u = context.offset;
    if (int32_t const ahead = base::tick_diff(weapon.tick, step_tick); ahead > 0)
        u = std::max(u - ahead, 0.0);
    if (u == 0.0)
        return { map::units_to_pixels(weapon.x), map::units_to_pixels(weapon.y) };
    double motion_x = 0.0;
    double motion_y = 0.0;
    // A positive u extrapolates along the velocity. A negative u moves back along the last step's
    // displacement, but only for a weapon stepped at the arena tick. A weapon spawned this tick
    // and not yet moved falls back to its velocity, except shrapnel, which stays where it is.
    if (u > 0.0) {
        motion_x = weapon.velocity_x;
        motion_y = weapon.velocity_y;
    } else if (weapon.tick == step_tick) {
        bool const moved = weapon.x != weapon.previous_x || weapon.y != weapon.previous_y;
        if (moved || weapon.tick != weapon.spawn_tick) {
            motion_x = static_cast<double>(weapon.x) - weapon.previous_x;
            motion_y = static_cast<double>(weapon.y) - weapon.previous_y;
        } else if (weapon.description.type != simulation::WEAPON_SHRAPNEL) {
            motion_x = weapon.velocity_x;
            motion_y = weapon.velocity_y;
        }
    }
    return { floor_pixels(weapon.x + motion_x * u), floor_pixels(weapon.y + motion_y * u) };
}

}

// Each weapon goes to the radar before the visibility test, so weapons off screen still leave
// marks. Only those inside the visible rectangle become sprites.
void draw_weapons(ViewContext& context)
{
    auto const& players = context.world.players;
    using persistence::HitboxMode;
    auto const hitboxes = context.settings.hitboxes;
    for (auto const& weapon : context.world.arena.weapons.weapons) {
        // A weapon never stepped since spawning and more than 5 ticks old is skipped entirely,
        // radar mark included.
        if (weapon.tick == weapon.spawn_tick && base::tick_diff(context.tick, weapon.spawn_tick) > 5)
            continue;
        Player const* owner = players.find_player(weapon.owner);
        weapon_markers(context, weapon, owner);
        if (!context.visible.contains(weapon.x, weapon.y))
            continue;
        auto const sprite = weapon_sprite(weapon, context.tick, owner);
        if (!sprite)
            continue;
        auto const [x, y] = weapon_pixels(context, weapon);
        auto const& sheet = sheet_of(context, sprite->sheet);
        push_frame_centred(context.sink, sheet, sprite->sheet, sprite->frame, x, y, sprite->layer);
        if (weapon.description.type == simulation::WEAPON_DECOY && owner != nullptr) {
            // The decoy passes for its owner: outline and name tag as the ship would have them.
            if (owner->ship >= 1 && owner->ship <= arena_settings::SHIP_COUNT)
                draw_ship_hitbox(context, x, y, context.world.settings->ships[owner->ship - 1u].radius_or_default());
            // No name tag for a decoy of the player being watched, or when names are turned off.
            if (owner->id != context.view_target
                && context.settings.render_name_mode != persistence::RenderNameMode::Off) {
                auto const* frame = sheet.frame(sprite->frame);
                // The tag is anchored half a frame right and down from the sprite's centre. When
                // the frame is missing, 18 pixels is used each way.
                float const half_w = frame != nullptr ? static_cast<float>(frame->width / 2) : 18.0f;
                float const half_h = frame != nullptr ? static_cast<float>(frame->height / 2) : 18.0f;
                bool const anonymous = context.settings.anonymize_nametags;
                std::string_view const text = !anonymous           ? std::string_view(owner->name)
                    : owner->frequency == context.viewer_frequency ? "Friendly"
                                                                   : "Enemy";
                bool const leader = context.leader && *context.leader == owner->id;
                draw_name_tag(context, *owner, text, !anonymous, static_cast<float>(x) + half_w,
                    static_cast<float>(y) + half_h, leader, context.settings.render_player_ping);
            }
        }
        // The outline spans x - r to x + r inclusive, hence 2r + 1. A plain bomb's radius of 4
        // draws a 9 by 9 square.
        if (hitboxes == HitboxMode::ProxWeapons || hitboxes == HitboxMode::All) {
            if (auto const r = proximity_radius(weapon, context.world.settings->proximity_distance)) {
                context.sink.outline(OutlineCommand { .space = Space::World,
                    .x = x - *r,
                    .y = y - *r,
                    .width = 2 * *r + 1,
                    .height = 2 * *r + 1,
                    .layer = Layer::Marks,
                    .opacity = context.settings.hitbox_opacity,
                    .solid = context.settings.hitbox_style == persistence::HitboxStyle::Solid });
            }
        }
    }
}

namespace {

// A loose ball whose catch hold-off exceeds this is not drawn at all; at or below it, it flashes.
inline constexpr uint32_t BALL_HIDDEN_FLASH = 80;

}

void draw_balls(ViewContext& context)
{
    auto const& sheet = sheet_of(context, SheetId::Powerball);
    if (!sheet.has_frames())
        return;
    uint32_t const a10 = counters(context.tick).a10;
    double const u = context.offset;
    int32_t const flash_period = context.world.settings->ball_flash_period;
    for (auto const& ball : context.world.arena.balls.balls) {
        if (ball.motion == simulation::BallMotion::None)
            continue;
        // Loose balls use row 0, or row 10 while they flash. They flash while the hold-off is
        // non-zero or for flash_period ticks after zone_time.
        if (ball.motion != simulation::BallMotion::Carried) {
            if (ball.catch_hold_off > BALL_HIDDEN_FLASH)
                continue;
            bool const flashing
                = ball.catch_hold_off != 0 || base::tick_diff(context.tick, ball.zone_time) < flash_period;
            uint32_t const row = flashing ? 10 : 0;
            int32_t x = map::units_to_pixels(ball.x);
            int32_t y = map::units_to_pixels(ball.y);
            // Same interpolation as weapons: the velocity for u ≥ 0, and the last step's dx/dy for
            // negative u only if the ball was stepped at the arena tick. There is no adjustment
            // for a ball ahead of the arena.
            if (u != 0.0) {
                double motion_x = 0.0;
                double motion_y = 0.0;
                if (u >= 0.0) {
                    motion_x = ball.velocity_x;
                    motion_y = ball.velocity_y;
                } else if (ball.last_stepped == context.world.arena.tick) {
                    motion_x = ball.dx;
                    motion_y = ball.dy;
                }
                x = floor_pixels(ball.x + motion_x * u);
                y = floor_pixels(ball.y + motion_y * u);
            }
            push_frame_centred(context.sink, sheet, SheetId::Powerball, row + a10, x, y, Layer::Balls);
            continue;
        }
        Player const* carrier = context.world.players.find_player(ball.carrier);
        if (carrier == nullptr || carrier->ship == arena_settings::SPECTATOR_SHIP)
            continue;
        auto const drawn = player_draw_position(*carrier, context.offset);
        if (!drawn)
            continue;
        // A carried ball sits 10 pixels from the carrier's centre, with the 40 facings at 9
        // degrees each. Rotation 0 gives 450 degrees, so (0, -10), straight up. Rotation 10 gives
        // 360 degrees, so (+10, 0), to the right. Offsets are truncated toward zero.
        double const degrees = static_cast<double>(((40 + 256 - carrier->rotation) % 256) * 9 + 90);
        double const radians = degrees * std::numbers::pi / 180.0;
        int32_t const x = drawn->pixel_x + static_cast<int32_t>(std::trunc(std::cos(radians) * 10.0));
        int32_t const y = drawn->pixel_y + static_cast<int32_t>(std::trunc(-std::sin(radians) * 10.0));
        push_frame_centred(context.sink, sheet, SheetId::Powerball, a10, x, y, Layer::Balls);
    }
}

namespace {

// period is the number of ticks one full pass through the sheet's frames takes.
struct ObjectSheet {
    SheetId sheet;
    uint32_t period;
};

// The six animated kinds in the order of the map's object lists.
constexpr std::array<ObjectSheet, 6> OBJECT_SHEETS { {
    { SheetId::Goal, 50 },
    { SheetId::AsteroidSmall, 150 },
    { SheetId::AsteroidSmall2, 150 },
    { SheetId::AsteroidLarge, 150 },
    { SheetId::SpaceStation, 100 },
    { SheetId::Wormhole, 250 },
} };
// Indexes into the map's object lists for the two brick-tile kinds drawn from the Brick sheet.
constexpr std::size_t TILE_252_LIST = 7;
constexpr std::size_t TILE_253_LIST = 8;
// A door cell whose grid holds this value is not drawn.
constexpr uint8_t TILE_OPEN_DOOR = 170;

// Tile coordinates are widened to 64 bits before scaling to units, so a large record cannot
// overflow. The edges are excluded, as in VisibleRect::contains.
bool tile_visible(VisibleRect const& rect, uint32_t record)
{
    int64_t const x = int64_t { map::tile_record_x(record) } * map::TILE_UNITS;
    int64_t const y = int64_t { map::tile_record_y(record) } * map::TILE_UNITS;
    return rect.left < x && x < rect.right && rect.top < y && y < rect.bottom;
}

// The pixel of a tile's top-left corner.
float tile_pixels(uint32_t tile) { return static_cast<float>(tile * static_cast<uint32_t>(map::TILE_PIXELS)); }

// The tiles whose corner can lie inside the visible rectangle, or none when it misses the map.
std::optional<map::TileRect> visible_tiles(VisibleRect const& rect)
{
    // A rectangle entirely left of or above the origin, or one with no area, yields none. A
    // negative left or top edge clamps to tile 0.
    if (rect.right <= 0 || rect.bottom <= 0 || rect.left >= rect.right || rect.top >= rect.bottom)
        return std::nullopt;
    auto tile_of = [](int32_t units) { return static_cast<uint32_t>(std::max(units, 0) / map::TILE_UNITS); };
    return map::TileRect { tile_of(rect.left), tile_of(rect.top), tile_of(rect.right), tile_of(rect.bottom) };
}

// Calls `draw` with each record of `list` that the view shows, in list order: through the list's position index
// when the view covers a small part of it, so that a frame costs the records in view, not every record.
template <typename Draw>
void for_each_visible(map::TileRecordList const& list, VisibleRect const& rect, Draw draw)
{
    // When the rectangle misses the map, an empty place list is used, so only the records outside
    // the map are tested. When the index gives no answer, every record is scanned.
    auto const area = visible_tiles(rect);
    auto const places
        = area ? list.places_within(*area) : std::optional<std::vector<uint32_t>> { std::vector<uint32_t> {} };
    if (!places) {
        for (uint32_t const record : list) {
            if (tile_visible(rect, record))
                draw(record);
        }
        return;
    }
    // Records outside the map are rare (the level reader drops them) and tested like the others.
    auto const& outside = list.index().outside;
    std::vector<uint32_t> order;
    order.reserve(places->size() + outside.size());
    // Merging two ascending index lists yields ascending indexes, which is list order. Both inputs
    // must therefore be sorted.
    std::merge(places->begin(), places->end(), outside.begin(), outside.end(), std::back_inserter(order));
    for (uint32_t const place : order) {
        if (tile_visible(rect, list[place]))
            draw(list[place]);
    }
}

}

void draw_map_objects(ViewContext& context)
{
    auto const& map = context.world.map;
    uint32_t const t = context.tick;
    uint32_t const a10 = counters(t).a10;
    for (std::size_t kind = 0; kind < OBJECT_SHEETS.size(); ++kind) {
        auto const& list = map.object_lists[kind];
        auto const id = OBJECT_SHEETS[kind].sheet;
        auto const& sheet = sheet_of(context, id);
        if (list.empty() || !sheet.has_frames())
            continue;
        auto const& info = render::sheet_info(id);
        uint32_t const n = info.columns * info.rows;
        // p is ticks per frame: the period split over the sheet's frames, at least 1. A 10-frame
        // sheet with period 150 changes frame every 15 ticks. A sheet without frames stays on
        // frame 0.
        uint32_t const p = std::max<uint32_t>(n == 0 ? 1 : OBJECT_SHEETS[kind].period / n, 1);
        for_each_visible(list, context.visible, [&](uint32_t record) {
            uint32_t frame = 0;
            // Goals in the viewer's own region use frames 0 to 8, others frames 9 to 17. 50 / 9 is
            // 5 ticks a frame, so nine frames take 45 ticks.
            if (kind == 0) {
                auto const x = static_cast<int32_t>(map::tile_record_x(record) * map::TILE_UNITS);
                auto const y = static_cast<int32_t>(map::tile_record_y(record) * map::TILE_UNITS);
                bool const own
                    = simulation::in_map_region(context.world.settings->goal_mode(), x, y, context.viewer_frequency);
                frame = (own ? 0 : 9) + (t / std::max<uint32_t>(50 / 9, 1)) % 9;
            } else if (n != 0) {
                frame = (t / p) % n;
            }
            push_frame(context.sink, sheet, id, frame, Space::World, tile_pixels(map::tile_record_x(record)),
                tile_pixels(map::tile_record_y(record)), Layer::Items);
        });
    }
    auto const& wall = sheet_of(context, SheetId::Brick);
    if (wall.has_frames()) {
        // Both brick-tile lists share the Brick sheet and its a10 animation; the second list is
        // drawn 10 frames further on.
        for (auto [list, extra] : { std::pair { TILE_252_LIST, 0u }, std::pair { TILE_253_LIST, 10u } }) {
            for_each_visible(map.object_lists[list], context.visible, [&](uint32_t record) {
                push_frame(context.sink, wall, SheetId::Brick, a10 + extra, Space::World,
                    tile_pixels(map::tile_record_x(record)), tile_pixels(map::tile_record_y(record)), Layer::Items);
            });
        }
    }
    // Only the bricks in view, found by tile, in list order as before.
    auto const area = visible_tiles(context.visible);
    if (!area)
        return;
    // Bricks placed in play come from the bricks' own position index and go to the Tiles layer.
    // The viewer's own frequency uses the row 10 frames on.
    for (uint32_t const place : map.bricks.places_within(*area)) {
        auto const& brick = map.bricks[place];
        if (!tile_visible(context.visible, brick.position_and_saved_tile))
            continue;
        uint32_t const frame = brick.frequency == context.viewer_frequency ? a10 + 10 : a10;
        push_frame(context.sink, wall, SheetId::Brick, frame, Space::World,
            tile_pixels(map::tile_record_x(brick.position_and_saved_tile)),
            tile_pixels(map::tile_record_y(brick.position_and_saved_tile)), Layer::Tiles);
    }
}

void draw_door_tiles(ViewContext& context)
{
    auto const* doors = context.sink.door_sheet();
    if (doors == nullptr || !doors->has_frames())
        return;
    uint32_t const d4 = counters(context.tick).d4;
    auto const& map = context.world.map;
    auto draw = [&](uint32_t record) {
        uint32_t const x = map::tile_record_x(record);
        uint32_t const y = map::tile_record_y(record);
        // Records outside the map skip both the visibility test and the grid lookup, so they are
        // always drawn.
        bool const outside = x >= map::MAP_SIDE_TILES || y >= map::MAP_SIDE_TILES;
        if (!outside && (!tile_visible(context.visible, record) || map.grid.at(x, y) == TILE_OPEN_DOOR))
            return;
        // Adding 94 and masking with 0xFC rounds down to a group of four frames, and d4 animates
        // within it. Tiles 162 to 165 give 256 & 0xFC = 0, so frames 0 to 3. Tiles 166 to 169 give
        // 4 to 7.
        uint32_t const frame = ((uint32_t { map::tile_record_tile(record) } + 94) & 0xFC) + d4;
        auto const* sprite = doors->frame(frame);
        if (sprite == nullptr)
            return;
        context.sink.sprite(SpriteCommand { .space = Space::World,
            .source = SpriteSource::Door,
            .sheet = SheetId::Ships,
            .frame_index = frame,
            .frame = *sprite,
            .x = tile_pixels(x),
            .y = tile_pixels(y),
            .layer = Layer::Tiles,
            .opacity = 1.0f });
    };
    // Records outside the map are drawn wherever they say, in their place in the list.
    auto const area = visible_tiles(context.visible);
    auto const places
        = area ? map.doors.places_within(*area) : std::optional<std::vector<uint32_t>> { std::vector<uint32_t> {} };
    // Without an index answer, every door goes through draw, which applies its own tests.
    if (!places) {
        for (uint32_t const record : map.doors)
            draw(record);
        return;
    }
    auto const& outside = map.doors.index().outside;
    std::vector<uint32_t> order;
    order.reserve(places->size() + outside.size());
    std::merge(places->begin(), places->end(), outside.begin(), outside.end(), std::back_inserter(order));
    for (uint32_t const place : order)
        draw(map.doors[place]);
}

}
