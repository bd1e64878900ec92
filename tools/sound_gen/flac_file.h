// Encoding a generated clip as a FLAC file in memory (16-bit, mono), through libsndfile.
#pragma once

#include "synth.h"

#include <optional>
#include <string>

namespace quellix::sound_gen {

/// The FLAC file of `samples` (values in [-1, 1], SAMPLE_RATE, one channel), or none with `error` set.
std::optional<std::string> encode_flac(Samples const& samples, std::string& error);

}
