// The engine's mix as OpenAL Soft's wave device writes it to a file: sound while a loop and an explosion play,
// digital silence once sound is off (even as loop commands keep coming).
#include "audio/audio_engine.h"
#include "audio/openal_output.h"

#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>

namespace quellix::audio {
namespace {

using session::loop_sound;
using session::play_sound;
using sound::SoundId;

constexpr auto FRAME = std::chrono::milliseconds(10);

// Frames of a game at 100 per second for `span`, each with the same commands.
void run_frames(
    AudioEngine& engine, std::vector<session::SoundCommand> const& commands, bool on, std::chrono::milliseconds span)
{
    auto const end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        engine.apply_sound_commands(commands, 1.0f, on);
        std::this_thread::sleep_for(FRAME);
    }
}

TEST(OpenAlWave, TheMixHasSoundWhilePlayingAndSilenceOnceOff)
{
    test::TempDir dir;
    auto const mix = dir.path() / "mix.wav";
    auto const config = dir.path() / "alsoft.conf";
    test::write_text_file(config, "[general]\ndrivers = wave\n[wave]\nfile = " + mix.string() + "\n");
    // OpenAL Soft reads its configuration once a process, at its first call: this program opens no other device.
    setenv("ALSOFT_CONF", config.c_str(), 1);
    setenv("ALSOFT_DRIVERS", "wave", 1);
    {
        auto output = open_openal_output();
        ASSERT_TRUE(output.has_value()) << output.error();
        test::LogCapture log;
        AudioEngine engine = audio_engine_new(std::move(output), QUELLIX_SOUNDS_DIR);
        ASSERT_EQ(log.count("quellix::audio::bank", "sound: loaded 60/60 clips"), 1u);
        engine.apply_sound_commands({ loop_sound(0, SoundId::Rev, 1.0f), play_sound(SoundId::Explode1) }, 1.0f, true);
        run_frames(engine, { loop_sound(0, SoundId::Rev, 1.0f) }, true, std::chrono::milliseconds(400));
        run_frames(engine, { loop_sound(0, SoundId::Rev, 1.0f) }, false, std::chrono::milliseconds(400));
    }

    SF_INFO info {};
    std::unique_ptr<SNDFILE, decltype(&sf_close)> file(sf_open(mix.c_str(), SFM_READ, &info), sf_close);
    ASSERT_TRUE(file) << sf_strerror(nullptr);
    ASSERT_GT(info.channels, 0);
    std::vector<float> samples(static_cast<std::size_t>(info.frames * info.channels));
    ASSERT_EQ(sf_readf_float(file.get(), samples.data(), info.frames), info.frames);

    // Loudness in windows of 10 ms: the loud windows form one stretch of about the time sound was on, and what
    // follows it to the end of the file is exact silence.
    auto const window = static_cast<std::size_t>(info.samplerate / 100 * info.channels);
    std::vector<double> loudness;
    for (std::size_t start = 0; start + window <= samples.size(); start += window) {
        double squares = 0.0;
        for (std::size_t i = start; i < start + window; ++i)
            squares += static_cast<double>(samples[i]) * samples[i];
        loudness.push_back(std::sqrt(squares / static_cast<double>(window)));
    }
    std::vector<std::size_t> loud;
    for (std::size_t i = 0; i < loudness.size(); ++i) {
        if (loudness[i] > 0.01)
            loud.push_back(i);
    }
    ASSERT_FALSE(loud.empty());
    std::size_t const span = loud.back() - loud.front() + 1;
    EXPECT_GE(span, 30u) << "windows of sound";
    EXPECT_GE(loud.size(), span * 9 / 10) << "the loop kept playing";
    std::size_t const silent_from = (loud.back() + 2) * window;
    ASSERT_LT(silent_from, samples.size());
    EXPECT_GE(samples.size() - silent_from, 20 * window) << "at least 200 ms of silence after sound off";
    float highest = 0.0f;
    for (std::size_t i = silent_from; i < samples.size(); ++i)
        highest = std::max(highest, std::abs(samples[i]));
    EXPECT_EQ(highest, 0.0f);
}

}
}
