// OpenAL Soft reads its log level from the environment at its first call; ALSA calls a replaceable handler for
// each error message.
#include "platform/sound_library_messages.h"

#include <alsa/asoundlib.h>
#include <cstdlib>

namespace quellix::platform {

namespace {

// A message ALSA writes while OpenAL Soft looks for a device it may not find; what matters of it reaches the log
// as the sound engine's own line.
void drop_alsa_message(char const*, int, char const*, int, char const*, ...) { }

}

void quiet_sound_libraries()
{
    // Not overwritten when set: the developer's own choice holds.
    ::setenv("ALSOFT_LOGLEVEL", "0", 0);
    ::snd_lib_error_set_handler(drop_alsa_message);
}

}
