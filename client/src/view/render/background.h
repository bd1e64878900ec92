// What lies behind the map: in play a sparse, deterministic star field in two parallax layers, behind the
// offline tutorial a soft line grid in two parallax layers. This is the CPU side: the four layer records, their
// seeds and colours, and the matrix each draw uses. The GPU side, with the star rule itself, is
// render/vulkan/world_passes and its shader.
#pragma once

#include "render/camera.h"
#include "render/matrix.h"
#include "render/star_free_rect.h"

#include <array>
#include <cstdint>
#include <optional>

namespace quellix::render {

/// The block the background shader reads, 128 bytes.
struct BackgroundUniform {
    Mat4 mvp { Mat4::identity() };
    /// The camera position in tiles.
    std::array<float, 2> camera_position { 0.0f, 0.0f };
    uint32_t seed { 0 };
    /// Grey level of the stars or the grid lines.
    float color { 0.0f };
    /// The share of the camera's motion the layer follows.
    float speed { 0.0f };
    /// 0 star field, 1 line grid.
    uint32_t mode { 0 };
    /// Grid line spacing in tiles.
    float spacing { 0.0f };
    /// Grid line thickness in screen pixels.
    float thickness { 0.0f };
    /// Dash period along a grid line in tiles; 0 is solid.
    float dot_period { 0.0f };
    std::array<float, 3> padding { 0.0f, 0.0f, 0.0f };
    /// Framebuffer pixels (left, top, right, bottom) without stars; all zero is none.
    std::array<float, 4> exclude { 0.0f, 0.0f, 0.0f, 0.0f };
};
static_assert(sizeof(BackgroundUniform) == 128);

/// What the background's one draw reads, 128 bytes: the frame's two layers of one mode together, the first drawn
/// above the second.
struct BackgroundPush {
    Mat4 mvp { Mat4::identity() };
    std::array<float, 2> camera_position { 0.0f, 0.0f };
    uint32_t mode { 0 };
    float spacing { 0.0f };
    std::array<float, 4> exclude { 0.0f, 0.0f, 0.0f, 0.0f };
    float dot_period { 0.0f };
    float color1 { 0.0f };
    float speed1 { 0.0f };
    /// The star seed, or the bits of the grid line thickness.
    uint32_t word1 { 0 };
    float color2 { 0.0f };
    float speed2 { 0.0f };
    uint32_t word2 { 0 };
    uint32_t padding { 0 };
};
static_assert(sizeof(BackgroundPush) == 128);

/// The one draw of a frame's two layers (as `frame_layers` gives them); the matrix, camera, mode, grid spacing
/// and dash period and the exclusion rectangle are the first layer's, which the two share.
BackgroundPush background_push(std::array<BackgroundUniform, 2> const& layers);

inline constexpr uint32_t BACKGROUND_MODE_STARS = 0;
inline constexpr uint32_t BACKGROUND_MODE_GRID = 1;

/// The two star seeds of a start at `centiseconds` since the Unix epoch: the door generator's step from the
/// time's low 31 bits, twice, so that every start of the client gets another sky.
std::pair<uint32_t, uint32_t> star_seeds(uint64_t centiseconds);

/// Centiseconds since the Unix epoch now.
uint64_t centiseconds_now();

class BackgroundRenderer {
public:
    /// The layers with their initial values; the colours are stored in the form the target encodes (linear
    /// light on an sRGB target).
    BackgroundRenderer(bool srgb, std::pair<uint32_t, uint32_t> seeds);

    /// The two layers to draw this frame, in order: the grid layers when `grid`, else the star layers, each
    /// with this frame's matrix, camera position and exclusion rectangle (the grid excludes nothing).
    std::array<BackgroundUniform, 2> frame_layers(
        Camera& camera, bool grid, float zoom, std::optional<StarFreePixels> exclude);

private:
    BackgroundUniform m_star1;
    BackgroundUniform m_star2;
    BackgroundUniform m_grid1;
    BackgroundUniform m_grid2;
};

/// The star field's matrix: the world camera's projection rebuilt with the DPI scale alone (so stars keep their
/// size on the screen whatever the zoom), then translated by minus the camera centre.
Mat4 star_field_matrix(Camera const& camera, float zoom);

}
