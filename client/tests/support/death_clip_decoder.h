// A reader of death-clip blobs for tests: every field of the blob back into a Clip, with the blob's own checks
// (magic, version, run lengths within their columns, segments within the frames, nothing left over). It is
// written from the format's rules and apart from the encoder, so that a fault cannot hide by being shared.
#pragma once

#include "base/result.h"
#include "death_clip/codec.h"

#include <cstdint>
#include <span>
#include <string>

namespace quellix::test {

/// The clip a blob holds, or what is wrong with it (and where).
base::Result<death_clip::Clip, std::string> decode_death_clip(std::span<uint8_t const> blob);

}
