// The eight ship hulls in forty rotations, the turret guns that turn the same way, and the program icon: the first
// hull on a night-blue disc.
#include "shapes.h"
#include "sheets.h"

namespace quellix::asset_gen {

namespace {

enum class Material {
    Hull,
    Trim,
    Dark,
    Glass,
    Flame,
};

// A part is either a polygon or, when the polygon is empty, an ellipse given by centre and radii.
struct Part {
    std::vector<Vec2> polygon; // empty for an ellipse
    Vec2 centre {};
    float rx { 0 };
    float ry { 0 };
    Material material { Material::Hull };

    Dist distance(Vec2 p) const { return polygon.empty() ? sd_ellipse(p, centre, rx, ry) : sd_polygon(p, polygon); }
};

struct Hull {
    Color color;
    std::vector<Part> parts; // bottom first
};

// The right half must run from top to bottom on x >= 0, since mirrored appends the left side in
// reverse to close the outline.
Part poly(std::vector<Vec2> right_half, Material material = Material::Hull)
{
    return { mirrored(right_half), {}, 0, 0, material };
}

// Holds only the right-side outline as given; add_pair creates the left copy.
Part pair(std::vector<Vec2> right_side, Material material)
{
    // Two mirrored copies of a part that does not touch the centre line, joined as one outline each.
    Part p;
    p.polygon = right_side;
    p.material = material;
    return p;
}

// Negating x reverses the direction of travel around the outline. Reversing the vertex order
// restores it, so the fallback normal in sd_polygon still points the same way. An ellipse part
// only needs its centre moved.
Part flipped(Part p)
{
    for (auto& v : p.polygon)
        v.x = -v.x;
    std::reverse(p.polygon.begin(), p.polygon.end());
    p.centre.x = -p.centre.x;
    return p;
}

Part ellipse(Vec2 centre, float rx, float ry, Material material) { return { {}, centre, rx, ry, material }; }

void add_pair(Hull& hull, Part p)
{
    // The left copy goes in first, so both copies share one layer and neither covers a later part.
    hull.parts.push_back(flipped(p));
    hull.parts.push_back(std::move(p));
}

// Ship coordinates: texels from the rotation centre, nose toward negative y. Every point stays within 17
// texels of the centre so that no rotation leaves the 36 x 36 frame.
std::vector<Hull> hulls()
{
    std::vector<Hull> out;

    // 1: a slim dart with swept wings.
    Hull dart { rgb(70, 130, 240), {} };
    // The flame is the bottom part and the hull covers all of it above the tail at y = 13. Only
    // the stretch from 13 to 16.4 (14.2 + 2.2) shows, just inside the 17-texel limit.
    dart.parts.push_back(ellipse({ 0, 14.2f }, 1.8f, 2.2f, Material::Flame));
    dart.parts.push_back(
        poly({ { 0, -16 }, { 2.5f, -9 }, { 3.5f, -3 }, { 12, 7 }, { 12.5f, 11 }, { 4, 9 }, { 3, 13 }, { 0, 13 } }));
    add_pair(dart, pair({ { 5, 1 }, { 11.5f, 8 }, { 11.8f, 10.2f }, { 6, 6.5f } }, Material::Trim));
    // Glass comes last, so the canopy is drawn over the hull.
    dart.parts.push_back(ellipse({ 0, -5 }, 1.7f, 3.6f, Material::Glass));
    out.push_back(dart);

    // 2: a broad delta with canards.
    Hull delta { rgb(70, 200, 85), {} };
    add_pair(delta, ellipse({ 4.5f, 12 }, 1.6f, 2.0f, Material::Flame));
    delta.parts.push_back(
        poly({ { 0, -16 }, { 4.5f, -6 }, { 14, 9 }, { 13, 11.5f }, { 8, 11 }, { 5, 12 }, { 0, 10 } }));
    add_pair(delta, pair({ { 2.5f, -8 }, { 8.5f, -4 }, { 8, -2 }, { 3, -3.5f } }, Material::Dark));
    add_pair(delta, pair({ { 7, 4 }, { 12.5f, 9 }, { 9, 9.5f } }, Material::Trim));
    delta.parts.push_back(ellipse({ 0, -3 }, 2.2f, 3.8f, Material::Glass));
    out.push_back(delta);

    // 3: a heavy wedge with engine pods.
    Hull wedge { rgb(225, 60, 50), {} };
    add_pair(wedge, ellipse({ 11, 13.5f }, 1.8f, 2.0f, Material::Flame));
    add_pair(wedge, ellipse({ 3.5f, 13.5f }, 1.6f, 2.0f, Material::Flame));
    wedge.parts.push_back(poly({ { 0, -16 }, { 5, -7 }, { 8, 1 }, { 8.5f, 12 }, { 5.5f, 13.5f }, { 0, 12 } }));
    add_pair(wedge, pair({ { 8, -3 }, { 12, -1 }, { 13.5f, 12.5f }, { 9, 13 }, { 7.5f, 4 } }, Material::Dark));
    // Mirrored across x = 0, these three points close into a small diamond stripe on the nose.
    wedge.parts.push_back(poly({ { 0, -13 }, { 1.5f, -9 }, { 0, -8 } }, Material::Trim));
    wedge.parts.push_back(ellipse({ 0, -3 }, 2.6f, 3.2f, Material::Glass));
    out.push_back(wedge);

    // 4: a fork of three prongs.
    Hull fork { rgb(160, 90, 235), {} };
    fork.parts.push_back(ellipse({ 0, 12.5f }, 1.8f, 2.2f, Material::Flame));
    add_pair(fork, ellipse({ 8.5f, 13 }, 1.5f, 1.8f, Material::Flame));
    add_pair(fork, pair({ { 3, -2 }, { 7, -2 }, { 7, 4 }, { 3, 5 } }, Material::Dark));
    add_pair(fork, pair({ { 8.5f, -11 }, { 10.5f, -5 }, { 10.5f, 11 }, { 6.5f, 12 }, { 6.5f, -5 } }, Material::Hull));
    fork.parts.push_back(poly({ { 0, -16.5f }, { 3, -6 }, { 3.5f, 9 }, { 0, 11 } }));
    add_pair(fork, pair({ { 8.5f, -9 }, { 9.5f, -4.5f }, { 7.5f, -4.5f } }, Material::Trim));
    fork.parts.push_back(ellipse({ 0, -4 }, 1.8f, 3.2f, Material::Glass));
    out.push_back(fork);

    // 5: forward-swept wings on a long body.
    Hull swept { rgb(240, 180, 40), {} };
    swept.parts.push_back(ellipse({ 0, 14.5f }, 2.0f, 2.0f, Material::Flame));
    // The wings are listed before the body, so the body polygon covers their roots.
    add_pair(swept, pair({ { 2, 2 }, { 13, -8 }, { 14.5f, -6 }, { 4, 9 } }, Material::Hull));
    add_pair(swept, pair({ { 11, -6 }, { 13.2f, -7.8f }, { 14.2f, -6.2f }, { 12.5f, -4.5f } }, Material::Trim));
    add_pair(swept, pair({ { 2, 9 }, { 7, 13.5f }, { 6, 14.5f }, { 2, 13 } }, Material::Dark));
    swept.parts.push_back(poly({ { 0, -16.5f }, { 3, -9 }, { 3.2f, 10 }, { 2, 14 }, { 0, 14 } }));
    swept.parts.push_back(ellipse({ 0, -7 }, 1.6f, 3.4f, Material::Glass));
    out.push_back(swept);

    // 6: a needle with stub fins.
    Hull needle { rgb(40, 215, 170), {} };
    add_pair(needle, ellipse({ 5, 14 }, 1.4f, 1.8f, Material::Flame));
    add_pair(needle, pair({ { 2, 3 }, { 9, 8 }, { 9.5f, 13 }, { 6.5f, 13 }, { 2, 10 } }, Material::Dark));
    needle.parts.push_back(poly({ { 0, -16.8f }, { 1.6f, -10 }, { 2.8f, 0 }, { 3, 12 }, { 0, 13.5f } }));
    add_pair(needle, pair({ { 6, 7 }, { 9, 9 }, { 9.2f, 12 }, { 7, 12 } }, Material::Trim));
    needle.parts.push_back(ellipse({ 0, -3 }, 1.5f, 4.0f, Material::Glass));
    out.push_back(needle);

    // 7: a bat wing with a scalloped trailing edge.
    Hull bat { rgb(235, 85, 185), {} };
    add_pair(bat, ellipse({ 3, 11.5f }, 1.5f, 2.0f, Material::Flame));
    bat.parts.push_back(poly({ { 0, -16.5f }, { 4, -7 }, { 6, -1 }, { 15, -4 }, { 15.5f, 3 }, { 12.5f, 8.5f },
        { 10, 6 }, { 7.5f, 10 }, { 5, 8 }, { 3, 11 }, { 0, 9 } }));
    add_pair(bat, pair({ { 8, -1 }, { 14.5f, -3.2f }, { 14.8f, 1 }, { 9, 2 } }, Material::Trim));
    bat.parts.push_back(ellipse({ 0, -4.5f }, 2.0f, 3.8f, Material::Glass));
    out.push_back(bat);

    // 8: an armoured cruiser with side turrets.
    Hull cruiser { rgb(200, 210, 230), {} };
    add_pair(cruiser, ellipse({ 3.5f, 14 }, 1.6f, 1.9f, Material::Flame));
    cruiser.parts.push_back(poly({ { 0, -16 }, { 4.5f, -10 }, { 7, -3 }, { 7, 9 }, { 5, 13.5f }, { 0, 12.5f } }));
    add_pair(cruiser, ellipse({ 9, 3 }, 3.0f, 3.4f, Material::Dark));
    add_pair(cruiser, pair({ { 8.6f, -4 }, { 9.6f, -4 }, { 9.6f, 1 }, { 8.6f, 1 } }, Material::Trim));
    cruiser.parts.push_back(poly({ { 0, -14 }, { 2, -10 }, { 0, -9 } }, Material::Trim));
    cruiser.parts.push_back(ellipse({ 0, 2 }, 2.3f, 4.2f, Material::Glass));
    out.push_back(cruiser);

    return out;
}

// Each material picks a base colour, a bevel width and a gloss for bevel_shade. Flame is unlit: it
// runs from orange at its edge to pale yellow 1.6 texels inside, so for d = -0.8 heat is 0.5.
Color material_color(Material material, Color hull, Dist dist, Vec2 ship_point)
{
    switch (material) {
    case Material::Hull:
        return bevel_shade(dist, hull, 2.4f);
    case Material::Trim:
        return bevel_shade(dist, mix(hull, rgb(255, 255, 255), 0.5f), 1.2f);
    case Material::Dark:
        return bevel_shade(dist, mix(scaled(hull, 0.5f), rgb(70, 74, 86), 0.45f), 1.6f, 0.5f);
    case Material::Glass:
        return bevel_shade(dist, rgb(120, 225, 255), 1.8f, 0.9f);
    case Material::Flame: {
        float heat = clamp01(-dist.d / 1.6f);
        (void)ship_point;
        return mix(rgb(255, 110, 20), rgb(255, 245, 190), heat);
    }
    }
    // Only reached for a value outside the listed materials.
    return hull;
}

std::vector<Rgb8> paint_hull(Hull const& hull, float radians, int size)
{
    Canvas canvas(size, size);
    // For a 36-texel frame the rotation centre is at (18, 18).
    Vec2 centre { static_cast<float>(size) * 0.5f, static_cast<float>(size) * 0.5f };
    canvas.paint(
        [&](Vec2 p) {
            // Each sample is turned back by -radians into ship coordinates, so one set of shapes
            // serves every angle.
            Vec2 ship = rotate(p - centre, -radians);
            // Parts are tested from last to first and the first one containing the point wins, so
            // later parts cover earlier ones. A point outside every part gets Color {}.
            for (auto it = hull.parts.rbegin(); it != hull.parts.rend(); ++it) {
                Dist dist = it->distance(ship);
                if (dist.d < 0) {
                    // Light stays fixed on the screen while the ship turns.
                    dist.grad = rotate(dist.grad, radians);
                    return material_color(it->material, hull.color, dist, ship);
                }
            }
            return Color {};
        },
        3);
    std::vector<Rgb8> texels = canvas.finish(Finish::Solid);
    outline_edges(texels, size, size, 0.55f);
    return texels;
}

}

SheetImage paint_ships(SheetLayout const& layout)
{
    std::vector<Hull> all = hulls();
    return paint_frames(layout, [&](int frame, int width, int) {
        // Every 40 frames is one hull and each step turns it 9°, so 8 hulls × 40 = 320 frames fill
        // the 10 × 32 grid. Frame 85, for instance, is hull index 2 (the wedge) at 5 × 9° = 45°.
        // The frame width also serves as the height, since frames are square.
        Hull const& hull = all[static_cast<std::size_t>(frame / 40)];
        float radians = static_cast<float>(frame % 40) * 9.0f * PI / 180.0f;
        return paint_hull(hull, radians, width);
    });
}

SheetImage paint_turret(SheetLayout const& layout, bool team)
{
    // A gun on a ring mount, pointing up at rotation 0 and turning clockwise.
    Hull gun { team ? rgb(90, 210, 140) : rgb(170, 175, 190), {} };
    // The team gun has only 16-texel frames (20 × 2 on its sheet), so its barrel ends at 7.6. The
    // plain gun's 40-texel frames (8 × 5) leave room for barrels to 17.5. Both sheets hold 40
    // frames, one per 9° step.
    if (team) {
        gun.parts.push_back(ellipse({ 0, 0 }, 4.5f, 4.5f, Material::Dark));
        gun.parts.push_back(poly({ { 0, -7.6f }, { 1.4f, -7.6f }, { 1.4f, -1 }, { 0, -1 } }));
        gun.parts.push_back(ellipse({ 0, 0 }, 2.4f, 2.4f, Material::Hull));
        gun.parts.push_back(ellipse({ 0, -0.5f }, 1.0f, 1.0f, Material::Glass));
    } else {
        gun.parts.push_back(ellipse({ 0, 0 }, 7.5f, 7.5f, Material::Dark));
        // Mirroring this bar across x = 0 gives twin barrels 1.2 to 3.2 texels on each side of the
        // axis.
        add_pair(gun, pair({ { 1.2f, -17 }, { 3.2f, -17 }, { 3.2f, -4 }, { 1.2f, -4 } }, Material::Hull));
        add_pair(gun, pair({ { 1.2f, -17.5f }, { 3.2f, -17.5f }, { 3.2f, -15.5f }, { 1.2f, -15.5f } }, Material::Trim));
        gun.parts.push_back(ellipse({ 0, 0 }, 4.5f, 4.5f, Material::Hull));
        gun.parts.push_back(ellipse({ 0, -1 }, 1.8f, 1.8f, Material::Glass));
    }
    return paint_frames(layout, [&](int frame, int width, int) {
        float radians = static_cast<float>(frame % 40) * 9.0f * PI / 180.0f;
        return paint_hull(gun, radians, width);
    });
}

SheetImage paint_program_icon(int size)
{
    Hull const kestrel = hulls().front();
    // The hull is drawn for 36-texel frames; the icon shows it as large as the disc holds, nose to the upper right.
    float const scale = static_cast<float>(size) / 36.0f;
    float const radians = 45.0f * PI / 180.0f;
    Vec2 const centre { static_cast<float>(size) * 0.5f, static_cast<float>(size) * 0.5f };
    // The disc stops half a texel inside the frame. At size 64, radius = 31.5 and scale ≈ 1.78.
    float const radius = static_cast<float>(size) * 0.5f - 0.5f;
    Canvas canvas(size, size);
    canvas.paint(
        [&](Vec2 p) {
            // Dividing by scale maps icon texels back to the 36-texel ship units before the turn.
            Vec2 const ship = rotate((p - centre) * (1.0f / scale), -radians);
            for (auto it = kestrel.parts.rbegin(); it != kestrel.parts.rend(); ++it) {
                Dist dist = it->distance(ship);
                if (dist.d < 0) {
                    dist.grad = rotate(dist.grad, radians);
                    return material_color(it->material, kestrel.color, dist, ship);
                }
            }
            // Only points that miss every part reach the disc, so the ship is drawn over it.
            float const from_centre = length(p - centre);
            if (from_centre > radius)
                return Color {};
            // A disc that darkens toward its rim, with a thin bright ring at the edge.
            float const t = from_centre / radius;
            Color const disc = mix(rgb(28, 44, 92), rgb(8, 12, 30), t);
            // The outer 7% of the radius gets the bright ring; at radius 31.5 that is beyond about
            // 29.3 texels.
            return t > 0.93f ? mix(disc, rgb(120, 170, 255), 0.6f) : disc;
        },
        4);
    SheetImage icon(size, size);
    icon.blit(0, 0, size, size, canvas.finish(Finish::Solid));
    return icon;
}

}
