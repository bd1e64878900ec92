// The frame's passes before the sprites, on the GPU: the background (star field or tutorial grid), the map's
// tiles with the fly-under tiles drawn again above the ships, and the aim line. Each keeps its CPU side
// (render/background, render/map_tiles, render/aim_line) and records its draws into the frame's render pass.
#pragma once

#include "base/result.h"
#include "map/map.h"
#include "render/background.h"
#include "render/deferred_release.h"
#include "render/image.h"
#include "render/vulkan/background_cache.h"
#include "render/vulkan/buffer.h"
#include "render/vulkan/device.h"
#include "render/vulkan/frame_passes.h"
#include "render/vulkan/vk_error.h"

#include <memory>
#include <vector>
#include <vulkan/vulkan.h>

namespace quellix::render::vulkan {

struct WorldPassesDesc {
    VkFormat colour_format { VK_FORMAT_UNDEFINED };
    VkFormat depth_format { VK_FORMAT_UNDEFINED };
    uint32_t frames_in_flight { 1 };
    std::pair<uint32_t, uint32_t> star_seeds { 0, 0 };
    /// The pipeline cache the passes' pipelines are made with; none compiles them afresh.
    VkPipelineCache pipeline_cache { VK_NULL_HANDLE };
    /// Whether a background that does not change is kept in an image and copied (see background_cache.h).
    bool background_cache { true };
};

class WorldPasses final : public FramePasses {
public:
    static Result<std::unique_ptr<WorldPasses>, VulkanError> create(
        std::shared_ptr<Device> device, WorldPassesDesc const& desc);
    ~WorldPasses() override;
    WorldPasses(WorldPasses const&) = delete;
    WorldPasses& operator=(WorldPasses const&) = delete;

    void draw_background(
        PassContext& context, bool grid, float dpi_scale, std::optional<StarFreePixels> exclude) override;
    bool copy_background(PassContext& context, CopyTarget const& target, bool grid, float dpi_scale,
        std::optional<StarFreePixels> exclude) override;
    void draw_map(PassContext& context) override;
    void draw_aim_line(PassContext& context) override;
    /// Nothing to forget: what the passes draw is armed in the frame (its aim line, its inputs), which drops it
    /// itself, and what they recorded goes with the frame's unsubmitted commands.
    void drop_frame() override { }

    BackgroundCacheCounts background_cache_counts() const { return m_background_cache.counts(); }

    /// Uploads the 190 tile images of `tileset` (at least 304 x 160) and the map's tiles into new textures;
    /// the old ones go once the frames up to `last_use` have finished.
    Result<void, VulkanError> upload_map(UploadContext& upload, map::TileGrid const& tiles, RgbaImage const& tileset,
        DeferredReleases& releases, uint64_t last_use);
    /// Forgets the uploaded map, so no tiles are drawn until the next upload; its textures go once the frames up to
    /// `last_use` have finished.
    void drop_map(DeferredReleases& releases, uint64_t last_use);
    /// Smooth tile sampling (the bilinear setting).
    void set_bilinear(bool bilinear) { m_bilinear = bilinear; }

private:
    struct MapResources {
        std::shared_ptr<Texture> tileset;
        std::shared_ptr<Texture> tiles;
        VkDescriptorPool pool { VK_NULL_HANDLE };
        VkDescriptorSet nearest { VK_NULL_HANDLE };
        VkDescriptorSet linear { VK_NULL_HANDLE };
    };

    WorldPasses(std::shared_ptr<Device> device, WorldPassesDesc const& desc);

    std::shared_ptr<Device> m_device;
    BackgroundRenderer m_background;
    bool m_srgb { false };

    VkPipelineLayout m_background_layout { VK_NULL_HANDLE };
    VkPipeline m_background_pipeline { VK_NULL_HANDLE };
    /// The same draw into the kept image, which has no depth attachment; none when nothing is kept.
    VkPipeline m_background_cache_pipeline { VK_NULL_HANDLE };
    VkFormat m_colour_format { VK_FORMAT_UNDEFINED };
    BackgroundCache m_background_cache;
    bool m_background_cache_failed { false };

    VkSampler m_nearest { VK_NULL_HANDLE };
    VkSampler m_linear { VK_NULL_HANDLE };
    VkDescriptorSetLayout m_map_set_layout { VK_NULL_HANDLE };
    VkPipelineLayout m_map_layout { VK_NULL_HANDLE };
    VkPipeline m_map_pipeline { VK_NULL_HANDLE };
    std::optional<MapResources> m_map;
    bool m_has_flyunder { false };
    bool m_bilinear { false };

    VkDescriptorSetLayout m_aim_set_layout { VK_NULL_HANDLE };
    VkPipelineLayout m_aim_layout { VK_NULL_HANDLE };
    VkPipeline m_aim_pipeline { VK_NULL_HANDLE };
    VkDescriptorPool m_aim_pool { VK_NULL_HANDLE };
    /// One uniform buffer and set per frame in flight, so a frame never rewrites what another still reads.
    std::vector<std::unique_ptr<Buffer>> m_aim_buffers;
    std::vector<VkDescriptorSet> m_aim_sets;
};

}
