// Client-made textures uploaded away from the frame's thread: a large picture (the radar's, up to 1920 texels a
// side) takes the GPU milliseconds to copy, and the upload waits for that copy. The uploader has its own command
// pool and fence; the device's queue is shared under the device's lock.
#pragma once

#include "render/image.h"
#include "render/vulkan/buffer.h"
#include "render/vulkan/device.h"

#include <memory>
#include <mutex>

namespace quellix::render::vulkan {

/// What the uploader makes: the texture, ready to sample.
struct VulkanUploadedTexture final : UploadedTexture {
    explicit VulkanUploadedTexture(std::shared_ptr<Texture> made)
        : texture(std::move(made))
    {
    }
    std::shared_ptr<Texture> texture;
};

/// An 8-bit RGBA texture of the image (sRGB when `srgb`), uploaded through `upload`; none, with a log line, when
/// it could not be made.
std::shared_ptr<Texture> make_image_texture(
    std::shared_ptr<Device> const& device, UploadContext& upload, RgbaImage const& image, bool srgb);

class VulkanTextureUploader final : public TextureUploader {
public:
    /// None, with a log line, when its command pool or fence could not be made.
    static std::shared_ptr<VulkanTextureUploader> create(std::shared_ptr<Device> device, bool srgb);

    std::shared_ptr<UploadedTexture> upload(RgbaImage const& image) override;

private:
    VulkanTextureUploader(std::shared_ptr<Device> device, std::unique_ptr<UploadContext> upload, bool srgb);

    std::shared_ptr<Device> m_device;
    bool m_srgb;
    /// One upload at a time: the context's command buffer, staging buffer and fence are single.
    std::mutex m_mutex;
    std::unique_ptr<UploadContext> m_upload;
};

}
