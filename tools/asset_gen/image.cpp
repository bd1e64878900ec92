// Colour helpers, deterministic noise, the frame canvas and the sheet image.
#include "image.h"

namespace quellix::asset_gen {

// Provides float colour maths, deterministic noise and two image types. Colours are floats meant
// to lie in 0..1, and rgb builds one from 0 to 255 values by dividing each by 255. A Canvas
// accumulates shader output as premultiplied colour, compositing each painted pass over what is
// already there. finish then converts it once to 8-bit texels and lifts any visible texel off pure
// black, the colour key. SheetImage is the byte-texel sheet that blit copies finished frames into.
Color rgb(int r, int g, int b, float a)
{
    return { static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f, a };
}

Color mix(Color x, Color y, float t)
{
    return { x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t };
}

Color scaled(Color c, float factor) { return { c.r * factor, c.g * factor, c.b * factor, c.a }; }

Color with_alpha(Color c, float a) { return { c.r, c.g, c.b, a }; }

float clamp01(float x) { return std::clamp(x, 0.0f, 1.0f); }

float smoothstep(float edge0, float edge1, float x)
{
    // t is clamped before the cubic, so x below edge0 gives 0, x above edge1 gives 1, and halfway
    // gives 0.5.
    float t = clamp01((x - edge0) / (edge1 - edge0));
    return t * t * (3.0f - 2.0f * t);
}

float hash01(std::uint32_t x, std::uint32_t y, std::uint32_t seed)
{
    // Mixes the three inputs with odd multipliers and xor-shift rounds, then keeps the low 24
    // bits, which a float holds exactly, so the result lies in [0, 1).
    std::uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return static_cast<float>(h & 0xFFFFFFu) / static_cast<float>(0x1000000);
}

float value_noise(float x, float y, std::uint32_t seed)
{
    float fx = std::floor(x);
    float fy = std::floor(y);
    // Going through int32 keeps negative lattice coordinates consistent: floor(-0.5) = -1 becomes
    // 0xFFFFFFFF, and its +1 neighbour wraps to 0.
    auto ix = static_cast<std::uint32_t>(static_cast<std::int32_t>(fx));
    auto iy = static_cast<std::uint32_t>(static_cast<std::int32_t>(fy));
    float tx = smoothstep(0.0f, 1.0f, x - fx);
    float ty = smoothstep(0.0f, 1.0f, y - fy);
    float a = hash01(ix, iy, seed);
    float b = hash01(ix + 1, iy, seed);
    float c = hash01(ix, iy + 1, seed);
    float d = hash01(ix + 1, iy + 1, seed);
    // Blends the four corner hashes bilinearly with smoothstep-eased weights, so the noise is
    // continuous across cell edges.
    return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

float fractal_noise(float x, float y, std::uint32_t seed, int octaves)
{
    float sum = 0;
    float weight = 0.5f;
    float total = 0;
    for (int i = 0; i < octaves; ++i) {
        // Each octave multiplies the frequency by 2.03, halves the weight and shifts the seed by
        // 101. Dividing by total keeps the result in 0..1; three octaves weigh 0.5, 0.25 and
        // 0.125, for a total of 0.875.
        sum += value_noise(x, y, seed + static_cast<std::uint32_t>(i) * 101u) * weight;
        total += weight;
        x *= 2.03f;
        y *= 2.03f;
        weight *= 0.5f;
    }
    return sum / total;
}

Canvas::Canvas(int width, int height)
    : m_width(width)
    , m_height(height)
    , m_texels(static_cast<std::size_t>(width * height))
{
}

void Canvas::paint(std::function<Color(Vec2)> const& shader, int samples)
{
    paint_rect(0, 0, m_width, m_height, shader, samples);
}

void Canvas::paint_rect(int x0, int y0, int x1, int y1, std::function<Color(Vec2)> const& shader, int samples)
{
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, m_width);
    y1 = std::min(y1, m_height);
    // samples counts per axis, so samples squared sub-samples are taken at sub-cell centres; with
    // 2 they sit at 0.25 and 0.75 and each weighs 0.25.
    float step = 1.0f / static_cast<float>(samples);
    float weight = 1.0f / static_cast<float>(samples * samples);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            Color sum;
            for (int sy = 0; sy < samples; ++sy) {
                for (int sx = 0; sx < samples; ++sx) {
                    Vec2 p { static_cast<float>(x) + (static_cast<float>(sx) + 0.5f) * step,
                        static_cast<float>(y) + (static_cast<float>(sy) + 0.5f) * step };
                    Color c = shader(p);
                    float a = clamp01(c.a);
                    sum.r += c.r * a;
                    sum.g += c.g * a;
                    sum.b += c.b * a;
                    sum.a += a;
                }
            }
            Color& dst = m_texels[static_cast<std::size_t>(y * m_width + x)];
            float a = sum.a * weight;
            // Premultiplied over-compositing: the averaged coverage a hides that fraction of what
            // was there, so later paints cover earlier ones.
            float keep = 1.0f - a;
            dst.r = sum.r * weight + dst.r * keep;
            dst.g = sum.g * weight + dst.g * keep;
            dst.b = sum.b * weight + dst.b * keep;
            dst.a = a + dst.a * keep;
        }
    }
}

namespace {

std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::lround(clamp01(v) * 255.0f)); }

}

std::vector<Rgb8> Canvas::finish(Finish finish) const
{
    std::vector<Rgb8> out(m_texels.size());
    for (std::size_t i = 0; i < m_texels.size(); ++i) {
        Color c = m_texels[i];
        Rgb8 texel;
        if (finish == Finish::Solid) {
            // Solid drops texels under half coverage and divides by alpha to undo
            // premultiplication: r 0.3 at a 0.6 becomes 0.5, byte 128. The other finish keeps the
            // premultiplied colour and drops only near-black. Skipped texels keep their
            // value-initialised Rgb8.
            if (c.a < 0.5f)
                continue;
            texel = { to_byte(c.r / c.a), to_byte(c.g / c.a), to_byte(c.b / c.a) };
        } else {
            if (std::max({ c.r, c.g, c.b }) < 0.045f)
                continue;
            texel = { to_byte(c.r), to_byte(c.g), to_byte(c.b) };
        }
        // Pure black is the colour key: a visible texel must never land on it.
        if (std::max({ texel.r, texel.g, texel.b }) < 6)
            texel = { std::max<std::uint8_t>(texel.r, 6), std::max<std::uint8_t>(texel.g, 6),
                std::max<std::uint8_t>(texel.b, 6) };
        out[i] = texel;
    }
    return out;
}

SheetImage::SheetImage(int width, int height)
    : m_width(width)
    , m_height(height)
    , m_texels(static_cast<std::size_t>(width * height))
{
}

void SheetImage::blit(int x, int y, int width, int height, std::vector<Rgb8> const& frame)
{
    // frame must hold width × height texels in row-major order; each texel goes through set.
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i)
            set(x + i, y + j, frame[static_cast<std::size_t>(j * width + i)]);
}

}
