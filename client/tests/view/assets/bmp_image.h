// Generated pictures decoded the way the renderer decodes them: through SDL's bitmap loader.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

namespace quellix::test {

struct Texel {
    std::uint8_t r { 0 };
    std::uint8_t g { 0 };
    std::uint8_t b { 0 };
    friend bool operator==(Texel, Texel) = default;
    bool is_black() const { return r == 0 && g == 0 && b == 0; }
};

/// A decoded 8-bit palette bitmap with the fields of its file header that the tests check.
struct BmpImage {
    int width { 0 };
    int height { 0 };
    int bits_per_pixel { 0 };
    std::uint32_t pixel_offset { 0 };
    std::uint32_t compression { 0 };
    std::int32_t header_height { 0 };
    std::vector<Texel> texels;

    Texel at(int x, int y) const { return texels[static_cast<std::size_t>(y * width + x)]; }
};

/// Decodes `bytes` with SDL_LoadBMP_RW; an image of width 0 when SDL refuses them.
BmpImage decode_bmp(std::span<std::uint8_t const> bytes);
std::vector<std::uint8_t> read_file(std::filesystem::path const& path);

}
