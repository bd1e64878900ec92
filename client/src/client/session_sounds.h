// The sounds of a session, as SoundCommands for the audio engine: what the tick's weapon events sound like, the
// turret, warp and controller sounds with their throttles, the wall bump, the sounds placed in the world with
// their fall-off and pan around the listener, and the four engine loops.
#pragma once

#include "persistence/game_settings.h"
#include "sound/sound_table.h"

#include <cstdint>

namespace quellix::client {

struct Client;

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

/// Plays `sound` once at full volume, centred.
void queue_sound(Client& client, sound::SoundId sound);

/// Plays the warp sound, unless one played less than 15 ticks ago (the turret and controller sounds share this
/// throttle); a throttled sound is dropped.
void queue_warp_sound(Client& client);

}
