// The frame's passes other than the sprites (background, map tiles, aim line), as the frame encoder calls them.
// The drawing modules that fill these in come with the map, the background and the aim line; until then the
// frame draws none of them.
#pragma once

#include "render/aim_line.h"
#include "render/camera.h"
#include "render/star_free_rect.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>
#include <vulkan/vulkan.h>

namespace quellix::render::vulkan {

struct PassContext {
    VkCommandBuffer commands;
    Camera& world_camera;
    /// The aim line's block as the view armed it for this frame.
    AimLineRenderer& aim_line;
    /// The frame slot in flight (for per-frame buffers).
    uint32_t slot;
};

/// The frame's colour image as a copy before its render pass sees it.
struct CopyTarget {
    VkImage image { VK_NULL_HANDLE };
    /// The format the frame draws in (the image's view).
    VkFormat format { VK_FORMAT_UNDEFINED };
    /// The part of the image the frame draws.
    VkExtent2D area { 0, 0 };
    VkViewport viewport {};
    /// Whether the image accepts copies into it.
    bool transfer_dst { false };
    /// What the frame holds until it has finished.
    std::vector<std::shared_ptr<void>>* keep_alive { nullptr };
};

class FramePasses {
public:
    virtual ~FramePasses() = default;
    /// The starfield (with its star-free rectangle in framebuffer pixels) or, with `grid`, the tutorial's grid.
    virtual void draw_background(PassContext&, bool grid, float dpi_scale, std::optional<StarFreePixels>) = 0;
    /// Before the render pass: fills the target with the cleared background of `draw_background`'s arguments from
    /// an image kept while they do not change, recording the copy (and the image's redraw when it is stale). True
    /// when it did: the pass then neither clears the colour nor draws the background. The target is left in
    /// TRANSFER_DST_OPTIMAL layout.
    virtual bool copy_background(
        PassContext&, CopyTarget const&, bool grid, float dpi_scale, std::optional<StarFreePixels>)
        = 0;
    /// The map's tiles, once a map was uploaded.
    virtual void draw_map(PassContext&) = 0;
    /// The aim line when it was armed this frame (the pass then disarms it).
    virtual void draw_aim_line(PassContext&) = 0;
    /// A skipped frame: forget whatever was armed for it.
    virtual void drop_frame() = 0;
};

}
