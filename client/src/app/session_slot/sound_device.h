// The application's door to the sound device: once a frame, the session's sound commands.
#pragma once

#include "session/sound_command.h"

#include <vector>

namespace quellix::app {

/// The sound device, played once per frame; the audio subsystem's engine stands behind it in the program.
class SoundDevice {
public:
    virtual ~SoundDevice() = default;
    /// Once a frame, with every sound command of the session since the last call, the master volume (0 to 1) and
    /// the sound-on flag; off stops every sound.
    virtual void apply_sound_commands(std::vector<session::SoundCommand> commands, float master, bool on) = 0;
};

}
