// The separable Lanczos-3 resize.
#include "render/image_resample.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace quellix::render {

namespace {

constexpr double LOBES = 3.0;

/// The weights of one output texel along one axis: the first source index and the normalised weights from it.
struct Taps {
    int32_t first { 0 };
    std::vector<double> weights;
};

/// For each of `out` texels, the source texels (of `in`) it takes and their weights. When shrinking, the kernel is
/// stretched by the ratio so that every source texel counts (no aliasing); indices past an edge take the edge.
std::vector<Taps> axis_taps(uint32_t in, uint32_t out)
{
    double const ratio = static_cast<double>(in) / static_cast<double>(out);
    double const stretch = std::max(1.0, ratio);
    double const support = LOBES * stretch;
    std::vector<Taps> taps(out);
    for (uint32_t i = 0; i < out; ++i) {
        double const centre = (static_cast<double>(i) + 0.5) * ratio;
        auto const first = static_cast<int32_t>(std::floor(centre - support));
        auto const last = static_cast<int32_t>(std::ceil(centre + support));
        auto& tap = taps[i];
        tap.first = first;
        double sum = 0.0;
        for (int32_t j = first; j <= last; ++j) {
            double const weight = lanczos3((static_cast<double>(j) + 0.5 - centre) / stretch);
            tap.weights.push_back(weight);
            sum += weight;
        }
        if (sum != 0.0)
            for (auto& weight : tap.weights)
                weight /= sum;
    }
    return taps;
}

uint32_t clamp_index(int32_t index, uint32_t size)
{
    if (index < 0)
        return 0;
    return std::min(static_cast<uint32_t>(index), size - 1);
}

}

double lanczos3(double x)
{
    x = std::abs(x);
    if (x < 1e-12)
        return 1.0;
    if (x >= LOBES)
        return 0.0;
    double const pi_x = std::numbers::pi * x;
    return LOBES * std::sin(pi_x) * std::sin(pi_x / LOBES) / (pi_x * pi_x);
}

RgbaImage resample_lanczos3(RgbaImage const& source, uint32_t width, uint32_t height)
{
    width = std::max<uint32_t>(width, 1);
    height = std::max<uint32_t>(height, 1);
    if (source.width == 0 || source.height == 0
        || source.pixels.size() < std::size_t { source.width } * source.height * 4)
        return RgbaImage::filled(width, height, { 0, 0, 0, 0 });

    // Rows: source height x output width, premultiplied, as floats (enough for 8-bit results); each output texel
    // reads a run of adjacent source texels. Written whole, so it needs no clearing first.
    auto const across = axis_taps(source.width, width);
    std::size_t const row_floats = std::size_t { width } * 4;
    std::unique_ptr<float[]> const rows(new float[row_floats * source.height]);
    for (uint32_t y = 0; y < source.height; ++y) {
        uint8_t const* in_row = &source.pixels[std::size_t { y } * source.width * 4];
        float* out_row = &rows[std::size_t { y } * row_floats];
        for (uint32_t x = 0; x < width; ++x) {
            auto const& tap = across[x];
            float sum[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
            for (std::size_t k = 0; k < tap.weights.size(); ++k) {
                uint8_t const* in
                    = &in_row[std::size_t { clamp_index(tap.first + static_cast<int32_t>(k), source.width) } * 4];
                auto const weight = static_cast<float>(tap.weights[k]);
                float const alpha_weight = static_cast<float>(in[3]) * weight;
                float const colour_weight = alpha_weight * (1.0f / 255.0f);
                for (std::size_t c = 0; c < 3; ++c)
                    sum[c] += static_cast<float>(in[c]) * colour_weight;
                sum[3] += alpha_weight;
            }
            for (std::size_t c = 0; c < 4; ++c)
                out_row[std::size_t { x } * 4 + c] = sum[c];
        }
    }

    // Columns: each output row is a weighted sum of whole rows, added row by row so memory is read in order; then
    // back to straight 8-bit colour.
    auto const down = axis_taps(source.height, height);
    RgbaImage result { width, height, std::vector<uint8_t>(std::size_t { width } * height * 4) };
    std::vector<float> sum(row_floats);
    for (uint32_t y = 0; y < height; ++y) {
        auto const& tap = down[y];
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (std::size_t k = 0; k < tap.weights.size(); ++k) {
            float const* in
                = &rows[std::size_t { clamp_index(tap.first + static_cast<int32_t>(k), source.height) } * row_floats];
            auto const weight = static_cast<float>(tap.weights[k]);
            for (std::size_t i = 0; i < row_floats; ++i)
                sum[i] += in[i] * weight;
        }
        uint8_t* out = &result.pixels[std::size_t { y } * row_floats];
        for (std::size_t x = 0; x < width; ++x) {
            float const alpha = std::clamp(sum[x * 4 + 3], 0.0f, 255.0f);
            for (std::size_t c = 0; c < 3; ++c) {
                float const straight = alpha > 0.0f ? sum[x * 4 + c] / (alpha / 255.0f) : 0.0f;
                out[x * 4 + c] = static_cast<uint8_t>(std::lround(std::clamp(straight, 0.0f, 255.0f)));
            }
            out[x * 4 + 3] = static_cast<uint8_t>(std::lround(alpha));
        }
    }
    return result;
}

}
