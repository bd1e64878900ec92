// 8-bit palette BMP files: quantising a sheet to 256 colours and writing it plain or run-length compressed.
#pragma once

#include "image.h"

#include <array>
#include <cstdint>
#include <vector>

namespace quellix::asset_gen {

/// A picture of palette indices; index 0 is pure black, the colour key.
struct IndexedImage {
    int width { 0 };
    int height { 0 };
    std::array<Rgb8, 256> palette {};
    std::vector<std::uint8_t> indices;
};

/// Reduces the sheet to at most 256 colours. Black stays black at index 0, every other colour maps to a
/// non-black palette entry, and a colour of `exact` keeps its value (the frame-id texels depend on it).
IndexedImage quantize(SheetImage const& image, std::vector<Rgb8> const& exact = {});

enum class BmpCompression {
    None,
    Rle8,
};

/// The BMP file: 14-byte file header, 40-byte information header, 256-entry palette (pixel data at 1078),
/// rows bottom-up.
std::vector<std::uint8_t> encode_bmp(IndexedImage const& image, BmpCompression compression);

}
