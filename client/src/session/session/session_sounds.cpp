// The session's sounds: the weapon events' explosions and bumps, the turret and controller sounds, the sounds
// placed in the world, and the engine loops, each turned into SoundCommands.
#include "session/session_sounds.h"

#include "base/game_time.h"
#include "map/map.h"
#include "session/world.h"
#include "simulation/weapon_simulation.h"

#include <algorithm>
#include <cmath>

namespace quellix::session {

namespace {

using simulation::WeaponEventKind;
using sound::SoundId;

constexpr float HUM_VOLUME = 0.231f;
constexpr float AFTERBURNER_VOLUME = 1.0f;
constexpr float ENGINE_VOLUME = 0.9f;
constexpr float ROCKET_VOLUME = 0.6f;
constexpr float WEAPON_FIRE_VOLUME = 0.75f;
// A wall bump's volume runs from BUMP_MIN_VOLUME at BUMP_QUIET_SHARE up to 0.15 + 0.55 = 0.70 at
// BUMP_LOUD_SHARE and above.
constexpr float BUMP_MIN_VOLUME = 0.15f;
constexpr float BUMP_VOLUME_RANGE = 0.55f;
// Turns the camera's tile coordinates into pixels, so the listener and the placed sounds are
// compared in the same unit.
constexpr auto PIXELS_PER_TILE = static_cast<float>(map::TILE_PIXELS);

// The range checks below compare these bytes, so they depend on the order of SoundId's values.
uint8_t number(SoundId sound) { return static_cast<uint8_t>(sound); }

// A throttled sound passes when it never played or played at least `gap` ticks before `now`; passing moves the
// stamp to now.
bool pass_throttle(std::optional<uint32_t>& stamp, uint32_t now, int32_t gap)
{
    // A refused call leaves the stamp as it was. With a stamp of 10 and a gap of 6, tick 15 is
    // refused (5 < 6), and tick 16 passes and moves the stamp to 16.
    if (stamp && base::tick_diff(now, *stamp) < gap)
        return false;
    stamp = now;
    return true;
}

// Every id up to EBomb4 counts as a weapon's firing sound, and plays at WEAPON_FIRE_VOLUME once
// placed.
bool is_fire_sound(uint8_t sound) { return sound <= number(SoundId::EBomb4); }

}

void SessionSounds::play_bump(World const& world, float impact_speed, uint32_t tick)
{
    auto const* own = world.players.player();
    if (own == nullptr)
        return;
    auto const* ship = world.settings->ship(own->ship);
    // A top speed of 0 would divide by zero below, so such a ship never bumps audibly.
    if (ship == nullptr || ship->maximum_speed == 0)
        return;
    float const share = impact_speed / static_cast<float>(ship->maximum_speed);
    // The negated test also drops a NaN share. The throttle is consulted only for loud-enough
    // bumps, so quiet bumps never move the stamp.
    if (!(share >= BUMP_QUIET_SHARE) || !pass_throttle(m_bump_tick, tick, BUMP_SOUND_GAP_TICKS))
        return;
    // Example: top speed 2000 and impact 750 give a share of 0.375, a loudness of (0.375 - 0.15) /
    // 0.45 = 0.5, and a volume of 0.15 + 0.55 × 0.5 = 0.425.
    float const loudness = std::clamp((share - BUMP_QUIET_SHARE) / (BUMP_LOUD_SHARE - BUMP_QUIET_SHARE), 0.0f, 1.0f);
    m_commands.push_back(play_sound(SoundId::Bounce, BUMP_MIN_VOLUME + BUMP_VOLUME_RANGE * loudness));
}

void SessionSounds::queue_positional_sounds(World const& world, bool background)
{
    // The placed sounds are emptied even in the background, so they never pile up across calls.
    auto const sounds = std::exchange(m_placed, {});
    if (background)
        return;
    float const listener_x = world.camera.x_tiles * PIXELS_PER_TILE;
    float const listener_y = world.camera.y_tiles * PIXELS_PER_TILE;
    for (auto const& placed : sounds) {
        // Positions come from the zone's packets: any 32-bit value, so the distance is taken in double.
        double const source_x = placed.x / map::PIXEL_UNITS;
        double const source_y = placed.y / map::PIXEL_UNITS;
        double const distance = std::hypot(source_x - listener_x, source_y - listener_y);
        double const audible = audible_distance_pixels(placed.sound);
        // The negated test drops sounds at or past the audible distance, and a NaN distance too.
        if (!(distance < audible))
            continue;
        double falloff = 1.0;
        if (distance > FULL_VOLUME_PIXELS) {
            double const edge = FULL_VOLUME_PIXELS / audible;
            // The volume falls with the inverse of distance, rescaled to reach 0 at the audible
            // edge. Example with audible 1800: edge ≈ 0.142, and at 512 pixels (0.5 - 0.142) /
            // 0.858 ≈ 0.42.
            falloff = std::clamp((FULL_VOLUME_PIXELS / distance - edge) / (1.0 - edge), 0.0, 1.0);
        }
        uint8_t const id = number(placed.sound);
        float const volume = static_cast<float>(falloff) * (is_fire_sound(id) ? WEAPON_FIRE_VOLUME : 1.0f);
        // Example: a source 320 pixels to the right pans 0.5 × 0.85 = 0.425. Anything beyond 640
        // pixels pans the full 0.85.
        float const pan = MAX_PAN * static_cast<float>(std::clamp((source_x - listener_x) / PAN_PIXELS, -1.0, 1.0));
        m_commands.push_back(play_sound(placed.sound, volume, pan));
    }
}

// Every call sends exactly one start or stop command for each of the four slots, so the engine's
// loops follow the current state without this class remembering what it started.
void SessionSounds::queue_engine_loops(World const& world, persistence::GameSettings const& settings, bool playing)
{
    auto& commands = m_commands;
    auto const* ship = own_ship_controller(world);
    if (playing && ship != nullptr && settings.engine_sounds)
        commands.push_back(loop_sound(HUM_SLOT, SoundId::Hum, HUM_VOLUME));
    else
        commands.push_back(stop_loop(HUM_SLOT));

    auto const* own = world.players.player();
    bool const flying
        = playing && ship != nullptr && own != nullptr && own->respawn_countdown == 0 && own->position_valid != 0;
    if (!flying) {
        commands.push_back(stop_loop(FORWARD_ENGINE_SLOT));
        commands.push_back(stop_loop(REVERSE_ENGINE_SLOT));
        commands.push_back(stop_loop(ROCKET_SLOT));
        return;
    }
    auto const& stats = ship->stats;
    bool const afterburner = stats.afterburner_on != 0;
    // The afterburner swaps both the forward and the reverse loop to Thrust at full volume.
    SoundId const engine = afterburner ? SoundId::Thrust : SoundId::Rev;
    float const volume = afterburner ? AFTERBURNER_VOLUME : ENGINE_VOLUME;
    // The rocket drowns the forward engine while it burns.
    if (stats.thrusting != 0 && settings.engine_sounds && stats.rocket_timer == 0)
        commands.push_back(loop_sound(FORWARD_ENGINE_SLOT, engine, volume));
    else
        commands.push_back(stop_loop(FORWARD_ENGINE_SLOT));
    // Reversing ignores the rocket, unlike the forward loop.
    if (stats.reversing != 0 && settings.engine_sounds)
        commands.push_back(loop_sound(REVERSE_ENGINE_SLOT, engine, volume));
    else
        commands.push_back(stop_loop(REVERSE_ENGINE_SLOT));
    // The rocket loop plays even when the engine sounds setting is off.
    if (stats.rocket_timer != 0)
        commands.push_back(loop_sound(ROCKET_SLOT, SoundId::Rocket2, ROCKET_VOLUME));
    else
        commands.push_back(stop_loop(ROCKET_SLOT));
}

float audible_distance_pixels(SoundId sound)
{
    uint8_t const id = number(sound);
    // Gun sounds up to Gun4 and the four mine sounds carry the shortest distance. The big
    // explosions carry the farthest, and everything else carries 1800.
    if (id <= number(SoundId::Gun4) || (id >= number(SoundId::Mine1) && id <= number(SoundId::Mine4)))
        return 1080.0f;
    if (sound == SoundId::Thor || sound == SoundId::Explode1 || sound == SoundId::Explode2 || sound == SoundId::EBombEx)
        return 2700.0f;
    return 1800.0f;
}

SoundId fired_weapon_sound(simulation::WeaponDescription const& shot)
{
    bool const bullet = shot.type == simulation::WEAPON_BULLET || shot.type == simulation::WEAPON_BOUNCING_BULLET;
    // Bullets take their level from bullet_level, and every other weapon takes bomb_level.
    auto const level = bullet ? simulation::bullet_level(shot) : shot.bomb_level;
    return sound::weapon_sound({ shot.type, level, shot.mine_flag != 0, shot.emp_flag != 0 });
}

void SessionSounds::queue_sound(SoundId sound) { m_commands.push_back(play_sound(sound)); }

void SessionSounds::queue_warp_sound(uint32_t tick)
{
    if (pass_throttle(m_warp_tick, tick, WARP_SOUND_GAP_TICKS))
        queue_sound(SoundId::Warp);
}

void SessionSounds::queue_weapon_event_sounds(World const& world, uint32_t tick)
{
    auto const own_id = world.players.own_id();
    bool own_ship_hit = false;
    // Only the last OwnShipBumped event of the list keeps its speed.
    std::optional<float> bump_speed;
    for (auto const& event : world.arena.events) {
        uint8_t const type = event.description.type;
        switch (event.kind) {
        case WeaponEventKind::Ended:
        case WeaponEventKind::Hit:
            // Ended and Hit events of bombs, proximity bombs and thors are placed as explosions at
            // the event's position, with EMP bombs using EBombEx.
            if (type == simulation::WEAPON_BOMB || type == simulation::WEAPON_PROXIMITY_BOMB
                || type == simulation::WEAPON_THOR) {
                place_sound(event.description.emp_flag != 0 ? SoundId::EBombEx : SoundId::Explode2, event.x, event.y);
            }
            if (event.kind == WeaponEventKind::Hit && event.player == own_id
                && (type == simulation::WEAPON_BULLET || type == simulation::WEAPON_BOUNCING_BULLET
                    || type == simulation::WEAPON_BURST || type == simulation::WEAPON_SHRAPNEL))
                own_ship_hit = true;
            break;
        case WeaponEventKind::BallBounced:
            place_sound(SoundId::BallBounce, event.x, event.y);
            break;
        case WeaponEventKind::OwnShipBumped:
            bump_speed = event.impact_speed;
            break;
        default:
            break;
        }
    }
    // However many shots struck the ship in one tick, it hears one.
    if (own_ship_hit)
        queue_sound(SoundId::Explode0);
    if (bump_speed)
        play_bump(world, *bump_speed, tick);
}

void SessionSounds::queue_tick_sounds(World const& world, uint32_t tick)
{
    auto const* own = world.players.player();
    // The warp plays on the tick the ship becomes attached, not on every tick it stays attached.
    bool const attached = own != nullptr && own->attached_to != player::NO_PLAYER;
    if (attached && !m_was_attached)
        queue_warp_sound(tick);
    m_was_attached = attached;

    std::vector<uint8_t> const* sounds = nullptr;
    // The own ship's sound list is preferred; the spectator's list is used only when there is no
    // own ship.
    if (auto const* ship = own_ship_controller(world))
        sounds = &ship->stats.sound_events;
    else if (auto const* spectator = spectate_controller(world))
        sounds = &spectator->sound_events;
    if (sounds == nullptr)
        return;
    for (uint8_t const id : *sounds) {
        // Warp ids from the controller go through the same throttle as the turret's warp.
        if (id == number(SoundId::Warp))
            queue_warp_sound(tick);
        else
            m_commands.push_back(play_sound(static_cast<SoundId>(id)));
    }
}

void SessionSounds::queue_session_sounds(
    World const& world, persistence::GameSettings const& settings, bool playing, bool background)
{
    queue_positional_sounds(world, background);
    queue_engine_loops(world, settings, playing);
    // The check counts everything queued since the last take, including weapon event and tick
    // sounds, and clears it all, not just the excess.
    if (m_commands.size() > MAX_SOUND_COMMANDS)
        m_commands.clear();
}

}
