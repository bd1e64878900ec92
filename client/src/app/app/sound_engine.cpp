// The audio seam filled with the sound engine.
#include "app/sound_engine.h"

#include "audio/audio_engine.h"
#include "audio/openal_output.h"

namespace quellix::app {

namespace {

// Fills the SoundDevice seam with an audio::AudioEngine it owns; every call is passed straight to
// that engine.
class SoundEngine final : public SoundDevice {
public:
    explicit SoundEngine(audio::AudioEngine engine)
        : m_engine(std::move(engine))
    {
    }

    void apply_sound_commands(std::vector<session::SoundCommand> commands, float master, bool on) override
    {
        m_engine.apply_sound_commands(std::move(commands), master, on);
    }

private:
    audio::AudioEngine m_engine;
};

}

// Builds the engine on the OpenAL output with the clips of sound::SOUND_FOLDER; the caller owns
// the returned device.
std::unique_ptr<SoundDevice> open_sound_engine()
{
    return std::make_unique<SoundEngine>(audio::audio_engine_new(audio::open_openal_output(), sound::SOUND_FOLDER));
}

}
