// Client-made textures uploaded on any thread.
#include "render/vulkan/texture_uploader.h"

#include "render/render_log_targets.h"
#include "render/vulkan/vk_error.h"

#include <utility>

namespace quellix::render::vulkan {

// Creates an 8-bit RGBA texture the size of the image, then copies its pixels in through `upload`.
// If either step fails, it logs the image size with the error and returns null.
// VulkanTextureUploader::upload calls it with its mutex held, because the context is single.
std::shared_ptr<Texture> make_image_texture(
    std::shared_ptr<Device> const& device, UploadContext& upload, RgbaImage const& image, bool srgb)
{
    TextureDesc desc;
    desc.width = image.width;
    desc.height = image.height;
    // With the sRGB format, sampling converts the stored values to linear. UNORM returns them as
    // stored.
    desc.format = srgb ? VK_FORMAT_R8G8B8A8_SRGB : VK_FORMAT_R8G8B8A8_UNORM;
    auto texture = Texture::create(device, desc);
    if (!texture) {
        RENDER_STATE_LOG.error(
            "texture of {} x {} not created: {}", image.width, image.height, to_string(texture.error()));
        return nullptr;
    }
    if (auto uploaded = upload.upload(**texture, image.pixels); !uploaded) {
        RENDER_STATE_LOG.error(
            "texture of {} x {} not uploaded: {}", image.width, image.height, to_string(uploaded.error()));
        return nullptr;
    }
    return std::move(*texture);
}

std::shared_ptr<VulkanTextureUploader> VulkanTextureUploader::create(std::shared_ptr<Device> device, bool srgb)
{
    // Each uploader has one UploadContext for its whole life. If the context cannot be made, there
    // is no uploader, so callers of create must handle null.
    auto upload = UploadContext::create(device);
    if (!upload) {
        RENDER_STATE_LOG.error("no uploads away from the frame: {}", to_string(upload.error()));
        return nullptr;
    }
    // The constructor is private, so the shared_ptr is built from `new` rather than make_shared.
    return std::shared_ptr<VulkanTextureUploader>(
        new VulkanTextureUploader(std::move(device), std::move(*upload), srgb));
}

VulkanTextureUploader::VulkanTextureUploader(
    std::shared_ptr<Device> device, std::unique_ptr<UploadContext> upload, bool srgb)
    : m_device(std::move(device))
    , m_srgb(srgb)
    , m_upload(std::move(upload))
{
}

std::shared_ptr<UploadedTexture> VulkanTextureUploader::upload(RgbaImage const& image)
{
    // An image with a zero side is refused before the lock is taken, because Vulkan images need
    // nonzero extents.
    if (image.width == 0 || image.height == 0)
        return nullptr;
    // The lock is held across the GPU copy and its wait, so concurrent callers upload one after
    // another.
    std::lock_guard lock(m_mutex);
    auto texture = make_image_texture(m_device, *m_upload, image, m_srgb);
    if (!texture)
        return nullptr;
    return std::make_shared<VulkanUploadedTexture>(std::move(texture));
}

}
