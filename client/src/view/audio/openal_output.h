// The audio output on OpenAL Soft: the default device, one buffer per clip shared by all its voices, a fixed
// pool of sources, and a small thread that steps volume fades and ramps every millisecond while one runs.
#pragma once

#include "audio/audio_output.h"
#include "base/result.h"

#include <cstddef>
#include <memory>
#include <string>

namespace quellix::audio {

/// Sources made when the output opens; a burst past this takes the sources of the oldest one-shots (VoicePool).
/// OpenAL Soft allows 256 by default.
inline constexpr std::size_t OPENAL_VOICES = 128;

/// Opens the default output device; the reason when there is none or it refuses a context.
base::Result<std::unique_ptr<AudioOutput>, std::string> open_openal_output(std::size_t voices = OPENAL_VOICES);

}
