// Pictures the generator paints: a float canvas for one frame and the 8-bit RGB image of a whole sheet.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace quellix::asset_gen {

struct Vec2 {
    float x { 0 };
    float y { 0 };
};

inline Vec2 operator+(Vec2 a, Vec2 b) { return { a.x + b.x, a.y + b.y }; }
inline Vec2 operator-(Vec2 a, Vec2 b) { return { a.x - b.x, a.y - b.y }; }
inline Vec2 operator*(Vec2 a, float s) { return { a.x * s, a.y * s }; }
inline float dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
inline float length(Vec2 a) { return std::sqrt(dot(a, a)); }
/// Turns `p` clockwise (screen coordinates, y down) by `radians`.
inline Vec2 rotate(Vec2 p, float radians)
{
    float c = std::cos(radians);
    float s = std::sin(radians);
    return { p.x * c - p.y * s, p.x * s + p.y * c };
}

constexpr float PI = 3.14159265358979f;

/// A colour with straight (not premultiplied) channels in 0..1 and its opacity.
struct Color {
    float r { 0 };
    float g { 0 };
    float b { 0 };
    float a { 0 };
};

Color rgb(int r, int g, int b, float a = 1.0f);
Color mix(Color x, Color y, float t);
Color scaled(Color c, float factor);
Color with_alpha(Color c, float a);
float smoothstep(float edge0, float edge1, float x);
float clamp01(float x);

/// Deterministic value noise in 0..1 over the plane, for textures that must come out the same every build.
float hash01(std::uint32_t x, std::uint32_t y, std::uint32_t seed);
float value_noise(float x, float y, std::uint32_t seed);
float fractal_noise(float x, float y, std::uint32_t seed, int octaves);

struct Rgb8 {
    std::uint8_t r { 0 };
    std::uint8_t g { 0 };
    std::uint8_t b { 0 };
    friend bool operator==(Rgb8, Rgb8) = default;
    bool is_black() const { return r == 0 && g == 0 && b == 0; }
};

/// How a painted frame becomes texels: `Solid` keeps crisp edges (coverage of one half or more is opaque),
/// `Glow` blends the picture over black, the background it is drawn against, so soft light fades out.
enum class Finish {
    Solid,
    Glow,
};

/// One frame being painted: premultiplied colour per texel, painted with several samples per texel.
class Canvas {
public:
    Canvas(int width, int height);

    int width() const { return m_width; }
    int height() const { return m_height; }

    /// Paints `shader` over the canvas: the shader gives the colour at a point (in texel units, the
    /// texel (0, 0) covering 0..1), sampled `samples` x `samples` times per texel and composited "over".
    void paint(std::function<Color(Vec2)> const& shader, int samples = 4);
    /// The same restricted to a rectangle of texels, for small shapes on big frames.
    void paint_rect(int x0, int y0, int x1, int y1, std::function<Color(Vec2)> const& shader, int samples = 4);

    Color premultiplied(int x, int y) const { return m_texels[static_cast<std::size_t>(y * m_width + x)]; }
    void set_premultiplied(int x, int y, Color c) { m_texels[static_cast<std::size_t>(y * m_width + x)] = c; }

    /// The frame as texels; pure black marks the transparent ones and no visible texel is pure black.
    std::vector<Rgb8> finish(Finish finish) const;

private:
    int m_width;
    int m_height;
    std::vector<Color> m_texels;
};

/// A sheet: 8-bit RGB texels, pure black where transparent.
class SheetImage {
public:
    SheetImage() = default;
    SheetImage(int width, int height);

    int width() const { return m_width; }
    int height() const { return m_height; }
    Rgb8 at(int x, int y) const { return m_texels[static_cast<std::size_t>(y * m_width + x)]; }
    void set(int x, int y, Rgb8 c) { m_texels[static_cast<std::size_t>(y * m_width + x)] = c; }
    std::vector<Rgb8> const& texels() const { return m_texels; }

    /// Copies a finished frame to (x, y).
    void blit(int x, int y, int width, int height, std::vector<Rgb8> const& frame);

private:
    int m_width { 0 };
    int m_height { 0 };
    std::vector<Rgb8> m_texels;
};

}
