// The sound engine: owns the audio output, takes the sound bank when it arrives and carries out the session's
// sound commands once a frame: one-shot sounds, a loop per slot (started, ramped, cross-faded, stopped) and
// silence when sound is off. A missing device mutes it for the whole run; it never fails the game.
//
// Threads: every call comes from the main thread. The output mixes on its own thread; the bank's channel is
// filled before the engine exists.
#pragma once

#include "audio/audio_output.h"
#include "audio/sound_bank.h"
#include "base/channel.h"
#include "session/sound_command.h"

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quellix::audio {

/// A linear volume in decibels: -60 at or below 0.0001, else 20 x log10(v).
float volume_db(float linear);

/// The quietest a loop is ever set: it keeps running silently rather than stopping.
inline constexpr float LOOP_FLOOR_VOLUME = 0.0001f;
/// A one-shot at or below this volume is not played.
inline constexpr float PLAY_THRESHOLD_VOLUME = 0.001f;
/// A loop's volume change of this much or less is not sent.
inline constexpr float LOOP_VOLUME_STEP = 0.001f;

/// A loop slot's running loop.
struct RunningLoop {
    VoiceHandle voice;
    sound::SoundId sound { sound::SoundId::None };
    /// The linear volume it was last set to.
    float volume { 0.0f };
};

class AudioEngine {
public:
    /// A muted engine: no output, no bank; every frame's commands are dropped.
    AudioEngine() = default;
    /// An engine playing through `output`, taking its bank from `bank` at the first frame it is there.
    AudioEngine(std::unique_ptr<AudioOutput> output, base::Receiver<SoundBank> bank);

    AudioEngine(AudioEngine&&) noexcept = default;
    AudioEngine& operator=(AudioEngine&&) noexcept = default;

    /// Once a frame, with every command queued since the last call, the master volume (0 to 1) and the sound-on
    /// flag. Off (or no volume) stops every sound at once and drops the commands.
    void apply_sound_commands(std::vector<session::SoundCommand> commands, float master, bool on);

private:
    void prune_finished_sounds();
    void carry_out(std::vector<session::SoundCommand> const& commands, float master);
    void play_once(session::SoundCommand const& command, float master);
    void start_or_adjust_loop(session::SoundCommand const& command, float master);
    void stop_loop(uint8_t slot);
    void stop_everything();

    std::unique_ptr<AudioOutput> m_output;
    std::optional<base::Receiver<SoundBank>> m_bank_receiver;
    std::optional<SoundBank> m_bank;
    /// One-shots still playing and loops fading out, in start order.
    std::vector<VoiceHandle> m_playing;
    /// Slots are whatever byte the session picks; an array indexed by it is the cheapest map.
    std::array<std::optional<RunningLoop>, 256> m_loops {};
};

/// Starts the engine on `output`, the outcome of starting the audio output: when that failed, logs the warning
/// and returns a muted engine without loading any clip; otherwise loads the bank from `folder` before returning.
AudioEngine audio_engine_new(
    base::Result<std::unique_ptr<AudioOutput>, std::string> output, std::filesystem::path const& folder);

}
