// Image files made in tests: PNG and JPEG encodings of RGBA images (through stb_image_write, and through libpng
// and libjpeg for the forms it does not write), BMP files written by hand (including
// headers that lie about their size), and screenshots of pixel tests written to the folder named by
// QUELLIX_TEST_SCREENSHOTS, for people to look at.
#pragma once

#include "render/image.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace quellix::test {

std::vector<uint8_t> encode_png(render::RgbaImage const& image);
std::vector<uint8_t> encode_jpeg(render::RgbaImage const& image);

/// PNG forms other than 8-bit RGBA, written through libpng.
enum class PngForm : uint8_t {
    /// 8-bit palette indices, with a transparency chunk when a texel is not opaque (at most 256 colours).
    Palette,
    /// 16-bit grey from the red channel, each byte doubled; no alpha.
    Grey16,
    /// 8-bit RGB without alpha, Adam7-interlaced.
    InterlacedRgb,
};
std::vector<uint8_t> encode_png_form(render::RgbaImage const& image, PngForm form);

/// A JPEG through libjpeg: progressive or baseline, with full-resolution colour (4:4:4) or halved (4:2:0).
std::vector<uint8_t> encode_jpeg_with(render::RgbaImage const& image, bool progressive, bool full_chroma);

/// An uncompressed 32-bit BMP file of the image (rows bottom-up).
std::vector<uint8_t> encode_bmp(render::RgbaImage const& image);

/// A BMP file header and info header declaring `width` x `height` at 8 bits per texel, with no texel data.
std::vector<uint8_t> bmp_header_only(int32_t width, int32_t height);

/// Writes `image` as "<name>.png" into $QUELLIX_TEST_SCREENSHOTS when that is set; does nothing otherwise.
void save_screenshot(render::RgbaImage const& image, std::string_view name);

}
