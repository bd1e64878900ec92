// Fills, panels, outlines and ramps drawn from the colour textures.
#include "render/colors.h"

#include "base/arith.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quellix::render {

namespace {

constexpr Rgb OUTLINE_COLOUR { 176, 196, 208 };
// Black to the eye, but not the colour key (pure black), which is never drawn.
constexpr std::array<uint8_t, 4> SHADE_TEXEL { 1, 1, 1, 255 };
constexpr uint32_t RAMP_ROWS = 256;
constexpr uint32_t GRADIENT_WIDTH = 64;

struct ControlPoint {
    float position;
    Rgb colour;
};

constexpr std::array<std::array<ControlPoint, 5>, 2> GRADIENT_ROWS { {
    { { { 0.0f, { 70, 8, 4 } }, { 0.25f, { 190, 36, 12 } }, { 0.5f, { 255, 110, 28 } }, { 0.75f, { 255, 196, 70 } },
        { 1.0f, { 255, 248, 214 } } } },
    { { { 0.0f, { 6, 14, 70 } }, { 0.25f, { 22, 58, 190 } }, { 0.5f, { 44, 126, 255 } }, { 0.75f, { 112, 194, 255 } },
        { 1.0f, { 222, 242, 255 } } } },
} };

RgbaImage texel_image(std::array<uint8_t, 4> rgba) { return RgbaImage::filled(1, 1, rgba); }

// clamp(opacity, 0, 1) in 1/255 steps, rounded half away from zero; NaN counts as 0.
int opacity_steps(float opacity)
{
    if (std::isnan(opacity))
        return 0;
    return static_cast<int>(std::round(std::clamp(opacity, 0.0f, 1.0f) * 255.0f));
}

// The opacity steps of a w x h drawing, or none when it draws nothing (no area, or fully transparent).
std::optional<int> drawn_steps(int32_t w, int32_t h, float opacity)
{
    if (w < 1 || h < 1)
        return std::nullopt;
    int const a = opacity_steps(opacity);
    return a > 0 ? std::optional(a) : std::nullopt;
}

// Negative sizes become 0, and sizes past 32 bits become the largest unsigned value.
uint32_t unit_size(int64_t size) { return static_cast<uint32_t>(std::clamp<int64_t>(size, 0, 0xFFFF'FFFF)); }

// Pushes a w x h rectangle (negative sizes draw nothing) that samples one texel for its whole area.
class FillPen {
public:
    // The view matrix is fetched once per pen, so every rectangle one call draws shares it.
    FillPen(SpriteRenderer& sprites, Camera& camera, base::Layer layer)
        : m_sprites(sprites)
        , m_view(view_matrix(camera))
        , m_scale(camera.units_per_pixel)
        , m_depth(base::layer_depth(layer))
    {
    }

    void rect(uint32_t texture, float u, float v, int64_t x, int64_t y, int64_t w, int64_t h, float opacity = 1.0f)
    {
        // Zero texture extents make the whole rectangle sample the single texel at (u, v).
        SpriteFrame const frame { u, v, 0.0f, 0.0f, unit_size(w), unit_size(h), texture };
        m_sprites.push_sprite(m_view, m_scale, frame, static_cast<float>(x), static_cast<float>(y), m_depth, opacity);
    }

private:
    SpriteRenderer& m_sprites;
    Mat4 m_view;
    float m_scale;
    float m_depth;
};

}

std::optional<Rgb> panel_colour_of(RgbaImage const& sheet)
{
    // Row 16 of the sheet holds the panel colour. The sheet must reach that row and its pixel
    // buffer must cover the stated size before the texel is read.
    if (sheet.width < 1 || sheet.height <= 16 || sheet.pixels.size() < std::size_t { sheet.width } * sheet.height * 4)
        return std::nullopt;
    auto const texel = sheet.texel(0, 16);
    return Rgb { texel[0], texel[1], texel[2] };
}

RgbaImage alpha_ramp(Rgb colour)
{
    RgbaImage image { 1, RAMP_ROWS, {} };
    image.pixels.reserve(RAMP_ROWS * 4);
    for (uint32_t row = 0; row < RAMP_ROWS; ++row)
        image.pixels.insert(image.pixels.end(), { colour[0], colour[1], colour[2], static_cast<uint8_t>(row) });
    return image;
}

RgbaImage colour_gradient()
{
    RgbaImage image { GRADIENT_WIDTH, 2, {} };
    image.pixels.reserve(GRADIENT_WIDTH * 2 * 4);
    for (auto const& points : GRADIENT_ROWS) {
        for (uint32_t i = 0; i < GRADIENT_WIDTH; ++i) {
            // Sixty-four samples spaced 1/63 apart, so the last column lands exactly on 1.
            float const t = std::min(1.0f, static_cast<float>(i) / 63.0f);
            std::size_t segment = 0;
            // Stops at the first point at or past t. Column 0 stays at point 0 and uses its colour
            // unchanged; every other column interpolates from the previous point.
            while (segment + 1 < points.size() && points[segment].position < t)
                ++segment;
            Rgb rgb = points[segment].colour;
            if (segment > 0) {
                auto const& from = points[segment - 1];
                auto const& to = points[segment];
                // Column 16 has t ≈ 0.254, so it is f ≈ 0.016 of the way from point 0.25 to 0.5.
                // Its fire-row red is 190 + 65 × 0.016, rounded to 191.
                float const f = (t - from.position) / (to.position - from.position);
                for (std::size_t c = 0; c < 3; ++c) {
                    float const value = static_cast<float>(from.colour[c])
                        + (static_cast<float>(to.colour[c]) - static_cast<float>(from.colour[c])) * f;
                    rgb[c] = static_cast<uint8_t>(std::clamp(std::round(value), 0.0f, 255.0f));
                }
            }
            image.pixels.insert(image.pixels.end(), { rgb[0], rgb[1], rgb[2], 255 });
        }
    }
    return image;
}

Colors Colors::build(
    TextureMaker& maker, uint32_t sheet_texture, uint32_t sheet_width, uint32_t sheet_height, std::optional<Rgb> panel)
{
    Colors colors;
    colors.sheet_texture = sheet_texture;
    colors.sheet_width = sheet_width;
    colors.sheet_height = sheet_height;
    colors.white_texel = maker.make_texture(texel_image({ 255, 255, 255, 255 }));
    colors.blue_texel = maker.make_texture(texel_image({ 86, 132, 220, 140 }));
    colors.sky_texel = maker.make_texture(texel_image({ 120, 176, 255, 255 }));
    colors.outline_ramp = maker.make_texture(alpha_ramp(OUTLINE_COLOUR));
    colors.panel_ramp = maker.make_texture(alpha_ramp(panel.value_or(DEFAULT_PANEL_COLOUR)));
    colors.gradient = maker.make_texture(colour_gradient());
    colors.green_texel = maker.make_texture(texel_image({ 5, 13, 5, 255 }));
    colors.slate_texel = maker.make_texture(texel_image({ 14, 14, 20, 255 }));
    colors.shade_texel = maker.make_texture(texel_image(SHADE_TEXEL));
    return colors;
}

void Colors::release(TextureMaker& maker)
{
    // Every id is reset to NO_TEXTURE, so a second release does nothing.
    for (uint32_t* id : { &white_texel, &blue_texel, &sky_texel, &outline_ramp, &panel_ramp, &gradient, &green_texel,
             &slate_texel, &shade_texel }) {
        if (*id != NO_TEXTURE)
            maker.release_texture(*id);
        *id = NO_TEXTURE;
    }
}

void Colors::set_cycle_tick(uint32_t tick)
{
    cycle_tick = tick;
    // The u of the left edge of sheet column tick mod width. Width 8 and tick 10 give column 2, u
    // = 0.25. A zero width leaves the previous u.
    if (sheet_width != 0)
        column_u = static_cast<float>(tick % sheet_width) / static_cast<float>(sheet_width);
}

void Colors::draw(SpriteRenderer& sprites, Camera& camera, base::Layer layer, int32_t x, int32_t y, int32_t w,
    int32_t h, float opacity) const
{
    auto const steps = drawn_steps(w, h, opacity);
    if (!steps)
        return;
    int const a = *steps;
    FillPen pen(sprites, camera, layer);
    // Opaque fills sample the panel row of the sheet in the current cycle column. Partial ones use
    // the panel ramp row a, whose alpha supplies the opacity.
    if (a >= 255)
        pen.rect(sheet_texture, column_u, 16.5f / static_cast<float>(sheet_height), x, y, w, h);
    else
        pen.rect(panel_ramp, 0.0f, (static_cast<float>(a) + 0.5f) / 256.0f, x, y, w, h);
}

void Colors::draw_swatch(SpriteRenderer& sprites, Camera& camera, base::Layer layer, Swatch swatch, int32_t x,
    int32_t y, int32_t w, int32_t h, float opacity) const
{
    if (!drawn_steps(w, h, opacity))
        return;
    FillPen pen(sprites, camera, layer);
    switch (swatch) {
    case Swatch::Caret:
        pen.rect(white_texel, 0.5f, 0.5f, x, y, w, h, opacity);
        break;
    case Swatch::Selection:
        pen.rect(blue_texel, 0.5f, 0.5f, x, y, w, h, opacity);
        break;
    case Swatch::Link:
        pen.rect(sky_texel, 0.5f, 0.5f, x, y, w, h, opacity);
        break;
    case Swatch::PanelBorder:
        pen.rect(sheet_texture, column_u, 1.5f / static_cast<float>(std::max<uint32_t>(sheet_height, 1)), x, y, w, h,
            opacity);
        break;
    case Swatch::PreviewBackdrop:
        if (green_texel != NO_TEXTURE)
            pen.rect(green_texel, 0.5f, 0.5f, x, y, w, h, opacity);
        break;
    case Swatch::PreviewStar:
        if (white_texel != NO_TEXTURE)
            pen.rect(white_texel, 0.5f, 0.5f, x, y, w, h, opacity);
        break;
    case Swatch::Shade:
        if (shade_texel != NO_TEXTURE)
            pen.rect(shade_texel, 0.5f, 0.5f, x, y, w, h, opacity);
        break;
    }
}

void Colors::draw_panel(SpriteRenderer& sprites, Camera& camera, base::Layer layer, int32_t left, int32_t top,
    int32_t right, int32_t bottom, float opacity) const
{
    // Widening to int64 keeps the border offsets (up to ±2 and +2 in size) from overflowing near
    // the int32 limits.
    int64_t const l = left;
    int64_t const t = top;
    int64_t const r = right;
    int64_t const b = bottom;
    int64_t const w = r - l;
    int64_t const h = b - t;
    FillPen pen(sprites, camera, layer);
    auto const row = [&](int k, int64_t x, int64_t y, int64_t width, int64_t height) {
        pen.rect(sheet_texture, column_u, (static_cast<float>(k) + 0.5f) / static_cast<float>(sheet_height), x, y,
            width, height);
    };
    // Top, bottom, left and right, each in the three shades from the inside out.
    row(1, l, t, w + 1, 1);
    // Sheet rows 1, 2 and 3 are the inner, middle and outer shades. For a panel from (10, 20) to
    // (30, 40), the top edge's rows are 21, 22 and 20 wide at y = 20, 19 and 18; the outer row is
    // shorter, which cuts the corners.
    row(2, l - 1, t - 1, w + 2, 1);
    row(3, l, t - 2, w, 1);
    row(1, l, b, w + 1, 1);
    row(2, l - 1, b + 1, w + 2, 1);
    row(3, l, b + 2, w, 1);
    row(1, l, t, 1, h + 1);
    row(2, l - 1, t - 1, 1, h + 2);
    row(3, l - 2, t, 1, h);
    row(1, r, t, 1, h + 1);
    row(2, r + 1, t - 1, 1, h + 2);
    row(3, r + 2, t, 1, h);
    // The fill covers the inside of the inner border. The example panel fills 19 × 19 from (11,
    // 21).
    draw(sprites, camera, layer, base::sat_cast<int32_t>(l + 1), base::sat_cast<int32_t>(t + 1),
        base::sat_cast<int32_t>(w - 1), base::sat_cast<int32_t>(h - 1), opacity);
}

void Colors::draw_outline(SpriteRenderer& sprites, Camera& camera, base::Layer layer, int32_t x, int32_t y, int32_t w,
    int32_t h, float opacity, bool solid) const
{
    auto const steps = drawn_steps(w, h, opacity);
    if (!steps)
        return;
    FillPen pen(sprites, camera, layer);
    float const v = (static_cast<float>(*steps) + 0.5f) / 256.0f;
    // A dashed outline draws 2-pixel dashes every 4 pixels. A solid one has one segment, because
    // adding the maximum step saturates and ends each loop after one pass.
    int32_t const length = solid ? std::numeric_limits<int32_t>::max() : 2;
    int32_t const step = solid ? std::numeric_limits<int32_t>::max() : 4;

    // Top and bottom run the full width: w = 9 draws dashes at 0, 4 and 8, the last 1 pixel long.
    for (int32_t m = 0; m < w; m = base::sat_add_i32(m, step)) {
        int32_t const segment = std::max(1, std::min(w - m, length));
        pen.rect(outline_ramp, 0.0f, v, int64_t { x } + m, y, segment, 1);
        if (h > 1)
            pen.rect(outline_ramp, 0.0f, v, int64_t { x } + m, int64_t { y } + h - 1, segment, 1);
    }
    if (h < 3)
        return;
    // The sides fill only the h − 2 rows between the top and bottom lines, so corners are not
    // drawn twice.
    for (int32_t u = 0; u < h - 2; u = base::sat_add_i32(u, step)) {
        int32_t const segment = std::max(1, std::min(h - 2 - u, length));
        pen.rect(outline_ramp, 0.0f, v, x, int64_t { y } + 1 + u, 1, segment);
        if (w > 1)
            pen.rect(outline_ramp, 0.0f, v, int64_t { x } + w - 1, int64_t { y } + 1 + u, 1, segment);
    }
}

void Colors::draw_ramp_texel(SpriteRenderer& sprites, Camera& camera, base::Layer layer, int32_t x, int32_t y,
    bool ice_row, float t, float opacity) const
{
    // The negated comparison also rejects a NaN opacity.
    if (!(opacity > 0.0f) || gradient == NO_TEXTURE)
        return;
    float const position = std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
    // The centre of gradient column round(t × 63): t = 0.5 rounds to column 32, u = 32.5/64. v
    // 0.25 and 0.75 are the centres of the fire and ice rows.
    float const u = (std::round(position * 63.0f) + 0.5f) / 64.0f;
    FillPen(sprites, camera, layer).rect(gradient, u, ice_row ? 0.75f : 0.25f, x, y, 1, 1, std::min(opacity, 1.0f));
}

void Colors::draw_solid(
    SpriteRenderer& sprites, Camera& camera, base::Layer layer, int32_t x, int32_t y, float opacity) const
{
    if (!(opacity > 0.0f) || slate_texel == NO_TEXTURE)
        return;
    FillPen(sprites, camera, layer).rect(slate_texel, 0.5f, 0.5f, x, y, 1, 1, std::min(opacity, 1.0f));
}

}
