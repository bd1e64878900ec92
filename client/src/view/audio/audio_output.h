// The audio output the sound engine plays through: the few operations it needs of a device, so that the
// engine's rules can be checked against a recording output and the device code stays small. The operations
// never wait on the device: an output may carry them out a moment later on a thread of its own.
#pragma once

#include "audio/sound_bank.h"
#include "base/result.h"
#include "sound/sound_table.h"

#include <cstdint>
#include <string>

namespace quellix::audio {

/// A sound started on the output. Handles are not reused: once a voice has stopped, its handle stays stopped.
struct VoiceHandle {
    uint32_t value { 0 };
    bool operator==(VoiceHandle const&) const = default;
};

/// The volume, in decibels, that an output plays as silence.
constexpr float SILENT_DB = -60.0f;

/// How a clip starts.
struct VoiceStart {
    /// Decibels: 0 is the clip as recorded, SILENT_DB silence.
    float volume_db { 0.0f };
    /// -1 fully left to 1 fully right.
    float pan { 0.0f };
    /// Playback speed, 1 = normal; always above 0.
    float rate { 1.0f };
    /// Plays the whole clip over and over until stopped.
    bool looping { false };
};

/// The length of the fades and ramps the engine asks for.
inline constexpr uint32_t SOUND_FADE_MS = 10;

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    /// Takes the clips of the bank, once, before any play.
    virtual void install_bank(SoundBank const& bank) = 0;
    /// Starts the clip of `sound` at once; the output's error text when it refuses.
    virtual base::Result<VoiceHandle, std::string> play(sound::SoundId sound, VoiceStart const& start) = 0;
    /// Moves the voice's volume to `volume_db` along a linear ramp of `duration_ms`, starting now.
    virtual void ramp_volume(VoiceHandle voice, float volume_db, uint32_t duration_ms) = 0;
    /// Fades the voice out over `fade_ms` and then stops it; 0 stops it at once.
    virtual void stop(VoiceHandle voice, uint32_t fade_ms) = 0;
    /// True once the voice has finished playing (or was stopped, or fell silent after its fade).
    virtual bool has_stopped(VoiceHandle voice) = 0;
    /// The frame's operations are all given: an output that carries them out on a thread of its own starts on
    /// them now rather than at its next turn.
    virtual void commit() = 0;
};

}
