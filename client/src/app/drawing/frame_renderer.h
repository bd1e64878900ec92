// FrameRenderer: what the frame loop and the drawing ask of the renderer (acquisition ahead of drawing, pacing
// deadlines, presenting, the display settings the redraw hands it, the CPU frame and the texture door the drawing
// fills, the acquisition's timings the frame trace reads). The Vulkan render state implements it for the window
// (vulkan_renderer/vulkan_frame_renderer.h); tests use a scripted one, so the frame scheduling runs without a GPU.
#pragma once

#include "render/frame_acquisition.h"
#include "render/frame_deadline.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace quellix::render {
class FrameResources;
class RenderFrame;
}

namespace quellix::app {

class SpriteSet;

/// What drawing one frame gave. The numbers are the application's.
enum class RedrawResult : uint8_t {
    /// Nothing was presented and nothing is to be retried (the window has no area).
    Nothing = 0,
    /// Presented, or the surface had no image this time (`last_acquire_failed` tells which).
    Handled = 1,
    /// The surface or the device can no longer be used.
    Fatal = 2,
};

class FrameRenderer {
public:
    virtual ~FrameRenderer() = default;

    /// The window's inner size changed (physical pixels); a size of 0 leaves the surface unconfigured.
    virtual void resize(uint32_t width, uint32_t height) = 0;
    /// Drains the display's present reports into pacing (every frame that is not free-running).
    virtual void on_presented() = 0;
    /// When the next frame should begin to meet its present deadline (process-clock ms); none without pacing.
    virtual std::optional<double> next_deadline_ms() = 0;
    /// Acquires ahead on the main thread; true when the surface or device is lost for good.
    virtual bool prepare_frame() = 0;
    /// Acquires through the drawable-acquire worker, which calls `wake` when it has finished.
    virtual render::AsyncPrepare prepare_frame_async(std::function<bool()> const& wake) = 0;
    /// Takes a finished acquisition nobody wants (covered or sizeless window) and gives its image back.
    virtual void poll_acquire() = 0;
    virtual void discard_prepared_frame() = 0;
    virtual bool drawable_held() const = 0;
    virtual bool configured() const = 0;
    /// The last frame found no surface image to draw into.
    virtual bool last_acquire_failed() const = 0;
    /// Whether presentation waits for the display's refresh.
    virtual bool present_vsynced() const = 0;
    /// Encodes, submits and presents what was queued for this frame; a session's sprites also draw its running
    /// animations.
    virtual RedrawResult render_frame(bool stars, SpriteSet const* sprites) = 0;

    // Display settings.

    virtual void set_frame_pacing(render::FramePacingSetting setting) = 0;
    /// Texture smoothing of the map's tiles; the sprites' is the CPU frame's.
    virtual void set_map_bilinear(bool bilinear) = 0;
    /// The world zoom in use.
    virtual float zoom() const = 0;
    virtual void set_zoom(float zoom) = 0;
    virtual void set_hud_scale(float scale) = 0;
    virtual void set_nametag_scale(float scale) = 0;
    virtual float classic_hud_scale() const = 0;
    virtual void set_classic_hud_scale(float scale) = 0;
    /// The window's physical pixels per logical pixel, which the cameras and the interface scale follow.
    virtual float dpi_scale() const = 0;
    virtual void set_dpi_scale(float scale) = 0;
    /// Rebuilds the cameras for the window size and the current scales.
    virtual void update_projection(uint32_t width, uint32_t height) = 0;
    virtual void set_camera_position(float x, float y) = 0;
    /// Drops the map markers whose expiry the tick has reached (31-bit ticks).
    virtual void expire_markers(uint32_t tick) = 0;
    /// The session whose world the frames showed has ended: its map's tiles, running animations and markers go,
    /// and the frames show no world until another session draws one.
    virtual void forget_world() = 0;
    virtual bool srgb() const = 0;

    /// Lets go of a drawable held ahead and waits for the GPU, before the program ends.
    virtual void shut_down() = 0;
    /// When the frame being drawn is expected on the display (process-clock ms); none without pacing.
    virtual std::optional<double> display_target_ms() = 0;
    /// The renderer's CPU frame, which the drawing modules fill; none before the render state has one.
    virtual render::RenderFrame* frame() = 0;
    /// The renderer's door for textures and the map's tiles; none before the render state has one.
    virtual render::FrameResources* resources() = 0;
    /// The acquisition of the frame being drawn (its timings, its surface, its pacing), which the frame trace
    /// reads; none when the frames reach no display.
    virtual render::FrameAcquisition const* acquisition() const = 0;
};

}
