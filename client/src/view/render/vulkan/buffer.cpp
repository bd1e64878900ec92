// Buffers, textures and uploads.
#include "render/vulkan/buffer.h"

#include <algorithm>
#include <cstring>

namespace quellix::render::vulkan {

namespace {

// Picks a memory type that matches both the resource's allowed types and the requested properties,
// and allocates exactly the required size for one resource. When no type matches, it reports
// VK_ERROR_OUT_OF_DEVICE_MEMORY with its own message instead of calling the driver.
Result<VkDeviceMemory, VulkanError> allocate(
    Device const& device, VkMemoryRequirements const& requirements, VkMemoryPropertyFlags properties)
{
    auto const type = device.memory_type(requirements.memoryTypeBits, properties);
    if (!type)
        return Unexpected(VulkanError { VK_ERROR_OUT_OF_DEVICE_MEMORY, "no suitable memory type" });
    VkMemoryAllocateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    info.allocationSize = requirements.size;
    info.memoryTypeIndex = *type;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    TRY(check(vkAllocateMemory(device.handle(), &info, nullptr, &memory), "vkAllocateMemory"));
    return memory;
}

}

// Only the two R8 formats count as 1 byte; any other format counts as 4. A 256 x 256 R8_UINT image
// is therefore 65,536 bytes, and the same size in RGBA8 is 262,144.
uint32_t texel_bytes(VkFormat format)
{
    switch (format) {
    case VK_FORMAT_R8_UINT:
    case VK_FORMAT_R8_UNORM:
        return 1;
    default:
        return 4;
    }
}

// The buffer is owned by a unique_ptr from the start, so when a TRY returns early its destructor
// frees whatever handles were already made; this is why the destructor checks each handle for
// null.
Result<std::unique_ptr<Buffer>, VulkanError> Buffer::create(
    std::shared_ptr<Device> device, VkDeviceSize size, VkBufferUsageFlags usage, bool host_visible, char const* label)
{
    std::unique_ptr<Buffer> buffer(new Buffer());
    // Set first, because the destructor reads m_device on every early return.
    buffer->m_device = std::move(device);
    buffer->m_size = size;
    VkDevice const handle = buffer->m_device->handle();
    VkBufferCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    TRY(check(vkCreateBuffer(handle, &info, nullptr, &buffer->m_buffer), "vkCreateBuffer"));
    if (label != nullptr)
        buffer->m_device->set_name(VK_OBJECT_TYPE_BUFFER, reinterpret_cast<uint64_t>(buffer->m_buffer), label);
    VkMemoryRequirements requirements {};
    vkGetBufferMemoryRequirements(handle, buffer->m_buffer, &requirements);
    // Host-visible memory is also coherent, so writes through the mapped pointer need no flush;
    // device-local memory is never mapped.
    VkMemoryPropertyFlags const properties = host_visible
        ? VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT
        : VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    buffer->m_memory = TRY(allocate(*buffer->m_device, requirements, properties));
    // Bound at offset 0 because each buffer has its own allocation.
    TRY(check(vkBindBufferMemory(handle, buffer->m_buffer, buffer->m_memory, 0), "vkBindBufferMemory"));
    // Mapped once for the buffer's whole life; there is no unmap, since vkFreeMemory in the
    // destructor implicitly unmaps memory.
    if (host_visible)
        TRY(check(vkMapMemory(handle, buffer->m_memory, 0, VK_WHOLE_SIZE, 0, &buffer->m_mapped), "vkMapMemory"));
    return buffer;
}

// The buffer is destroyed before the memory bound to it is freed.
Buffer::~Buffer()
{
    VkDevice const handle = m_device->handle();
    if (m_buffer != VK_NULL_HANDLE)
        vkDestroyBuffer(handle, m_buffer, nullptr);
    if (m_memory != VK_NULL_HANDLE)
        vkFreeMemory(handle, m_memory, nullptr);
}

// Like Buffer::create, the half-built texture is owned from the start so a failed step frees what
// was made. Memory is always device-local, and texels reach it only through UploadContext::upload.
Result<std::shared_ptr<Texture>, VulkanError> Texture::create(std::shared_ptr<Device> device, TextureDesc const& desc)
{
    std::shared_ptr<Texture> texture(new Texture());
    texture->m_device = std::move(device);
    texture->m_format = desc.format;
    texture->m_width = desc.width;
    texture->m_height = desc.height;
    // A layer count of 0 is raised to 1, so byte_size and the view never see zero layers.
    texture->m_layers = std::max(desc.layers, 1u);
    VkDevice const handle = texture->m_device->handle();

    VkImageCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = desc.format;
    info.extent = { desc.width, desc.height, 1 };
    info.mipLevels = 1;
    info.arrayLayers = texture->m_layers;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = desc.usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    TRY(check(vkCreateImage(handle, &info, nullptr, &texture->m_image), "vkCreateImage"));
    if (desc.label != nullptr)
        texture->m_device->set_name(VK_OBJECT_TYPE_IMAGE, reinterpret_cast<uint64_t>(texture->m_image), desc.label);
    VkMemoryRequirements requirements {};
    vkGetImageMemoryRequirements(handle, texture->m_image, &requirements);
    texture->m_memory = TRY(allocate(*texture->m_device, requirements, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT));
    TRY(check(vkBindImageMemory(handle, texture->m_image, texture->m_memory, 0), "vkBindImageMemory"));

    VkImageViewCreateInfo view {};
    view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    view.image = texture->m_image;
    // Only more than one layer gives an array view; a single layer is viewed as a plain 2-D image.
    view.viewType = texture->m_layers > 1 ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;
    view.format = desc.format;
    // The view uses desc.aspect, while the upload and the barriers in this file always name the
    // colour aspect.
    view.subresourceRange = { desc.aspect, 0, 1, 0, texture->m_layers };
    TRY(check(vkCreateImageView(handle, &view, nullptr, &texture->m_view), "vkCreateImageView"));
    return texture;
}

VkDeviceSize Texture::byte_size() const
{
    // The width is widened to 64 bits before the multiply. For example, 16384 x 16384 x 4 layers x
    // 4 bytes is 4,294,967,296, one past the largest 32-bit value.
    return VkDeviceSize { m_width } * m_height * m_layers * texel_bytes(m_format);
}

// Freed in dependency order: the view, then the image, then its memory.
Texture::~Texture()
{
    VkDevice const handle = m_device->handle();
    if (m_view != VK_NULL_HANDLE)
        vkDestroyImageView(handle, m_view, nullptr);
    if (m_image != VK_NULL_HANDLE)
        vkDestroyImage(handle, m_image, nullptr);
    if (m_memory != VK_NULL_HANDLE)
        vkFreeMemory(handle, m_memory, nullptr);
}

// The pool's reset flag lets the single command buffer be begun again for each upload. The fence
// is created unsignalled, which matches the submit, wait and reset cycle in upload.
Result<std::unique_ptr<UploadContext>, VulkanError> UploadContext::create(std::shared_ptr<Device> device)
{
    std::unique_ptr<UploadContext> context(new UploadContext());
    context->m_device = std::move(device);
    VkDevice const handle = context->m_device->handle();
    VkCommandPoolCreateInfo pool {};
    pool.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pool.queueFamilyIndex = context->m_device->queue_family();
    TRY(check(vkCreateCommandPool(handle, &pool, nullptr, &context->m_pool), "vkCreateCommandPool"));
    VkCommandBufferAllocateInfo allocate {};
    allocate.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    allocate.commandPool = context->m_pool;
    allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocate.commandBufferCount = 1;
    TRY(check(vkAllocateCommandBuffers(handle, &allocate, &context->m_commands), "vkAllocateCommandBuffers"));
    VkFenceCreateInfo fence {};
    fence.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    TRY(check(vkCreateFence(handle, &fence, nullptr, &context->m_fence), "vkCreateFence"));
    return context;
}

UploadContext::~UploadContext()
{
    VkDevice const handle = m_device->handle();
    m_staging.reset();
    if (m_fence != VK_NULL_HANDLE)
        vkDestroyFence(handle, m_fence, nullptr);
    if (m_pool != VK_NULL_HANDLE)
        vkDestroyCommandPool(handle, m_pool, nullptr);
}

// Extra texels past byte_size are ignored; fewer fail before anything is recorded.
Result<void, VulkanError> UploadContext::upload(Texture& texture, std::span<uint8_t const> texels)
{
    VkDeviceSize const size = texture.byte_size();
    if (texels.size() < size)
        return Unexpected(VulkanError { VK_ERROR_UNKNOWN, "texture upload with too few texels" });
    // The staging buffer only grows: after a 1 MiB upload, a 256 KiB one reuses it. Because each
    // earlier upload was waited for, the GPU no longer reads the old buffer when it is replaced.
    if (!m_staging || m_staging->size() < size)
        m_staging = TRY(Buffer::create(m_device, size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true, "upload staging"));
    std::memcpy(m_staging->mapped(), texels.data(), static_cast<std::size_t>(size));

    VkCommandBufferBeginInfo begin {};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    TRY(check(vkBeginCommandBuffer(m_commands, &begin), "vkBeginCommandBuffer"));
    // From UNDEFINED, because the copy overwrites every texel of every layer.
    VkImageMemoryBarrier2 const to_copy = image_barrier(texture.image(), VK_IMAGE_ASPECT_COLOR_BIT,
        VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_2_NONE, VK_ACCESS_2_NONE,
        VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT);
    record_barriers(m_commands, { &to_copy, 1 });
    VkBufferImageCopy region {};
    // One region covers all layers, and the rows are tightly packed (buffer row length 0), so the
    // staging bytes must be laid out layer after layer.
    region.imageSubresource = { VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, texture.layers() };
    region.imageExtent = { texture.width(), texture.height(), 1 };
    vkCmdCopyBufferToImage(
        m_commands, m_staging->handle(), texture.image(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    VkImageMemoryBarrier2 const to_sample = image_barrier(texture.image(), VK_IMAGE_ASPECT_COLOR_BIT,
        VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_COPY_BIT,
        VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
    record_barriers(m_commands, { &to_sample, 1 });
    TRY(check(vkEndCommandBuffer(m_commands), "vkEndCommandBuffer"));

    VkCommandBufferSubmitInfo commands {};
    commands.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO;
    commands.commandBuffer = m_commands;
    VkSubmitInfo2 submit {};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO_2;
    submit.commandBufferInfoCount = 1;
    submit.pCommandBufferInfos = &commands;
    TRY(check(m_device->submit(submit, m_fence), "upload submit"));
    // Blocks the calling thread until the GPU finishes, then resets the fence so the next upload
    // can wait on it again.
    TRY(check(vkWaitForFences(m_device->handle(), 1, &m_fence, VK_TRUE, UINT64_MAX), "upload wait"));
    TRY(check(vkResetFences(m_device->handle(), 1, &m_fence), "vkResetFences"));
    return {};
}

// Always mip level 0 and every layer from 0 on. Both queue families are ignored, so the barrier
// never transfers ownership between queues.
VkImageMemoryBarrier2 image_barrier(VkImage image, VkImageAspectFlags aspect, VkImageLayout from, VkImageLayout to,
    VkPipelineStageFlags2 source_stages, VkAccessFlags2 source_access, VkPipelineStageFlags2 target_stages,
    VkAccessFlags2 target_access)
{
    VkImageMemoryBarrier2 barrier {};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2;
    barrier.srcStageMask = source_stages;
    barrier.srcAccessMask = source_access;
    barrier.dstStageMask = target_stages;
    barrier.dstAccessMask = target_access;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = { aspect, 0, 1, 0, VK_REMAINING_ARRAY_LAYERS };
    return barrier;
}

// Records only image barriers, with no buffer or global memory barriers.
void record_barriers(VkCommandBuffer commands, std::span<VkImageMemoryBarrier2 const> barriers)
{
    VkDependencyInfo dependency {};
    dependency.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
    dependency.imageMemoryBarrierCount = static_cast<uint32_t>(barriers.size());
    dependency.pImageMemoryBarriers = barriers.data();
    vkCmdPipelineBarrier2(commands, &dependency);
}

}
