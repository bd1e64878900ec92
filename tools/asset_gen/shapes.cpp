// Shape distances and shading.
#include "shapes.h"

namespace quellix::asset_gen {

// Walks every edge from vertex j to vertex i, starting with j at the last vertex so that the
// closing edge is included. It keeps the nearest point on any edge and that edge's direction, and
// flips an inside flag by even-odd ray casting. It expects at least one vertex.
Dist sd_polygon(Vec2 p, std::span<Vec2 const> polygon)
{
    Dist best;
    // Starts far above any real squared distance, so the first edge always becomes the best so
    // far.
    float best_sq = 1e18f;
    bool inside = false;
    std::size_t n = polygon.size();
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        Vec2 a = polygon[j];
        Vec2 b = polygon[i];
        Vec2 e = b - a;
        Vec2 w = p - a;
        // t is p's projection onto the edge as a fraction of its length, clamped to the segment.
        // For a = (0,0), b = (4,0) and p = (1,3), t = 4/16 = 0.25, the closest point is (1,0) and
        // sq = 9. The max keeps a zero-length edge from dividing by zero; such an edge gives t =
        // 0.
        float t = std::clamp(dot(w, e) / std::max(dot(e, e), 1e-9f), 0.0f, 1.0f);
        Vec2 closest = a + e * t;
        Vec2 diff = p - closest;
        float sq = dot(diff, diff);
        if (sq < best_sq) {
            best_sq = sq;
            float len = std::sqrt(sq);
            // A point lying on the edge gives no direction from diff. The gradient then falls back
            // to the edge's unit normal (e.y, -e.x), whose side depends on the polygon's winding.
            if (len > 1e-6f)
                best.grad = diff * (1.0f / len);
            else
                best.grad = Vec2 { e.y, -e.x } * (1.0f / std::max(length(e), 1e-6f));
        }
        // Counts edges that straddle p's horizontal line and cross it to the right of p. The
        // straddle test already ensures b.y != a.y before the division.
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
            inside = !inside;
    }
    best.d = std::sqrt(best_sq);
    // diff points from the edge toward p, which is inward when p is inside. Flipping it keeps grad
    // pointing outward on both sides of the outline.
    if (inside) {
        best.d = -best.d;
        best.grad = best.grad * -1.0f;
    }
    return best;
}

// The distance from the centre minus the radius; for centre (0,0), radius 5 and p = (3,4), d = 0
// and grad = (0.6, 0.8). At the exact centre the gradient falls back to (0, -1).
Dist sd_circle(Vec2 p, Vec2 centre, float radius)
{
    Vec2 v = p - centre;
    float len = length(v);
    return { len - radius, len > 1e-6f ? v * (1.0f / len) : Vec2 { 0, -1 } };
}

// Scales p so that the ellipse becomes the unit circle, then scales the result back by the smaller
// radius. This is exact when rx == ry, and its sign is right everywhere. For rx = 2, ry = 1 and p
// = (4, 0), q = (2, 0) and d = 1. Both radii must be nonzero.
Dist sd_ellipse(Vec2 p, Vec2 centre, float rx, float ry)
{
    Vec2 v = p - centre;
    Vec2 q { v.x / rx, v.y / ry };
    float len = length(q);
    Vec2 g { q.x / rx, q.y / ry };
    float glen = length(g);
    return { (len - 1.0f) * std::min(rx, ry), glen > 1e-6f ? g * (1.0f / glen) : Vec2 { 0, -1 } };
}

// Finds the nearest point on segment a-b with the same clamped projection as sd_polygon and
// measures a circle there, which gives round ends.
Dist sd_capsule(Vec2 p, Vec2 a, Vec2 b, float radius)
{
    Vec2 e = b - a;
    float t = std::clamp(dot(p - a, e) / std::max(dot(e, e), 1e-9f), 0.0f, 1.0f);
    return sd_circle(p, a + e * t, radius);
}

Dist sd_box(Vec2 p, Vec2 centre, float half_w, float half_h, float corner)
{
    Vec2 v = p - centre;
    Vec2 q { std::abs(v.x) - half_w + corner, std::abs(v.y) - half_h + corner };
    Vec2 outside { std::max(q.x, 0.0f), std::max(q.y, 0.0f) };
    // q is how far |v| passes a box shrunk by corner on each axis. The outside part is the
    // Euclidean distance to that box, the inside part is its largest q (negative), and subtracting
    // corner rounds the corners. For half sizes 5, corner 1 and v = (7, 0): q = (3, -4), d = 3 + 0
    // - 1 = 2.
    float d = length(outside) + std::min(std::max(q.x, q.y), 0.0f) - corner;
    Vec2 grad;
    if (q.x > 0 || q.y > 0) {
        float len = length(outside);
        grad = len > 1e-6f ? outside * (1.0f / len) : Vec2 { 0, -1 };
    } else {
        // Inside the box, the gradient is the axis of the nearest face, which is the one with the
        // larger q.
        grad = q.x > q.y ? Vec2 { 1, 0 } : Vec2 { 0, 1 };
    }
    // The gradient was found on |v|, so the signs of v put it back in the right quadrant.
    grad.x = v.x < 0 ? -grad.x : grad.x;
    grad.y = v.y < 0 ? -grad.y : grad.y;
    return { d, grad };
}

// Keeps the right half, then walks it backward, appending copies with x negated. Points on x = 0
// are skipped so that they are not doubled. For example {(0,-16), (2,-9), (0,13)} becomes (0,-16),
// (2,-9), (0,13), (-2,-9).
std::vector<Vec2> mirrored(std::vector<Vec2> const& right_half)
{
    std::vector<Vec2> out = right_half;
    for (auto it = right_half.rbegin(); it != right_half.rend(); ++it)
        if (it->x != 0.0f)
            out.push_back({ -it->x, it->y });
    return out;
}

std::vector<Vec2> transformed(std::vector<Vec2> const& polygon, Vec2 offset, float radians, float scale)
{
    std::vector<Vec2> out;
    out.reserve(polygon.size());
    // Scales, then rotates about the origin, then offsets; in another order the offset would be
    // scaled and turned too.
    for (Vec2 p : polygon)
        out.push_back(rotate(p * scale, radians) + offset);
    return out;
}

// Builds a normal that tilts along grad near the outline and stands upright deeper inside. It then
// adds Lambert light from a fixed direction and a specular term from the half vector toward a
// viewer on +z.
Color bevel_shade(Dist dist, Color base, float bevel, float gloss)
{
    // depth runs from 0 at the outline to 1 at bevel texels inside; points outside stay at 0. For
    // d = -1.2 and bevel 2.4, depth = 0.5, tilt = 0.5 and nz = 1.05 before normalising.
    float depth = clamp01(-dist.d / std::max(bevel, 1e-3f));
    float tilt = 1.0f - depth;
    // Surface normal: tilted outward near the rim, flat on top.
    float nx = dist.grad.x * tilt;
    float ny = dist.grad.y * tilt;
    float nz = 0.55f + depth;
    float nlen = std::sqrt(nx * nx + ny * ny + nz * nz);
    nx /= nlen;
    ny /= nlen;
    nz /= nlen;
    constexpr float LX = -0.48f, LY = -0.62f, LZ = 0.62f;
    float lambert = std::max(0.0f, nx * LX + ny * LY + nz * LZ);
    // The half vector between the light and the view direction (0,0,1); it is normalised in the
    // dot product below.
    float hx = LX, hy = LY, hz = LZ + 1.0f;
    float hlen = std::sqrt(hx * hx + hy * hy + hz * hz);
    float layout = std::pow(std::max(0.0f, (nx * hx + ny * hy + nz * hz) / hlen), 24.0f) * gloss;
    // The 0.32 floor keeps faces turned away from the light visible. The sheen is added equally to
    // every channel and capped at 1, and alpha passes through unchanged.
    float light = 0.32f + 0.9f * lambert;
    return { std::min(1.0f, base.r * light + layout), std::min(1.0f, base.g * light + layout),
        std::min(1.0f, base.b * light + layout), base.a };
}

float radial_falloff(Vec2 p, Vec2 centre, float radius, float power)
{
    // t falls from 1 at the centre to 0 at radius and stays 0 beyond. For radius 10, distance 5
    // and power 1.5, the result is 0.5^1.5 ≈ 0.354.
    float t = clamp01(1.0f - length(p - centre) / std::max(radius, 1e-3f));
    return std::pow(t, power);
}

std::vector<Vec2> star_polygon(Vec2 centre, int points, float inner, float outer, float radians)
{
    std::vector<Vec2> out;
    for (int i = 0; i < points * 2; ++i) {
        // There are 2·points vertices, PI/points apart, with even ones on the outer radius. sin
        // and -cos put angle 0 at the top (negative y), turning clockwise on a y-down frame.
        float a = radians + PI * static_cast<float>(i) / static_cast<float>(points);
        float r = i % 2 == 0 ? outer : inner;
        out.push_back(centre + Vec2 { std::sin(a) * r, -std::cos(a) * r });
    }
    return out;
}

void outline_edges(std::vector<Rgb8>& frame, int width, int height, float factor)
{
    // Neighbours are tested on this copy, so a texel darkened earlier in the loop cannot change
    // the outcome for the texels after it.
    std::vector<Rgb8> source = frame;
    auto transparent = [&](int x, int y) {
        // Anything outside the frame counts as transparent, so visible texels on the frame border
        // are always darkened.
        if (x < 0 || y < 0 || x >= width || y >= height)
            return true;
        return source[static_cast<std::size_t>(y * width + x)].is_black();
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Rgb8& t = frame[static_cast<std::size_t>(y * width + x)];
            if (t.is_black())
                continue;
            if (transparent(x - 1, y) || transparent(x + 1, y) || transparent(x, y - 1) || transparent(x, y + 1)) {
                auto dim = [factor](std::uint8_t v) {
                    // Each channel is kept at 6 or more, so a rim texel is not pushed to zero.
                    return static_cast<std::uint8_t>(std::max(6.0f, static_cast<float>(v) * factor));
                };
                t = { dim(t.r), dim(t.g), dim(t.b) };
            }
        }
    }
}

Vec2 centre_of(int w, int h) { return { static_cast<float>(w) * 0.5f, static_cast<float>(h) * 0.5f }; }

std::vector<Rgb8> finish_frame(Canvas const& canvas, Finish finish, float rim)
{
    auto texels = canvas.finish(finish);
    // A rim of 1 or more leaves the finished texels as they are.
    if (rim < 1.0f)
        outline_edges(texels, canvas.width(), canvas.height(), rim);
    return texels;
}

std::vector<Rgb8> glow_frame(int w, int h, std::function<Color(Vec2)> const& shader, int samples)
{
    Canvas canvas(w, h);
    canvas.paint(shader, samples);
    // A glow frame gets no outline pass.
    return canvas.finish(Finish::Glow);
}

std::vector<Rgb8> solid_frame(int w, int h, std::function<Color(Vec2)> const& shader, float rim)
{
    Canvas canvas(w, h);
    // Always uses 4 as the paint setting, unlike glow_frame, whose value is a parameter.
    canvas.paint(shader, 4);
    return finish_frame(canvas, Finish::Solid, rim);
}

}
