// Painting of the title picture and its JPEG encoding through stb_image_write (whose JPEG writer only makes
// baseline files).
#include "title_art.h"

#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <string_view>

namespace quellix::asset_gen {

namespace {

/// A line of text as ink at the font's own resolution: one row per texel from the top of the ascent.
struct InkLine {
    int width { 0 };
    int height { 0 };
    std::vector<bool> ink;
    bool at(int x, int y) const
    {
        // Samples outside the line read as no ink, so callers may probe past its edges.
        if (x < 0 || y < 0 || x >= width || y >= height)
            return false;
        return ink[static_cast<std::size_t>(y * width + x)];
    }
};

InkLine ink_line(PcfFont const& font, std::string_view text)
{
    InkLine line;
    line.height = font.ascent + font.descent;
    // The first pass only sums advances to size the line; characters missing from the font add no
    // width, and the second pass skips them too.
    for (char c : text) {
        // The cast to unsigned char makes bytes above 0x7F look up code points 0x80 to 0xFF rather
        // than negative keys.
        auto const found = font.glyphs.find(static_cast<unsigned char>(c));
        if (found != font.glyphs.end())
            line.width += found->second.advance;
    }
    line.ink.assign(static_cast<std::size_t>(line.width * line.height), false);
    int pen = 0;
    for (char c : text) {
        auto const found = font.glyphs.find(static_cast<unsigned char>(c));
        if (found == font.glyphs.end())
            continue;
        Glyph const& glyph = found->second;
        for (int gy = 0; gy < glyph.height; ++gy)
            for (int gx = 0; gx < glyph.width; ++gx) {
                if (!glyph.ink[static_cast<std::size_t>(gy * glyph.width + gx)])
                    continue;
                // The glyph's top row sits at its ascent above the baseline, e.g. font ascent 20
                // and glyph ascent 18 put its first row at y = 2.
                int const x = pen + glyph.left + gx;
                int const y = font.ascent - glyph.ascent + gy;
                // Ink hanging outside the line box, such as a negative left bearing, is clipped.
                if (x >= 0 && x < line.width && y >= 0 && y < line.height)
                    line.ink[static_cast<std::size_t>(y * line.width + x)] = true;
            }
        pen += glyph.advance;
    }
    return line;
}

/// Coverage (0..1) of the text at picture texel (x, y): the line scaled by `scale` with its top-left at
/// (left, top), sampled 4 x 4 times per texel so the enlarged letters have soft edges.
float coverage(InkLine const& line, float scale, float left, float top, int x, int y)
{
    int hits = 0;
    for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
            // The sample centres sit at 1/8, 3/8, 5/8 and 7/8 of the texel, mapped back to font
            // texels by dividing by scale.
            float const px = (static_cast<float>(x) + (static_cast<float>(sx) + 0.5f) / 4.0f - left) / scale;
            float const py = (static_cast<float>(y) + (static_cast<float>(sy) + 0.5f) / 4.0f - top) / scale;
            // The >= 0 test is needed because static_cast<int> truncates toward zero, so -0.5
            // would wrongly land on row or column 0.
            if (px >= 0 && py >= 0 && line.at(static_cast<int>(px), static_cast<int>(py)))
                ++hits;
        }
    // Sixteen samples, so coverage moves in steps of 1/16.
    return static_cast<float>(hits) / 16.0f;
}

/// Whether the text covers anything within `radius` texels (for the dark rim around the letters).
float near_coverage(InkLine const& line, float scale, float left, float top, int x, int y, int radius)
{
    float best = 0;
    // Nine samples: the texel and its neighbours at -radius, 0 and +radius on each axis. radius is
    // also the loop step, so it must be positive.
    for (int dy = -radius; dy <= radius; dy += radius)
        for (int dx = -radius; dx <= radius; dx += radius)
            best = std::max(best, coverage(line, scale, left, top, x + dx, y + dy));
    return best;
}

Color over(Color under, Color top)
{
    float const a = top.a;
    // Blends by the top colour's alpha; the result is always opaque.
    return { under.r * (1 - a) + top.r * a, under.g * (1 - a) + top.g * a, under.b * (1 - a) + top.b * a, 1.0f };
}

}

SheetImage paint_title_picture(PcfFont const& font)
{
    InkLine const name = ink_line(font, "ZORVANE");
    InkLine const subtitle = ink_line(font, "QUELLIX");
    float const name_scale = 7.0f;
    float const subtitle_scale = 3.0f;
    // Centred across the width; the scaled name is name.width * 7 texels wide.
    float const name_left = (TITLE_WIDTH - static_cast<float>(name.width) * name_scale) / 2.0f;
    float const name_top = 40.0f;
    float const subtitle_left = (TITLE_WIDTH - static_cast<float>(subtitle.width) * subtitle_scale) / 2.0f;
    // The subtitle starts 6 texels below the bottom of the scaled name.
    float const subtitle_top = name_top + static_cast<float>(name.height) * name_scale + 6.0f;

    SheetImage image(TITLE_WIDTH, TITLE_HEIGHT);
    Vec2 const planet { 930.0f, 520.0f };
    float const planet_radius = 300.0f;
    for (int y = 0; y < TITLE_HEIGHT; ++y)
        for (int x = 0; x < TITLE_WIDTH; ++x) {
            float const fx = static_cast<float>(x);
            float const fy = static_cast<float>(y);
            // Deep space with a faint violet and teal nebula.
            Color colour = mix(rgb(6, 8, 22), rgb(16, 10, 34), fy / TITLE_HEIGHT);
            float const cloud = fractal_noise(fx / 180.0f, fy / 120.0f, 7, 5);
            float const tint = fractal_noise(fx / 260.0f + 11.0f, fy / 200.0f, 13, 4);
            // Nebula alpha is 0 below cloud 0.45 and rises to 0.45 at cloud 0.8.
            colour = over(colour,
                with_alpha(mix(rgb(90, 40, 140), rgb(30, 110, 140), tint), smoothstep(0.45f, 0.8f, cloud) * 0.45f));
            // Stars: a few bright ones and many faint ones.
            float const star = hash01(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 3);
            // About one texel in 400 gets a star; alpha runs from 0.5 up to 0.5 + 0.0025 * 200 =
            // 1.0 at the largest hash.
            if (star > 0.9975f)
                colour = over(colour, with_alpha(rgb(255, 250, 235), 0.5f + (star - 0.9975f) * 200.0f));
            // A planet's rim rising at the lower right, lit from the left.
            float const d = length(Vec2 { fx, fy } - planet);
            if (d < planet_radius) {
                // Lit from the left: 1.0 at the disc's left edge, 0.2 at its centre, clamped to 0
                // further right.
                float const lit = clamp01((planet.x - fx) / planet_radius * 0.8f + 0.2f);
                Color const ground = mix(rgb(10, 14, 30), rgb(60, 90, 150), lit * lit);
                float const bands = fractal_noise(fx / 90.0f, fy / 18.0f, 21, 3);
                colour = over(colour,
                    with_alpha(
                        mix(ground, scaled(ground, 1.3f), bands), smoothstep(planet_radius, planet_radius - 2.0f, d)));
            }
            // A blue glow 14 texels either side of the circle, strongest on it.
            float const rim = std::abs(d - planet_radius);
            if (rim < 14.0f)
                colour = over(colour, with_alpha(rgb(120, 190, 255), (1.0f - rim / 14.0f) * 0.55f));
            // The lettering: a dark rim, then gold shading from top to bottom.
            float const shadow = near_coverage(name, name_scale, name_left, name_top, x, y, 4);
            colour = over(colour, with_alpha(rgb(0, 0, 0), shadow * 0.8f));
            float const ink = coverage(name, name_scale, name_left, name_top, x, y);
            if (ink > 0) {
                // The gold runs from pale at the top of the scaled name to orange at its bottom.
                float const along = clamp01((fy - name_top) / (static_cast<float>(name.height) * name_scale));
                colour = over(colour, with_alpha(mix(rgb(255, 236, 150), rgb(214, 120, 30), along), ink));
            }
            float const sub_shadow = near_coverage(subtitle, subtitle_scale, subtitle_left, subtitle_top, x, y, 2);
            colour = over(colour, with_alpha(rgb(0, 0, 0), sub_shadow * 0.7f));
            float const sub_ink = coverage(subtitle, subtitle_scale, subtitle_left, subtitle_top, x, y);
            if (sub_ink > 0)
                colour = over(colour, with_alpha(rgb(170, 220, 255), sub_ink));
            auto const byte = [](float v) { return static_cast<std::uint8_t>(std::lround(clamp01(v) * 255.0f)); };
            image.set(x, y, { byte(colour.r), byte(colour.g), byte(colour.b) });
        }
    return image;
}

std::vector<std::uint8_t> encode_baseline_jpeg(SheetImage const& image, int quality)
{
    // stb takes packed 3-byte RGB rows, so the texels are flattened first.
    std::vector<std::uint8_t> rgb;
    rgb.reserve(image.texels().size() * 3);
    for (Rgb8 const texel : image.texels()) {
        rgb.push_back(texel.r);
        rgb.push_back(texel.g);
        rgb.push_back(texel.b);
    }
    std::vector<std::uint8_t> file;
    // stb calls this with each chunk it writes; the chunk is appended to the vector passed as
    // context.
    auto const append = [](void* context, void* data, int size) {
        auto* out = static_cast<std::vector<std::uint8_t>*>(context);
        auto const* bytes = static_cast<std::uint8_t const*>(data);
        out->insert(out->end(), bytes, bytes + size);
    };
    // A zero return means stb could not encode, and an empty vector is returned.
    if (stbi_write_jpg_to_func(append, &file, image.width(), image.height(), 3, rgb.data(), quality) == 0)
        return {};
    return file;
}

}
