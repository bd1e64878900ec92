// The sound engine's rules: what a frame's commands do to the one-shots and the loops.
#include "audio/audio_engine.h"

#include "audio/audio_log_targets.h"

#include <algorithm>
#include <cmath>

namespace quellix::audio {

namespace {

using session::SoundCommand;
using session::SoundCommandKind;
using sound::SoundId;

// The session computes volumes and rates from positions and settings; a NaN or a negative value there is a
// fault upstream, and is heard as silence rather than passed to the device.
float audible_level(float volume, float master)
{
    float const level = volume * master;
    if (!(level > 0.0f))
        return 0.0f;
    return std::min(level, 1.0f);
}

bool playable_rate(float rate) { return rate > 0.0f && std::isfinite(rate); }

float pan_position(float pan) { return std::isnan(pan) ? 0.0f : std::clamp(pan, -1.0f, 1.0f); }

}

float volume_db(float linear)
{
    if (!(linear > LOOP_FLOOR_VOLUME))
        return SILENT_DB;
    return 20.0f * std::log10(linear);
}

AudioEngine::AudioEngine(std::unique_ptr<AudioOutput> output, base::Receiver<SoundBank> bank)
    : m_output(std::move(output))
    , m_bank_receiver(std::move(bank))
{
}

void AudioEngine::apply_sound_commands(std::vector<SoundCommand> commands, float master, bool on)
{
    prune_finished_sounds();
    if (!m_bank && m_bank_receiver) {
        if (auto bank = m_bank_receiver->try_recv()) {
            m_bank = std::move(*bank);
            m_bank_receiver.reset();
            if (m_output)
                m_output->install_bank(*m_bank);
        }
    }
    if (!m_output)
        return;
    if (!on || !(master > 0.0f))
        stop_everything();
    else if (m_bank)
        carry_out(commands, master);
    m_output->commit();
}

void AudioEngine::carry_out(std::vector<SoundCommand> const& commands, float master)
{
    for (auto const& command : commands) {
        switch (command.kind) {
        case SoundCommandKind::PlayOnce:
            play_once(command, master);
            break;
        case SoundCommandKind::StartOrAdjustLoop:
            start_or_adjust_loop(command, master);
            break;
        case SoundCommandKind::StopLoop:
            stop_loop(command.slot);
            break;
        }
    }
}

void AudioEngine::prune_finished_sounds()
{
    if (!m_output)
        return;
    std::erase_if(m_playing, [this](VoiceHandle voice) { return m_output->has_stopped(voice); });
}

void AudioEngine::play_once(SoundCommand const& command, float master)
{
    auto const sound = static_cast<SoundId>(command.sound);
    if (!m_bank->contains(sound)) {
        ENGINE_LOG.warn(
            "sound: {} not in the bank ({}), skipping", sound::sound_name(sound), sound::sound_file_name(sound));
        return;
    }
    float const level = audible_level(command.volume, master);
    if (level <= PLAY_THRESHOLD_VOLUME || !playable_rate(command.rate))
        return;
    auto voice = m_output->play(sound, { volume_db(level), pan_position(command.pan), command.rate, false });
    if (!voice) {
        ENGINE_LOG.warn("sound: play failed: {}", voice.error());
        return;
    }
    m_playing.push_back(*voice);
}

void AudioEngine::start_or_adjust_loop(SoundCommand const& command, float master)
{
    auto const sound = static_cast<SoundId>(command.sound);
    float const level = std::max(audible_level(command.volume, master), LOOP_FLOOR_VOLUME);
    auto& slot = m_loops[command.slot];
    if (slot && slot->sound == sound) {
        if (std::abs(slot->volume - level) > LOOP_VOLUME_STEP) {
            m_output->ramp_volume(slot->voice, volume_db(level), SOUND_FADE_MS);
            slot->volume = level;
        }
        return;
    }
    stop_loop(command.slot);
    if (!m_bank->contains(sound))
        return;
    auto voice = m_output->play(sound, { volume_db(level), 0.0f, 1.0f, true });
    if (!voice) {
        ENGINE_LOG.warn("sound: loop start failed: {}", voice.error());
        return;
    }
    slot = RunningLoop { *voice, sound, level };
}

void AudioEngine::stop_loop(uint8_t slot)
{
    auto& loop = m_loops[slot];
    if (!loop)
        return;
    m_output->stop(loop->voice, SOUND_FADE_MS);
    m_playing.push_back(loop->voice);
    loop.reset();
}

void AudioEngine::stop_everything()
{
    for (auto const voice : m_playing)
        m_output->stop(voice, 0);
    m_playing.clear();
    for (auto& loop : m_loops) {
        if (loop) {
            m_output->stop(loop->voice, 0);
            loop.reset();
        }
    }
}

AudioEngine audio_engine_new(
    base::Result<std::unique_ptr<AudioOutput>, std::string> output, std::filesystem::path const& folder)
{
    if (!output) {
        ENGINE_LOG.warn("sound: audio device unavailable, muting: {}", output.error());
        return {};
    }
    return AudioEngine(std::move(*output), load_sound_bank(folder));
}

}
