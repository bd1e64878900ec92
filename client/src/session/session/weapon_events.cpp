// The weapon events of a tick: their hits on the own ship, and the trails, explosions and markers they leave in
// the view.
#include "session/weapon_events.h"

#include "base/arith.h"
#include "base/game_time.h"
#include "map/map.h"
#include "net/packet/c2s.h"
#include "session/client.h"
#include "session/session_log_targets.h"
#include "session/session_steps.h"
#include "simulation/ship_controller/ship_hits.h"

#include <algorithm>
#include <cstdlib>

namespace quellix::session {

namespace {

using simulation::WeaponEvent;
using simulation::WeaponEventKind;

// Only Ended and Hit events carry an outcome. Both the hit loop and the view loop skip every other
// kind, so a weapon yields at most its final event here.
bool ended_or_hit(WeaponEvent const& event)
{
    return event.kind == WeaponEventKind::Ended || event.kind == WeaponEventKind::Hit;
}

// These three kinds draw a BombExplosion, may leave a radar marker and restart the own ship's hit
// flash; guns and shrapnel do none of that.
bool is_bomb_type(uint8_t type)
{
    return type == simulation::WEAPON_BOMB || type == simulation::WEAPON_PROXIMITY_BOMB
        || type == simulation::WEAPON_THOR;
}

// How far inside its reach a weapon struck the own ship: the weapon's hit reach plus the ship's radius, less the
// larger axis distance between them.
int32_t hit_margin(
    WeaponEvent const& event, player::IntVec2 own, arena_settings::ArenaSettings const& settings, uint8_t own_ship)
{
    // The reach is in world units. A proximity bomb's reach grows with proximity_distance and its
    // level: distance 3 at level 1 gives (3 + 1) * 18000 - 14000 = 58000. A thor at distance 3
    // gives 94000. Every other weapon uses 4000. The sums run in int64 so large settings cannot
    // overflow before sat_cast clamps them.
    int64_t const proximity = settings.proximity_distance;
    int64_t reach = 4000;
    if (event.description.type == simulation::WEAPON_PROXIMITY_BOMB)
        reach = (proximity + event.description.bomb_level) * 18000 - 14000;
    else if (event.description.type == simulation::WEAPON_THOR)
        reach = proximity * 18000 + 40000;
    // An unknown ship index gets no record from settings.ship, so the radius falls back to the
    // default instead of dereferencing null.
    auto const* ship = settings.ship(own_ship);
    int64_t const radius
        = ship != nullptr ? ship->radius_or_default() : int64_t { arena_settings::DEFAULT_SHIP_RADIUS_PIXELS };
    // The distance is the larger axis gap, not a Euclidean one. Coordinates are widened first so
    // the subtraction cannot overflow. Example: reach 4000, a 14-pixel ship (14000 units) and gaps
    // of 10000 and 3000 give a margin of 18000 - 10000 = 8000.
    int64_t const distance = std::max(std::llabs(int64_t { own.x } - event.x), std::llabs(int64_t { own.y } - event.y));
    return base::sat_cast<int32_t>(reach + radius * map::PIXEL_UNITS - distance);
}

// Fills the death-clip record. death_tick is the connection's current tick, while hit_tick is the
// tick stamped on the weapon event, so the two can differ.
death_clip::ClipDeath clip_death(Client const& client, WeaponEvent const& event, player::Player const& own)
{
    death_clip::ClipDeath death;
    death.death_tick = client.connection.tick_counter();
    death.hit_tick = event.tick;
    death.weapon_serial = event.serial;
    death.weapon_spawn_tick = event.spawn_tick;
    death.weapon_x = event.x;
    death.weapon_y = event.y;
    // Without a valid own position the weapon's own spot stands in, so the recorded positions
    // coincide.
    player::IntVec2 const own_position = own.position_valid != 0 ? own.position : player::IntVec2 { event.x, event.y };
    death.own_x = own_position.x;
    death.own_y = own_position.y;
    // A margin is computed only for a direct Hit on the own player. Splash, Ended events and hits
    // on others leave the record's default.
    if (event.kind == WeaponEventKind::Hit && event.direct_hit == 1 && event.player == own.id)
        death.hit_margin = hit_margin(event, own_position, *client.world.settings, own.ship);
    death.killer = event.owner;
    death.contact = event.direct_hit;
    death.weapon_type = event.description.type;
    death.level = death_clip::clip_weapon_level(event.description);
    death.weapon_flags = death_clip::clip_weapon_flags(event.description);
    return death;
}

// A missing own player counts as not alive, as does any nonzero respawn countdown.
bool own_alive(player::PlayerTable const& players)
{
    auto const* own = players.player();
    return own != nullptr && own->respawn_countdown == 0;
}

// Coordinates arrive in world units and are stored in pixels. The parameter order differs from
// AnimationEvent's field order: start_tick comes before duration there.
AnimationEvent animation(uint8_t sheet, base::Layer layer, uint64_t first_frame, uint64_t end_frame, uint32_t duration,
    uint32_t start_tick, int32_t x_units, int32_t y_units)
{
    return AnimationEvent { first_frame, end_frame, start_tick, duration, map::units_to_pixels(x_units),
        map::units_to_pixels(y_units), sheet, layer };
}

// The rectangle around the camera in which weapons leave trails, in thousandths of a pixel.
simulation::ship_controller::WorldRect trail_rect(Client const& client, ViewLayout const& view)
{
    // The camera is kept in tiles, so the centre is converted to pixels first. The rectangle then
    // reaches half the view plus TRAIL_VIEW_MARGIN_PIXELS on each side. Example: a 1024-pixel-wide
    // view centred at 8192 px spans 7552 to 8832 px.
    float const centre_x = client.world.camera.x_tiles * static_cast<float>(map::TILE_PIXELS);
    float const centre_y = client.world.camera.y_tiles * static_cast<float>(map::TILE_PIXELS);
    float const half_width = static_cast<float>(view.view_width) / 2.0f + TRAIL_VIEW_MARGIN_PIXELS;
    float const half_height = static_cast<float>(view.view_height) / 2.0f + TRAIL_VIEW_MARGIN_PIXELS;
    // Pixels are truncated with saturation and then multiplied saturating, so a far camera clamps
    // at the int32 limits instead of wrapping.
    auto units = [](float pixels) { return base::sat_mul(base::trunc_sat_cast<int32_t>(pixels), map::PIXEL_UNITS); };
    return { units(centre_x - half_width), units(centre_y - half_height), units(centre_x + half_width),
        units(centre_y + half_height) };
}

// An empty member means the side or ship is unknown. Such a viewer matches no bomb's team and is
// warned of no enemy bomb.
struct Viewer {
    std::optional<uint16_t> frequency;
    std::optional<uint8_t> ship;
};

// Whose side the view takes: the own ship's, or the spectator's followed player or chosen team.
Viewer viewer_of(Client const& client)
{
    auto const& world = client.world;
    auto const* own = world.players.player();
    Viewer viewer;
    if (own != nullptr)
        viewer.ship = own->ship;
    // While flying, the own frequency and ship decide. A spectator following a player takes that
    // player's frequency and ship, and both become empty if the target is gone. In the other
    // spectate modes the chosen frequency is used and the own ship stays.
    if (own_ship_controller(world) != nullptr) {
        if (own != nullptr)
            viewer.frequency = own->frequency;
        return viewer;
    }
    auto const* spectator = std::get_if<simulation::spectate_controller::SpectateController>(&world.controller);
    if (spectator == nullptr)
        return viewer;
    if (spectator->mode == simulation::spectate_controller::SpectateMode::Following) {
        auto const* target = world.players.find_player(spectator->target);
        viewer.frequency = target != nullptr ? std::optional<uint16_t>(target->frequency) : std::nullopt;
        viewer.ship = target != nullptr ? std::optional<uint8_t>(target->ship) : std::nullopt;
    } else {
        viewer.frequency = spectator->target_frequency;
    }
    return viewer;
}

// A marker expires MARKER_TICKS after the view tick; tick_add handles the wrap. Bombs of the
// viewer's team are always marked.
std::optional<MarkerEvent> bomb_marker(Client const& client, Viewer const& viewer, WeaponEvent const& event)
{
    MarkerEvent marker { event.x, event.y, base::tick_add(view_tick(client), static_cast<int32_t>(MARKER_TICKS)),
        MARKER_STYLE_RADAR, MARKER_COLOUR_TEAM };
    if (viewer.frequency && *viewer.frequency == event.owner_frequency)
        return marker;
    // A spectator seat, or no ship at all, gets no warning of enemy bombs.
    if (!viewer.ship || *viewer.ship == arena_settings::SPECTATOR_SHIP)
        return std::nullopt;
    auto const* ship = client.world.settings->ship(*viewer.ship);
    // The ship's bomb_marker_level must be nonzero and at most bomb_level + 1. Example: with
    // marker level 2, a level-1 bomb is marked (2 ≤ 2) but a level-0 bomb is not (2 > 1).
    if (ship == nullptr || ship->bomb_marker_level == 0 || ship->bomb_marker_level > event.description.bomb_level + 1)
        return std::nullopt;
    marker.colour = MARKER_COLOUR_ENEMY;
    return marker;
}

bool carries_something(player::Player const& player) { return player.flags_carried != 0 || player.ball_carrier; }

}

uint32_t view_tick(Client const& client) { return client.world.arena.tick; }

// Events are applied in arena order. A hit can change the player table, so aliveness is read again
// around each event.
void process_own_ship_hits(Client& client)
{
    auto& world = client.world;
    auto* ship = own_ship_controller(world);
    if (ship == nullptr)
        return;
    simulation::ship_controller::HitContext context { world.players, *world.settings, client.sink, world.timed_messages,
        client.clock, client.connection.tick_counter(), client.damage_reports_wanted };
    for (auto const& event : world.arena.events) {
        if (!ended_or_hit(event))
            continue;
        // Aliveness is sampled before each hit. Only the event that takes the ship from alive to
        // dead arms the clip; later events of the same tick find it already dead.
        bool const was_alive = own_alive(world.players);
        bool const applied = simulation::ship_controller::apply_weapon_hit(ship->stats, event, context);
        // Background sessions and recorders that do not want deaths get no clip. The death check
        // runs even when the hit was not applied.
        if (was_alive && !client.background && client.clip_recorder && client.clip_recorder->wants_death()
            && !own_alive(world.players) && world.players.player() != nullptr)
            client.clip_recorder->arm_death_clip(clip_death(client, event, *world.players.player()));
        if (!applied)
            continue;
        auto const* own = world.players.player();
        // A hit landing while the ship is in the safe zone and carries flags asks the zone to drop
        // them. A failed send is only logged, not retried.
        if ((ship->stats.status & player::STATUS_SAFE_ZONE) != 0 && own != nullptr && own->flags_carried != 0) {
            if (auto sent = client.connection.send_reliable(net::packet::build_flag_drop(), client.clock.now_ms());
                !sent)
                CLIENT_LOG.error("{}", net::packet::to_string(sent.error()));
        }
        // The flash length comes from the settings, with negative values clamped to 0.
        if (is_bomb_type(event.description.type))
            world.hit_countdown = static_cast<uint32_t>(std::max<int16_t>(world.settings->hit_countdown_value, 0));
    }
}

TrailSettings trail_settings(persistence::GameSettings const& settings)
{
    return { settings.render_gun_trails, settings.render_bomb_trails, settings.render_ball_trails };
}

void queue_weapon_trails(
    Client const& client, ViewLayout const& view, TrailSettings trails, std::vector<ClientEvent>& events)
{
    auto const& world = client.world;
    auto const rect = trail_rect(client, view);
    uint32_t const tick = view_tick(client);
    bool const guns = trails.guns;
    bool const bombs = trails.bombs;
    for (auto const& weapon : world.arena.weapons.weapons) {
        // The test is strict, so a weapon exactly on the rectangle's edge leaves no trail.
        if (!rect.contains_strictly(weapon.x, weapon.y))
            continue;
        // Age 0, the spawn tick, never trails. Gun trails fall on every second tick of age and
        // bomb trails on every fifth; at age 10 both fire.
        int32_t const age = base::tick_diff(tick, weapon.spawn_tick);
        auto const& shot = weapon.description;
        bool const gun_trail = guns && age > 0 && age % 2 == 0;
        bool const bomb_trail = bombs && age > 0 && age % 5 == 0;
        switch (shot.type) {
        case simulation::WEAPON_BULLET:
        case simulation::WEAPON_BOUNCING_BULLET:
        case simulation::WEAPON_SHRAPNEL: {
            if (!gun_trail)
                break;
            // Shrapnel takes its level from type_byte_2. Each level owns 14 frames starting at 42:
            // level 0 uses 42 to 56 and level 1 uses 56 to 70. The burst uses 70 to 84.
            uint64_t const level = shot.type == simulation::WEAPON_SHRAPNEL ? shot.type_byte_2 : bullet_level(shot);
            events.push_back({ animation(SHEET_GRADIENT, base::Layer::Trails, level * 14 + 42, level * 14 + 56,
                GUN_TRAIL_TICKS, tick, weapon.x, weapon.y) });
            break;
        }
        case simulation::WEAPON_BURST:
            if (gun_trail)
                events.push_back({ animation(
                    SHEET_GRADIENT, base::Layer::Trails, 70, 84, GUN_TRAIL_TICKS, tick, weapon.x, weapon.y) });
            break;
        case simulation::WEAPON_BOMB:
        case simulation::WEAPON_PROXIMITY_BOMB: {
            if (!bomb_trail)
                break;
            // Bomb levels own 10 frames each, so level 2 uses 20 to 30. The thor uses the fixed
            // range 40 to 50.
            uint64_t const level = shot.bomb_level;
            events.push_back({ animation(SHEET_TRAIL, base::Layer::Trails, level * 10, level * 10 + 10,
                BOMB_TRAIL_TICKS, tick, weapon.x, weapon.y) });
            break;
        }
        case simulation::WEAPON_THOR:
            if (bomb_trail)
                events.push_back({ animation(
                    SHEET_TRAIL, base::Layer::Trails, 40, 50, BOMB_TRAIL_TICKS, tick, weapon.x, weapon.y) });
            break;
        default:
            break;
        }
    }
    // Ball trails are timed by the arena tick, not by age: one every third tick, and only for
    // balls that are moving.
    if (!trails.balls || tick % 3 != 0)
        return;
    for (auto const& ball : world.arena.balls.balls) {
        if (!rect.contains_strictly(ball.x, ball.y) || (ball.velocity_x == 0 && ball.velocity_y == 0))
            continue;
        events.push_back(
            { animation(SHEET_POWERBALL, base::Layer::Trails, 20, 30, BALL_TRAIL_TICKS, tick, ball.x, ball.y) });
    }
}

// The viewer is worked out at most once per call, and only when the tick has a bomb event.
void queue_weapon_event_views(Client const& client, std::vector<ClientEvent>& events)
{
    std::optional<Viewer> viewer;
    for (auto const& event : client.world.arena.events) {
        if (!ended_or_hit(event))
            continue;
        uint8_t const type = event.description.type;
        if (is_bomb_type(type)) {
            events.push_back({ BombExplosion { event.description, event.x, event.y, event.tick } });
            if (!viewer)
                viewer = viewer_of(client);
            if (auto marker = bomb_marker(client, *viewer, event))
                events.push_back({ *marker });
        } else if (type == simulation::WEAPON_BULLET || type == simulation::WEAPON_BOUNCING_BULLET
            || type == simulation::WEAPON_SHRAPNEL) {
            events.push_back({ SmallExplosion { event.x, event.y, event.tick } });
        }
    }
}

void queue_ship_animations(Client const& client, std::vector<ClientEvent>& events)
{
    auto const* ship = own_ship_controller(client.world);
    if (ship == nullptr)
        return;
    // Each recorded burst of sparks is replayed from its own start tick, not from the view tick.
    for (auto const& sparks : ship->sparks) {
        // A burst of sparks lasts until the next one may start.
        events.push_back({ AnimationEvent { 0, RECHARGE_SPARKS.frames, sparks.start_tick,
            simulation::ship_controller::RECHARGE_STOP_PERIOD, sparks.x, sparks.y, RECHARGE_SPARKS.sheet,
            RECHARGE_SPARKS.layer } });
    }
}

// The checks run in order, so the first match wins. A teammate is classed before any carrier test.
// An enemy riding turrets counts as a carrier when one of those turrets carries, but only when
// `ally` is false.
uint8_t player_draw_class(player::PlayerTable const& table, player::PlayerId id, uint16_t viewer_frequency, bool ally,
    uint16_t bounty_threshold)
{
    auto const* player = table.find_player(id);
    if (player == nullptr)
        return DRAW_CLASS_OTHER;
    if (player->frequency == viewer_frequency) {
        if (ally)
            return DRAW_CLASS_ALLY;
        return carries_something(*player) ? DRAW_CLASS_TEAM_CARRIER : DRAW_CLASS_TEAM;
    }
    if (carries_something(*player))
        return DRAW_CLASS_CARRIER;
    if (!ally) {
        for (auto const turret_id : player->turrets) {
            auto const* turret = table.find_player(turret_id);
            if (turret != nullptr && carries_something(*turret))
                return DRAW_CLASS_CARRIER;
        }
    }
    if (player->crown)
        return DRAW_CLASS_CROWN;
    if (player->bounty < bounty_threshold)
        return DRAW_CLASS_LOW_BOUNTY;
    return DRAW_CLASS_OTHER;
}

// The session's steps for the weapon events of a tick.

void apply_own_ship_hits(Client& client) { process_own_ship_hits(client); }

void queue_view_events(Client& client, persistence::GameSettings const& settings)
{
    // The late-weapon step of a call runs at the tick the previous call's last tick already drew trails for.
    uint32_t const tick = view_tick(client);
    // trail_tick makes trails queue once per arena tick even when the view step runs several times
    // within that tick; explosions and sparks are queued on every call.
    if (client.trail_tick != tick) {
        client.trail_tick = tick;
        queue_weapon_trails(client, client.hud_layout, trail_settings(settings), client.events);
    }
    queue_ship_animations(client, client.events);
    queue_weapon_event_views(client, client.events);
}

}
