// The GPU side of the sprite renderer: the two pipelines (depth-writing sprites, and coverage sprites that do
// not write depth), the samplers, one descriptor set per registered texture and sampler, the placeholder that
// released ids point at, and one instance buffer per frame in flight. The CPU side (render/sprite_renderer)
// decides what is drawn; this writes its upload plan into the frame's buffer and records the draws.
#pragma once

#include "base/result.h"
#include "render/deferred_release.h"
#include "render/sprite_renderer.h"
#include "render/vulkan/buffer.h"
#include "render/vulkan/device.h"
#include "render/vulkan/vk_error.h"

#include <cstdint>
#include <memory>
#include <vector>
#include <vulkan/vulkan.h>

namespace quellix::render::vulkan {

class SpritePipeline {
public:
    static Result<std::unique_ptr<SpritePipeline>, VulkanError> create(std::shared_ptr<Device> device,
        UploadContext& upload, VkFormat colour_format, VkFormat depth_format, uint32_t capacity,
        uint32_t frames_in_flight, VkPipelineCache cache = VK_NULL_HANDLE);
    ~SpritePipeline();
    SpritePipeline(SpritePipeline const&) = delete;
    SpritePipeline& operator=(SpritePipeline const&) = delete;

    /// Points `id` at `texture` (a new id, or one the CPU side reused); a linear descriptor only when asked.
    /// What the id pointed at before is released once the frames up to `last_use` have finished.
    Result<void, VulkanError> bind_texture(
        uint32_t id, std::shared_ptr<Texture> texture, bool linear, DeferredReleases& releases, uint64_t last_use);
    /// Points `id` at the placeholder; the texture it had is released after `last_use`.
    void unbind_texture(uint32_t id, DeferredReleases& releases, uint64_t last_use);

    /// Writes everything `sprites` holds into frame slot `slot`'s instance buffer and draws it; call inside the
    /// frame's render pass, at `now_ms` on the process clock. Leaves `sprites` empty for the next frame.
    void upload_and_draw(VkCommandBuffer commands, SpriteRenderer& sprites, uint32_t slot, double now_ms);

private:
    struct Descriptor {
        VkDescriptorSet set { VK_NULL_HANDLE };
        VkDescriptorPool pool { VK_NULL_HANDLE };
    };
    struct Binding {
        std::shared_ptr<Texture> texture;
        Descriptor nearest;
        Descriptor linear;
    };

    SpritePipeline() = default;
    Result<Descriptor, VulkanError> allocate_set(VkImageView view, VkSampler sampler);
    void retire(Binding binding, DeferredReleases& releases, uint64_t last_use);

    std::shared_ptr<Device> m_device;
    VkSampler m_nearest { VK_NULL_HANDLE };
    VkSampler m_linear { VK_NULL_HANDLE };
    VkDescriptorSetLayout m_set_layout { VK_NULL_HANDLE };
    VkPipelineLayout m_layout { VK_NULL_HANDLE };
    VkPipeline m_sprites { VK_NULL_HANDLE };
    VkPipeline m_coverage { VK_NULL_HANDLE };
    std::vector<VkDescriptorPool> m_pools;
    std::shared_ptr<Texture> m_placeholder_texture;
    Descriptor m_placeholder;
    std::vector<Binding> m_bindings;
    std::vector<std::unique_ptr<Buffer>> m_instances;
    std::vector<SpriteDraw> m_draws;
};

}
