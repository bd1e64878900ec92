// Weapons in flight and what they leave behind: bullets, bombs, mines, shrapnel, balls, trails, exhaust,
// rocket flames, the bomb muzzle flash and the repel wave.
#include "palette.h"
#include "shapes.h"
#include "sheets.h"

#include <map>

namespace quellix::asset_gen {

namespace {

// Channels are summed and may go above 1; alpha takes the larger of the two.
Color add(Color a, Color b) { return { a.r + b.r, a.g + b.g, a.b + b.b, std::max(a.a, b.a) }; }

// A bright point with a halo: the look of every energy shot.
Color energy_ball(Vec2 p, Vec2 c, float radius, Color hue, float brightness)
{
    // The white core fades to nothing at 0.55 of the radius; the tinted halo reaches zero at the
    // radius, and the power of 1.6 tightens it.
    float d = length(p - c);
    float core = clamp01(1.0f - d / (radius * 0.55f));
    float halo = std::pow(clamp01(1.0f - d / radius), 1.6f);
    Color col = add(scaled(hue, halo * 1.1f * brightness), scaled(rgb(255, 255, 255), core * brightness));
    return with_alpha(col, 1.0f);
}

std::vector<Rgb8> bullet(int frame, int w, int h)
{
    // Four frames per row. Rows 4 and 9 are sparks, rows 5 to 8 bouncing, so rows 0 to 3 and 5 to
    // 8 map to levels 0 to 3, e.g. frame 22 is row 5, phase 2, bouncing level 0.
    int row = frame / 4;
    int phase = frame % 4;
    bool burst = row == 4 || row == 9;
    bool bouncing = row >= 5 && row <= 8;
    int level = bouncing ? row - 5 : row;
    Vec2 c { 2.5f, 2.7f };
    // Over phases 0 to 3 the pulse is 0.85, 1.10, 0.85, 0.60.
    float pulse = 0.85f + 0.25f * std::sin(static_cast<float>(phase) * PI * 0.5f);
    return glow_frame(w, h, [&](Vec2 p) {
        if (burst) {
            bool active = row == 9;
            Color hue = active ? rgb(255, 150, 60) : rgb(150, 120, 90);
            // A small four-pointed spark that turns.
            Vec2 d = rotate(p - c, static_cast<float>(phase) * PI / 8.0f);
            // Two crossed arms, each narrow across and tapering along its length; the brighter of
            // the two is kept.
            float arm = std::max(clamp01(1.0f - std::abs(d.x) * 2.2f) * clamp01(1.0f - std::abs(d.y) / 2.4f),
                clamp01(1.0f - std::abs(d.y) * 2.2f) * clamp01(1.0f - std::abs(d.x) / 2.4f));
            return with_alpha(add(scaled(hue, arm * pulse), scaled(rgb(255, 255, 220), arm * arm * 0.6f)), 1.0f);
        }
        Color hue = level_color(level);
        Color col = energy_ball(p, c, 2.6f * pulse, hue, 1.0f);
        if (bouncing) {
            // Bouncing bullets add a white ring at radius 2.
            float ring = clamp01(1.0f - std::abs(length(p - c) - 2.0f) * 2.0f);
            col = add(col, scaled(rgb(255, 255, 255), ring * 0.45f));
        }
        return col;
    });
}

Color sphere(Vec2 p, Vec2 c, float radius, Color hue, float spin, int stripes)
{
    Dist dist = sd_circle(p, c, radius);
    // Texels outside the disc are transparent.
    if (dist.d > 0)
        return {};
    Color shaded = bevel_shade(dist, hue, radius * 0.9f, 0.6f);
    if (stripes > 0) {
        // Bands that slide across the ball as it spins.
        Vec2 local = p - c;
        // z is the height on the ball's surface, so atan2(x, z) acts as a longitude and the
        // stripes crowd together near the rim.
        float z = std::sqrt(std::max(0.0f, radius * radius - dot(local, local)));
        float angle = std::atan2(local.x, z) + spin;
        float band = std::cos(angle * static_cast<float>(stripes));
        // Where the cosine of stripes times the angle is above 0.55, the band is darkened.
        if (band > 0.55f)
            shaded = mix(shaded, scaled(shaded, 0.55f), 0.8f);
    }
    return with_alpha(shaded, 1.0f);
}

std::vector<Rgb8> bomb(int frame, int w, int h)
{
    // Ten frames per row: row 12 is Thor, rows 4 to 7 EMP, rows 8 to 11 bouncing and rows 0 to 3
    // plain; the level is row % 4.
    int row = frame / 10;
    float phase = static_cast<float>(frame % 10) / 10.0f;
    Vec2 c = centre_of(w, h);
    if (row == 12) {
        // Thor: a spinning white-hot star.
        auto star = star_polygon(c, 6, 2.6f, 7.0f, phase * PI / 3.0f);
        return glow_frame(w, h, [&](Vec2 p) {
            Dist dist = sd_polygon(p, star);
            float body = clamp01(-dist.d / 2.5f + 0.6f);
            float halo = radial_falloff(p, c, 7.5f, 1.2f) * 0.9f;
            // Alpha is all or nothing at a threshold of 0.05.
            return with_alpha(fire_ramp(std::max(body, halo * 0.8f) * (0.9f + 0.1f * std::sin(phase * 2 * PI))),
                std::max(body, halo) > 0.05f ? 1.0f : 0.0f);
        });
    }
    int level = row % 4;
    Color hue = level_color(level);
    if (row >= 4 && row < 8) {
        // EMP bomb: a pale core inside crackling arcs.
        return glow_frame(w, h, [&](Vec2 p) {
            Vec2 d = p - c;
            float r = length(d);
            float a = std::atan2(d.y, d.x);
            // cos(3a) gives three lobes, which the eighth power sharpens into arcs; they are kept
            // near r = 5.5 and twisted by r.
            float arcs = std::pow(clamp01(std::cos(a * 3.0f + phase * 2 * PI + r * 0.8f)), 8.0f)
                * clamp01(1.0f - std::abs(r - 5.5f) / 1.6f);
            float core = clamp01(1.0f - r / 4.6f);
            Color col = add(scaled(ice_ramp(0.55f + 0.4f * core), std::pow(core, 0.5f)), scaled(ice_ramp(0.9f), arcs));
            col = add(col, scaled(hue, clamp01(1.0f - std::abs(r - 4.0f)) * 0.35f));
            return with_alpha(col, 1.0f);
        });
    }
    bool bouncing = row >= 8;
    return solid_frame(w, h, [&](Vec2 p) {
        Color col = sphere(p, c, 4.8f, hue, phase * 2 * PI, 2);
        if (bouncing) {
            // An orbit ring around the bomb, tilted and turning.
            Vec2 d = rotate(p - c, phase * 2 * PI);
            // Stretching y by 2.6 flattens the ring into an ellipse; over the ball it is drawn
            // only where d.y > 0, so its back half passes behind.
            float ring = std::abs(length(Vec2 { d.x, d.y * 2.6f }) - 6.6f);
            if (ring < 0.9f && (col.a == 0 || d.y > 0))
                return with_alpha(mix(rgb(255, 255, 255), hue, 0.4f), 1.0f);
        }
        if (col.a == 0) {
            // The halo fills only texels the ball left transparent.
            float halo = radial_falloff(p, c, 7.4f, 2.0f);
            if (halo > 0.12f)
                return with_alpha(scaled(hue, 0.35f + halo), 1.0f);
        }
        return col;
    });
}

std::vector<Rgb8> mine(int frame, int w, int h)
{
    int row = frame / 10;
    int phase = frame % 10;
    bool emp = row >= 4;
    // Rows 0 to 3 take level colours; rows from 4 on are EMP blue.
    Color hue = emp ? rgb(110, 180, 255) : level_color(row);
    Vec2 c = centre_of(w, h);
    // The spikes turn 4.5 degrees per frame.
    auto spikes = star_polygon(c, 8, 4.2f, 7.2f, static_cast<float>(phase) * PI / 40.0f);
    // The lamp is bright for phases 0 to 4 and dim for 5 to 9, so it blinks once per row.
    bool lit = phase < 5;
    return solid_frame(w, h, [&](Vec2 p) {
        Dist body = sd_circle(p, c, 4.3f);
        // The body is tested first, so spikes show only outside it.
        if (body.d < 0) {
            float light = clamp01(1.0f - length(p - c) / 1.8f);
            Color shell = bevel_shade(body, mix(rgb(90, 92, 104), hue, 0.35f), 3.0f, 0.5f);
            Color lamp = lit ? mix(hue, rgb(255, 255, 255), 0.5f) : scaled(hue, 0.45f);
            return with_alpha(mix(shell, lamp, light), 1.0f);
        }
        Dist spike = sd_polygon(p, spikes);
        if (spike.d < 0)
            return with_alpha(bevel_shade(spike, mix(rgb(150, 150, 165), hue, 0.3f), 1.0f), 1.0f);
        return Color {};
    });
}

std::vector<Rgb8> shrapnel(int frame, int w, int h)
{
    int row = frame / 10;
    int phase = frame % 10;
    bool bouncing = row >= 3;
    // Rows map to levels 0, 1 and 3, skipping level 2; rows 3 and up are bouncing.
    Color hue = level_color(row % 3 + (row % 3 == 2 ? 1 : 0));
    Vec2 c = centre_of(w, h);
    std::vector<Vec2> shard
        = transformed({ { 0, -3.2f }, { 2.2f, 2.2f }, { -1.8f, 1.6f } }, c, static_cast<float>(phase) * 2 * PI / 10.0f);
    return glow_frame(w, h, [&](Vec2 p) {
        Dist d = sd_polygon(p, shard);
        float body = clamp01(0.5f - d.d);
        Color col = scaled(mix(hue, rgb(255, 255, 255), 0.25f), body);
        if (bouncing)
            col = add(col, scaled(rgb(255, 255, 255), clamp01(0.8f - std::abs(d.d + 0.4f)) * 0.6f));
        return with_alpha(col, 1.0f);
    });
}

std::vector<Rgb8> powerball(int frame, int w, int h)
{
    int row = frame / 10;
    float phase = static_cast<float>(frame % 10) / 10.0f;
    Vec2 c = centre_of(w, h);
    // Row 0 is steady, row 1 flashes and row 2 is the trail.
    if (row == 2) {
        // The trail: a fading, shrinking glow.
        float life = 1.0f - phase;
        return glow_frame(w, h, [&](Vec2 p) {
            float v = radial_falloff(p, c, 2.0f + 4.5f * life, 1.4f) * (0.3f + 0.7f * life);
            return with_alpha(scaled(mix(rgb(255, 120, 40), rgb(255, 230, 160), life), v * 1.3f), 1.0f);
        });
    }
    bool flashing = row == 1;
    // Flashing balls alternate bright and dark on even and odd frames.
    bool bright = flashing && (frame % 2 == 0);
    Color hue = bright ? rgb(255, 255, 200) : (flashing ? rgb(255, 120, 40) : rgb(255, 150, 40));
    return solid_frame(w, h, [&](Vec2 p) {
        Color ball = sphere(p, c, 5.6f, hue, phase * 2 * PI, 3);
        return ball;
    });
}

std::vector<Rgb8> trail(int frame, int w, int h)
{
    int row = frame / 10;
    // Dividing by 9 makes age run 0 to 1 across the ten frames of a row.
    float age = static_cast<float>(frame % 10) / 9.0f;
    Vec2 c = centre_of(w, h);
    // Row 4 is drawn with the fire ramp instead of a level colour.
    Color hue = row == 4 ? rgb(255, 170, 60) : level_color(row);
    return glow_frame(w, h, [&](Vec2 p) {
        float radius = 2.5f + 4.5f * age;
        float v = radial_falloff(p, c, radius, 1.2f) * (1.0f - age * 0.85f);
        Color col
            = row == 4 ? fire_ramp(v * 1.2f) : scaled(mix(hue, rgb(255, 255, 255), (1.0f - age) * 0.4f), v * 1.4f);
        return with_alpha(col, 1.0f);
    });
}

std::vector<Rgb8> exhaust(int frame, int w, int h, bool rocket)
{
    // Row 0 is the ordinary puff, row 1 the afterburner's; each row ages from bright to spent.
    int per_row = rocket ? 13 : 19;
    // For puffs, each row has 19 frames and age restarts per row; rockets instead age over frame /
    // 25 across all frames, and always take the fire colours below.
    int row = frame / per_row;
    float age = static_cast<float>(frame % per_row) / static_cast<float>(per_row - 1);
    if (rocket)
        age = static_cast<float>(frame) / 25.0f;
    Vec2 c = centre_of(w, h);
    // The seed differs per frame and between rockets and puffs, so each frame's smoke is shaped
    // differently.
    std::uint32_t seed = static_cast<std::uint32_t>(frame * 7 + (rocket ? 100 : 0));
    return glow_frame(w, h, [&](Vec2 p) {
        float radius = (rocket ? 4.0f + 7.0f * std::sqrt(age) : 2.0f + 5.0f * std::sqrt(age));
        float n = fractal_noise(p.x * 0.45f, p.y * 0.45f, seed, 2);
        // The noise varies the radius between 0.8 and 1.2 times, giving the puff a ragged edge.
        float v = radial_falloff(p, c, radius * (0.8f + 0.4f * n), 1.1f);
        float heat = v * (1.0f - age) * 1.4f;
        Color col;
        if (rocket || row == 0)
            col = mix(scaled(rgb(120, 120, 140), v * 0.9f), fire_ramp(heat), clamp01(1.2f - age * 1.3f));
        else
            col = mix(scaled(rgb(110, 100, 160), v * 0.9f), ice_ramp(heat), clamp01(1.2f - age * 1.3f));
        return with_alpha(scaled(col, std::min(1.0f, v * 2.2f)), 1.0f);
    });
}

std::vector<Rgb8> bomb_flash(int frame, int w, int h)
{
    // t grows by 0.2 per frame; as it does, the glow shrinks by 1.5 texels per unit of t and dims.
    float t = static_cast<float>(frame) / 5.0f;
    Vec2 c = centre_of(w, h);
    return glow_frame(w, h, [&](Vec2 p) {
        float v = radial_falloff(p, c, 4.2f - 1.5f * t, 1.0f) * (1.0f - 0.6f * t);
        Vec2 d = p - c;
        // The cross is bright along both axes and fades out by 4 texels from the centre.
        float cross = clamp01(1.0f - std::min(std::abs(d.x), std::abs(d.y)) * 1.5f) * clamp01(1.0f - length(d) / 4.0f);
        return with_alpha(fire_ramp(std::max(v, cross * (1.0f - t)) * 1.3f), 1.0f);
    });
}

std::vector<Rgb8> repel(int frame, int w, int h)
{
    float t = static_cast<float>(frame) / 9.0f;
    Vec2 c = centre_of(w, h);
    // The ring grows from radius 8 at frame 0 to 46 at frame 9; the square root makes it spread
    // fast at first.
    float radius = 8.0f + 38.0f * std::sqrt(t);
    return glow_frame(
        w, h,
        [&](Vec2 p) {
            Vec2 d = p - c;
            float r = length(d);
            float a = std::atan2(d.y, d.x);
            float ripple = 0.75f + 0.25f * std::sin(a * 12.0f + t * 6.0f);
            // The ring is a Gaussian whose width widens from 1.5 to 4.5 texels as t goes 0 to 1.
            float ring = std::exp(-std::pow((r - radius) / (1.5f + 3.0f * t), 2.0f)) * ripple;
            float inner = clamp01(1.0f - r / radius) * 0.25f * (1.0f - t);
            float v = (ring + inner) * (1.0f - 0.75f * t);
            return with_alpha(scaled(mix(rgb(60, 170, 255), rgb(235, 250, 255), clamp01(ring)), v * 1.3f), 1.0f);
        },
        2);
}

}

SheetImage paint_weapon_sheet(SheetLayout const& layout)
{
    // Maps a sheet id to its painter; at() throws std::out_of_range for an id that is not listed.
    static std::map<unsigned, FramePainter> const PAINTERS {
        { 1, bullet },
        { 2, bomb },
        { 3, mine },
        { 4, shrapnel },
        { 18, powerball },
        { 20, trail },
        { 35, [](int f, int w, int h) { return exhaust(f, w, h, false); } },
        { 36, [](int f, int w, int h) { return exhaust(f, w, h, true); } },
        { 40, bomb_flash },
        { 41, repel },
    };
    return paint_frames(layout, PAINTERS.at(layout.id));
}

}
