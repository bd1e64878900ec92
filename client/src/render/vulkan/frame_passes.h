// The frame's passes other than the sprites (background, map tiles, aim line), as the frame encoder calls them.
// The drawing modules that fill these in come with the map, the background and the aim line; until then the
// frame draws none of them.
#pragma once

#include "render/aim_line.h"
#include "render/camera.h"
#include "render/star_free_rect.h"

#include <cstdint>
#include <optional>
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

class FramePasses {
public:
    virtual ~FramePasses() = default;
    /// The starfield (with its star-free rectangle in framebuffer pixels) or, with `grid`, the tutorial's grid.
    virtual void draw_background(PassContext&, bool /*grid*/, float /*dpi_scale*/, std::optional<StarFreePixels>) { }
    /// The map's tiles, once a map was uploaded.
    virtual void draw_map(PassContext&) { }
    /// The aim line when it was armed this frame (the pass then disarms it).
    virtual void draw_aim_line(PassContext&) { }
    /// A skipped frame: forget whatever was armed for it.
    virtual void drop_frame() { }
};

}
