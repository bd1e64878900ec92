// The offscreen stand-in for a window surface.
#include "render/vulkan/offscreen_target.h"

#include <algorithm>
#include <fmt/format.h>

namespace quellix::render::vulkan {

std::shared_ptr<OffscreenTarget> OffscreenTarget::create(
    std::shared_ptr<Device> device, std::shared_ptr<OffscreenWindow> window, std::optional<uint32_t> max_side)
{
    // A requested side above the device's largest is cut down to it: with the device at 4096, a
    // request of 8192 gives 4096, and no request gives 4096 too.
    uint32_t const side = std::min(max_side.value_or(device->max_image_side()), device->max_image_side());
    return std::shared_ptr<OffscreenTarget>(new OffscreenTarget(std::move(device), std::move(window), side));
}

// Waits until the device is idle so that no queued work still uses the images when they are
// released.
OffscreenTarget::~OffscreenTarget() { m_device->wait_idle(); }

Result<void, std::string> OffscreenTarget::configure(SurfaceConfig const& config)
{
    std::lock_guard lock(m_mutex);
    // The device is drained before the old image set is replaced.
    m_device->wait_idle();
    auto images = std::make_shared<Images>();
    TextureDesc desc;
    // Each side is clamped separately: 5000 by 300 with a largest side of 4096 gives 4096 by 300.
    desc.width = std::min(config.width, m_max_side);
    desc.height = std::min(config.height, m_max_side);
    desc.format = static_cast<VkFormat>(config.format);
    bool const transfer_dst = !m_window->refuses_copies_in();
    desc.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT
        | (transfer_dst ? VkImageUsageFlags { VK_IMAGE_USAGE_TRANSFER_DST_BIT } : VkImageUsageFlags { 0 });
    desc.label = "offscreen target";
    // One image more than the frame latency, and at least two: a latency of 2 gives 3 images, and
    // 0 gives 2.
    uint32_t const count = std::max(config.max_frame_latency, 1u) + 1;
    for (uint32_t i = 0; i < count; ++i) {
        auto texture = Texture::create(m_device, desc);
        // A failed texture returns before anything is replaced, so the previous images and
        // configuration stay in use.
        if (!texture)
            return Unexpected(to_string(texture.error()));
        images->textures.push_back(std::move(*texture));
    }
    images->transfer_dst = transfer_dst;
    m_images = std::move(images);
    m_config = config;
    m_next_image = 0;
    m_window->target_configured();
    return {};
}

RawAcquire OffscreenTarget::acquire()
{
    std::lock_guard lock(m_mutex);
    // A scripted status is taken before occlusion is considered. A status other than good or
    // suboptimal hands out no image and leaves the ring where it was.
    if (auto const scripted = m_window->take_scripted()) {
        AcquireStatus const status = *scripted;
        if (status != AcquireStatus::Good && status != AcquireStatus::Suboptimal)
            return { status, std::nullopt };
        // A scripted good or suboptimal outcome hands out an image as usual.
        if (!m_images)
            return { AcquireStatus::Outdated, std::nullopt };
        uint32_t const image = m_next_image++ % static_cast<uint32_t>(m_images->textures.size());
        return { status, SurfaceTexture(shared_from_this(), image, m_next_token++) };
    }
    if (m_occluded.load(std::memory_order_relaxed))
        return { AcquireStatus::Occluded, std::nullopt };
    if (!m_images)
        return { AcquireStatus::Outdated, std::nullopt };
    // Images go round in turn, and each hand-out gets a new token: with three images, acquisitions
    // get images 0, 1, 2, 0.
    uint32_t const image = m_next_image++ % static_cast<uint32_t>(m_images->textures.size());
    return { AcquireStatus::Good, SurfaceTexture(shared_from_this(), image, m_next_token++) };
}

SurfaceImage OffscreenTarget::image_of(SurfaceTexture const& texture)
{
    std::lock_guard lock(m_mutex);
    // An index beyond the current set yields an empty image, as with a texture acquired before a
    // reconfiguration to fewer images.
    if (!m_images || texture.image_index() >= m_images->textures.size())
        return {};
    auto const& chosen = *m_images->textures[texture.image_index()];
    SurfaceImage image;
    image.image = chosen.image();
    image.view = chosen.view();
    image.width = chosen.width();
    image.height = chosen.height();
    image.present_layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    image.copyable = true;
    image.transfer_dst = m_images->transfer_dst;
    // Keeps this image set alive with the returned image, even after configure replaces it.
    image.keep_alive = m_images;
    return image;
}

VkResult OffscreenTarget::present(SurfaceTexture&& texture)
{
    // Nothing is sent to the device: the texture is marked presented, the window is told of the
    // frame, and the call reports success.
    texture.mark_presented();
    m_window->frame_presented();
    return VK_SUCCESS;
}

}
