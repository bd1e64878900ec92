// SoundCommand: one instruction to the audio engine. The session queues them during a step; the simulation host
// hands the list to the application with the step's snapshot, and the audio engine carries them out in order,
// scaling every volume by the user's sound level.
#pragma once

#include "sound/sound_table.h"

#include <cstdint>

namespace quellix::session {

enum class SoundCommandKind : uint8_t {
    /// Play `sound` once at `volume`, `pan` (-1 left to 1 right) and `rate`.
    PlayOnce = 0,
    /// Start the loop `slot` with `sound` at `volume`; a slot that loops the same sound only takes the volume,
    /// another sound restarts it.
    StartOrAdjustLoop = 1,
    /// Stop the loop `slot`. The engine reads the slot from the sound byte, which holds it too.
    StopLoop = 2,
};

struct SoundCommand {
    SoundCommandKind kind { SoundCommandKind::PlayOnce };
    /// A SoundId, or the slot number of a stop command.
    uint8_t sound { static_cast<uint8_t>(sound::SoundId::None) };
    uint8_t slot { 0 };
    /// Relative, 0 to 1.
    float volume { 0.0f };
    float pan { 0.0f };
    float rate { 0.0f };

    bool operator==(SoundCommand const&) const = default;
};

/// A sound played once at normal rate.
constexpr SoundCommand play_sound(sound::SoundId sound, float volume = 1.0f, float pan = 0.0f)
{
    return { SoundCommandKind::PlayOnce, static_cast<uint8_t>(sound), 0, volume, pan, 1.0f };
}

/// Loop `slot` starts with `sound` at `volume`, or goes on at that volume.
constexpr SoundCommand loop_sound(uint8_t slot, sound::SoundId sound, float volume)
{
    return { SoundCommandKind::StartOrAdjustLoop, static_cast<uint8_t>(sound), slot, volume, 0.0f, 0.0f };
}

/// Loop `slot` stops.
constexpr SoundCommand stop_loop(uint8_t slot) { return { SoundCommandKind::StopLoop, slot, slot, 0.0f, 0.0f, 0.0f }; }

}
