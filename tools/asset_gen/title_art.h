// The sign-in screen's title picture: a star field with a planet's rim and the game's name, written as a baseline
// JPEG that the program embeds.
#pragma once

#include "image.h"
#include "pcf_font.h"

#include <cstdint>
#include <vector>

namespace quellix::asset_gen {

inline constexpr int TITLE_WIDTH = 1080;
inline constexpr int TITLE_HEIGHT = 367;

/// The title picture, TITLE_WIDTH x TITLE_HEIGHT, its lettering taken from `font` (the largest text font).
SheetImage paint_title_picture(PcfFont const& font);

/// The picture as a baseline JPEG file of three components; empty when it could not be encoded.
std::vector<std::uint8_t> encode_baseline_jpeg(SheetImage const& image, int quality);

}
