// Short-lived pictures in the world (explosions, weapon trails, warp flashes): a run of frames of one classic
// sheet played once at a fixed map position over a number of ticks. The list is advanced to the simulation's
// tick once per frame, dropping what has ended, and its visible part is pushed as sprites at the start of a
// frame that shows the game.
#pragma once

#include "render/camera.h"
#include "render/game_sprites.h"
#include "render/sprite_renderer.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace quellix::render {

struct RunningAnimation {
    /// Came through the client's Animation event (which the game view may hide for one tick).
    bool queued { false };
    uint32_t queued_tick { 0 };
    /// Ticks from the first frame to the end.
    uint32_t duration { 0 };
    /// The tick from which `remaining` was last counted.
    uint32_t start_tick { 0 };
    /// Ticks left; 0 is finished.
    uint32_t remaining { 0 };
    /// The picture's centre in world pixels.
    int32_t x { 0 };
    int32_t y { 0 };
    uint16_t current_frame { 0 };
    uint16_t first_frame { 0 };
    /// One past the last frame.
    uint16_t end_frame { 0 };
    /// The draw level.
    base::Layer layer { base::Layer::Bottom };
    SheetId sheet { SheetId::Ships };

    /// A new animation of frames [first, end) over `duration` ticks from `start_tick`.
    static RunningAnimation start(SheetId sheet, uint16_t first, uint16_t end, uint32_t duration, uint32_t start_tick,
        int32_t x, int32_t y, base::Layer layer);
};

class AnimationRenderer {
public:
    std::vector<RunningAnimation>& animations() { return m_animations; }

    /// Brings every animation to `tick`: each frame shows for duration / frames ticks, the last one until the
    /// end; an animation that has run out is removed (the last one moves into its place).
    void advance_animations(uint32_t tick);

    /// Pushes the animations inside the camera's view (with a margin of 128 pixels), each as its current frame
    /// centred on its position; while `hide_queued` is set, those queued at `hidden_tick` are skipped.
    void draw_animations(Camera& camera, SpriteRenderer& sprites, GameSprites const& sheets) const;

    /// Set by the game view each frame: the shown time lies behind the last simulated tick.
    bool hide_queued { false };
    uint32_t hidden_tick { 0 };

private:
    std::vector<RunningAnimation> m_animations;
    std::optional<uint32_t> m_last_tick;
};

/// The game view's running animations, pushed as sprites at the start of a frame that shows the game.
class AnimationList {
public:
    virtual ~AnimationList() = default;
    virtual void draw(SpriteRenderer& sprites, Camera& world_camera) = 0;
};

/// The animations of one frame as the frame encoder draws them, first in the render pass.
class FrameAnimations final : public AnimationList {
public:
    FrameAnimations(AnimationRenderer const& animations, GameSprites const& sheets)
        : m_animations(animations)
        , m_sheets(sheets)
    {
    }
    void draw(SpriteRenderer& sprites, Camera& world_camera) override
    {
        m_animations.draw_animations(world_camera, sprites, m_sheets);
    }

private:
    AnimationRenderer const& m_animations;
    GameSprites const& m_sheets;
};

}
