// GPU buffers and textures with their own memory, and the one-shot upload of texels into a texture.
#pragma once

#include "base/result.h"
#include "render/vulkan/device.h"
#include "render/vulkan/vk_error.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vulkan/vulkan.h>

namespace quellix::render::vulkan {

class Buffer {
public:
    /// A buffer of `size` bytes; host-visible ones stay mapped for their whole life.
    static Result<std::unique_ptr<Buffer>, VulkanError> create(std::shared_ptr<Device> device, VkDeviceSize size,
        VkBufferUsageFlags usage, bool host_visible, char const* label);
    ~Buffer();
    Buffer(Buffer const&) = delete;
    Buffer& operator=(Buffer const&) = delete;

    VkBuffer handle() const { return m_buffer; }
    VkDeviceSize size() const { return m_size; }
    /// The mapped bytes of a host-visible buffer (coherent), else nullptr.
    void* mapped() const { return m_mapped; }

private:
    Buffer() = default;
    std::shared_ptr<Device> m_device;
    VkBuffer m_buffer { VK_NULL_HANDLE };
    VkDeviceMemory m_memory { VK_NULL_HANDLE };
    VkDeviceSize m_size { 0 };
    void* m_mapped { nullptr };
};

struct TextureDesc {
    uint32_t width { 1 };
    uint32_t height { 1 };
    VkFormat format { VK_FORMAT_R8G8B8A8_SRGB };
    VkImageUsageFlags usage { VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT };
    VkImageAspectFlags aspect { VK_IMAGE_ASPECT_COLOR_BIT };
    /// More than one makes a 2-D array image, viewed as an array.
    uint32_t layers { 1 };
    char const* label { nullptr };
};

/// Bytes per texel of the colour formats textures are made in (1 for 8-bit integer tile numbers, else 4).
uint32_t texel_bytes(VkFormat format);

/// A 2-D image (or array of them) of one mip level and one sample, with its default view.
class Texture {
public:
    static Result<std::shared_ptr<Texture>, VulkanError> create(
        std::shared_ptr<Device> device, TextureDesc const& desc);
    ~Texture();
    Texture(Texture const&) = delete;
    Texture& operator=(Texture const&) = delete;

    VkImage image() const { return m_image; }
    VkImageView view() const { return m_view; }
    VkFormat format() const { return m_format; }
    uint32_t width() const { return m_width; }
    uint32_t height() const { return m_height; }
    uint32_t layers() const { return m_layers; }
    /// The bytes of all its texels: width x height x layers x texel size.
    VkDeviceSize byte_size() const;

private:
    Texture() = default;
    std::shared_ptr<Device> m_device;
    VkImage m_image { VK_NULL_HANDLE };
    VkDeviceMemory m_memory { VK_NULL_HANDLE };
    VkImageView m_view { VK_NULL_HANDLE };
    VkFormat m_format { VK_FORMAT_UNDEFINED };
    uint32_t m_width { 0 };
    uint32_t m_height { 0 };
    uint32_t m_layers { 1 };
};

/// Texture uploads on the main thread: each one is recorded, submitted and waited for, so the texture can be
/// sampled by the next frame without further synchronisation.
class UploadContext {
public:
    static Result<std::unique_ptr<UploadContext>, VulkanError> create(std::shared_ptr<Device> device);
    ~UploadContext();
    UploadContext(UploadContext const&) = delete;
    UploadContext& operator=(UploadContext const&) = delete;

    /// Copies every texel (layer after layer, rows top to bottom) into the texture and leaves it ready for
    /// sampling.
    Result<void, VulkanError> upload(Texture& texture, std::span<uint8_t const> texels);

private:
    UploadContext() = default;
    std::shared_ptr<Device> m_device;
    VkCommandPool m_pool { VK_NULL_HANDLE };
    VkCommandBuffer m_commands { VK_NULL_HANDLE };
    VkFence m_fence { VK_NULL_HANDLE };
    std::unique_ptr<Buffer> m_staging;
};

/// A barrier moving a whole single-level image (all its layers) from one layout to another.
VkImageMemoryBarrier2 image_barrier(VkImage image, VkImageAspectFlags aspect, VkImageLayout from, VkImageLayout to,
    VkPipelineStageFlags2 source_stages, VkAccessFlags2 source_access, VkPipelineStageFlags2 target_stages,
    VkAccessFlags2 target_access);

void record_barriers(VkCommandBuffer commands, std::span<VkImageMemoryBarrier2 const> barriers);

}
