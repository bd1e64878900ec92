// Explosions, the EMP burst, the warp flash and sparks: animations that play once and fade out.
#include "palette.h"
#include "shapes.h"
#include "sheets.h"

#include <map>

namespace quellix::asset_gen {

namespace {

// A billowing fireball at time t (0 to 1 over the animation): it swells, burns out from the inside and
// leaves drifting smoke.
Color fireball(Vec2 p, Vec2 c, float max_radius, float t, std::uint32_t seed)
{
    Vec2 d = p - c;
    float r = length(d);
    // The radius grows from 0.3 of max_radius to all of it, fast at first: at t = 0.25 it is 0.65
    // of max_radius.
    float radius = max_radius * (0.3f + 0.7f * std::sqrt(t));
    // Noise frequency scales with the ball, so every size shows the same number of billows across
    // it.
    float scale = 4.0f / max_radius;
    float n = fractal_noise(d.x * scale + t * 1.5f, d.y * scale - t * 2.0f, seed, 3);
    float edge = radius * (0.75f + 0.45f * n);
    // body is 1 at the centre and falls to 0 at the noisy edge. The max keeps the divisor from
    // nearing zero.
    float body = clamp01(1.0f - r / std::max(edge, 0.5f));
    if (body <= 0)
        return {};
    // Heat falls with time and is hollowed out in the middle late in the burn.
    float hollow = smoothstep(0.45f, 1.0f, t) * clamp01(1.0f - r / (radius * 0.8f));
    // Heat is lowered by (1.25 - t), raised by noise and cut by the hollow, and the total dims by
    // up to 35% toward the end.
    float heat = (std::pow(body, 0.7f) * (1.25f - t) + n * 0.3f - hollow * 0.8f) * (1.0f - 0.35f * t);
    Color fire = fire_ramp(heat);
    Color smoke = scaled(rgb(110, 96, 92), 0.35f + 0.4f * n);
    Color col = mix(smoke, fire, clamp01(heat * 1.8f));
    // Alpha stays 1; fading works by darkening the colour, strongly after t = 0.6.
    float fade = std::pow(body, 0.6f) * (1.0f - 0.7f * smoothstep(0.6f, 1.0f, t));
    return with_alpha(scaled(col, fade * 1.25f), 1.0f);
}

std::vector<Rgb8> small_explosion(int frame, int w, int h)
{
    // t reaches 1 at frame 6.
    float t = static_cast<float>(frame) / 6.0f;
    Vec2 c = centre_of(w, h);
    return glow_frame(
        w, h,
        [&](Vec2 p) {
            Color ball = fireball(p, c, 7.0f, t, 11);
            Vec2 d = p - c;
            // Four narrow spikes (cosine raised to the 12th power) lie on a band 1.5 pixels wide.
            // The band's radius moves from 2 to 7 as t goes from 0 to 1, and the spikes fade to
            // nothing at t = 1.
            float spikes = std::pow(clamp01(std::cos(std::atan2(d.y, d.x) * 4.0f + t)), 12.0f)
                * clamp01(1.0f - std::abs(length(d) - 2.0f - 5.0f * t) / 1.5f) * (1.0f - t);
            return with_alpha(Color { ball.r + spikes, ball.g + spikes * 0.9f, ball.b + spikes * 0.6f, 1 }, 1.0f);
        },
        4);
}

std::vector<Rgb8> bomb_explosion(int frame, int w, int h)
{
    // t reaches 1 at frame 43.
    float t = static_cast<float>(frame) / 43.0f;
    Vec2 c = centre_of(w, h);
    return glow_frame(
        w, h,
        [&](Vec2 p) {
            Color ball = fireball(p, c, 36.0f, t, 23);
            // The shock ring of the first instants.
            float ring_r = 6.0f + 36.0f * std::sqrt(t) * 1.1f;
            // A Gaussian band 1.6 pixels wide around ring_r; it is gone once t passes 1/3, after
            // frame 14.
            float ring = std::exp(-std::pow((length(p - c) - ring_r) / 1.6f, 2.0f)) * clamp01(1.0f - t * 3.0f);
            return with_alpha(Color { ball.r + ring, ball.g + ring * 0.85f, ball.b + ring * 0.6f, 1 }, 1.0f);
        },
        2);
}

std::vector<Rgb8> ship_explosion(int frame, int w, int h)
{
    float t = static_cast<float>(frame) / 35.0f;
    Vec2 c = centre_of(w, h);
    return glow_frame(
        w, h,
        [&](Vec2 p) {
            Color ball = fireball(p, c, 21.0f, t, 37);
            // Debris: hot fragments thrown outward on fixed headings.
            float debris = 0;
            // A fragment's heading and the inputs of its speed depend only on i, so each fragment
            // moves along a straight line from 4 pixels out, frame after frame.
            for (int i = 0; i < 9; ++i) {
                float a = static_cast<float>(i) * 2.399f + 0.4f;
                float speed = 0.55f + 0.45f * hash01(static_cast<std::uint32_t>(i), 5, 77);
                Vec2 at = c + Vec2 { std::cos(a), std::sin(a) } * (4.0f + 19.0f * speed * t);
                // Each fragment is a dot about 1.2 pixels across, lit with fire_ramp(0.85) and
                // dimming as t approaches 1.
                debris += clamp01(1.2f - length(p - at)) * (1.0f - t);
            }
            Color hot = fire_ramp(0.85f);
            return with_alpha(
                Color { ball.r + hot.r * debris, ball.g + hot.g * debris, ball.b + hot.b * debris, 1 }, 1.0f);
        },
        3);
}

std::vector<Rgb8> emp_burst(int frame, int w, int h)
{
    // t reaches 1 at frame 9, by which point the radius has grown from 6 to 38.
    float t = static_cast<float>(frame) / 9.0f;
    Vec2 c = centre_of(w, h);
    float radius = 6.0f + 32.0f * std::sqrt(t);
    return glow_frame(
        w, h,
        [&](Vec2 p) {
            Vec2 d = p - c;
            float r = length(d);
            float a = std::atan2(d.y, d.x);
            // Sines with 9 and 23 lobes that shift each frame make the ring jagged, and the ring
            // widens from 1.3 to 2.8 over the burst.
            float jag = 1.2f * std::sin(a * 9.0f + t * 9.0f) + 0.8f * std::sin(a * 23.0f - t * 13.0f);
            float ring = std::exp(-std::pow((r - radius - jag) / (1.3f + 1.5f * t), 2.0f));
            // Six spokes, curved by the r term, stay inside the ring and fade out by t = 1.
            float bolts = std::pow(clamp01(std::cos(a * 6.0f + r * 0.35f - t * 8.0f)), 20.0f)
                * clamp01(1.0f - r / radius) * (1.0f - t);
            float core = radial_falloff(p, c, radius * 0.5f, 2.0f) * (1.0f - t);
            float v = (ring + bolts + core) * (1.0f - 0.7f * t);
            return with_alpha(scaled(ice_ramp(clamp01(v)), std::min(1.0f, v * 1.6f)), 1.0f);
        },
        2);
}

std::vector<Rgb8> warp_flash(int frame, int w, int h)
{
    float t = static_cast<float>(frame) / 17.0f;
    Vec2 c = centre_of(w, h);
    // Light gathers into a star, flares and dies away.
    float flare = t < 0.35f ? t / 0.35f : 1.0f - (t - 0.35f) / 0.65f;
    return glow_frame(
        w, h,
        [&](Vec2 p) {
            Vec2 d = p - c;
            float r = length(d);
            // The four rays turn by 1.5 radians over the animation.
            float a = std::atan2(d.y, d.x) + t * 1.5f;
            float rays = std::pow(clamp01(std::cos(a * 4.0f)), 30.0f) * clamp01(1.0f - r / (6.0f + 18.0f * flare));
            float halo = radial_falloff(p, c, 7.0f + 12.0f * flare, 1.8f);
            // A thin ring expands to radius 22 while fading.
            float ring = std::exp(-std::pow((r - 22.0f * t) / 1.4f, 2.0f)) * (1.0f - t);
            float v = (rays * 0.9f + halo + ring * 0.7f) * (0.55f + 0.65f * flare);
            Color col = mix(rgb(120, 90, 255), rgb(230, 245, 255), clamp01(v));
            return with_alpha(scaled(col, std::min(1.0f, v * 1.4f)), 1.0f);
        },
        3);
}

std::vector<Rgb8> spark(int frame, int w, int h)
{
    float t = static_cast<float>(frame) / 9.0f;
    Vec2 c = centre_of(w, h);
    return glow_frame(
        w, h,
        [&](Vec2 p) {
            float v = 0;
            for (int i = 0; i < 7; ++i) {
                // Seven streaks at angles spaced 0.9 apart, each with its own hashed offset.
                float a = static_cast<float>(i) * 0.9f + 0.3f + hash01(static_cast<std::uint32_t>(i), 1, 9);
                float reach = 5.0f + 14.0f * t * (0.6f + 0.4f * hash01(static_cast<std::uint32_t>(i), 2, 9));
                Vec2 tip = c + Vec2 { std::cos(a), std::sin(a) } * reach;
                Vec2 tail = c + Vec2 { std::cos(a), std::sin(a) } * (reach * 0.6f);
                // Each streak is a capsule of radius 0.6 from 60% of its reach out to its tip, so
                // it stays a short dash as it travels outward.
                Dist d = sd_capsule(p, tail, tip, 0.6f);
                v += clamp01(0.8f - d.d) * (1.0f - t * 0.8f);
            }
            v += radial_falloff(p, c, 5.0f * (1.0f - t) + 1.0f, 1.5f);
            // Below v = 0.5 the colour is orange, shading toward near-white at v = 1.5; brightness
            // is capped at 1.
            return with_alpha(
                scaled(mix(rgb(255, 200, 80), rgb(255, 255, 235), clamp01(v - 0.5f)), std::min(1.0f, v)), 1.0f);
        },
        3);
}

}

SheetImage paint_effect_sheet(SheetLayout const& layout)
{
    // Maps sheet ids to painters. .at throws std::out_of_range for an id not listed, so only these
    // six sheets can be painted here.
    static std::map<unsigned, FramePainter> const PAINTERS {
        { 12, small_explosion },
        { 13, bomb_explosion },
        { 14, ship_explosion },
        { 15, emp_burst },
        { 16, warp_flash },
        { 29, spark },
    };
    return paint_frames(layout, PAINTERS.at(layout.id));
}

}
