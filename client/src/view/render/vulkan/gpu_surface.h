// What the frame encoder needs of a surface beyond acquiring: the image behind an acquired texture, the
// semaphores around it, and presenting it. Implemented by the window's swapchain and by the offscreen target
// that stands in for it in tests.
#pragma once

#include "render/present_log.h"
#include "render/surface.h"

#include <memory>
#include <vulkan/vulkan.h>

namespace quellix::render::vulkan {

struct SurfaceImage {
    VkImage image { VK_NULL_HANDLE };
    /// A view in the render format.
    VkImageView view { VK_NULL_HANDLE };
    uint32_t width { 0 };
    uint32_t height { 0 };
    /// Signalled when the image may be drawn into; none when it is ready at once (or already waited for).
    VkSemaphore acquired { VK_NULL_HANDLE };
    /// To signal when drawing is done, for the present to wait on; none when presenting needs no wait.
    VkSemaphore render_done { VK_NULL_HANDLE };
    /// The layout the image must be in when presented.
    VkImageLayout present_layout { VK_IMAGE_LAYOUT_PRESENT_SRC_KHR };
    /// Whether the image can be copied from (frame captures).
    bool copyable { false };
    /// Whether the image can be copied into (a kept background).
    bool transfer_dst { false };
    /// Holds what the image belongs to until the frame drawing into it has finished.
    std::shared_ptr<void> keep_alive;
};

class GpuSurface : public PresentSurface {
public:
    /// The image of a texture this surface handed out.
    virtual SurfaceImage image_of(SurfaceTexture const& texture) = 0;
    /// The acquisition's semaphore was waited for by a submission (which will give it back through
    /// `recycle_semaphore` once finished): the texture needs no further wait.
    virtual void acquired_semaphore_taken(SurfaceTexture const& texture) = 0;
    virtual void recycle_semaphore(VkSemaphore semaphore) = 0;
    /// Presents the texture after the submission that signalled its render_done semaphore.
    virtual VkResult present(SurfaceTexture&& texture) = 0;
    /// The source of present statistics; none where presents are not timed.
    virtual std::shared_ptr<PresentStatistics> present_statistics() = 0;
};

}
