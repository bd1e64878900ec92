// The sound engine behind the application's SoundDevice: OpenAL Soft on the default device, with the clips of
// "www/sounds/".
#pragma once

#include "session_slot/sound_device.h"

#include <memory>

namespace quellix::app {

/// Opens the default audio device and loads the sound bank; without a device the engine is muted (and says so in
/// the log) and the game goes on.
std::unique_ptr<SoundDevice> open_sound_engine();

}
