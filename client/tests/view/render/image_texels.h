// Single texels written into the images tests build: marks in a sheet or a tileset, gradients to resample. The
// program only reads texels of the images it decodes.
#pragma once

#include "render/image.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace quellix::test {

inline void set_texel(render::RgbaImage& image, uint32_t x, uint32_t y, std::array<uint8_t, 4> rgba)
{
    auto const at = (std::size_t { y } * image.width + x) * 4;
    for (std::size_t i = 0; i < 4; ++i)
        image.pixels[at + i] = rgba[i];
}

}
