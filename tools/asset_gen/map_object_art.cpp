// Things that sit on the map: flags, goals, asteroids, the space station, the wormhole, bricks, the portal
// point and prizes.
#include "palette.h"
#include "shapes.h"
#include "sheets.h"

#include <map>

namespace quellix::asset_gen {

namespace {

// Ten frames per row: frame 13 is row 1 with a phase of 3/10 of a full wave, so each row runs its
// wave once over its ten frames.
std::vector<Rgb8> flag(int frame, int w, int h, bool carried)
{
    int row = frame / 10;
    float phase = static_cast<float>(frame % 10) / 10.0f * 2 * PI;
    // Row 0 is red and row 1 blue; a carried flag ends up gold whatever its row, since the next
    // line overwrites the colour.
    Color cloth = (carried || row == 1) ? rgb(70, 150, 255) : rgb(240, 70, 50);
    if (carried)
        cloth = rgb(255, 200, 50);
    Canvas canvas(w, h);
    // The checks run pole, knob, cloth, so where shapes overlap the earlier one wins and the cloth
    // never covers the pole.
    canvas.paint([&](Vec2 p) {
        Dist pole = sd_box(p, { 3.5f, 8.5f }, 0.8f, 6.5f, 0.3f);
        if (pole.d < 0)
            return with_alpha(bevel_shade(pole, rgb(200, 200, 210), 0.8f), 1.0f);
        Dist knob = sd_circle(p, { 3.5f, 2.2f }, 1.3f);
        if (knob.d < 0)
            return with_alpha(bevel_shade(knob, rgb(255, 220, 90), 1.0f), 1.0f);
        // The cloth: a rectangle rippled by a travelling wave that grows toward the free end.
        float u = (p.x - 4.3f) / 9.5f;
        // u runs from 0 at x = 4.3, just right of the pole, to 1 at x = 13.8; nothing is drawn
        // outside that span.
        if (u < 0 || u > 1)
            return Color {};
        // The wave's height is multiplied by u, so the cloth stays still at the pole and swings by
        // up to 1.2 texels at the free end.
        float wave = std::sin(u * 5.0f - phase) * 1.2f * u;
        float top = 3.0f + wave;
        // The bottom edge rises by up to 0.8 toward the free end, so the cloth narrows from 6.5 to
        // 5.7 texels high.
        float bottom = 9.5f + wave - u * 0.8f;
        if (p.y < top || p.y > bottom)
            return Color {};
        float light = 0.8f + 0.35f * std::cos(u * 5.0f - phase);
        Color col = scaled(cloth, light);
        // A pale stripe within 0.9 texels of the cloth's centre line, kept off both ends by the
        // limits on u.
        if (std::abs(p.y - (top + bottom) * 0.5f) < 0.9f && u > 0.15f && u < 0.85f)
            col = mix(col, rgb(255, 255, 255), 0.45f);
        return with_alpha(col, 1.0f);
    });
    return finish_frame(canvas, Finish::Solid, 0.6f);
}

std::vector<Rgb8> goal(int frame, int w, int h)
{
    // Nine frames per row: row 0 is green and any later row red, and phase steps through 0 to 8/9
    // of one sweep.
    int row = frame / 9;
    float phase = static_cast<float>(frame % 9) / 9.0f;
    Color hue = row == 0 ? rgb(70, 230, 110) : rgb(250, 80, 60);
    Vec2 c = centre_of(w, h);
    Canvas canvas(w, h);
    canvas.paint([&](Vec2 p) {
        Dist frame_box = sd_box(p, c, 7.5f, 7.5f, 1.5f);
        Dist inner = sd_box(p, c, 5.2f, 5.2f, 1.0f);
        // The frame is what lies inside the outer box but outside the inner one; the inner box
        // gets the sweeping light.
        if (frame_box.d < 0 && inner.d > 0)
            return with_alpha(bevel_shade(frame_box, mix(rgb(120, 125, 140), hue, 0.25f), 1.2f), 1.0f);
        if (inner.d < 0) {
            Vec2 d = p - c;
            float a = std::atan2(d.y, d.x) / (2 * PI) + 0.5f;
            // The angle, mapped to 0..1, makes the light brightest just before `phase` and darkest
            // just after it: with phase 0.5, a = 0.45 gives sweep 0.95 and light about 0.89, while
            // a = 0.55 gives sweep 0.05 and light 0.25.
            float sweep = std::fmod(a - phase + 1.0f, 1.0f);
            float light = 0.25f + 0.75f * std::pow(sweep, 3.0f);
            // The centre turns pale, mixed by 0.7 of the radial falloff.
            float core = radial_falloff(p, c, 3.0f, 1.0f);
            return with_alpha(mix(scaled(hue, light), rgb(255, 255, 230), core * 0.7f), 1.0f);
        }
        return Color {};
    });
    return finish_frame(canvas, Finish::Solid, 1.0f);
}

std::vector<Rgb8> asteroid(int frame, int frames, int w, int h, float radius, Color rock, std::uint32_t seed)
{
    float turn = static_cast<float>(frame) / static_cast<float>(frames) * 2 * PI;
    Vec2 c = centre_of(w, h);
    std::vector<Vec2> outline;
    // Twenty-four outline points, the first straight up and the rest going clockwise, each at 0.78
    // to 1.08 times `radius` because the noise lies in 0..1.
    for (int i = 0; i < 24; ++i) {
        float a = static_cast<float>(i) / 24.0f * 2 * PI;
        // The noise is read along a circle of radius 2 around (3, 3) in noise space, so the last
        // point's sample lies next to the first and the outline closes without a step.
        float r = radius * (0.78f + 0.3f * value_noise(std::cos(a) * 2.0f + 3, std::sin(a) * 2.0f + 3, seed));
        outline.push_back({ std::sin(a) * r, -std::cos(a) * r });
    }
    outline = transformed(outline, c, turn);
    Canvas canvas(w, h);
    canvas.paint(
        [&](Vec2 p) {
            Dist d = sd_polygon(p, outline);
            if (d.d >= 0)
                return Color {};
            // Surface detail turns with the rock.
            Vec2 local = rotate(p - c, -turn) * (3.0f / radius);
            // Undoing the turn keeps the texture fixed to the rock, and the 3 / radius scale makes
            // small and big rocks span the same stretch of noise.
            float n = fractal_noise(local.x + 10, local.y + 10, seed + 7, 3);
            float crater = value_noise(local.x * 1.6f + 40, local.y * 1.6f + 40, seed + 3);
            Color base = scaled(rock, 0.75f + 0.5f * n);
            // Where the second noise passes 0.7 the rock drops to 60 percent brightness, which
            // gives scattered craters.
            if (crater > 0.7f)
                base = scaled(base, 0.6f);
            return with_alpha(bevel_shade(d, base, radius * 0.6f, 0.15f), 1.0f);
        },
        3);
    return finish_frame(canvas, Finish::Solid, 0.6f);
}

std::vector<Rgb8> station(int frame, int w, int h)
{
    // A quarter turn over the ten frames: the station repeats every quarter turn, so the loop has no jump.
    float turn = static_cast<float>(frame) / 10.0f * PI / 2.0f;
    Vec2 c = centre_of(w, h);
    // The lights change every frame; with ten frames per loop the on/off pattern repeats cleanly
    // as well.
    bool lights_on = frame % 2 == 0;
    Canvas canvas(w, h);
    canvas.paint(
        [&](Vec2 p) {
            Vec2 d = rotate(p - c, -turn);
            float r = length(d);
            // The modules on the outer ring, the ring, the hub, the spokes.
            for (int i = 0; i < 8; ++i) {
                float a = static_cast<float>(i) * PI / 4.0f;
                Vec2 at = Vec2 { std::sin(a), -std::cos(a) } * 38.0f;
                // Each module box is turned by its own angle, so it lies along its radius on the
                // ring of radius 38, 45 degrees from the next one.
                Dist module = sd_box(rotate(d - at, -a), {}, 5.0f, 4.0f, 1.0f);
                if (module.d < 0) {
                    float lamp = radial_falloff(rotate(d - at, -a), { 0, -2.5f }, 1.5f, 1.0f);
                    Color body = bevel_shade(module, rgb(170, 175, 190), 1.5f);
                    // Even modules are red while the lights are on and green while they are off,
                    // and odd modules the opposite, so neighbours always differ.
                    Color lamp_color = (i % 2 == 0) == lights_on ? rgb(255, 90, 70) : rgb(90, 255, 140);
                    return with_alpha(mix(body, lamp_color, lamp), 1.0f);
                }
            }
            // A band 2.6 texels on each side of radius 38 (35.4 to 40.6) whose gradient is the
            // radial unit vector; r is kept at 0.01 or more so the centre causes no division by
            // zero.
            Dist ring { std::abs(r - 38.0f) - 2.6f, d * (1.0f / std::max(r, 0.01f)) };
            // Inside radius 38 the gradient is flipped to point inward, away from the band's
            // middle, as it points outward on the outer half.
            if (r < 38.0f)
                ring.grad = ring.grad * -1.0f;
            if (ring.d < 0)
                return with_alpha(bevel_shade(ring, rgb(130, 140, 160), 1.5f), 1.0f);
            Dist hub = sd_circle(d, {}, 13.0f);
            if (hub.d < 0) {
                // Twelve windows around the hub: the scaled angle runs from -6 to 6, the +12 makes
                // it positive before fmod, and a fraction below 0.45 lights the window within
                // radius 8.5 to 10.
                float window = std::fmod(std::atan2(d.y, d.x) * 12.0f / (2 * PI) + 12.0f, 1.0f);
                Color body = bevel_shade(hub, rgb(190, 195, 210), 5.0f);
                if (r > 8.5f && r < 10.0f && window < 0.45f)
                    body = lights_on ? rgb(255, 230, 140) : rgb(230, 200, 110);
                Dist dome = sd_circle(d, {}, 5.0f);
                // The dome of radius 5 replaces the body and the windows at the hub's centre.
                if (dome.d < 0)
                    body = bevel_shade(dome, rgb(90, 190, 255), 4.0f, 0.8f);
                return with_alpha(body, 1.0f);
            }
            // Spokes are tested last, so the hub and ring, tested earlier, cover their ends; each
            // runs 37 texels out along one of the four diagonals, into the ring band.
            for (int i = 0; i < 4; ++i) {
                float a = static_cast<float>(i) * PI / 2.0f + PI / 4.0f;
                Dist spoke = sd_capsule(d, {}, Vec2 { std::sin(a), -std::cos(a) } * 37.0f, 1.4f);
                if (spoke.d < 0)
                    return with_alpha(bevel_shade(spoke, rgb(110, 115, 130), 1.0f), 1.0f);
            }
            return Color {};
        },
        2);
    return finish_frame(canvas, Finish::Solid, 0.6f);
}

std::vector<Rgb8> wormhole(int frame, int w, int h)
{
    // One full turn over 24 frames.
    float turn = static_cast<float>(frame) / 24.0f * 2 * PI;
    Vec2 c = centre_of(w, h);
    Canvas canvas(w, h);
    canvas.paint(
        [&](Vec2 p) {
            Vec2 d = p - c;
            float r = length(d);
            if (r > 39.0f)
                return Color {};
            float a = std::atan2(d.y, d.x);
            // Three arms; the log(r + 1) term bends each arm into a spiral that winds tighter near
            // the centre, and subtracting turn moves the pattern as the frames advance.
            float swirl = std::sin(a * 3.0f + std::log(r + 1.0f) * 5.0f - turn);
            float arms = std::pow(clamp01(swirl * 0.5f + 0.5f), 2.0f);
            // The arms are at full strength out to radius 25 and fade to nothing at 39, where the
            // cut-off above begins.
            float fade = clamp01((39.0f - r) / 14.0f);
            float core = radial_falloff(p, c, 10.0f, 1.5f);
            float v = arms * fade * 0.9f + core;
            Color col = mix(rgb(70, 20, 150), rgb(170, 120, 255), arms);
            col = mix(col, rgb(240, 230, 255), core);
            // Brightness is folded into the colour and alpha stays 1, so under the Glow finish dim
            // parts come out dark against the black background.
            return with_alpha(scaled(col, std::min(1.0f, v * 1.2f)), 1.0f);
        },
        2);
    return finish_frame(canvas, Finish::Glow, 1.0f);
}

std::vector<Rgb8> brick(int frame, int w, int h)
{
    int row = frame / 10;
    float phase = static_cast<float>(frame % 10) / 10.0f;
    Color hue = row == 0 ? rgb(200, 80, 60) : rgb(70, 170, 220);
    Canvas canvas(w, h);
    canvas.paint([&](Vec2 p) {
        // Two courses of bricks with mortar lines, and a glint sweeping across.
        int course = static_cast<int>(p.y / 8.0f);
        // Courses are 8 texels high and each odd course shifts by 4, half a brick, so the joints
        // alternate from one course to the next.
        float shift = course % 2 == 0 ? 0.0f : 4.0f;
        float bx = std::fmod(p.x + shift, 8.0f);
        float by = std::fmod(p.y, 8.0f);
        // bx and by are the position inside an 8 x 8 brick cell; outside the rounded box is
        // mortar, drawn at 35 percent of the hue.
        Dist cell = sd_box({ bx, by }, { 4.0f, 4.0f }, 3.6f, 3.4f, 0.6f);
        Color col = cell.d < 0 ? bevel_shade(cell, hue, 1.6f) : scaled(hue, 0.35f);
        // A narrow highlight centred on the diagonal x + y = 32 (1.4 phase - 0.2): at phase 0 that
        // is -6.4, off the frame, and at phase 0.9 about 33.9.
        float glint = std::exp(-std::pow((p.x + p.y) / 32.0f - phase * 1.4f + 0.2f, 2.0f) * 60.0f);
        return with_alpha(mix(col, rgb(255, 255, 255), glint * 0.5f), 1.0f);
    });
    return finish_frame(canvas, Finish::Solid, 1.0f);
}

std::vector<Rgb8> portal(int frame, int w, int h)
{
    // One full turn over 10 frames.
    float turn = static_cast<float>(frame) / 10.0f * 2 * PI;
    Vec2 c = centre_of(w, h);
    Canvas canvas(w, h);
    canvas.paint([&](Vec2 p) {
        Vec2 d = p - c;
        float r = length(d);
        float a = std::atan2(d.y, d.x);
        // Two spiral arms that twist 0.9 radians per texel of radius.
        float arms = std::pow(clamp01(std::sin(a * 2.0f + r * 0.9f - turn) * 0.5f + 0.5f), 2.0f);
        float ring = std::exp(-std::pow((r - 5.5f) / 1.2f, 2.0f));
        // The arms fade out by radius 7.5, a ring peaks at radius 5.5 and a bright core sits at
        // the centre; v above 0.4 tints toward pale green and v below 1 dims the colour.
        float v = arms * clamp01(1.0f - r / 7.5f) + ring * 0.8f + radial_falloff(p, c, 2.5f, 1.0f);
        return with_alpha(
            scaled(mix(rgb(40, 200, 120), rgb(220, 255, 230), clamp01(v - 0.4f)), std::min(1.0f, v)), 1.0f);
    });
    return finish_frame(canvas, Finish::Glow, 1.0f);
}

std::vector<Rgb8> prize(int frame, int w, int h)
{
    float phase = static_cast<float>(frame) / 10.0f;
    Vec2 c = centre_of(w, h);
    // A spinning crystal: its width follows the turn, its facets catch the light.
    float squash = std::abs(std::cos(phase * PI));
    // squash = |cos(phase π)| falls from 1 at frame 0 to 0 at frame 5 and rises again, and the
    // 0.25 floor keeps at least a quarter of the 5.5-texel half-width so the gem never thins to a
    // line.
    std::vector<Vec2> gem { { 0, -6.5f }, { 5.5f * std::max(squash, 0.25f), -1 }, { 0, 6.5f },
        { -5.5f * std::max(squash, 0.25f), -1 } };
    // With turn 0 the gem is only moved to the frame's centre.
    gem = transformed(gem, c, 0);
    Canvas canvas(w, h);
    canvas.paint([&](Vec2 p) {
        Dist d = sd_polygon(p, gem);
        if (d.d >= 0) {
            // Outside the gem a green halo is drawn with partial alpha wherever the falloff times
            // 0.8 exceeds 0.25, and nothing beyond that.
            float halo = radial_falloff(p, c, 7.5f, 2.0f) * 0.8f;
            return halo > 0.25f ? with_alpha(rgb(60, 200, 90), halo) : Color {};
        }
        // The side whose x offset has the same sign as sin(2π phase) is lit at 110 percent and the
        // other at 75; at frame 0 the sine is 0, so both sides are dim.
        float facet = (p.x - c.x) * std::sin(phase * 2 * PI) > 0 ? 1.1f : 0.75f;
        Color col = scaled(bevel_shade(d, rgb(90, 235, 120), 2.0f, 0.9f), facet);
        return with_alpha(col, 1.0f);
    });
    return finish_frame(canvas, Finish::Solid, 0.6f);
}

}

SheetImage paint_map_object_sheet(SheetLayout const& layout)
{
    // Builds a painter for a 30-frame asteroid with the given size, colour and noise seed, all
    // captured by value.
    auto rock = [](float radius, Color color, std::uint32_t seed) -> FramePainter {
        return [=](int f, int w, int h) { return asteroid(f, 30, w, h, radius, color, seed); };
    };
    // Painters by sheet id; ids 7 and 9 are rocks of the same size that differ only in colour and
    // seed.
    static std::map<unsigned, FramePainter> const PAINTERS {
        { 5, [](int f, int w, int h) { return flag(f, w, h, false); } },
        { 6, goal },
        { 7, rock(6.8f, rgb(150, 130, 110), 3) },
        { 8, rock(14.5f, rgb(120, 125, 140), 8) },
        { 9, rock(6.8f, rgb(170, 95, 70), 5) },
        { 10, station },
        { 11, wormhole },
        { 22, brick },
        { 28, portal },
        { 30, [](int f, int w, int h) { return flag(f, w, h, true); } },
        { 34, prize },
    };
    // map::at throws std::out_of_range for an id that is not listed, so only these sheets can be
    // painted here.
    return paint_frames(layout, PAINTERS.at(layout.id));
}

}
