// The log targets of the sound, each declared once for every source that writes to it.
#pragma once

#include "base/log.h"

namespace quellix::audio {

/// The sound engine's rules.
inline constexpr base::LogTarget ENGINE_LOG { "quellix::audio::engine::imp" };
/// The OpenAL output.
inline constexpr base::LogTarget OPENAL_OUTPUT_LOG { "quellix::audio::openal_output" };
/// The sound bank's reading and decoding of the clips.
inline constexpr base::LogTarget BANK_LOG { "quellix::audio::bank" };

}
