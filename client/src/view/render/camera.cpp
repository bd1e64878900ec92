// Camera projections and the cached view matrix.
#include "render/camera.h"

#include "base/arith.h"
#include "map/map.h"

#include <algorithm>
#include <cmath>

namespace quellix::render {

namespace {

// A floor for the world scale, so the projection never divides by zero or flips sign on a zero,
// negative or NaN zoom.
constexpr float MIN_WORLD_SCALE = 0.0001f;

// The projection followed by a translation by minus the centre.
Mat4 translated(Mat4 const& projection, float x, float y)
{
    // Equivalent to the projection times a translation by (−x, −y). In column-major storage only
    // column 3 (elements 12–15) changes: it becomes column 3 − x·column 0 − y·column 1.
    Mat4 view = projection;
    for (int row = 0; row < 4; ++row)
        view.m[static_cast<std::size_t>(12 + row)]
            = projection.at(row, 3) - x * projection.at(row, 0) - y * projection.at(row, 1);
    return view;
}

// Sizes too large for int32 saturate: 3000000000 becomes 2147483647, and clearing bit 0 gives
// 2147483646.
float even_saturated(uint32_t side)
{
    // Through a float and back to a signed integer, as the sizes have always been taken, then made even.
    auto const through_float = base::trunc_sat_cast<int32_t>(static_cast<float>(side));
    return static_cast<float>(through_float & ~int32_t { 1 });
}

}

Mat4 orthographic(float x_scale, float y_scale)
{
    constexpr float DEPTH_RANGE = 38.0f;
    return Mat4::from_columns({ x_scale, 0.0f, 0.0f, 0.0f }, { 0.0f, y_scale, 0.0f, 0.0f },
        { 0.0f, 0.0f, -1.0f / DEPTH_RANGE, 0.0f }, { 0.0f, 0.0f, 0.5f, 1.0f });
}

Camera Camera::world()
{
    Camera camera;
    camera.units_per_pixel = 1.0f / static_cast<float>(map::TILE_PIXELS);
    return camera;
}

Camera Camera::interface()
{
    Camera camera;
    camera.units_per_pixel = 1.0f;
    camera.generation = 1;
    return camera;
}

// A NaN cached centre never compares equal, so a camera whose cache was reset to NaN always
// recomputes here.
Mat4 view_matrix(Camera& camera)
{
    if (camera.generation == camera.cached_generation && camera.centre[0] == camera.cached_centre[0]
        && camera.centre[1] == camera.cached_centre[1])
        return camera.cached_view;
    camera.cached_view = translated(camera.projection, camera.centre[0], camera.centre[1]);
    camera.cached_centre = camera.centre;
    camera.cached_generation = camera.generation;
    return camera.cached_view;
}

float interface_scale(float classic_hud_scale, float dpi_scale)
{
    float const chosen = classic_hud_scale > 0.0f ? classic_hud_scale : dpi_scale;
    if (std::isnan(chosen))
        return 1.0f;
    return std::clamp(chosen, 1.0f, 4.0f);
}

ProjectionUpdate update_projection(Camera& world, Camera& ui, uint32_t width, uint32_t height, ScaleInputs scales)
{
    float const world_width = even_saturated(width);
    float const world_height = even_saturated(height);
    // The interface sizes skip the float round trip and only clear the low bit, so a 1-pixel side
    // becomes 0 and returns below.
    float const ui_width = static_cast<float>(width & ~uint32_t { 1 });
    float const ui_height = static_cast<float>(height & ~uint32_t { 1 });
    if (world_width <= 0.0f || world_height <= 0.0f || ui_width <= 0.0f || ui_height <= 0.0f)
        return {};

    world.viewport = { world_width, world_height };
    float const product = scales.render_scale * scales.dpi_scale;
    // NaN fails std::max's comparison in an implementation-dependent way, so it is checked first
    // and mapped to the floor.
    float const world_scale = std::isnan(product) ? MIN_WORLD_SCALE : std::max(product, MIN_WORLD_SCALE);
    world.scale = world_scale;
    // The visible width in camera units is world_width × units_per_pixel / scale. A 1600-pixel
    // surface at scale 1 with 1/16 units per pixel spans 100 units, clip −1 to 1.
    float const k = world.units_per_pixel / world_scale / 2.0f;
    world.projection = orthographic(1.0f / (world_width * k), -1.0f / (world_height * k));
    // Steps by 2 from an even start, so the world generation stays even and never equals the odd
    // "never cached" value, nor the interface's fixed 1.
    world.generation = base::wrap_add_u32(world.generation, 2);

    float const a = interface_scale(scales.classic_hud_scale, scales.dpi_scale);
    ui.projection = orthographic(2.0f * a / ui_width, -2.0f * a / ui_height);
    ui.centre = { ui_width / (2.0f * a), ui_height / (2.0f * a) };
    ui.viewport = { ui_width, ui_height };
    ui.units_per_pixel = 1.0f;
    ui.scale = a;
    ui.generation = 1;

    ProjectionUpdate update;
    update.rebuilt = true;
    // With a fractional scale the interface view is precomputed and returned for coverage drawing.
    // With a whole scale the cache is reset, so the next view_matrix call rebuilds it.
    if (a != std::trunc(a)) {
        ui.cached_view = translated(ui.projection, ui.centre[0], ui.centre[1]);
        ui.cached_centre = ui.centre;
        ui.cached_generation = 1;
        update.ui_coverage = ui.cached_view;
    } else {
        ui.cached_centre = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN() };
        ui.cached_generation = std::numeric_limits<uint32_t>::max();
    }
    return update;
}

}
