// Signed distances of simple shapes and the bevelled lighting that makes flat shapes look raised.
#pragma once

#include "image.h"

#include <span>
#include <vector>

namespace quellix::asset_gen {

/// Signed distance to a shape's outline (negative inside) and the outward direction of the nearest edge.
struct Dist {
    float d { 1e9f };
    Vec2 grad { 0, -1 };
};

Dist sd_polygon(Vec2 p, std::span<Vec2 const> polygon);
Dist sd_circle(Vec2 p, Vec2 centre, float radius);
Dist sd_ellipse(Vec2 p, Vec2 centre, float rx, float ry);
Dist sd_capsule(Vec2 p, Vec2 a, Vec2 b, float radius);
Dist sd_box(Vec2 p, Vec2 centre, float half_w, float half_h, float corner);

/// A polygon mirrored about x = 0 from its right half, listed from the top point clockwise to the bottom one.
std::vector<Vec2> mirrored(std::vector<Vec2> const& right_half);
std::vector<Vec2> transformed(std::vector<Vec2> const& polygon, Vec2 offset, float radians, float scale = 1.0f);

/// The colour of a raised surface at distance `dist` from its edge: lit from the upper left of the screen,
/// `bevel` texels of rounded rim, a little specular sheen.
Color bevel_shade(Dist dist, Color base, float bevel, float gloss = 0.35f);

/// A radial light: full at the centre, fading to nothing at `radius`.
float radial_falloff(Vec2 p, Vec2 centre, float radius, float power = 1.5f);

/// A star of `points` spikes between two radii, turned by `radians`.
std::vector<Vec2> star_polygon(Vec2 centre, int points, float inner, float outer, float radians);

/// The centre of a frame of `w` x `h` texels.
Vec2 centre_of(int w, int h);

/// A painted canvas as texels; a `rim` below 1 darkens the outline by that factor (see `outline_edges`).
std::vector<Rgb8> finish_frame(Canvas const& canvas, Finish finish, float rim = 1.0f);
/// One frame painted by `shader`, light blended over black.
std::vector<Rgb8> glow_frame(int w, int h, std::function<Color(Vec2)> const& shader, int samples = 4);
/// One frame painted by `shader` with crisp edges and a darkened rim.
std::vector<Rgb8> solid_frame(int w, int h, std::function<Color(Vec2)> const& shader, float rim = 0.6f);

/// Darkens every visible texel that touches a transparent one, so shapes keep a crisp rim on any background.
void outline_edges(std::vector<Rgb8>& frame, int width, int height, float factor);

}
