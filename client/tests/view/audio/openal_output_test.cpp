// The engine on OpenAL Soft's null device (the test command's ALSOFT_DRIVERS=null): the generated bank loaded,
// clips played to their end, loops ramped, cross-faded and stopped, a burst past the pool, and sound off.
#include "audio/audio_engine.h"
#include "audio/openal_output.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

namespace quellix::audio {
namespace {

using session::loop_sound;
using session::play_sound;
using sound::SoundId;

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
    auto output = open_openal_output();
    ASSERT_TRUE(output.has_value()) << output.error();
    AudioEngine engine = audio_engine_new(std::move(output), QUELLIX_SOUNDS_DIR);
    ASSERT_FALSE(engine.muted());
    EXPECT_EQ(capture.count("quellix::audio::bank", "sound: loaded 60/60 clips"), 1u);

    float const master = 0.6f;
    auto hum = [&](float volume) { return loop_sound(0, SoundId::Hum, volume); };
    engine.apply_sound_commands({ play_sound(SoundId::Gun1, 1.0f, -0.5f), hum(0.5f) }, master, true);
    ASSERT_TRUE(engine.has_bank());
    EXPECT_EQ(engine.playing().size(), 1u);
    ASSERT_TRUE(engine.loop_in(0).has_value());

    // The shot is 0.14 s long: the device plays it to its end, and the engine lets it go.
    EXPECT_TRUE(frames_until(
        [&] {
            engine.apply_sound_commands({ hum(0.5f) }, master, true);
            return engine.playing().empty();
        },
        std::chrono::seconds(5)));
    ASSERT_TRUE(engine.loop_in(0).has_value());

    // A ramp keeps the loop; another sound in a slot fades the old one out within its 10 ms fade.
    engine.apply_sound_commands({ hum(0.9f), loop_sound(1, SoundId::Rev, 0.9f) }, master, true);
    engine.apply_sound_commands({ hum(0.9f), loop_sound(1, SoundId::Thrust, 1.0f) }, master, true);
    EXPECT_EQ(engine.loop_in(1)->sound, SoundId::Thrust);
    EXPECT_EQ(engine.playing().size(), 1u);
    EXPECT_TRUE(frames_until(
        [&] {
            engine.apply_sound_commands({ hum(0.9f), loop_sound(1, SoundId::Thrust, 1.0f) }, master, true);
            return engine.playing().empty();
        },
        std::chrono::seconds(5)));

    // A burst far past the pool never fails; what is left playing fits the pool.
    std::vector<session::SoundCommand> burst(3 * OPENAL_VOICES, play_sound(SoundId::Explode1));
    engine.apply_sound_commands(burst, master, true);
    engine.apply_sound_commands({}, master, true);
    EXPECT_LE(engine.playing().size() + 2, OPENAL_VOICES);
    EXPECT_FALSE(capture.contains("failed"));

    // Sound off stops everything at once.
    engine.apply_sound_commands({ hum(0.9f) }, master, false);
    EXPECT_TRUE(engine.playing().empty());
    EXPECT_FALSE(engine.loop_in(0).has_value());
    EXPECT_FALSE(engine.loop_in(1).has_value());
    EXPECT_EQ(capture.lines().size(), 1u) << capture.lines().back();
}

}
}
