// A machine without a sound device: the engine mutes itself with one line in the log, and the sound libraries
// write nothing to the terminal.
#include "audio/audio_engine.h"
#include "audio/openal_output.h"
#include "platform/sound_library_messages.h"

#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace quellix::audio {
namespace {

TEST(OpenAlNoDevice, TheSoundLibrariesWriteNothingToTheTerminal)
{
    test::TempDir dir;
    auto const config = dir.path() / "alsoft.conf";
    // An ALSA device no machine has, so that opening fails here as on a machine without sound hardware, and both
    // libraries have their errors to tell.
    test::write_text_file(config, "[general]\ndrivers = alsa\n[alsa]\ndevice = quellix-no-such-device\n");
    // OpenAL Soft reads its configuration once a process, at its first call: this program opens no other device.
    setenv("ALSOFT_CONF", config.c_str(), 1);
    setenv("ALSOFT_DRIVERS", "alsa", 1);
    unsetenv("ALSOFT_LOGLEVEL");
    platform::quiet_sound_libraries();

    test::LogCapture log;
    testing::internal::CaptureStderr();
    AudioEngine engine = audio_engine_new(open_openal_output(), "no-sounds");
    // Muted, it takes a frame's commands without a word.
    engine.apply_sound_commands({ session::play_sound(sound::SoundId::Gun1) }, 1.0f, true);
    auto const terminal = testing::internal::GetCapturedStderr();
    EXPECT_EQ(terminal, "");
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.count("quellix::audio::engine::imp",
                  "sound: audio device unavailable, muting: no audio output device could be opened"),
        1u);
}

}
}
