// The burning name: a cosmetic that sets a line of text in the small classic font on fire. Flames rise above
// the letters, a glow hugs their outline and sparks fly up from their tops. It works on a grid of font pixels:
// a mask built from the glyphs, and each frame a list of cells (flame or glow) that the HUD draws as font
// pixels. Everything is deterministic: the same text, time, seed and intensity give the same cells.
#pragma once

#include "render/font_glyphs.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace quellix::render {

inline constexpr int32_t BURN_GRID_HEIGHT = 44;
/// Where the text's top-left pixel lies in the grid.
inline constexpr int32_t BURN_TEXT_LEFT = 8;
inline constexpr int32_t BURN_TEXT_TOP = 28;
inline constexpr float BURN_NO_GLYPH_BELOW = 1000000.0f;
/// The most text bytes a mask lays out.
inline constexpr std::size_t MAX_BURN_TEXT_BYTES = 4096;

/// The fixed tables behind the noise, built once per process.
struct BurningNoise {
    /// A permutation of 0 to 255, stored twice in a row.
    std::array<uint8_t, 512> permutation {};
    /// Lattice values in [0, 1).
    std::array<float, 256> values {};
};

BurningNoise const& burning_noise();

/// Smooth value noise in [0, 1) at (x, y) for a seed.
float value_noise(double x, double y, uint32_t seed);

struct BurnMask {
    int32_t width { 0 };
    int32_t height { BURN_GRID_HEIGHT };
    /// Per cell (index y x width + x): a glyph pixel.
    std::vector<uint8_t> glyph;
    /// Per cell: how far the heat of the letters below reaches (rows to a glyph pixel below, sideways ones
    /// costing 3 a column).
    std::vector<float> heat_distance;
    /// Per cell: the distance to the nearest glyph pixel within 4 cells, else 5.
    std::vector<float> glow_distance;
    /// Glyph pixels with no glyph pixel above them, column by column from the left, top to bottom.
    std::vector<int32_t> spark_sources;

    bool is_glyph(int32_t x, int32_t y) const { return glyph[static_cast<std::size_t>(y * width + x)] != 0; }
};

/// The mask of Windows-1252 text, with each byte's glyph from `glyphs` (the small font's by default).
BurnMask build_burn_mask(std::string_view bytes, GlyphRows (*glyphs)(uint8_t) = glyph_for_byte);

enum class BurnKind : uint32_t {
    Flame = 0,
    Glow = 1,
};

/// One font pixel to draw, relative to the text's top-left pixel. A flame's values pick its colour from the
/// two-row ramp; a glow's first value is its opacity.
struct BurnCell {
    BurnKind kind { BurnKind::Flame };
    float a { 0.0f };
    float b { 0.0f };
    int32_t x { 0 };
    int32_t y { 0 };
    bool operator==(BurnCell const&) const = default;
};
static_assert(sizeof(BurnCell) == 20);

/// The flame height of each column of a grid `width` cells wide.
std::vector<float> column_flame_heights(int32_t width, uint32_t seed, double time_s);

/// Appends the frame's cells at `time_s` seconds for the player's cosmetic `seed` and the spark `intensity`.
void update_burning(BurnMask const& mask, double time_s, uint64_t seed, float intensity, std::vector<BurnCell>& cells);

}
