// The sounds of a session, as SoundCommands for the audio engine: what the tick's weapon events sound like, the
// turret, warp and controller sounds with their throttles, the wall bump, the sounds placed in the world with
// their fall-off and pan around the listener, and the four engine loops. SessionSounds owns the step's commands,
// the placed sounds and the throttles; the tick calls its steps in their place, the dispatch queues through it,
// and the simulation host takes the commands after each step.
#pragma once

#include "persistence/game_settings.h"
#include "session/sound_command.h"
#include "simulation/weapon_description.h"
#include "sound/sound_table.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace quellix::session {

struct World;

/// Ticks that must pass between two warp sounds, and between two wall-bump sounds.
inline constexpr int32_t WARP_SOUND_GAP_TICKS = 15;
inline constexpr int32_t BUMP_SOUND_GAP_TICKS = 6;
/// The share of the ship's top speed below which a wall bump is silent, and the share from which it is loudest.
inline constexpr float BUMP_QUIET_SHARE = 0.15f;
inline constexpr float BUMP_LOUD_SHARE = 0.60f;
/// Within this many pixels of the listener a sound plays at full volume.
inline constexpr float FULL_VOLUME_PIXELS = 256.0f;
/// Pixels to the side at which a sound pans fully, and how far it pans then.
inline constexpr float PAN_PIXELS = 640.0f;
inline constexpr float MAX_PAN = 0.85f;
/// More commands than this after a call's loops are dropped whole: the audio engine is not keeping up.
inline constexpr std::size_t MAX_SOUND_COMMANDS = 256;

// The loop slots.
inline constexpr uint8_t HUM_SLOT = 0;
inline constexpr uint8_t FORWARD_ENGINE_SLOT = 1;
inline constexpr uint8_t REVERSE_ENGINE_SLOT = 2;
inline constexpr uint8_t ROCKET_SLOT = 3;

/// How far away, in pixels, a sound placed in the world can be heard.
float audible_distance_pixels(sound::SoundId sound);

/// The sound of a shot as it leaves its ship (none for weapons that make none).
sound::SoundId fired_weapon_sound(simulation::WeaponDescription const& shot);

/// A sound at a map position (thousandths of a pixel), waiting for its volume and pan.
struct PositionalSound {
    sound::SoundId sound { sound::SoundId::None };
    int32_t x { 0 };
    int32_t y { 0 };
};

class SessionSounds {
public:
    /// Plays `sound` once at full volume, centred.
    void queue_sound(sound::SoundId sound);
    /// Plays the warp sound at session tick `tick`, unless one played less than 15 ticks before (the turret and
    /// controller sounds share this throttle); a throttled sound is dropped.
    void queue_warp_sound(uint32_t tick);
    /// A sound at a map position, given its volume and pan around the listener at the end of the call.
    void place_sound(sound::SoundId sound, int32_t x, int32_t y) { m_placed.push_back({ sound, x, y }); }

    /// Once after each weapon step: the explosions and ball bounces of the World's weapon events, the own ship's
    /// hit (one however many shots struck it) and its wall bump.
    void queue_weapon_event_sounds(World const& world, uint32_t tick);
    /// Once per simulation tick: the turret sound and the controller's sounds.
    void queue_tick_sounds(World const& world, uint32_t tick);
    /// Once per call: the placed sounds around the camera (dropped in the background) and the four engine loops;
    /// more than MAX_SOUND_COMMANDS commands are then dropped whole.
    void queue_session_sounds(
        World const& world, persistence::GameSettings const& settings, bool playing, bool background);

    /// The commands queued since the last take, in order.
    std::vector<SoundCommand> take_commands() { return std::exchange(m_commands, {}); }

private:
    void play_bump(World const& world, float impact_speed, uint32_t tick);
    void queue_positional_sounds(World const& world, bool background);
    void queue_engine_loops(World const& world, persistence::GameSettings const& settings, bool playing);

    std::vector<SoundCommand> m_commands;
    /// The placed sounds of this call.
    std::vector<PositionalSound> m_placed;
    std::optional<uint32_t> m_bump_tick;
    std::optional<uint32_t> m_warp_tick;
    /// The own ship rode as a turret in the previous tick.
    bool m_was_attached { false };
};

}
