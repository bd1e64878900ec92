// Walls that join, doors with four animation frames each, the safe zone and the lattice of fly-under tiles.
#include "tileset.h"

#include "shapes.h"

#include <array>

namespace quellix::asset_gen {

namespace {

// Noise that repeats every tile, so texture runs on unbroken from one wall tile into the next.
float tile_noise(float x, float y, std::uint32_t seed)
{
    // Four lattice cells of 4 texels span 16 texels, one tile, so the noise at x and x + 16
    // matches: x = 17 gives cell 4, which wraps to 0 like x = 1.
    constexpr int PERIOD = 4;
    float sx = x / 4.0f;
    float sy = y / 4.0f;
    float fx = std::floor(sx);
    float fy = std::floor(sy);
    // Adding PERIOD before the second modulo keeps negative cells in 0..3, e.g. cell -1 wraps to
    // 3.
    auto wrap = [](float v) { return static_cast<std::uint32_t>(((static_cast<int>(v) % PERIOD) + PERIOD) % PERIOD); };
    // smoothstep eases the fraction within a cell, so the blend of the four corner hashes has no
    // crease at cell borders.
    float tx = smoothstep(0, 1, sx - fx);
    float ty = smoothstep(0, 1, sy - fy);
    float a = hash01(wrap(fx), wrap(fy), seed);
    float b = hash01(wrap(fx + 1), wrap(fy), seed);
    float c = hash01(wrap(fx), wrap(fy + 1), seed);
    float d = hash01(wrap(fx + 1), wrap(fy + 1), seed);
    float top = a + (b - a) * tx;
    float bottom = c + (d - c) * tx;
    return top + (bottom - top) * ty;
}

// Distance to the nearest open side of a wall tile; joined sides are no edge at all.
Dist wall_distance(Vec2 p, int mask)
{
    // Starts far away so that any open side wins; with mask 15 no side is open, and every texel
    // reads as deep interior facing up.
    float nearest = 1e9f;
    Vec2 outward { 0, -1 };
    auto consider = [&](int bit, float distance, Vec2 direction) {
        if ((mask & bit) == 0 && distance < nearest) {
            nearest = distance;
            outward = direction;
        }
    };
    // Bits follow tileset.h: 1 up, 2 right, 4 down, 8 left. Inside is negative, e.g. mask 1 at (3,
    // 10): up is joined, left at 3 is nearest, giving -3 facing (-1, 0).
    consider(1, p.y, { 0, -1 });
    consider(2, 16.0f - p.x, { 1, 0 });
    consider(4, 16.0f - p.y, { 0, 1 });
    consider(8, p.x, { -1, 0 });
    return { -nearest, outward };
}

// One base colour per family, indexed 0 to WALL_FAMILIES - 1.
std::array<Color, WALL_FAMILIES> const FAMILY_COLORS { rgb(90, 120, 175), rgb(130, 135, 150), rgb(80, 145, 95),
    rgb(170, 95, 62), rgb(125, 95, 178), rgb(185, 165, 115), rgb(60, 145, 155), rgb(165, 62, 75), rgb(145, 115, 72),
    rgb(150, 192, 225) };

std::vector<Rgb8> wall_tile(int family, int mask)
{
    Color base = FAMILY_COLORS[static_cast<std::size_t>(family)];
    Canvas canvas(TILE, TILE);
    canvas.paint([&](Vec2 p) {
        Dist d = wall_distance(p, mask);
        // The seed differs per family, so each family has its own texture, and each texture still
        // repeats every tile.
        float n = tile_noise(p.x, p.y, static_cast<std::uint32_t>(family) + 17u);
        // Noise 0..1 scales brightness from 0.88 to 1.06.
        Color surface = scaled(base, 0.88f + 0.18f * n);
        // A recessed groove one third in from every open side gives the wall a panelled rim.
        if (d.d > -5.5f && d.d < -4.5f)
            surface = scaled(surface, 0.72f);
        return with_alpha(bevel_shade(d, surface, 3.5f, 0.25f), 1.0f);
    });
    return canvas.finish(Finish::Solid);
}

std::vector<Rgb8> door_tile(int door, int frame)
{
    // Two kinds of force door, four frames each; their bars flicker and their light crawls.
    Color hue = door < 4 ? rgb(90, 200, 255) : rgb(255, 170, 60);
    // Doors 0 to 3 are blue with bars running along x; doors 4 to 7 are orange with bars along y.
    bool vertical = door >= 4;
    Canvas canvas(TILE, TILE);
    canvas.paint([&](Vec2 p) {
        float along = vertical ? p.y : p.x;
        float across = vertical ? p.x : p.y;
        // Each frame shifts the wave by a quarter turn, so the four frames complete one cycle.
        float wave = std::sin(along * 0.9f + static_cast<float>(frame) * PI / 2.0f);
        float bars = 0;
        for (float line : { 4.0f, 8.0f, 12.0f }) {
            // The middle bar sways opposite to the outer two.
            float offset = line + wave * 0.8f * (line == 8.0f ? -1.0f : 1.0f);
            // Each bar is a Gaussian of width 0.7 texels across its line.
            bars += std::exp(-std::pow((across - offset) / 0.7f, 2.0f));
        }
        // A bright strip in the outer 1.5 texels at both ends along the door.
        float frame_edge = (along < 1.5f || along > 14.5f) ? 0.8f : 0.0f;
        float v
            = std::min(1.0f, bars * (0.75f + 0.25f * std::sin(static_cast<float>(frame) * 1.7f + along)) + frame_edge);
        return with_alpha(scaled(mix(hue, rgb(255, 255, 255), bars * 0.4f), v), 1.0f);
    });
    return canvas.finish(Finish::Glow);
}

std::vector<Rgb8> safe_zone_tile()
{
    Canvas canvas(TILE, TILE);
    canvas.paint([&](Vec2 p) {
        // A faint green diamond lattice: the ships and stars show through its gaps.
        float u = std::fmod(p.x + p.y, 8.0f);
        // The +16 keeps p.x - p.y non-negative over the tile, since std::fmod keeps the sign of
        // the dividend.
        float v = std::fmod(p.x - p.y + 16.0f, 8.0f);
        // Each line peaks where u or v is 4 and fades to nothing one texel either side.
        float line = std::max(clamp01(1.0f - std::abs(u - 4.0f)), clamp01(1.0f - std::abs(v - 4.0f)));
        return with_alpha(scaled(rgb(60, 200, 100), 0.55f * line), 1.0f);
    });
    return canvas.finish(Finish::Glow);
}

std::vector<Rgb8> marker_tile(int kind)
{
    // Kind 0 is orange, kind 1 yellow, and any other kind blue.
    Color hue = kind == 0 ? rgb(255, 140, 60) : (kind == 1 ? rgb(200, 200, 90) : rgb(110, 150, 255));
    Vec2 c { 8, 8 };
    Canvas canvas(TILE, TILE);
    canvas.paint([&](Vec2 p) {
        Dist frame = sd_box(p, c, 7.0f, 7.0f, 2.0f);
        Dist hole = sd_box(p, c, 5.5f, 5.5f, 1.5f);
        // The frame is the ring inside the outer box but outside the hole.
        if (frame.d < 0 && hole.d > 0)
            return with_alpha(bevel_shade(frame, hue, 1.0f), 1.0f);
        // The centre dot grows with kind: radius 3, 4 or 5.
        float dot = radial_falloff(p, c, 3.0f + static_cast<float>(kind), 1.0f);
        return dot > 0.2f ? with_alpha(mix(hue, rgb(255, 255, 255), dot * 0.5f), 1.0f) : Color {};
    });
    return canvas.finish(Finish::Solid);
}

std::vector<Rgb8> fly_under_tile(int mask)
{
    // An overhead truss: beams along the joined directions with cross bracing, open between the beams.
    Vec2 c { 8, 8 };
    Color metal = rgb(95, 110, 140);
    Canvas canvas(TILE, TILE);
    canvas.paint([&](Vec2 p) {
        Dist best { 1e9f, {} };
        auto beam = [&](Vec2 a, Vec2 b, float r) {
            Dist d = sd_capsule(p, a, b, r);
            if (d.d < best.d)
                best = d;
        };
        // The node where the beams meet: a square frame.
        Dist outer = sd_box(p, c, 4.0f, 4.0f, 0.8f);
        Dist inner = sd_box(p, c, 2.4f, 2.4f, 0.4f);
        // The ring is the outer box minus the inner one, max(outer, -inner); taking the inner side
        // also flips its gradient to point out of the hole.
        Dist ring = outer.d > -inner.d ? outer : Dist { -inner.d, inner.grad * -1.0f };
        if (ring.d < best.d)
            best = ring;
        // Each set bit adds two parallel beams at 5 and 11 and a thinner diagonal brace; they run
        // past the tile edge to -2 or 18, so joined tiles meet without end caps.
        if (mask & 1) {
            beam({ 5, -2 }, { 5, 8 }, 1.1f);
            beam({ 11, -2 }, { 11, 8 }, 1.1f);
            beam({ 5, 0 }, { 11, 6 }, 0.6f);
        }
        if (mask & 2) {
            beam({ 8, 5 }, { 18, 5 }, 1.1f);
            beam({ 8, 11 }, { 18, 11 }, 1.1f);
            beam({ 10, 5 }, { 16, 11 }, 0.6f);
        }
        if (mask & 4) {
            beam({ 5, 8 }, { 5, 18 }, 1.1f);
            beam({ 11, 8 }, { 11, 18 }, 1.1f);
            beam({ 11, 10 }, { 5, 16 }, 0.6f);
        }
        if (mask & 8) {
            beam({ -2, 5 }, { 8, 5 }, 1.1f);
            beam({ -2, 11 }, { 8, 11 }, 1.1f);
            beam({ 0, 11 }, { 6, 5 }, 0.6f);
        }
        // Texels outside every shape stay transparent.
        if (best.d >= 0)
            return Color {};
        return with_alpha(bevel_shade(best, metal, 1.0f, 0.4f), 1.0f);
    });
    return canvas.finish(Finish::Solid);
}

}

SheetImage paint_tileset()
{
    SheetImage image(TILESET_COLUMNS * TILE, TILESET_ROWS * TILE);
    auto place = [&](int tile_number, std::vector<Rgb8> const& texels) {
        // Tile numbers start at 1, so tile k goes to cell k - 1, filled row by row across 19
        // columns.
        int index = tile_number - 1;
        image.blit(index % TILESET_COLUMNS * TILE, index / TILESET_COLUMNS * TILE, TILE, TILE, texels);
    };
    for (int family = 0; family < WALL_FAMILIES; ++family)
        for (int mask = 0; mask < 16; ++mask)
            place(family * 16 + mask + 1, wall_tile(family, mask));
    // Tile 161 repeats family 1 fully joined.
    place(161, wall_tile(1, 15));
    for (int door = 0; door < 8; ++door)
        place(162 + door, door_tile(door, door % 4));
    place(170, marker_tile(2));
    place(171, safe_zone_tile());
    place(172, marker_tile(0));
    place(173, marker_tile(1));
    place(174, marker_tile(2));
    place(175, marker_tile(0));
    // Tiles 176 to 190 get masks 1 to 15; a truss with no joins is never placed.
    for (int tile = 176; tile <= 190; ++tile)
        place(tile, fly_under_tile(tile - 175));
    return image;
}

}
