// Background layers, seeds and the star rule.
#include "render/background.h"

#include "base/game_time.h"
#include "base/seeded_random.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>

namespace quellix::render {

namespace {

// The Park-Miller step on a 64-bit seed, with the addend inside the modulus.
uint32_t next_seed(uint64_t seed)
{
    // The product is reduced before the addend is added, and the sum is reduced again, so the
    // result stays below the modulus.
    constexpr uint64_t modulus = base::PARK_MILLER_MODULUS;
    return static_cast<uint32_t>(
        ((uint64_t { base::PARK_MILLER_MULTIPLIER } * seed) % modulus + base::SEEDED_GENERATOR_ADDEND) % modulus);
}

// The fields not set here keep their defaults: the identity matrix, a zero camera position and no
// exclusion rectangle.
BackgroundUniform layer(
    uint32_t mode, uint32_t seed, float color, float speed, float spacing, float thickness, float dot_period)
{
    BackgroundUniform uniform;
    uniform.mode = mode;
    uniform.seed = seed;
    uniform.color = color;
    uniform.speed = speed;
    uniform.spacing = spacing;
    uniform.thickness = thickness;
    uniform.dot_period = dot_period;
    return uniform;
}

}

std::pair<uint32_t, uint32_t> star_seeds(uint64_t centiseconds)
{
    // Only the bits under TICK_MASK feed the seed; the second seed is one more step from the
    // first, not from the time.
    uint64_t const h = centiseconds & base::TICK_MASK;
    uint32_t const seed1 = next_seed(h);
    return { seed1, next_seed(seed1) };
}

uint64_t centiseconds_now()
{
    auto const since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto const centiseconds = std::chrono::duration_cast<std::chrono::duration<int64_t, std::centi>>(since_epoch);
    // A clock before the epoch gives 0, not a wrapped unsigned value.
    return static_cast<uint64_t>(std::max<int64_t>(centiseconds.count(), 0));
}

// The star layers carry the seeds and no grid fields; the grid layers carry seed 0 and the grid
// spacing, thickness and dash period.
BackgroundRenderer::BackgroundRenderer(bool srgb, std::pair<uint32_t, uint32_t> seeds)
    : m_star1(layer(BACKGROUND_MODE_STARS, seeds.first, srgb ? 121.0f / 255.0f : 184.0f / 255.0f, 0.5f, 0, 0, 0))
    , m_star2(layer(BACKGROUND_MODE_STARS, seeds.second, srgb ? 28.0f / 255.0f : 96.0f / 255.0f, 0.75f, 0, 0, 0))
    , m_grid1(layer(BACKGROUND_MODE_GRID, 0, srgb ? 0.11f : 0.24f, 0.5f, 6.0f, 1.2f, 0.55f))
    , m_grid2(layer(BACKGROUND_MODE_GRID, 0, srgb ? 0.045f : 0.11f, 0.85f, 6.0f, 1.1f, 0.55f))
{
}

std::array<BackgroundUniform, 2> BackgroundRenderer::frame_layers(
    Camera& camera, bool grid, float zoom, std::optional<StarFreePixels> exclude)
{
    // The grid follows the world view and scales with the zoom, while the stars use the
    // zoom-compensated matrix.
    Mat4 const matrix = grid ? view_matrix(camera) : star_field_matrix(camera, zoom);
    std::array<float, 4> rectangle { 0.0f, 0.0f, 0.0f, 0.0f };
    // Only the stars take the exclusion; the grid keeps all zeros, which means none.
    if (exclude && !grid)
        rectangle = { exclude->left, exclude->top, exclude->right, exclude->bottom };
    auto& first = grid ? m_grid1 : m_star1;
    auto& second = grid ? m_grid2 : m_star2;
    // The stored records are updated in place and then copied out, so they keep the last frame's
    // matrix, camera and rectangle.
    for (auto* uniform : { &first, &second }) {
        uniform->mvp = matrix;
        uniform->exclude = rectangle;
        uniform->camera_position = camera.centre;
    }
    return { first, second };
}

BackgroundPush background_push(std::array<BackgroundUniform, 2> const& layers)
{
    auto const& [first, second] = layers;
    // A grid layer has no seed, so its thickness float travels in the seed's slot as raw bits.
    auto const word = [](BackgroundUniform const& layer) {
        return layer.mode == BACKGROUND_MODE_GRID ? std::bit_cast<uint32_t>(layer.thickness) : layer.seed;
    };
    BackgroundPush push;
    // The shared fields come only from the first layer; frame_layers gives both layers the same
    // values for them.
    push.mvp = first.mvp;
    push.camera_position = first.camera_position;
    push.mode = first.mode;
    push.spacing = first.spacing;
    push.exclude = first.exclude;
    push.dot_period = first.dot_period;
    push.color1 = first.color;
    push.speed1 = first.speed;
    push.word1 = word(first);
    push.color2 = second.color;
    push.speed2 = second.speed;
    push.word2 = word(second);
    return push;
}

Mat4 star_field_matrix(Camera const& camera, float zoom)
{
    // With a viewport 800 pixels wide, units_per_pixel 1 and zoom 1, k is 0.5 and x_scale is
    // 1/400, so ±400 maps to ±1; the y scale is negated because y runs down.
    float const k = camera.units_per_pixel / std::max(zoom, 0.0001f) / 2.0f;
    float const x_scale = 1.0f / (camera.viewport[0] * k);
    float const y_scale = -1.0f / (camera.viewport[1] * k);
    // The orthographic projection, then the translation by minus the centre in column 3.
    Mat4 matrix = orthographic(x_scale, y_scale);
    // Elements 12 and 13 are column 3's translation, which puts the camera centre at clip 0.
    matrix.m[12] = -camera.centre[0] * x_scale;
    matrix.m[13] = -camera.centre[1] * y_scale;
    return matrix;
}

}
