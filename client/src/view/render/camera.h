// The two cameras that turn drawing coordinates into clip space: the world camera, which follows the game view
// over the map (drawing units are pixels, its centre is in tiles), and the interface camera, which maps
// interface units (pixels divided by the interface scale, y downward from the top-left corner) onto the window.
// Both map a drawing depth z to clip depth 0.5 - z/38 with clip y upward.
#pragma once

#include "render/matrix.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

namespace quellix::render {

struct Camera {
    Mat4 projection { Mat4::identity() };
    /// The projection combined with the centre's translation, valid for the cached centre and generation.
    Mat4 cached_view { Mat4::identity() };
    /// The point of the drawing space shown at the middle of the window.
    std::array<float, 2> centre { 0.0f, 0.0f };
    /// The surface size in pixels, each rounded down to an even number.
    std::array<float, 2> viewport { 0.0f, 0.0f };
    std::array<float, 2> cached_centre { std::numeric_limits<float>::quiet_NaN(),
        std::numeric_limits<float>::quiet_NaN() };
    float units_per_pixel { 1.0f };
    float scale { 1.0f };
    uint32_t generation { 0 };
    uint32_t cached_generation { std::numeric_limits<uint32_t>::max() };

    /// One world unit is a 16-pixel tile.
    static Camera world();
    static Camera interface();
};

/// The cameras' orthographic projection, which the star field shares: x and y scaled, drawing depth z to clip
/// depth 0.5 - z/38.
Mat4 orthographic(float x_scale, float y_scale);

/// The camera's view matrix; recomputed only when the camera moved or its projection was rebuilt.
Mat4 view_matrix(Camera& camera);

/// What scales the cameras: the window's DPI scale, the world zoom and the classic HUD override (0 = none).
struct ScaleInputs {
    float dpi_scale { 1.0f };
    float render_scale { 1.0f };
    float classic_hud_scale { 0.0f };
};

/// The interface scale: the override when it is above 0, else the DPI scale, clamped to 1 to 4 (NaN gives 1).
float interface_scale(float classic_hud_scale, float dpi_scale);

/// The result of a projection update for the sprite renderer.
struct ProjectionUpdate {
    /// False when the size was too small to project (a side below 2 pixels): both cameras kept what they had.
    bool rebuilt { false };
    /// The interface matrix whose sprites are drawn with edge coverage (a fractional interface scale), or none.
    std::optional<Mat4> ui_coverage;
};

/// Rebuilds both cameras for a surface of `width` x `height` physical pixels. A side that rounds down to 0
/// keeps the previous projections: a minimised window must not leave infinite matrices behind.
ProjectionUpdate update_projection(Camera& world, Camera& ui, uint32_t width, uint32_t height, ScaleInputs scales);

struct RectF {
    float x { 0.0f };
    float y { 0.0f };
    float width { 0.0f };
    float height { 0.0f };
};

}
