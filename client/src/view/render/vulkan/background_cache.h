// The background (the clear and the star field or grid) kept in an image of its own while what it is drawn from
// does not change, and copied into each frame's image instead of being drawn again. On the software driver one
// full-screen background draw costs several milliseconds of CPU in the driver's threads, a copy of its pixels a
// small part of that; on a frame at rest the background is the same every time.
//
// A frame whose inputs equal the previous frame's (bit for bit) draws the image once and copies it; a frame whose
// inputs changed draws the background directly into its own image, so a moving camera pays nothing extra.
#pragma once

#include "base/result.h"
#include "render/background.h"
#include "render/vulkan/buffer.h"
#include "render/vulkan/device.h"
#include "render/vulkan/frame_passes.h"
#include "render/vulkan/vk_error.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vulkan/vulkan.h>

namespace quellix::render::vulkan {

/// Everything the background's pixels depend on.
struct BackgroundKey {
    BackgroundPush push;
    VkFormat format { VK_FORMAT_UNDEFINED };
    VkExtent2D area { 0, 0 };
    VkViewport viewport {};
};

/// Bit-for-bit equality: equal bits draw equal pixels, and any change (even -0 for 0) only costs a redraw.
bool same_background(BackgroundKey const& a, BackgroundKey const& b);

struct BackgroundCacheCounts {
    /// Times the kept image was drawn.
    uint64_t builds { 0 };
    /// Frames filled from it.
    uint64_t copies { 0 };
};

class BackgroundCache {
public:
    enum class Step : uint8_t {
        /// Draw the background into the frame as usual.
        Draw,
        /// Draw it into the kept image, then copy.
        Build,
        /// Copy the kept image.
        Copy,
    };

    /// What a frame with `key` does, remembered as the previous frame's key.
    Step next(BackgroundKey const& key);

    /// Before the frame's render pass: fills `target` from the kept image as `next` decides, drawing the image
    /// with `draw` (inside a render pass over the image, viewport and scissor set) when it is stale. True when
    /// the target was filled (and left in TRANSFER_DST_OPTIMAL layout); nothing is recorded otherwise.
    Result<bool, VulkanError> fill(std::shared_ptr<Device> const& device, VkCommandBuffer commands,
        CopyTarget const& target, BackgroundKey const& key, std::function<void(VkCommandBuffer)> const& draw);

    /// Drops what is known of earlier frames (the next frame draws directly); the image is kept for reuse.
    void forget();

    BackgroundCacheCounts counts() const { return m_counts; }

private:
    void record_copy(VkCommandBuffer commands, CopyTarget const& target);

    std::shared_ptr<Texture> m_image;
    /// What the image holds, once drawn.
    std::optional<BackgroundKey> m_built;
    std::optional<BackgroundKey> m_previous;
    BackgroundCacheCounts m_counts;
};

}
