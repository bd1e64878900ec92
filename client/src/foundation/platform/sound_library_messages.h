// The sound libraries' own messages. OpenAL Soft and ALSA write their errors to standard error, so a machine
// without a sound device would see a screenful of them at every start; the program already says in its log that
// sound is off, once, in its own words.
#pragma once

namespace quellix::platform {

/// Keeps the sound libraries' messages off standard error: OpenAL Soft logs nothing unless ALSOFT_LOGLEVEL is set
/// already (so that a developer can still ask for its log), and ALSA's error messages are dropped. It changes the
/// process environment, which other threads may read: call it before any thread starts, and before the first
/// OpenAL call, when the library reads its log level.
void quiet_sound_libraries();

}
