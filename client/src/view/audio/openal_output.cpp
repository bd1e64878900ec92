// OpenAL Soft behind the AudioOutput interface.
//
// Threads: OpenAL Soft locks its device (which its mixer holds while it mixes) to start or stop a source, so the
// main thread makes no AL call after the bank is installed. It keeps the voice pool and the handles, and hands
// each operation to the "sound-output" thread through m_inbox (under m_mutex, held only to append or to swap
// the list). That thread starts and stops the frame's sources in one call each, steps the fades every
// millisecond while one runs, and every few milliseconds publishes in m_finished the handle of each voice it
// finds played out, which is how the main thread learns that a voice has stopped.
#include "audio/openal_output.h"

#include "audio/audio_log_targets.h"
#include "audio/voice_pool.h"
#include "base/clock.h"
#include "base/thread.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quellix::audio {

namespace {

/// How often a running fade moves the volume: 10 steps over a 10 ms fade.
constexpr auto FADE_STEP = std::chrono::milliseconds(1);
/// How often the thread looks for voices that have played out.
constexpr auto ENDED_POLL = std::chrono::milliseconds(5);
constexpr double HALF_PI = 1.5707963267948966;

float gain_of(float volume_db) { return std::pow(10.0f, volume_db / 20.0f); }

std::string al_error_text(ALenum error)
{
    char const* text = alGetString(error);
    return fmt::format("OpenAL error 0x{:x} ({})", static_cast<unsigned>(error), text != nullptr ? text : "unknown");
}

struct Operation {
    enum class Kind : uint8_t { Start, Ramp, Stop };
    Kind kind { Kind::Start };
    std::size_t index { 0 };
    VoiceHandle voice;
    ALuint buffer { 0 };
    VoiceStart start;
    float volume_db { 0.0f };
    uint32_t ms { 0 };
};

// What the output thread knows of one source.
struct SourceState {
    /// The voice it plays (or fades out), 0 when none.
    uint32_t voice { 0 };
    float volume_db { 0.0f };
};

class OpenAlOutput final : public AudioOutput {
public:
    OpenAlOutput(ALCdevice* device, ALCcontext* context, std::vector<ALuint> sources)
        : m_device(device)
        , m_context(context)
        , m_sources(std::move(sources))
        , m_pool(m_sources.size())
        , m_finished(std::make_unique<std::atomic<uint32_t>[]>(m_sources.size()))
        , m_source_states(m_sources.size())
    {
    }

    ~OpenAlOutput() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        alSourceStopv(static_cast<ALsizei>(m_sources.size()), m_sources.data());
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

    bool start_thread()
    {
        auto thread = base::Thread::spawn("sound-output", [this] { run(); });
        if (!thread)
            return false;
        m_thread = std::move(*thread);
        return true;
    }

    // Once, at the first frame and before any start: the buffers exist before an operation names them.
    void install_bank(SoundBank const& bank) override
    {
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
                OPENAL_OUTPUT_LOG.warn(
                    "sound: {} could not be given to the device: {}", sound::sound_name(id), al_error_text(error));
                if (buffer != 0)
                    alDeleteBuffers(1, &buffer);
                continue;
            }
            m_buffers[index] = buffer;
        }
    }

    base::Result<VoiceHandle, std::string> play(sound::SoundId sound, VoiceStart const& start) override
    {
        auto const clip = static_cast<std::size_t>(sound);
        if (clip >= m_buffers.size() || m_buffers[clip] == 0)
            return Unexpected(fmt::format("{} is not on the device", sound::sound_name(sound)));
        auto const claim = m_pool.claim(start.looping);
        if (!claim)
            return Unexpected(fmt::format("all {} voices hold loops", m_sources.size()));
        Operation operation;
        operation.kind = Operation::Kind::Start;
        operation.index = claim->index;
        operation.voice = claim->voice;
        operation.buffer = m_buffers[clip];
        operation.start = start;
        post(operation);
        return claim->voice;
    }

    void ramp_volume(VoiceHandle voice, float volume_db, uint32_t duration_ms) override
    {
        auto const index = m_pool.index_of(voice);
        if (!index)
            return;
        Operation operation;
        operation.kind = Operation::Kind::Ramp;
        operation.index = *index;
        operation.voice = voice;
        operation.volume_db = volume_db;
        operation.ms = duration_ms;
        post(operation);
    }

    void stop(VoiceHandle voice, uint32_t fade_ms) override
    {
        auto const index = m_pool.index_of(voice);
        if (!index)
            return;
        // Stopped at once, the voice is over now; a fading one lasts until the thread says it fell silent, and
        // meanwhile its source may be taken like a one-shot's.
        if (fade_ms == 0)
            m_pool.release(*index);
        else
            m_pool.mark_ending(*index);
        Operation operation;
        operation.kind = Operation::Kind::Stop;
        operation.index = *index;
        operation.voice = voice;
        operation.ms = fade_ms;
        post(operation);
    }

    bool has_stopped(VoiceHandle voice) override
    {
        auto const index = m_pool.index_of(voice);
        if (!index)
            return true;
        if (m_finished[*index].load(std::memory_order_acquire) != voice.value)
            return false;
        m_pool.release(*index);
        return true;
    }

    void commit() override
    {
        bool pending = false;
        {
            std::lock_guard lock(m_mutex);
            pending = !m_inbox.empty();
        }
        if (pending)
            m_wake.notify_one();
    }

private:
    void post(Operation const& operation)
    {
        std::lock_guard lock(m_mutex);
        m_inbox.push_back(operation);
    }

    // The output thread.
    void run()
    {
        std::vector<Operation> work;
        auto next_poll = std::chrono::steady_clock::now();
        for (;;) {
            {
                std::unique_lock lock(m_mutex);
                auto const wait = m_fades.empty() ? ENDED_POLL : FADE_STEP;
                m_wake.wait_for(lock, wait, [this] { return m_closing || !m_inbox.empty(); });
                if (m_closing)
                    return;
                work.swap(m_inbox);
            }
            carry_out(work);
            work.clear();
            step_fades();
            auto const now = std::chrono::steady_clock::now();
            if (now >= next_poll) {
                publish_ended();
                next_poll = now + ENDED_POLL;
            }
        }
    }

    // The operations of a frame in their order, then one stop and one start call for all of their sources.
    void carry_out(std::vector<Operation> const& operations)
    {
        if (operations.empty())
            return;
        double const now_ms = base::monotonic_ms();
        m_to_stop.clear();
        m_to_start.clear();
        for (auto const& operation : operations) {
            auto& source = m_source_states[operation.index];
            auto& pending = m_pending_starts[operation.index];
            switch (operation.kind) {
            case Operation::Kind::Start:
                if (source.voice != 0)
                    m_to_stop.push_back(m_sources[operation.index]);
                m_fades.cancel(operation.index);
                source.voice = 0;
                pending = operation;
                break;
            case Operation::Kind::Ramp:
                if (pending && pending->voice == operation.voice)
                    pending->start.volume_db = operation.volume_db;
                else if (source.voice == operation.voice.value)
                    m_fades.start(operation.index, source.volume_db, operation.volume_db, now_ms, operation.ms, false);
                break;
            case Operation::Kind::Stop:
                if (pending && pending->voice == operation.voice) {
                    // Stopped before it started: it never plays.
                    pending.reset();
                    m_finished[operation.index].store(operation.voice.value, std::memory_order_release);
                } else if (source.voice == operation.voice.value) {
                    if (operation.ms == 0) {
                        m_fades.cancel(operation.index);
                        m_to_stop.push_back(m_sources[operation.index]);
                        finish(operation.index);
                    } else {
                        m_fades.start(operation.index, source.volume_db, SILENT_DB, now_ms, operation.ms, true);
                    }
                }
                break;
            }
        }
        if (!m_to_stop.empty())
            alSourceStopv(static_cast<ALsizei>(m_to_stop.size()), m_to_stop.data());
        for (std::size_t index = 0; index < m_pending_starts.size(); ++index) {
            auto& pending = m_pending_starts[index];
            if (!pending)
                continue;
            ALuint const source = m_sources[index];
            auto const& start = pending->start;
            double const angle = static_cast<double>(start.pan) * HALF_PI;
            alSourcei(source, AL_BUFFER, static_cast<ALint>(pending->buffer));
            alSourcei(source, AL_LOOPING, start.looping ? AL_TRUE : AL_FALSE);
            alSourcef(source, AL_GAIN, gain_of(start.volume_db));
            alSourcef(source, AL_PITCH, start.rate);
            alSource3f(
                source, AL_POSITION, static_cast<float>(std::sin(angle)), 0.0f, static_cast<float>(-std::cos(angle)));
            m_source_states[index] = { pending->voice.value, start.volume_db };
            m_to_start.push_back(source);
            m_started_indices.push_back(index);
            pending.reset();
        }
        if (!m_to_start.empty())
            alSourcePlayv(static_cast<ALsizei>(m_to_start.size()), m_to_start.data());
        if (ALenum const error = alGetError(); error != AL_NO_ERROR) {
            // The frame's sources are all valid, so this is the device refusing: what did not start is over.
            OPENAL_OUTPUT_LOG.warn("sound: play failed: {}", al_error_text(error));
            for (std::size_t const index : m_started_indices) {
                ALint state = AL_STOPPED;
                alGetSourcei(m_sources[index], AL_SOURCE_STATE, &state);
                if (state != AL_PLAYING)
                    finish(index);
            }
        }
        m_started_indices.clear();
    }

    void step_fades()
    {
        if (m_fades.empty())
            return;
        m_fades.advance(base::monotonic_ms(), m_fade_steps);
        m_to_stop.clear();
        for (auto const& step : m_fade_steps) {
            ALuint const source = m_sources[step.index];
            m_source_states[step.index].volume_db = step.volume_db;
            alSourcef(source, AL_GAIN, gain_of(step.volume_db));
            if (step.stop) {
                m_to_stop.push_back(source);
                finish(step.index);
            }
        }
        if (!m_to_stop.empty())
            alSourceStopv(static_cast<ALsizei>(m_to_stop.size()), m_to_stop.data());
    }

    void publish_ended()
    {
        for (std::size_t index = 0; index < m_sources.size(); ++index) {
            if (m_source_states[index].voice == 0 || m_fades.active(index))
                continue;
            ALint state = AL_STOPPED;
            alGetSourcei(m_sources[index], AL_SOURCE_STATE, &state);
            if (state != AL_PLAYING && state != AL_PAUSED)
                finish(index);
        }
    }

    // The source's voice is over: the main thread may let its handle go.
    void finish(std::size_t index)
    {
        auto& source = m_source_states[index];
        if (source.voice != 0)
            m_finished[index].store(source.voice, std::memory_order_release);
        source.voice = 0;
    }

    ALCdevice* m_device;
    ALCcontext* m_context;
    std::array<ALuint, sound::SOUND_CLIP_COUNT> m_buffers {};
    std::vector<ALuint> m_sources;

    // The main thread's.
    VoicePool m_pool;

    // Shared.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_closing { false };
    std::vector<Operation> m_inbox;
    std::unique_ptr<std::atomic<uint32_t>[]> m_finished;

    // The output thread's.
    std::vector<SourceState> m_source_states;
    std::array<std::optional<Operation>, VoicePool::MAX_CAPACITY> m_pending_starts {};
    std::vector<ALuint> m_to_stop;
    std::vector<ALuint> m_to_start;
    std::vector<std::size_t> m_started_indices;
    VoiceFades m_fades;
    std::vector<VoiceFades::Step> m_fade_steps;

    base::Thread m_thread;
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
    if (!output->start_thread())
        return Unexpected(std::string("the sound output thread did not start"));
    return std::unique_ptr<AudioOutput>(std::move(output));
}

}
