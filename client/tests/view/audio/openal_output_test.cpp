// The engine on OpenAL Soft's null device (the test command's ALSOFT_DRIVERS=null): the generated bank loaded,
// clips played to their end, loops ramped, cross-faded and stopped, a burst past the pool, and sound off.
#include "audio/audio_engine.h"
#include "audio/openal_output.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace quellix::audio {
namespace {

using session::loop_sound;
using session::play_sound;
using sound::SoundId;

// Passes every call on to the device and notes what the engine asked of it: the bank's installs, the voices it
// started, ramped and stopped, and which voices it held after the latest frame's look at what had stopped (those it
// asked about and the device said still play).
class WatchingOutput final : public AudioOutput {
public:
    struct Started {
        VoiceHandle voice;
        SoundId sound { SoundId::None };
        bool looping { false };
    };
    struct Stopped {
        VoiceHandle voice;
        uint32_t fade_ms { 0 };
        bool operator==(Stopped const&) const = default;
    };

    explicit WatchingOutput(std::unique_ptr<AudioOutput> device)
        : m_device(std::move(device))
    {
    }
    void install_bank(SoundBank const& bank) override
    {
        ++installs;
        m_device->install_bank(bank);
    }
    base::Result<VoiceHandle, std::string> play(SoundId sound, VoiceStart const& start) override
    {
        auto voice = m_device->play(sound, start);
        if (voice)
            started.push_back({ *voice, sound, start.looping });
        return voice;
    }
    void ramp_volume(VoiceHandle voice, float volume_db, uint32_t duration_ms) override
    {
        ++ramps;
        m_device->ramp_volume(voice, volume_db, duration_ms);
    }
    void stop(VoiceHandle voice, uint32_t fade_ms) override
    {
        stopped.push_back({ voice, fade_ms });
        m_device->stop(voice, fade_ms);
    }
    bool has_stopped(VoiceHandle voice) override
    {
        bool const ended = m_device->has_stopped(voice);
        if (!ended)
            m_held.push_back(voice);
        return ended;
    }
    void commit() override
    {
        held = std::exchange(m_held, {});
        m_device->commit();
    }

    int installs { 0 };
    int ramps { 0 };
    std::vector<Started> started;
    std::vector<Stopped> stopped;
    std::vector<VoiceHandle> held;

private:
    std::unique_ptr<AudioOutput> m_device;
    std::vector<VoiceHandle> m_held;
};

// The device mixes in real time: run frames until `done` holds, for at most `limit`.
bool frames_until(std::function<bool()> const& done, std::chrono::milliseconds limit)
{
    auto const deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(OpenAlOutput, PlaysTheGeneratedBankOnTheNullDevice)
{
    // The test command names the null device; run alone, the test asks for it too rather than play aloud.
    setenv("ALSOFT_DRIVERS", "null", 0);
    test::LogCapture capture;
    auto device = open_openal_output();
    ASSERT_TRUE(device.has_value()) << device.error();
    auto output = std::make_unique<WatchingOutput>(std::move(*device));
    auto& watch = *output;
    AudioEngine engine = audio_engine_new(std::unique_ptr<AudioOutput>(std::move(output)), QUELLIX_SOUNDS_DIR);
    EXPECT_EQ(capture.count("quellix::audio::bank", "sound: loaded 60/60 clips"), 1u);

    float const master = 0.6f;
    auto hum = [&](float volume) { return loop_sound(0, SoundId::Hum, volume); };
    engine.apply_sound_commands({ play_sound(SoundId::Gun1, 1.0f, -0.5f), hum(0.5f) }, master, true);
    EXPECT_EQ(watch.installs, 1) << "the engine plays through the device with the bank";
    ASSERT_EQ(watch.started.size(), 2u);
    auto const shot = watch.started[0];
    auto const hum_voice = watch.started[1].voice;
    EXPECT_EQ(shot.sound, SoundId::Gun1);
    EXPECT_FALSE(shot.looping);
    EXPECT_TRUE(watch.started[1].looping);
    // The shot is 0.14 s long: the device plays it to its end, and the engine lets it go.
    EXPECT_TRUE(frames_until(
        [&] {
            engine.apply_sound_commands({ hum(0.5f) }, master, true);
            return watch.held.empty();
        },
        std::chrono::seconds(5)));
    EXPECT_TRUE(watch.stopped.empty()) << "the hum plays on";

    // A ramp keeps the loop; another sound in a slot fades the old one out within its 10 ms fade.
    engine.apply_sound_commands({ hum(0.9f), loop_sound(1, SoundId::Rev, 0.9f) }, master, true);
    EXPECT_EQ(watch.ramps, 1);
    ASSERT_EQ(watch.started.size(), 3u);
    auto const rev = watch.started[2].voice;
    engine.apply_sound_commands({ hum(0.9f), loop_sound(1, SoundId::Thrust, 1.0f) }, master, true);
    EXPECT_EQ(watch.stopped, (std::vector<WatchingOutput::Stopped> { { rev, SOUND_FADE_MS } }));
    ASSERT_EQ(watch.started.size(), 4u);
    EXPECT_EQ(watch.started[3].sound, SoundId::Thrust);
    EXPECT_TRUE(watch.started[3].looping);
    auto const thrust = watch.started[3].voice;
    EXPECT_TRUE(frames_until(
        [&] {
            engine.apply_sound_commands({ hum(0.9f), loop_sound(1, SoundId::Thrust, 1.0f) }, master, true);
            return watch.held.empty();
        },
        std::chrono::seconds(5)));

    // A burst far past the pool never fails; what is left playing fits the pool.
    std::vector<session::SoundCommand> burst(3 * OPENAL_VOICES, play_sound(SoundId::Explode1));
    engine.apply_sound_commands(burst, master, true);
    engine.apply_sound_commands({}, master, true);
    EXPECT_LE(watch.held.size() + 2, OPENAL_VOICES);
    EXPECT_FALSE(capture.contains("failed"));

    // Sound off stops everything at once: what the engine still held and both loops.
    watch.stopped.clear();
    engine.apply_sound_commands({ hum(0.9f) }, master, false);
    std::vector<WatchingOutput::Stopped> everything;
    for (auto const voice : watch.held)
        everything.push_back({ voice, 0 });
    everything.push_back({ hum_voice, 0 });
    everything.push_back({ thrust, 0 });
    EXPECT_EQ(watch.stopped, everything);
    // Nothing is left: the next frame finds nothing to look at, and the loops' slots are empty.
    watch.stopped.clear();
    engine.apply_sound_commands({ session::stop_loop(0), session::stop_loop(1) }, master, true);
    EXPECT_TRUE(watch.held.empty());
    EXPECT_TRUE(watch.stopped.empty());
    EXPECT_EQ(capture.lines().size(), 1u) << capture.lines().back();
}

}
}
