// Advancing and drawing animations.
#include "render/animations.h"

#include "base/arith.h"
#include "base/game_time.h"
#include "base/layer.h"
#include "map/map.h"

#include <algorithm>
#include <cmath>

namespace quellix::render {

namespace {

constexpr float VIEW_MARGIN_PIXELS = 128.0f;

// A view bound in thousandths of a pixel: truncated to a whole pixel (saturating, NaN gives 0) first.
int64_t bound_units(float pixels) { return int64_t { base::trunc_sat_cast<int32_t>(pixels) } * map::PIXEL_UNITS; }

}

RunningAnimation RunningAnimation::start(SheetId sheet, uint16_t first, uint16_t end, uint32_t duration,
    uint32_t start_tick, int32_t x, int32_t y, base::Layer layer)
{
    RunningAnimation animation;
    animation.duration = duration;
    animation.start_tick = start_tick;
    animation.remaining = duration;
    animation.x = x;
    animation.y = y;
    animation.current_frame = first;
    animation.first_frame = first;
    animation.end_frame = end;
    animation.layer = layer;
    animation.sheet = sheet;
    return animation;
}

void AnimationRenderer::advance_animations(uint32_t tick)
{
    if (m_last_tick == tick)
        return;
    std::size_t i = 0;
    while (i < m_animations.size()) {
        auto& animation = m_animations[i];
        int32_t const elapsed = base::tick_diff(tick, animation.start_tick);
        // A tick before the start (an event that came late) adds to the time left instead.
        int64_t const remaining = std::clamp<int64_t>(
            int64_t { animation.remaining } - elapsed, 0, int64_t { std::numeric_limits<uint32_t>::max() });
        animation.remaining = static_cast<uint32_t>(remaining);
        // Without frames there is nothing to show; such an animation ends at once.
        uint32_t const frames = animation.end_frame > animation.first_frame
            ? uint32_t { animation.end_frame } - animation.first_frame
            : 0u;
        if (animation.remaining == 0 || frames == 0) {
            animation = m_animations.back();
            m_animations.pop_back();
            continue;
        }
        // A duration shorter than the frames shows one frame per tick.
        uint32_t const step = std::max(animation.duration / frames, 1u);
        uint32_t const played
            = animation.remaining > animation.duration ? 0u : animation.duration - animation.remaining;
        animation.current_frame = static_cast<uint16_t>(animation.first_frame + std::min(frames - 1, played / step));
        // Counting restarts from this tick whenever it moved, also backwards: an animation started ahead of
        // the drawn tick is lengthened once by the gap, not again at every tick until it catches up.
        if (elapsed != 0)
            animation.start_tick = tick;
        ++i;
    }
    m_last_tick = tick;
}

void AnimationRenderer::draw_animations(Camera& camera, SpriteRenderer& sprites, GameSprites const& sheets) const
{
    float const scale = std::max(camera.scale, 0.0001f);
    float const centre_x = camera.centre[0] * static_cast<float>(map::TILE_PIXELS);
    float const centre_y = camera.centre[1] * static_cast<float>(map::TILE_PIXELS);
    float const half_width = camera.viewport[0] / scale / 2.0f + VIEW_MARGIN_PIXELS;
    float const half_height = camera.viewport[1] / scale / 2.0f + VIEW_MARGIN_PIXELS;
    int64_t const left = bound_units(centre_x - half_width);
    int64_t const right = bound_units(centre_x + half_width);
    int64_t const top = bound_units(centre_y - half_height);
    int64_t const bottom = bound_units(centre_y + half_height);

    std::optional<Mat4> view;
    for (auto const& animation : m_animations) {
        int64_t const x = int64_t { animation.x } * map::PIXEL_UNITS;
        int64_t const y = int64_t { animation.y } * map::PIXEL_UNITS;
        if (!(left < x && x < right && top < y && y < bottom))
            continue;
        if (hide_queued && animation.queued && animation.queued_tick == hidden_tick)
            continue;
        auto const* frame = sheets.sheet(animation.sheet).frame(animation.current_frame);
        if (frame == nullptr)
            continue;
        if (!view)
            view = view_matrix(camera);
        float const sx = static_cast<float>(int64_t { animation.x } - frame->width / 2);
        float const sy = static_cast<float>(int64_t { animation.y } - frame->height / 2);
        sprites.push_sprite(*view, camera.units_per_pixel, *frame, sx, sy, base::layer_depth(animation.layer), 1.0f);
    }
}

}
