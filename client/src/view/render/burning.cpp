// Noise, the burn mask and the frame's cells.
#include "render/burning.h"

#include "base/arith.h"

#include <algorithm>
#include <cmath>

namespace quellix::render {

namespace {

// Added to the input before mixing in unit_random, and also the base that spark keys start from.
constexpr uint64_t SPLITMIX_INCREMENT = 0x9E3779B97F4A7C15ull;
// Equals BASE_FLAME_HEIGHT × (0.6 + 0.7), the bound that column_flame_heights stays below because
// value_noise is under 1. A cell at least this many heat steps from a letter cannot be inside any
// column's flame, so it skips the noise work.
constexpr float FLAME_REACH = 17.94f;
constexpr float BASE_FLAME_HEIGHT = 13.8f;
constexpr int32_t HEAT_SIDE_REACH = 10;
constexpr int32_t GLOW_REACH = 4;

// Two xor-shift-and-multiply rounds and a final xor-shift. Each step is a bijection on 64 bits
// (both multipliers are odd), so distinct inputs give distinct outputs.
uint64_t splitmix_mix(uint64_t z)
{
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The mixed 64 bits scaled by 2^-64. Rounding to double can give exactly 1.0 for the largest
// values, which is why update_burning clamps its pick index.
double unit_random(uint64_t z) { return static_cast<double>(splitmix_mix(z + SPLITMIX_INCREMENT)) * 0x1p-64; }

// The cubic 3f² − 2f³. It maps 0 to 0 and 1 to 1 with zero slope at both ends, so noise has no
// creases at lattice lines.
double smooth(double f) { return f * f * (3.0 - 2.0 * f); }

double lerp(double a, double b, double t) { return a + (b - a) * t; }

// A time offset taken modulo 256 and made non-negative.
double wrapped(double value) { return base::rem_euclid(value, 256.0); }

// Rounding half away from zero, to an integer cell position.
int32_t round_cell(double value) { return base::round_sat_cast<int32_t>(value); }

}

// A function-local static, so the tables are built on first use and shared afterwards. A
// Fisher–Yates shuffle driven by a fixed-seed 32-bit linear congruential step gives the same
// permutation and values in every run.
BurningNoise const& burning_noise()
{
    static BurningNoise const noise = [] {
        BurningNoise built;
        uint32_t state = 625341585u;
        auto const advance = [&] {
            state = state * 1664525u + 1013904223u;
            return state;
        };
        for (uint32_t i = 0; i < 256; ++i)
            built.permutation[i] = static_cast<uint8_t>(i);
        for (uint32_t i = 255; i >= 1; --i) {
            uint32_t const j = advance() % (i + 1);
            std::swap(built.permutation[i], built.permutation[j]);
        }
        // The second copy lets the lookups in value_noise index up to 511 without wrapping. The
        // inner index is at most 256, and the outer one is at most 255 + 255 + 1.
        std::copy_n(built.permutation.begin(), 256, built.permutation.begin() + 256);
        for (auto& value : built.values)
            value = static_cast<float>(advance() >> 8) * 0x1p-24f;
        return built;
    }();
    return noise;
}

// Bilinear interpolation of the four lattice values around (x, y). The seed shifts the lattice by
// seed × 37 columns and seed × 59 rows (mod 256), so different seeds read different parts of the
// same table. The noise repeats every 256 units on each axis.
float value_noise(double x, double y, uint32_t seed)
{
    auto const& noise = burning_noise();
    double const fx = std::floor(x);
    double const fy = std::floor(y);
    auto const cell = [](double floored, uint64_t offset) {
        // Clamping before the conversion keeps huge or infinite coordinates from overflowing
        // int64.
        auto const whole = static_cast<int64_t>(std::clamp(floored, -1e15, 1e15));
        return static_cast<uint32_t>(base::rem_euclid<int64_t>(whole + static_cast<int64_t>(offset % 256), 256));
    };
    uint32_t const column = cell(fx, uint64_t { seed } * 37);
    uint32_t const row = cell(fy, uint64_t { seed } * 59);
    auto const corner = [&](uint32_t a, uint32_t b) {
        return static_cast<double>(noise.values[noise.permutation[noise.permutation[column + a] + row + b]]);
    };
    double const sx = smooth(x - fx);
    double const sy = smooth(y - fy);
    // Interpolating along x on both rows, then along y, with smoothed weights. The result stays
    // within the range of the table values.
    return static_cast<float>(lerp(lerp(corner(0, 0), corner(1, 0), sx), lerp(corner(0, 1), corner(1, 1), sx), sy));
}

BurnMask build_burn_mask(std::string_view bytes, GlyphRows (*glyphs)(uint8_t))
{
    BurnMask mask;
    // The text is a name another player chose: only its first 4096 bytes are laid out, so the grid (and the
    // work of every frame over it) stays bounded whatever arrives.
    auto const count = static_cast<int32_t>(std::min<std::size_t>(bytes.size(), MAX_BURN_TEXT_BYTES));
    // Eight pixel columns per byte plus 16 spare columns, 8 on each side of the text
    // (BURN_TEXT_LEFT is 8). For example, 5 bytes give a grid 56 wide.
    int32_t const width = 8 * count + 16;
    int32_t const height = BURN_GRID_HEIGHT;
    mask.width = width;
    auto const cells = static_cast<std::size_t>(width * height);
    mask.glyph.assign(cells, 0);
    for (int32_t i = 0; i < count; ++i) {
        auto const rows = glyphs(static_cast<uint8_t>(bytes[static_cast<std::size_t>(i)]));
        for (int32_t r = 0; r < GLYPH_ROWS; ++r) {
            for (int32_t k = 0; k < 8; ++k) {
                // Bit k of a glyph row is pixel column k, so the least significant bit is the
                // leftmost pixel.
                if (((rows[static_cast<std::size_t>(r)] >> k) & 1) != 0)
                    mask.glyph[static_cast<std::size_t>((BURN_TEXT_TOP + r) * width + BURN_TEXT_LEFT + 8 * i + k)] = 1;
            }
        }
    }

    // Rows down to the nearest glyph pixel in the same column.
    std::vector<float> below(cells, BURN_NO_GLYPH_BELOW);
    // Walking each column upward, `next` counts rows since the last glyph pixel. With a glyph at
    // row 30, row 29 gets 1 and row 28 gets 2. Rows below the column's lowest glyph pixel keep the
    // sentinel because it is never incremented.
    for (int32_t x = 0; x < width; ++x) {
        float next = BURN_NO_GLYPH_BELOW;
        for (int32_t y = height - 1; y >= 0; --y) {
            auto const index = static_cast<std::size_t>(y * width + x);
            if (mask.glyph[index] != 0)
                next = 0.0f;
            else if (next < BURN_NO_GLYPH_BELOW)
                next += 1.0f;
            below[index] = next;
        }
    }
    mask.heat_distance.resize(cells);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            float best = below[static_cast<std::size_t>(y * width + x)];
            // Reaching k columns sideways costs 3k, so once best is at most 3k no farther column
            // can win and the loop stops. For example, best 4 stops after k = 1 (4 > 3 but 4 ≤ 6).
            for (int32_t k = 1; k <= HEAT_SIDE_REACH && best > 3.0f * static_cast<float>(k); ++k) {
                for (int32_t side : { x - k, x + k }) {
                    if (side >= 0 && side < width)
                        best = std::min(
                            best, below[static_cast<std::size_t>(y * width + side)] + 3.0f * static_cast<float>(k));
                }
            }
            mask.heat_distance[static_cast<std::size_t>(y * width + x)] = best;
        }
    }

    // Columns outer and rows inner give the left-to-right, top-to-bottom order of spark_sources.
    // Only the top pixel of each vertical run of glyph pixels qualifies.
    for (int32_t x = 0; x < width; ++x) {
        for (int32_t y = 0; y < height; ++y) {
            if (mask.is_glyph(x, y) && (y == 0 || !mask.is_glyph(x, y - 1)))
                mask.spark_sources.push_back(y * width + x);
        }
    }

    // A brute-force scan of the 9×9 window around every cell. Glyph pixels get 0. A glyph at
    // offset (3, 4) gives 5, the same as having none in reach, and window corners (√32 ≈ 5.66)
    // never beat the starting 5.
    mask.glow_distance.assign(cells, static_cast<float>(GLOW_REACH + 1));
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            float best = static_cast<float>(GLOW_REACH + 1);
            for (int32_t dy = -GLOW_REACH; dy <= GLOW_REACH; ++dy) {
                for (int32_t dx = -GLOW_REACH; dx <= GLOW_REACH; ++dx) {
                    int32_t const gx = x + dx;
                    int32_t const gy = y + dy;
                    if (gx < 0 || gy < 0 || gx >= width || gy >= height || !mask.is_glyph(gx, gy))
                        continue;
                    best = std::min(best, std::sqrt(static_cast<float>(dx * dx + dy * dy)));
                }
            }
            mask.glow_distance[static_cast<std::size_t>(y * width + x)] = best;
        }
    }
    return mask;
}

// Each column's height is 13.8 × (0.6n + 0.7) for noise n in [0, 1), giving [9.66, 17.94).
// Dividing x by 10.8 makes neighbouring columns similar, and the noise's y axis is time, so the
// heights rise and fall over time.
std::vector<float> column_flame_heights(int32_t width, uint32_t seed, double time_s)
{
    // Wrapping by 256 matches the noise period, so the result is unchanged while large times keep
    // their fractional precision.
    double const e = wrapped(1.3 * time_s);
    std::vector<float> heights(static_cast<std::size_t>(std::max(width, 0)));
    for (int32_t x = 0; x < width; ++x)
        heights[static_cast<std::size_t>(x)] = BASE_FLAME_HEIGHT * (0.6f * value_noise(x / 10.8, e, seed + 3) + 0.7f);
    return heights;
}

void update_burning(BurnMask const& mask, double t, uint64_t seed, float intensity, std::vector<BurnCell>& cells)
{
    // Only the low 6 bits of the cosmetic seed pick the noise lattice shift; the spark keys below
    // use the full seed.
    auto const s = static_cast<uint32_t>(seed % 64);
    double const a_offset = wrapped(2.5 * t);
    double const b_offset = wrapped(20.4 * t * 4.4 / 6.336);
    double const c_offset = wrapped(43.452 * t / 6.336);
    double const d_offset = wrapped(12.0 * t / 6.336);
    int32_t const width = mask.width;
    auto const heights = column_flame_heights(width, s, t);

    for (int32_t r = 0; r < mask.height; ++r) {
        double const r1 = r * 0.6 / 2.88 + a_offset;
        double const r2 = r / 6.336 + d_offset;
        double const r3 = r * 2.13 / 6.336 + c_offset;
        double const r4 = r * 4.4 / 6.336 + b_offset;
        for (int32_t x = 0; x < width; ++x) {
            auto const index = static_cast<std::size_t>(r * width + x);
            // Letter pixels themselves get neither flame nor glow.
            if (mask.glyph[index] != 0)
                continue;
            float const d = mask.heat_distance[index];
            if (d < FLAME_REACH) {
                // Noise in [0, 1) becomes a sway of up to ±3 columns, scaled by d / 13.8 and
                // capped at 1. Cells close to the letters barely sway: d = 6.9 gives at most ±1.5.
                double const sway = (value_noise(x / 4.608, r1, s + 5) - 0.5) * 2.0 * 0.25 * 12.0
                    * std::min(static_cast<double>(d) / BASE_FLAME_HEIGHT, 1.0);
                int32_t const sampled = std::clamp(round_cell(x + sway), 0, width - 1);
                // The heat distance at the swayed column as a fraction of that column's flame
                // height. Below 1 the cell lies inside the flame.
                double const q = mask.heat_distance[static_cast<std::size_t>(r * width + sampled)]
                    / heights[static_cast<std::size_t>(sampled)];
                if (q < 1.0) {
                    double const m = sampled / 2.88;
                    // Three octaves whose weights sum to 1, so n stays in [0, 1).
                    double const n = 0.62 * value_noise(m, r2, s) + 0.28 * value_noise(2.13 * m, r3, s + 1)
                        + 0.1 * value_noise(4.4 * m, r4, s + 2);
                    // Doubles contrast around 0.5 and clamps, so n = 0.75 gives c = 1.
                    double const c = std::clamp((n - 0.5) * 2.0 + 0.5, 0.0, 1.0);
                    // Low in the flame and in bright noise, v is positive. For example, q = 0.5
                    // and c = 1 give v = 0.8375, while c = 0.5 gives only 0.06. The cell's a is
                    // 0.85v (capped), and b is a smoothstep of v / 0.3.
                    double const v = 1.675 * (1.0 - q) - 1.15 * 1.35 * (1.0 - c);
                    if (v > 0.0) {
                        double const f = std::min(v, 1.0);
                        double const w = std::min(f / 0.3, 1.0);
                        cells.push_back({ BurnKind::Flame, static_cast<float>(0.85 * f),
                            static_cast<float>(0.9 * w * w * (3.0 - 2.0 * w)), x - BURN_TEXT_LEFT, r - BURN_TEXT_TOP });
                    }
                }
            }
            // Opacity falls linearly from 1 at distance 1 to 0 at distance 4. A diagonal neighbour
            // (√2) gets about 0.86, and a cell with no glyph in reach (5) gets 0.
            float const g = std::clamp(1.0f - (mask.glow_distance[index] - 1.0f) / 3.0f, 0.0f, 1.0f);
            if (g > 0.0f)
                cells.push_back({ BurnKind::Glow, g, 0.0f, x - BURN_TEXT_LEFT, r - BURN_TEXT_TOP });
        }
    }

    auto const sources = mask.spark_sources.size();
    if (sources == 0)
        return;
    // Sparks scale with width: intensity 1 on a 56-wide grid gives round(12.13) = 12. A NaN or
    // non-positive result gives none, and the count is capped at 100000.
    double const wanted = std::round(static_cast<double>(intensity) * 2.6 * width / 12.0);
    auto const count = wanted > 0.0 ? static_cast<uint32_t>(std::min(wanted, 100000.0)) : 0u;
    // Shifting the seed left by 32 keeps each seed's keys apart for every index below 2^32. The
    // mixer then scrambles the keys.
    uint64_t const base = (seed << 32) + SPLITMIX_INCREMENT;
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t const key = splitmix_mix(base + i);
        // Each spark lives 0.8 to 1.5 seconds, and a random phase keeps sparks from starting
        // together. Each new cycle changes cycle_key, which picks a fresh source, rise and drift.
        double const life = 0.8 + 0.7 * unit_random(key);
        double const phase = t / life + unit_random(key ^ 1u);
        double const cycle = std::floor(phase);
        double const age = phase - cycle;
        auto const cycle_key = static_cast<uint64_t>(static_cast<int64_t>(std::clamp(cycle, -1e15, 1e15)));
        auto const pick = static_cast<std::size_t>(
            std::floor(unit_random(key ^ (3 * cycle_key + 2)) * static_cast<double>(sources)));
        int32_t const source = mask.spark_sources[std::min(pick, sources - 1)];
        int32_t const sx = source % width;
        int32_t const sy = source / width;
        double const rise = 0.8 * unit_random(key ^ (3 * cycle_key + 3)) + 1.2;
        double const drift = unit_random(key ^ (3 * cycle_key + 4)) - 0.5;
        // Drift moves up to ±3.6 columns by the end of a cycle, plus a sine wobble of up to 0.96;
        // adding i to the angle keeps sparks out of step.
        int32_t const x = round_cell(sx + 7.2 * age * drift + 0.96 * age * std::sin(6.0 * age + i));
        // Starts on the row above its source and climbs 12 × life × rise rows over a cycle.
        int32_t const y = round_cell(sy - 1 - 12.0 * life * rise * age);
        bool const inside = x >= 0 && y >= 0 && x < width && y < mask.height;
        // Sparks over a letter or right beside one are dropped; sparks that leave the grid are
        // still emitted.
        if (inside && mask.glow_distance[static_cast<std::size_t>(y * width + x)] < 1.5f)
            continue;
        // a fades from 0.85 at birth to 0.085 at the end. b ramps up over the first 0.15 of the
        // age and then falls toward 0 as age nears 1.
        cells.push_back({ BurnKind::Flame, static_cast<float>(0.85 * std::clamp(1.0 - 0.9 * age, 0.0, 1.0)),
            static_cast<float>(0.9 * std::min(age / 0.15, 1.0) * (1.0 - age * age)), x - BURN_TEXT_LEFT,
            y - BURN_TEXT_TOP });
    }
}

}
