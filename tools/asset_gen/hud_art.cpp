// Interface sheets: the colour swatches and energy colours, statbox markers, the energy bar picture, digits,
// item icons and the small status icons.
#include "palette.h"
#include "shapes.h"
#include "sheets.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quellix::asset_gen {

namespace {

// Paints the interface sheets, and paint_hud_sheet at the end picks a painter by the layout's id.
// The colour and gradient sheets are written texel by texel into a SheetImage. Every other sheet
// goes through paint_frames, which calls a painter with the frame index, width and height and gets
// back a row-major texel vector. Most painters build a shader that returns a Color from signed
// distances (inside where d is below zero) and pass it to solid_frame; the digit sheets use
// lettering instead. byte_color, used throughout, clamps each float channel to 0..1 and rounds it
// to 0..255.
Rgb8 byte_color(Color c)
{
    auto b = [](float v) { return static_cast<std::uint8_t>(std::lround(clamp01(v) * 255.0f)); };
    return { b(c.r), b(c.g), b(c.b) };
}

// The colour cycle walks the sheet's columns with the arena's clock (one a tick, so the 128 columns take 1.28 s):
// each row shimmers across them, a little brighter then dimmer while its red gives way a little to blue and back,
// and is its own colour again where the cycle starts over, so panels, their rims, the radar's frame and its marks
// pulse gently without changing colour. Column 0 holds each row's colour itself (the panel's translucent fill is read
// there). A row shows a few steps of the shimmer, so the whole sheet keeps within one palette: the panel's rims and
// fill (what a player watches) 16 steps, every other row 5.
SheetImage colors(SheetLayout const& layout)
{
    // Forty base colours, one for each row of a 40-row band; the image repeats that band down its
    // whole height (y % 40).
    std::array<Rgb8, 40> rows {};
    auto set = [&](int row, int r, int g, int b) {
        rows[static_cast<std::size_t>(row)]
            = { static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b) };
    };
    // A spread of clear hues for every row nothing else claims.
    for (int row = 0; row < 40; ++row) {
        // Stepping the hue by the golden ratio's fraction places neighbouring rows far apart on
        // the colour circle. Each channel is a cosine shifted by a third of a turn, so every
        // channel stays between 0.10 and 1.0 and none reaches black.
        float hue = static_cast<float>(row) * 0.61803f;
        hue -= std::floor(hue);
        Color c { 0.55f + 0.45f * std::cos(2 * PI * hue), 0.55f + 0.45f * std::cos(2 * PI * (hue - 0.333f)),
            0.55f + 0.45f * std::cos(2 * PI * (hue - 0.667f)), 1 };
        rows[static_cast<std::size_t>(row)] = byte_color(c);
    }
    set(0, 230, 232, 236);
    // The panel: rim shades from the inside out and the fill.
    set(1, 120, 176, 132);
    set(2, 66, 112, 76);
    set(3, 34, 60, 40);
    set(16, 10, 25, 10);
    // Radar markers.
    set(23, 90, 235, 110);
    set(24, 255, 160, 40);
    set(25, 255, 255, 255);
    set(26, 255, 230, 90);
    set(27, 255, 200, 0);
    set(28, 250, 250, 250);
    set(29, 120, 200, 255);
    set(30, 255, 120, 60);
    set(31, 255, 70, 60);
    set(32, 255, 215, 0);
    set(33, 235, 70, 70);
    set(34, 245, 150, 70);
    set(35, 255, 100, 255);
    set(36, 90, 200, 255);
    set(37, 130, 255, 210);
    // Rows 1, 2, 3 and 16 (the panel's rims and fill) get 16 shimmer steps; every other row gets
    // 5.
    auto const steps_of = [](int row) { return row == 1 || row == 2 || row == 3 || row == 16 ? 16 : 5; };
    // The shade a turn of the cycle in: the brightness follows its sine and the coolness one less its cosine, a
    // circle through the row's own colour, so steps far apart never look alike. Never black, the see-through colour.
    auto const shimmer = [](Rgb8 base, float turn) {
        float const light = 1.0f + 0.12f * std::sin(2 * PI * turn);
        float const cool = 0.04f * (1.0f - std::cos(2 * PI * turn));
        auto const channel = [light](std::uint8_t value, float tilt) {
            // Red is damped and blue raised by the same tilt, while green only follows the
            // brightness. For row 1 (120, 176, 132) at turn 0.25: light is 1.12 and cool 0.04,
            // giving (129, 197, 154). At turn 0, light is 1 and cool is 0, so the base colour
            // comes back unchanged. The lower clamp of 1 stops a dark row from rounding to black.
            long const shade = std::lround(static_cast<float>(value) * light * (1.0f + tilt));
            return static_cast<std::uint8_t>(std::clamp(shade, 1L, 255L));
        };
        return Rgb8 { channel(base.r, -cool), channel(base.g, 0.0f), channel(base.b, cool) };
    };
    SheetImage image(layout.width, layout.height);
    for (int y = 0; y < layout.height; ++y) {
        int const row = y % 40;
        int const steps = steps_of(row);
        for (int x = 0; x < layout.width; ++x) {
            // Integer division groups the columns into equal runs per step. With a width of 128
            // and 16 steps, each step covers 8 columns; with 5 steps the runs are 25 or 26 columns
            // (x = 25 is still step 0, x = 26 is step 1). Column 0 is always step 0, the row's
            // unshaded colour.
            int const step = x * steps / layout.width;
            image.set(x, y,
                shimmer(rows[static_cast<std::size_t>(row)], static_cast<float>(step) / static_cast<float>(steps)));
        }
    }
    return image;
}

// Rows 0 to 2: the energy bar at high, middle and low energy, a shimmer running through the 14 columns.
// Rows 3 to 6: bullet trails of levels 1 to 4, bright to faint; row 5 doubles as the burst trail.
SheetImage gradient(SheetLayout const& layout)
{
    // Only columns 0 to 13 of rows 0 to 7 are written here.
    SheetImage image(layout.width, layout.height);
    std::array<Color, 3> energy { rgb(60, 230, 90), rgb(250, 210, 50), rgb(250, 70, 50) };
    for (int x = 0; x < 14; ++x) {
        float t = static_cast<float>(x) / 14.0f;
        // The energy rows' brightness is a cosine over one full turn across the 14 columns: 1.0 at
        // x = 0, lowest (0.6) at x = 7, then rising again towards the right.
        float shimmer = 0.8f + 0.2f * std::cos(t * 2 * PI);
        for (int row = 0; row < 3; ++row)
            image.set(x, row, byte_color(scaled(energy[static_cast<std::size_t>(row)], shimmer)));
        // fade falls from 1 at x = 0 to about 0.13 at x = 13, because it divides by 15 and not 14.
        // By x = 13 each level's colour has moved from 30% of the way off white to about 91%, and
        // its brightness has dropped from 1.0 to about 0.26.
        float fade = 1.0f - static_cast<float>(x) / 15.0f;
        for (int level = 0; level < 4; ++level) {
            Color c = mix(rgb(255, 255, 255), level_color(level), 0.3f + 0.7f * (1.0f - fade));
            image.set(x, 3 + level, byte_color(scaled(c, 0.15f + 0.85f * fade)));
        }
        // Row 7 runs the ice ramp from 1.0 at x = 0 down to about 0.26 at x = 13.
        image.set(x, 7, byte_color(ice_ramp(1.0f - t * 0.8f)));
    }
    return image;
}

// Crowned frames (5 and up) subtract 6, so frame 5 becomes v = -1. kind = (v + 1) / 2 groups v -1
// and 0 as kind 0 (white), 1 and 2 as kind 1 (blue), and 3 and 4 as kind 2 (green); an even v is
// selected. In C++, -1 % 2 is -1, so v = -1 is unselected. Example: frame 9 gives v 3, kind 2,
// unselected, crowned.
std::vector<Rgb8> spectate_marker(int frame, int w, int h)
{
    // The statbox picks frame base - 1 for an unselected row and base for a selected one, plus 6 with the
    // crown, where base is 0 for a player, 2 for a spectator and 4 for an attached turret.
    bool crowned = frame >= 5;
    int v = crowned ? frame - 6 : frame;
    int kind = (v + 1) / 2;
    bool selected = v % 2 == 0;
    Color hue = kind == 0 ? rgb(245, 245, 245) : (kind == 1 ? rgb(130, 170, 255) : rgb(90, 230, 120));
    std::vector<Vec2> arrow { { 1.5f, 1.5f }, { 6.8f, 4.0f }, { 1.5f, 6.5f } };
    return solid_frame(
        w, h,
        [&](Vec2 p) {
            // The gem is tested first, so it covers the arrow where the two overlap.
            if (crowned) {
                Dist gem = sd_circle(p, { 6.5f, 6.3f }, 1.3f);
                if (gem.d < 0)
                    return with_alpha(rgb(255, 215, 40), 1.0f);
            }
            Dist d = sd_polygon(p, arrow);
            if (d.d >= 0)
                return Color {};
            // An unselected arrow keeps only a band 0.9 wide inside its edge, drawn flat at 70%
            // brightness, so it reads as an outline; a selected arrow is filled and bevelled.
            if (!selected && d.d < -0.9f)
                return Color {};
            return with_alpha(selected ? bevel_shade(d, hue, 1.0f) : scaled(hue, 0.7f), 1.0f);
        },
        1.0f);
}

std::vector<Rgb8> health_bar(int frame, int w, int h)
{
    // Frame 0 uses the bluish metal with a green emblem; any other frame uses the reddish metal
    // with a red emblem.
    Color metal = frame == 0 ? rgb(130, 150, 170) : rgb(180, 120, 110);
    Vec2 c = centre_of(w, h);
    return solid_frame(w, h, [&](Vec2 p) {
        // The top plate with an emblem, end caps, and an open window (rows 8 to 20) for the strips.
        Dist plate = sd_box(p, { c.x, 3.5f }, 40.0f, 3.5f, 2.5f);
        Dist lip = sd_box(p, { c.x, 23.0f }, 30.0f, 2.0f, 1.5f);
        Dist left = sd_box(p, { 4.5f, 14.0f }, 4.0f, 11.0f, 2.0f);
        Dist right = sd_box(p, { static_cast<float>(w) - 4.5f, 14.0f }, 4.0f, 11.0f, 2.0f);
        Dist emblem = sd_circle(p, { c.x, 4.0f }, 3.2f);
        // Shapes are tested front to back and the first hit decides the colour: the emblem over
        // the plate, the plate, lip and end caps over the arms. Anything no shape hits is
        // transparent.
        if (emblem.d < 0)
            return with_alpha(
                bevel_shade(emblem, frame == 0 ? rgb(80, 255, 140) : rgb(255, 120, 90), 2.0f, 0.8f), 1.0f);
        for (Dist d : { plate, lip, left, right })
            if (d.d < 0)
                return with_alpha(bevel_shade(d, metal, 1.5f), 1.0f);
        // The arms run from just inside each end cap to the plate's ends at c.x ± 40, drawn at 80%
        // of the metal's brightness.
        Dist arm_l = sd_capsule(p, { 8.0f, 4.0f }, { c.x - 40.0f, 3.5f }, 1.2f);
        Dist arm_r = sd_capsule(p, { static_cast<float>(w) - 8.0f, 4.0f }, { c.x + 40.0f, 3.5f }, 1.2f);
        for (Dist d : { arm_l, arm_r })
            if (d.d < 0)
                return with_alpha(bevel_shade(d, scaled(metal, 0.8f), 1.0f), 1.0f);
        return Color {};
    });
}

// A digit or sign from the font, with a vertical shade and a dark rim so it reads on any background.
std::vector<Rgb8> lettering(PcfFont const& font, std::uint32_t const* code_points, int count, int w, int h,
    int baseline, int advance, int bold, Color top, Color bottom)
{
    // ink is the union of every glyph's cell mask, so glyphs that overlap simply merge.
    std::vector<bool> ink(static_cast<std::size_t>(w * h));
    int text_width = advance * count;
    // The run is centred with integer division: for w = 16, two glyphs at advance 5 span 10 texels
    // and start at pen 3.
    int pen = (w - text_width) / 2;
    for (int i = 0; i < count; ++i) {
        auto cell = glyph_cell(font, code_points[i], w, h, pen + i * advance, baseline, bold);
        for (std::size_t k = 0; k < ink.size(); ++k)
            ink[k] = ink[k] || cell[k];
    }
    std::vector<Rgb8> texels(ink.size());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            auto at = static_cast<std::size_t>(y * w + x);
            if (ink[at]) {
                // Ink shades from top at row 0 towards bottom, with the blend factor reaching (h -
                // 1) / h on the last row and never quite 1.
                texels[at] = byte_color(mix(top, bottom, static_cast<float>(y) / static_cast<float>(h)));
                continue;
            }
            // A blank texel with ink among its eight neighbours becomes rim, drawn as bottom at
            // 22% brightness; texels with no ink nearby are left unwritten.
            bool near = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    int nx = x + dx;
                    int ny = y + dy;
                    if (nx >= 0 && ny >= 0 && nx < w && ny < h && ink[static_cast<std::size_t>(ny * w + nx)])
                        near = true;
                }
            if (near)
                texels[at] = byte_color(scaled(bottom, 0.22f));
        }
    }
    return texels;
}

// Draws a rounded plate about 23 by 21 around the centre: the symbol first, then the rim band
// between the outer and inner boxes, then a dark interior. An unlit badge shifts its symbol 60%
// towards (70, 74, 84) and halves the rim's brightness.
std::vector<Rgb8> badge(int w, int h, Color border, bool lit, std::function<Color(Vec2, Vec2)> const& symbol)
{
    Vec2 c = centre_of(w, h);
    return solid_frame(
        w, h,
        [&](Vec2 p) {
            Dist outer = sd_box(p, c, 11.5f, 10.5f, 3.0f);
            if (outer.d >= 0)
                return Color {};
            Color sym = symbol(p, c);
            // The symbol wins wherever it returns alpha above 0.5, even over the rim.
            if (sym.a > 0.5f)
                return with_alpha(lit ? sym : mix(sym, rgb(70, 74, 84), 0.6f), 1.0f);
            Dist inner = sd_box(p, c, 10.0f, 9.0f, 2.2f);
            if (inner.d >= 0)
                return with_alpha(bevel_shade(outer, lit ? border : scaled(border, 0.5f), 1.2f), 1.0f);
            // The interior darkens from v = 0.16 at the top (c.y - 9) to 0.10 at the bottom (c.y +
            // 9), with blue raised and red lowered.
            float v = 0.10f + 0.06f * (1.0f - (p.y - c.y + 9.0f) / 18.0f);
            return with_alpha(Color { v * 0.8f, v, v * 1.3f, 1 }, 1.0f);
        },
        1.0f);
}

// Returns an opaque bevelled colour inside the shape and a transparent one outside; the item
// symbols are built from it.
Color shaded(Dist d, Color base, float bevel = 1.2f)
{
    return d.d < 0 ? with_alpha(bevel_shade(d, base, bevel), 1.0f) : Color {};
}

// Draws count dots of radius 1.1 in a row 6 below the centre, 3.2 apart starting at c.x - 7; three
// pips sit at c.x - 7, c.x - 3.8 and c.x - 0.6. Returns an empty colour where no dot is hit.
Color pips(Vec2 p, Vec2 c, int count, Color hue)
{
    for (int i = 0; i < count; ++i) {
        Dist d = sd_circle(p, { c.x - 7.0f + static_cast<float>(i) * 3.2f, c.y + 6.0f }, 1.1f);
        if (d.d < 0)
            return with_alpha(mix(hue, rgb(255, 255, 255), 0.4f), 1.0f);
    }
    return {};
}

std::vector<Rgb8> item_icon(int frame, int w, int h, PcfFont const& font)
{
    // Frames 0 to 17 are guns: level = frame % 3, spread = (frame / 3) % 3, and a bounce mark from
    // frame 9 on. Example: frame 14 gives level 2 (three pips), side barrels in the level colour,
    // and the bounce zigzag.
    if (frame < 18) {
        int level = frame % 3;
        int multi = (frame / 3) % 3;
        bool bounce = frame >= 9;
        Color hue = level_color(level);
        return badge(w, h, hue, true, [&](Vec2 p, Vec2 c) {
            if (Color pip = pips(p, c, level + 1, hue); pip.a > 0)
                return pip;
            // Each barrel is a capsule from 3 below the centre to 7 above it, rotated about the
            // centre.
            auto barrel = [&](float angle) {
                Vec2 tip = c + rotate({ 0, -7.0f }, angle);
                Vec2 base = c + rotate({ 0, 3.0f }, angle);
                return sd_capsule(p, base, tip, 1.3f);
            };
            Dist d = barrel(0);
            if (multi > 0) {
                Dist side_l = barrel(-0.5f);
                Dist side_r = barrel(0.5f);
                // The side barrels are tested before the centre one, so they cover it. Spread 1
                // paints them in the level colour and spread 2 in grey.
                Color spread = multi == 1 ? hue : rgb(90, 95, 110);
                if (side_l.d < 0 || side_r.d < 0)
                    return with_alpha(bevel_shade(side_l.d < 0 ? side_l : side_r, spread, 1.0f), 1.0f);
            }
            if (d.d < 0)
                return with_alpha(bevel_shade(d, mix(hue, rgb(255, 255, 255), 0.3f), 1.0f), 1.0f);
            if (bounce) {
                float zig = std::abs(std::fmod(p.x - c.x + 20.0f, 4.0f) - 2.0f);
                if (p.x > c.x + 3.5f && std::abs(p.y - (c.y - 2.0f + zig * 1.5f)) < 0.7f)
                    return with_alpha(rgb(255, 255, 255), 1.0f);
            }
            return Color {};
        });
    }
    // Frames 18 to 29 are bombs: j = frame - 18, level = j % 3, a proximity ring for j 3 to 5 and
    // 9 to 11, and shrapnel from j 6 on. Example: frame 27 gives j 9, level 0, with both the ring
    // and the shrapnel.
    if (frame < 30) {
        int j = frame - 18;
        int level = j % 3;
        bool prox = (j / 3) % 2 == 1;
        bool shrap = j >= 6;
        Color hue = level_color(level);
        return badge(w, h, hue, true, [&](Vec2 p, Vec2 c) {
            if (Color pip = pips(p, c, level + 1, hue); pip.a > 0)
                return pip;
            Vec2 bc = c + Vec2 { 1.0f, -1.5f };
            if (Color ball = shaded(sd_circle(p, bc, 4.2f), hue, 3.0f); ball.a > 0)
                return ball;
            if (prox && std::abs(length(p - bc) - 6.3f) < 0.6f)
                return with_alpha(rgb(255, 255, 255), 1.0f);
            if (shrap)
                for (int k = 0; k < 4; ++k) {
                    // Four shrapnel dots sit at 45, 135, 225 and 315 degrees, 7.8 from the ball's
                    // centre.
                    Vec2 at = bc + rotate({ 0, -7.8f }, static_cast<float>(k) * PI / 2 + PI / 4);
                    if (length(p - at) < 1.0f)
                        return with_alpha(rgb(255, 230, 160), 1.0f);
                }
            return Color {};
        });
    }
    // Frames 32 to 39 come in pairs: the even frame is lit and the odd one dimmed. Every other
    // frame is lit.
    bool toggle = frame >= 32 && frame <= 39;
    bool lit = !toggle || frame % 2 == 0;
    Color hue = rgb(150, 200, 255);
    // The symbols capture hue by reference, so hue must keep its value until badge has run at the
    // end.
    std::function<Color(Vec2, Vec2)> symbol;
    switch (frame) {
    case 30: // burst
        hue = rgb(255, 160, 60);
        symbol = [&](Vec2 p, Vec2 c) { return shaded(sd_polygon(p, star_polygon(c, 8, 2.0f, 7.5f, 0.2f)), hue); };
        break;
    case 31: // repel
        hue = rgb(120, 210, 255);
        symbol = [&](Vec2 p, Vec2 c) {
            float r = length(p - c);
            bool ring = std::abs(r - 2.0f) < 1.0f || std::abs(r - 5.0f) < 0.7f || std::abs(r - 7.5f) < 0.6f;
            // Rings are whiter towards the centre: the ring at r = 2 is 75% white, the one at 7.5
            // about 6%.
            return ring ? with_alpha(mix(hue, rgb(255, 255, 255), 1.0f - r / 8.0f), 1.0f) : Color {};
        };
        break;
    case 32:
    case 33: // stealth: an eye
        hue = rgb(200, 120, 255);
        symbol = [&](Vec2 p, Vec2 c) {
            if (Color pupil = shaded(sd_circle(p, c, 2.2f), rgb(40, 30, 70), 1.0f); pupil.a > 0)
                return pupil;
            return shaded(sd_ellipse(p, c, 8.0f, 4.2f), hue, 1.5f);
        };
        break;
    case 34:
    case 35: // cloak: a ship outline made of dots
        hue = rgb(140, 230, 230);
        symbol = [&](Vec2 p, Vec2 c) {
            std::vector<Vec2> ship = transformed(mirrored({ { 0, -8 }, { 6, 6 }, { 0, 3 } }), c + Vec2 { 0, 0.5f }, 0);
            Dist d = sd_polygon(p, ship);
            // Within 1.2 of the outline the ship is solid; deeper inside, only texels whose
            // floored x + y is even are drawn, giving a checkerboard of dots.
            bool dotted = std::fmod(std::floor(p.x) + std::floor(p.y), 2.0f) == 0;
            return d.d < 0 && (d.d > -1.2f || dotted) ? with_alpha(hue, 1.0f) : Color {};
        };
        break;
    case 36:
    case 37: // X-radar: a sweep
        hue = rgb(90, 240, 120);
        symbol = [&](Vec2 p, Vec2 c) {
            Vec2 d = p - c;
            float r = length(d);
            float a = std::atan2(d.y, d.x);
            if (std::abs(r - 7.0f) < 0.6f || std::abs(r - 3.5f) < 0.5f)
                return with_alpha(scaled(hue, 0.8f), 1.0f);
            // The wedge spans angles from -1.6 to -0.5 radians. With y growing downwards, that
            // runs from just left of straight up to about 29 degrees above the right-hand
            // horizontal.
            if (r < 7.0f && a > -1.6f && a < -0.5f)
                return with_alpha(mix(hue, rgb(255, 255, 255), 0.3f), 1.0f);
            return Color {};
        };
        break;
    case 38:
    case 39: // antiwarp: a barred spiral
        hue = rgb(255, 110, 90);
        symbol = [&](Vec2 p, Vec2 c) {
            Vec2 d = p - c;
            // The bar lies on the diagonal where d.x = -d.y, from lower left to upper right,
            // within 8 of the centre.
            if (std::abs(d.x + d.y) < 1.1f && length(d) < 8.0f)
                return with_alpha(rgb(255, 240, 230), 1.0f);
            float r = length(d);
            float a = std::atan2(d.y, d.x);
            // Subtracting 0.8 r twists the arm. Adding 10 pi keeps the fmod argument positive for
            // every angle when r is below 7.5, and a band of 1.2 out of the 2 pi range is filled.
            float spiral = std::fmod(a + 2 * PI - r * 0.8f + 8 * PI, 2 * PI);
            return r < 7.5f && spiral < 1.2f ? with_alpha(hue, 1.0f) : Color {};
        };
        break;
    case 40: // decoy: a ship and its ghost
        hue = rgb(240, 200, 90);
        symbol = [&](Vec2 p, Vec2 c) {
            auto ship = mirrored({ { 0, -6 }, { 4, 5 }, { 0, 3 } });
            Dist front = sd_polygon(p, transformed(ship, c + Vec2 { 3, 0 }, 0));
            Dist back = sd_polygon(p, transformed(ship, c + Vec2 { -4, 1 }, 0));
            // The front ship is tested first, so it covers its ghost: a flat copy at 45%
            // brightness placed 7 to the left and 1 down.
            if (front.d < 0)
                return with_alpha(bevel_shade(front, hue, 1.0f), 1.0f);
            return back.d < 0 ? with_alpha(scaled(hue, 0.45f), 1.0f) : Color {};
        };
        break;
    case 41: // thor: a lightning bolt
        hue = rgb(255, 230, 90);
        symbol = [&](Vec2 p, Vec2 c) {
            std::vector<Vec2> bolt { { 2, -8 }, { -4, 1 }, { 0, 1 }, { -2, 8 }, { 5, -2 }, { 1, -2 }, { 4, -8 } };
            return shaded(sd_polygon(p, transformed(bolt, c, 0)), hue);
        };
        break;
    case 42: // brick
        hue = rgb(220, 110, 80);
        symbol = [&](Vec2 p, Vec2 c) {
            Vec2 d = p - c;
            if (std::abs(d.x) > 7.0f || std::abs(d.y) > 6.0f)
                return Color {};
            // Courses are 4 units tall over a 14 by 12 area, and mortar lines are 0.8 thick.
            // Vertical joints come every 5 units and shift by 2.5 on odd courses; for example d.y
            // = -1 falls in course 1, so its joints shift.
            float row = std::floor((d.y + 6.0f) / 4.0f);
            float shift = std::fmod(row, 2.0f) * 2.5f;
            bool mortar = std::fmod(d.y + 6.0f, 4.0f) < 0.8f || std::fmod(d.x + 7.0f + shift, 5.0f) < 0.8f;
            return with_alpha(mortar ? rgb(90, 60, 50) : hue, 1.0f);
        };
        break;
    case 43: // rocket
        hue = rgb(230, 230, 240);
        symbol = [&](Vec2 p, Vec2 c) {
            auto body = mirrored({ { 0, -8 }, { 2.5f, -3 }, { 2.5f, 3 }, { 5, 6 }, { 2, 5 }, { 0, 5 } });
            if (Color b = shaded(sd_polygon(p, transformed(body, c, 0.5f)), hue); b.a > 0)
                return b;
            // The flame sits at the tail, rotated by the same 0.5 radians as the body.
            Dist flame = sd_ellipse(p, c + rotate({ 0, 7.5f }, 0.5f), 1.8f, 2.2f);
            return flame.d < 0 ? with_alpha(rgb(255, 150, 40), 1.0f) : Color {};
        };
        break;
    case 46: // portal
        hue = rgb(70, 230, 140);
        symbol = [&](Vec2 p, Vec2 c) {
            Vec2 d = p - c;
            float r = length(d);
            float a = std::atan2(d.y, d.x);
            // sin(2a + 0.9 r) makes two arms that curl with the radius; each arm is the part above
            // 0.2, whitened towards the centre.
            float arms = std::sin(a * 2.0f + r * 0.9f);
            return r < 7.5f && arms > 0.2f ? with_alpha(mix(hue, rgb(255, 255, 255), 1.0f - r / 8.0f), 1.0f) : Color {};
        };
        break;
    default: {
        // Spare slots: a question mark, so an unexpected item still shows something.
        hue = rgb(170, 170, 190);
        // Frames 44, 45 and 47 and up land here.
        std::uint32_t mark = '?';
        auto texels = lettering(font, &mark, 1, w, h, 17, 8, 1, rgb(240, 240, 250), rgb(150, 160, 190));
        auto frame_texels = badge(w, h, hue, true, [](Vec2, Vec2) { return Color {}; });
        // The letter and its rim replace the empty badge's texels only where both are non-black,
        // so nothing is drawn outside the badge.
        for (std::size_t k = 0; k < texels.size(); ++k)
            if (!texels[k].is_black() && !frame_texels[k].is_black())
                frame_texels[k] = texels[k];
        return frame_texels;
    }
    }
    return badge(w, h, hue, lit, symbol);
}

std::vector<Rgb8> status_icon(unsigned sheet, int frame, int w, int h)
{
    // phase is frame / 10, so frame 5 has phase 0.5.
    float phase = static_cast<float>(frame) / 10.0f;
    Vec2 c = centre_of(w, h);
    float glint = std::exp(-std::pow(phase * 1.6f - 0.3f - 0.0f, 2.0f) * 8.0f);
    return solid_frame(w, h, [&](Vec2 p) {
        // sweep is a narrow bright band along the diagonals of constant x - y, and its centre
        // moves with phase: (x - y) / 16 = -1.2 at phase 0 and 0 at phase 0.5. lit mixes up to 60%
        // white into the bevelled base where the band passes.
        float sweep = std::exp(-std::pow((p.x - p.y) / 16.0f - (phase * 2.4f - 1.2f), 2.0f) * 30.0f);
        auto lit = [&](Dist d, Color base, float bevel) {
            return with_alpha(mix(bevel_shade(d, base, bevel, 0.7f), rgb(255, 255, 255), sweep * 0.6f), 1.0f);
        };
        switch (sheet) {
        case 31: { // super: a flaming star
            // Turning by phase × 2π/5 rotates the five-point star by one point's spacing as phase
            // goes from 0 to 1, where it matches phase 0 again.
            auto star = star_polygon(c, 5, 3.0f, 7.2f, phase * 2 * PI / 5.0f);
            Dist d = sd_polygon(p, star);
            if (d.d < 0)
                return with_alpha(fire_ramp(0.55f + 0.45f * clamp01(-d.d / 2.5f)), 1.0f);
            return Color {};
        }
        case 32: { // shield
            auto shape = transformed(mirrored({ { 0, -6.8f }, { 5.8f, -4.8f }, { 5.2f, 1.5f }, { 0, 7.0f } }), c, 0);
            Dist d = sd_polygon(p, shape);
            if (d.d < 0) {
                // The shield's brightness pulses between 0.6 and 1.0 over one turn of phase.
                float pulse = 0.8f + 0.2f * std::sin(phase * 2 * PI);
                return lit(d, scaled(rgb(90, 170, 255), pulse), 2.5f);
            }
            return Color {};
        }
        case 37:
        case 38: { // the crown, gold on the name tag, silver with a jewel as the read-out icon
            // Sheet 37 is gold with a red jewel and sheet 38 silver with a blue one; the jewel is
            // tested first, so it sits on top of the crown.
            Color gold = sheet == 37 ? rgb(255, 205, 50) : rgb(210, 215, 230);
            std::vector<Vec2> crown { { -6.5f, 4 }, { -7, -4 }, { -3.5f, -0.5f }, { 0, -6 }, { 3.5f, -0.5f }, { 7, -4 },
                { 6.5f, 4 } };
            Dist d = sd_polygon(p, transformed(crown, c + Vec2 { 0, 1 }, 0));
            Dist jewel = sd_circle(p, c + Vec2 { 0, 2.0f }, 1.3f);
            if (jewel.d < 0)
                return with_alpha(sheet == 37 ? rgb(255, 60, 80) : rgb(80, 200, 255), 1.0f);
            if (d.d < 0)
                return lit(d, gold, 1.5f);
            return Color {};
        }
        default: { // top-score badge: a star on a round plate
            // Every other sheet id gets this badge; the star is tested first, so it lies on the
            // plate.
            Dist plate = sd_circle(p, c, 6.8f);
            auto star = star_polygon(c, 5, 1.8f, 4.6f, 0);
            Dist s = sd_polygon(p, star);
            if (s.d < 0)
                return lit(s, rgb(255, 240, 150), 1.0f);
            if (plate.d < 0)
                return lit(plate, rgb(60, 120, 230), 2.0f);
            return Color {};
        }
        }
    });
    (void)glint;
}

}

// Picks the painter by layout id; every id other than 17, 19, 21, 24, 25, 26 and 27 goes to
// status_icon, with the id as its sheet number.
SheetImage paint_hud_sheet(SheetLayout const& layout, GlyphSources const& glyphs)
{
    // Both fonts are required before dispatch, even for sheets that draw no text; if either is
    // missing, std::logic_error is thrown.
    if (!glyphs.small || !glyphs.large)
        throw std::logic_error("interface sheets need the fonts");
    switch (layout.id) {
    case 17:
        return colors(layout);
    case 19:
        return gradient(layout);
    case 21:
        return paint_frames(layout, spectate_marker);
    case 24:
        return paint_frames(layout, health_bar);
    case 25:
        return paint_frames(layout, [&](int frame, int w, int h) {
            // Frame n of sheet 25 is the digit '0' + n in the large font.
            std::uint32_t digit = static_cast<std::uint32_t>('0' + frame);
            return lettering(*glyphs.large, &digit, 1, w, h, 20, 12, 1, rgb(170, 255, 200), rgb(40, 190, 120));
        });
    case 26:
        return paint_frames(layout, [&](int frame, int w, int h) {
            // Sheet 26 holds two sets of 12: frames below 12 are gold and frames from 12 are
            // silver. Within a set, 0 to 9 are digits, 10 is '9+' and 11 is '-'. Example: frame 22
            // gives '9+' in silver.
            int digit = frame % 12;
            Color top = frame < 12 ? rgb(255, 240, 140) : rgb(220, 225, 240);
            Color bottom = frame < 12 ? rgb(240, 160, 40) : rgb(130, 140, 170);
            if (digit == 10) {
                // '9+' needs two glyphs at advance 5 and is drawn with bold 0, while single glyphs
                // get bold 1.
                std::uint32_t text[2] { '9', '+' };
                return lettering(*glyphs.small, text, 2, w, h, 10, 5, 0, top, bottom);
            }
            std::uint32_t ch = digit == 11 ? '-' : static_cast<std::uint32_t>('0' + digit);
            return lettering(*glyphs.small, &ch, 1, w, h, 10, 5, 1, top, bottom);
        });
    case 27:
        return paint_frames(layout, [&](int frame, int w, int h) { return item_icon(frame, w, h, *glyphs.small); });
    default:
        return paint_frames(layout, [&](int frame, int w, int h) { return status_icon(layout.id, frame, w, h); });
    }
}

}
