// The banner import: reading, decoding, resampling and matching to the banner palette.
#include "menus/banner_import.h"

#include "platform/file_io.h"
#include "render/banner.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quellix::menus {

namespace {

// 12 x 8 pixels give the 96 indices of BannerBytes.
constexpr uint32_t OUT_WIDTH = 12;
constexpr uint32_t OUT_HEIGHT = 8;

double linear(uint8_t value)
{
    double const c = value / 255.0;
    // The sRGB decoding curve. For example, 128 is 0.502 encoded and about 0.216 linear.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

struct LinearTable {
    std::array<double, 256> channel {};
    std::array<std::array<double, 3>, 256> palette {};
    // Built once: a linear value for every byte, and each palette entry unpacked from bits 16, 8
    // and 0 into linear red, green and blue.
    LinearTable()
    {
        for (std::size_t v = 0; v < 256; ++v)
            channel[v] = linear(static_cast<uint8_t>(v));
        for (std::size_t i = 0; i < 256; ++i) {
            uint32_t const rgb = render::BANNER_PALETTE[i];
            palette[i] = { channel[(rgb >> 16) & 0xFF], channel[(rgb >> 8) & 0xFF], channel[rgb & 0xFF] };
        }
    }
};

LinearTable const& linear_table()
{
    // A function-local static is made on first use, and C++ makes that first initialisation
    // thread-safe.
    static LinearTable const table;
    return table;
}

/// The source samples and normalised weights of output sample j along a direction of `source` samples.
struct Taps {
    std::size_t first { 0 };
    std::vector<double> weights;
};

Taps taps_for(uint32_t source, uint32_t out, uint32_t j)
{
    // A triangle filter whose radius is the shrink ratio, or 1 when enlarging. For example, 24 to
    // 8 gives ratio 3, and output 0 centres at 1.5 over rows 0 to 4.
    double const ratio = static_cast<double>(source) / out;
    double const support = std::max(1.0, ratio);
    double const centre = (j + 0.5) * ratio;
    auto const last = static_cast<int64_t>(source) - 1;
    int64_t const first = std::clamp(static_cast<int64_t>(std::floor(centre - support)), int64_t { 0 }, last);
    int64_t end = std::min(static_cast<int64_t>(std::ceil(centre + support)), static_cast<int64_t>(source));
    // Every output sample gets at least one source sample, even where rounding leaves the range
    // empty.
    end = std::max(end, first + 1);
    Taps taps { static_cast<std::size_t>(first), {} };
    double sum = 0.0;
    for (int64_t i = first; i < end; ++i) {
        double const weight = std::max(0.0, 1.0 - std::abs(static_cast<double>(i) + 0.5 - centre) / support);
        taps.weights.push_back(weight);
        sum += weight;
    }
    for (auto& weight : taps.weights)
        weight = sum > 0.0 ? weight / sum : 1.0 / static_cast<double>(taps.weights.size());
    return taps;
}

uint8_t to_byte(double value)
{
    double const rounded = std::round(value);
    // Rounds to nearest, then clamps into 0 to 255 before narrowing.
    return static_cast<uint8_t>(std::clamp(rounded, 0.0, 255.0));
}

}

render::RgbaImage resample_to_banner(render::RgbaImage const& image)
{
    // A zero-sized picture, or one whose buffer is shorter than its size says, gives a fully
    // transparent banner.
    if (image.width == 0 || image.height == 0 || image.pixels.size() < std::size_t { image.width } * image.height * 4)
        return render::RgbaImage::filled(OUT_WIDTH, OUT_HEIGHT, { 0, 0, 0, 0 });
    // An exact 12 x 8 is returned untouched, so pixel-made banners keep their colours.
    if (image.width == OUT_WIDTH && image.height == OUT_HEIGHT)
        return image;
    uint32_t const width = image.width;
    // First pass: vertical, to 8 rows of the full width, kept as floating point.
    std::vector<double> rows(std::size_t { width } * OUT_HEIGHT * 4, 0.0);
    for (uint32_t j = 0; j < OUT_HEIGHT; ++j) {
        auto const taps = taps_for(image.height, OUT_HEIGHT, j);
        for (std::size_t k = 0; k < taps.weights.size(); ++k) {
            std::size_t const source_row = taps.first + k;
            double const weight = taps.weights[k];
            for (uint32_t x = 0; x < width; ++x) {
                for (std::size_t c = 0; c < 4; ++c)
                    rows[(std::size_t { j } * width + x) * 4 + c]
                        += weight * image.pixels[(source_row * width + x) * 4 + c];
            }
        }
    }
    // Second pass: horizontal, to 12 columns, rounded.
    render::RgbaImage out { OUT_WIDTH, OUT_HEIGHT, std::vector<uint8_t>(std::size_t { OUT_WIDTH } * OUT_HEIGHT * 4) };
    for (uint32_t i = 0; i < OUT_WIDTH; ++i) {
        auto const taps = taps_for(width, OUT_WIDTH, i);
        for (uint32_t y = 0; y < OUT_HEIGHT; ++y) {
            for (std::size_t c = 0; c < 4; ++c) {
                double sum = 0.0;
                for (std::size_t k = 0; k < taps.weights.size(); ++k)
                    sum += taps.weights[k] * rows[(std::size_t { y } * width + taps.first + k) * 4 + c];
                out.pixels[(std::size_t { y } * OUT_WIDTH + i) * 4 + c] = to_byte(sum);
            }
        }
    }
    return out;
}

std::optional<BannerBytes> quantize_banner(render::RgbaImage const& image)
{
    // Only an exact 12 x 8 RGBA buffer is matched; any other shape gives none.
    if (image.width != OUT_WIDTH || image.height != OUT_HEIGHT || image.pixels.size() != OUT_WIDTH * OUT_HEIGHT * 4)
        return std::nullopt;
    auto const& table = linear_table();
    BannerBytes bytes {};
    for (std::size_t p = 0; p < bytes.size(); ++p) {
        uint8_t const* pixel = &image.pixels[p * 4];
        // Fully transparent pixels keep index 0 from the zeroed array. Any nonzero alpha is
        // matched on colour alone.
        if (pixel[3] == 0)
            continue;
        std::array<double, 3> const colour { table.channel[pixel[0]], table.channel[pixel[1]],
            table.channel[pixel[2]] };
        std::size_t best = 0;
        double best_distance = 0.0;
        for (std::size_t i = 0; i < 256; ++i) {
            double distance = 0.0;
            for (std::size_t c = 0; c < 3; ++c) {
                double const d = colour[c] - table.palette[i][c];
                distance += d * d;
            }
            // Index 0 seeds the search and only a strictly smaller distance replaces it, so ties
            // keep the lowest index.
            if (i == 0 || distance < best_distance) {
                best = i;
                best_distance = distance;
            }
        }
        bytes[p] = static_cast<uint8_t>(best);
    }
    return bytes;
}

base::Result<BannerBytes, std::string> import_banner_image(std::span<uint8_t const> file)
{
    // The file's header names the picture's size; one past the limits is refused before anything is decoded.
    auto decoded = render::decode_image(file, BANNER_SOURCE_LIMITS);
    if (!decoded.has_value()) {
        // A picture refused for its declared size gets the read error text, and any other decode
        // failure gets the decode text.
        if (decoded.error().kind == render::ImageError::Kind::SizeRefused)
            return base::Unexpected(std::string(BANNER_READ_ERROR));
        return base::Unexpected(std::string(BANNER_DECODE_ERROR));
    }
    auto const banner = quantize_banner(resample_to_banner(decoded.value()));
    if (!banner)
        return base::Unexpected(std::string(BANNER_CONVERT_ERROR));
    return *banner;
}

base::Result<BannerBytes, std::string> read_dropped_file(std::filesystem::path const& path)
{
    // The file is read with the byte cap, and a failed read gives the read error text.
    auto const bytes = platform::read_file(path, MAX_BANNER_FILE_BYTES);
    if (!bytes.has_value())
        return base::Unexpected(std::string(BANNER_READ_ERROR));
    auto const& text = bytes.value();
    // Views the read bytes as unsigned bytes, without copying, for the decoder.
    return import_banner_image(std::span<uint8_t const>(reinterpret_cast<uint8_t const*>(text.data()), text.size()));
}

}
