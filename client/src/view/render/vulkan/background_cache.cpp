// The kept background image: when to draw it, and the copy into the frame.
#include "render/vulkan/background_cache.h"

#include <cstring>

namespace quellix::render::vulkan {

// The push constants and the viewport are compared as raw bytes with memcmp, so two NaNs with the
// same bits count as equal and 0.0f differs from -0.0f; format and area are compared field by
// field.
bool same_background(BackgroundKey const& a, BackgroundKey const& b)
{
    return std::memcmp(&a.push, &b.push, sizeof a.push) == 0 && a.format == b.format && a.area.width == b.area.width
        && a.area.height == b.area.height && std::memcmp(&a.viewport, &b.viewport, sizeof a.viewport) == 0;
}

// Both tests read the stored keys before m_previous is overwritten. Trace with key K: first frame
// has no built or previous key, so Draw; second frame matches m_previous, so Build; third matches
// m_built, so Copy. A different key K2 then gives Draw, and a second K2 gives Build.
BackgroundCache::Step BackgroundCache::next(BackgroundKey const& key)
{
    bool const held = m_built && same_background(*m_built, key);
    bool const stable = m_previous && same_background(*m_previous, key);
    // Updated on every call, Copy included, so after any change the new key has to repeat once
    // before the image is redrawn.
    m_previous = key;
    if (held)
        return Step::Copy;
    return stable ? Step::Build : Step::Draw;
}

// m_image survives, so the next Build with the same format and size redraws into it without
// allocating.
void BackgroundCache::forget()
{
    m_previous.reset();
    m_built.reset();
}

Result<bool, VulkanError> BackgroundCache::fill(std::shared_ptr<Device> const& device, VkCommandBuffer commands,
    CopyTarget const& target, BackgroundKey const& key, std::function<void(VkCommandBuffer)> const& draw)
{
    // A Draw step records nothing here; the caller then draws the background in its own pass as
    // usual.
    Step const step = next(key);
    if (step == Step::Draw)
        return false;
    if (step == Step::Build) {
        // A new image is made only when the format or size changed; otherwise the old one is
        // redrawn in place.
        if (!m_image || m_image->format() != key.format || m_image->width() != key.area.width
            || m_image->height() != key.area.height) {
            // Frames in flight that copy from the old image hold it (keep_alive) until they finish.
            m_image.reset();
            // Cleared before the create, so if Texture::create fails the cache holds neither image
            // nor key, and the next frame with the same key takes Build again and retries the
            // allocation.
            m_built.reset();
            TextureDesc desc;
            desc.width = key.area.width;
            desc.height = key.area.height;
            desc.format = key.format;
            // Colour attachment so it can be drawn into, transfer source so record_copy can copy
            // out of it.
            desc.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
            desc.label = "background cache";
            m_image = TRY(Texture::create(device, desc));
        }
        // Earlier frames' copies out of the image finish before it is drawn again.
        VkImageMemoryBarrier2 const to_draw = image_barrier(m_image->image(), VK_IMAGE_ASPECT_COLOR_BIT,
            VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_2_COPY_BIT,
            VK_ACCESS_2_NONE, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT);
        // The old layout is UNDEFINED, so earlier contents may be discarded, which costs nothing
        // because loadOp clears the whole render area.
        record_barriers(commands, { &to_draw, 1 });

        // The frame's own clear, so that the image holds exactly what the frame would have before its map.
        VkRenderingAttachmentInfo colour {};
        colour.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
        colour.imageView = m_image->view();
        colour.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        colour.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
        colour.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        colour.clearValue.color = { { 0.0f, 0.0f, 0.0f, 1.0f } };
        VkRenderingInfo rendering {};
        rendering.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
        // key.area equals the image's size here, because the image was just checked or made with
        // that size.
        rendering.renderArea = { { 0, 0 }, key.area };
        rendering.layerCount = 1;
        rendering.colorAttachmentCount = 1;
        rendering.pColorAttachments = &colour;
        vkCmdBeginRendering(commands, &rendering);
        // The key's own viewport is used, so the kept pixels match what a direct Draw of the same
        // key would produce.
        vkCmdSetViewport(commands, 0, 1, &key.viewport);
        VkRect2D const scissor { { 0, 0 }, key.area };
        vkCmdSetScissor(commands, 0, 1, &scissor);
        // The callback records into this open pass and must not begin or end rendering itself.
        draw(commands);
        vkCmdEndRendering(commands);

        VkImageMemoryBarrier2 const to_copy
            = image_barrier(m_image->image(), VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_READ_BIT);
        // Leaves the image in TRANSFER_SRC_OPTIMAL, the layout record_copy names as its source on
        // this and every later Copy frame.
        record_barriers(commands, { &to_copy, 1 });
        // Set only after every command was recorded; the early return from a failed create leaves
        // it empty.
        m_built = key;
        ++m_counts.builds;
    }
    // Reached on both Build and Copy.
    record_copy(commands, target);
    return true;
}

// The copy's extent is target.area at offset zero, so the target's area must not be larger than
// the kept image.
void BackgroundCache::record_copy(VkCommandBuffer commands, CopyTarget const& target)
{
    // The target's earlier contents are discarded; its earlier writes (a previous frame's pass or copy) come first.
    VkImageMemoryBarrier2 const to_fill = image_barrier(target.image, VK_IMAGE_ASPECT_COLOR_BIT,
        VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
        VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_2_COPY_BIT,
        VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_2_COPY_BIT,
        VK_ACCESS_2_TRANSFER_WRITE_BIT);
    record_barriers(commands, { &to_fill, 1 });
    VkImageCopy region {};
    region.srcSubresource = { VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1 };
    region.dstSubresource = { VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1 };
    region.extent = { target.area.width, target.area.height, 1 };
    vkCmdCopyImage(commands, m_image->image(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target.image,
        VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    // The frame's list takes a shared owner of the image, so a later Build that resets m_image
    // does not destroy it while that frame's copy may still read it.
    if (target.keep_alive != nullptr)
        target.keep_alive->push_back(m_image);
    ++m_counts.copies;
}

}
