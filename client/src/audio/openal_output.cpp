// OpenAL Soft behind the AudioOutput interface.
//
// Locking: the main thread (play, ramp, stop, has_stopped, install_bank) and the fader thread share the pool,
// the fades and the sources' volumes under m_mutex. OpenAL Soft takes source changes without waiting for its
// mixer, so holding the lock across the AL calls costs microseconds; the fader holds it only while it steps.
#include "audio/openal_output.h"

#include "audio/voice_pool.h"
#include "base/clock.h"
#include "base/log.h"
#include "base/thread.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace quellix::audio {

namespace {

constexpr base::LogTarget LOG("quellix::audio::openal_output");

/// How often a running fade moves the volume: 10 steps over a 10 ms fade.
constexpr auto FADE_STEP = std::chrono::milliseconds(1);
constexpr float SILENT_DB = -60.0f;
constexpr double HALF_PI = 1.5707963267948966;

float gain_of(float volume_db) { return std::pow(10.0f, volume_db / 20.0f); }

std::string al_error_text(ALenum error)
{
    char const* text = alGetString(error);
    return fmt::format("OpenAL error 0x{:x} ({})", static_cast<unsigned>(error), text != nullptr ? text : "unknown");
}

class OpenAlOutput final : public AudioOutput {
public:
    OpenAlOutput(ALCdevice* device, ALCcontext* context, std::vector<ALuint> sources)
        : m_device(device)
        , m_context(context)
        , m_sources(std::move(sources))
        , m_volume_db(m_sources.size(), 0.0f)
        , m_pool(m_sources.size())
    {
    }

    ~OpenAlOutput() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_fades_waiting.notify_all();
        if (m_fader.joinable())
            m_fader.join();
        for (ALuint const source : m_sources)
            alSourceStop(source);
        alDeleteSources(static_cast<ALsizei>(m_sources.size()), m_sources.data());
        for (ALuint const buffer : m_buffers) {
            if (buffer != 0)
                alDeleteBuffers(1, &buffer);
        }
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(m_context);
        alcCloseDevice(m_device);
    }

    OpenAlOutput(OpenAlOutput const&) = delete;
    OpenAlOutput& operator=(OpenAlOutput const&) = delete;

    bool start_fader()
    {
        auto thread = base::Thread::spawn("sound-fader", [this] { run_fader(); });
        if (!thread)
            return false;
        m_fader = std::move(*thread);
        return true;
    }

    void install_bank(SoundBank const& bank) override
    {
        std::lock_guard lock(m_mutex);
        for (std::size_t index = 0; index < sound::SOUND_CLIP_COUNT; ++index) {
            auto const id = static_cast<sound::SoundId>(index);
            auto const* clip = bank.find(id);
            if (clip == nullptr || m_buffers[index] != 0)
                continue;
            (void)alGetError();
            ALuint buffer = 0;
            alGenBuffers(1, &buffer);
            ALenum const format = clip->channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
            alBufferData(buffer, format, clip->samples.data(),
                static_cast<ALsizei>(clip->samples.size() * sizeof(int16_t)), static_cast<ALsizei>(clip->sample_rate));
            if (ALenum const error = alGetError(); error != AL_NO_ERROR) {
                LOG.warn("sound: {} could not be given to the device: {}", sound::sound_name(id), al_error_text(error));
                if (buffer != 0)
                    alDeleteBuffers(1, &buffer);
                continue;
            }
            m_buffers[index] = buffer;
        }
    }

    base::Result<VoiceHandle, std::string> play(sound::SoundId sound, VoiceStart const& start) override
    {
        std::lock_guard lock(m_mutex);
        auto const clip = static_cast<std::size_t>(sound);
        if (clip >= m_buffers.size() || m_buffers[clip] == 0)
            return Unexpected(fmt::format("{} is not on the device", sound::sound_name(sound)));
        auto const claim = m_pool.claim(start.looping);
        if (!claim)
            return Unexpected(fmt::format("all {} voices hold loops", m_sources.size()));
        ALuint const source = m_sources[claim->index];
        m_fades.cancel(claim->index);
        (void)alGetError();
        if (claim->replaced)
            alSourceStop(source);
        double const angle = static_cast<double>(start.pan) * HALF_PI;
        alSourcei(source, AL_BUFFER, static_cast<ALint>(m_buffers[clip]));
        alSourcei(source, AL_LOOPING, start.looping ? AL_TRUE : AL_FALSE);
        alSourcef(source, AL_GAIN, gain_of(start.volume_db));
        alSourcef(source, AL_PITCH, start.rate);
        alSource3f(
            source, AL_POSITION, static_cast<float>(std::sin(angle)), 0.0f, static_cast<float>(-std::cos(angle)));
        alSourcePlay(source);
        if (ALenum const error = alGetError(); error != AL_NO_ERROR) {
            alSourceStop(source);
            m_pool.release(claim->index);
            return Unexpected(al_error_text(error));
        }
        m_volume_db[claim->index] = start.volume_db;
        return claim->voice;
    }

    void ramp_volume(VoiceHandle voice, float volume_db, uint32_t duration_ms) override
    {
        {
            std::lock_guard lock(m_mutex);
            auto const index = m_pool.index_of(voice);
            if (!index)
                return;
            m_fades.start(*index, m_volume_db[*index], volume_db, base::wall_clock_ms(), duration_ms, false);
        }
        m_fades_waiting.notify_one();
    }

    void stop(VoiceHandle voice, uint32_t fade_ms) override
    {
        {
            std::lock_guard lock(m_mutex);
            auto const index = m_pool.index_of(voice);
            if (!index)
                return;
            if (fade_ms == 0) {
                m_fades.cancel(*index);
                alSourceStop(m_sources[*index]);
                m_pool.release(*index);
                return;
            }
            m_pool.mark_ending(*index);
            m_fades.start(*index, m_volume_db[*index], SILENT_DB, base::wall_clock_ms(), fade_ms, true);
        }
        m_fades_waiting.notify_one();
    }

    bool has_stopped(VoiceHandle voice) override
    {
        std::lock_guard lock(m_mutex);
        auto const index = m_pool.index_of(voice);
        if (!index)
            return true;
        if (!source_ended(*index))
            return false;
        m_pool.release(*index);
        return true;
    }

private:
    // Under m_mutex: the source has played to its end (or was stopped) and no fade still owns it.
    bool source_ended(std::size_t index) const
    {
        if (m_fades.active(index))
            return false;
        ALint state = AL_STOPPED;
        alGetSourcei(m_sources[index], AL_SOURCE_STATE, &state);
        return state != AL_PLAYING && state != AL_PAUSED;
    }

    void run_fader()
    {
        std::vector<VoiceFades::Step> steps;
        std::unique_lock lock(m_mutex);
        while (!m_closing) {
            if (m_fades.empty()) {
                m_fades_waiting.wait(lock, [this] { return m_closing || !m_fades.empty(); });
                continue;
            }
            m_fades.advance(base::wall_clock_ms(), steps);
            for (auto const& step : steps) {
                ALuint const source = m_sources[step.index];
                m_volume_db[step.index] = step.volume_db;
                alSourcef(source, AL_GAIN, gain_of(step.volume_db));
                if (step.stop)
                    alSourceStop(source);
            }
            m_fades_waiting.wait_for(lock, FADE_STEP, [this] { return m_closing; });
        }
    }

    ALCdevice* m_device;
    ALCcontext* m_context;
    std::array<ALuint, sound::SOUND_CLIP_COUNT> m_buffers {};
    std::vector<ALuint> m_sources;
    std::mutex m_mutex;
    std::condition_variable m_fades_waiting;
    bool m_closing { false };
    std::vector<float> m_volume_db;
    VoicePool m_pool;
    VoiceFades m_fades;
    base::Thread m_fader;
};

}

base::Result<std::unique_ptr<AudioOutput>, std::string> open_openal_output(std::size_t voices)
{
    ALCdevice* device = alcOpenDevice(nullptr);
    if (device == nullptr)
        return Unexpected(std::string("no audio output device could be opened"));
    ALCcontext* context = alcCreateContext(device, nullptr);
    if (context == nullptr || alcMakeContextCurrent(context) == ALC_FALSE) {
        ALCenum const error = alcGetError(device);
        char const* text = alcGetString(device, error);
        std::string reason
            = fmt::format("the device refused a mixing context ({})", text != nullptr ? text : "unknown");
        if (context != nullptr)
            alcDestroyContext(context);
        alcCloseDevice(device);
        return Unexpected(std::move(reason));
    }
    // Sounds are placed by pan alone: no fall-off with distance.
    alDistanceModel(AL_NONE);
    std::vector<ALuint> sources;
    voices = std::min(voices, VoicePool::MAX_CAPACITY);
    (void)alGetError();
    while (sources.size() < voices) {
        ALuint source = 0;
        alGenSources(1, &source);
        if (alGetError() != AL_NO_ERROR)
            break;
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
        sources.push_back(source);
    }
    if (sources.empty()) {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
        alcCloseDevice(device);
        return Unexpected(std::string("the device gave no sources"));
    }
    auto output = std::make_unique<OpenAlOutput>(device, context, std::move(sources));
    if (!output->start_fader())
        return Unexpected(std::string("the fader thread did not start"));
    return std::unique_ptr<AudioOutput>(std::move(output));
}

}
