// Pipelines, resources and draws of the background, map and aim-line passes.
#include "render/vulkan/world_passes.h"

#include "base/layer.h"
#include "render/map_tiles.h"
#include "render/vulkan/formats.h"
#include "render/vulkan/pipeline_builder.h"
#include "render/vulkan/vulkan_log_targets.h"

#include <array>
#include <cstring>

#include "shaders/aim_line_frag.h"
#include "shaders/aim_line_vert.h"
#include "shaders/background_frag.h"
#include "shaders/background_vert.h"
#include "shaders/map_frag.h"
#include "shaders/map_vert.h"

namespace quellix::render::vulkan {

namespace {

// Depth pushed for the first map draw; the second draw of the fly-under tiles uses FLYUNDER_DEPTH
// instead.
constexpr float MAP_DEPTH = base::layer_depth(base::Layer::Tiles);
/// The top of the ships' level: sprites from the tiles' level up to the ships' lie between the two map passes.
constexpr float FLYUNDER_DEPTH = base::layer_depth(base::Layer::AfterShips) + 0.9f;

struct MapPush {
    Mat4 mvp;
    float depth;
    uint32_t flyunder;
};

// Makes a pool with the given sizes and set count. It passes no create flags, so its sets cannot
// be freed one by one and go only when the whole pool is destroyed.
Result<VkDescriptorPool, VulkanError> descriptor_pool(
    VkDevice device, std::span<VkDescriptorPoolSize const> sizes, uint32_t max_sets)
{
    VkDescriptorPoolCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    info.maxSets = max_sets;
    info.poolSizeCount = static_cast<uint32_t>(sizes.size());
    info.pPoolSizes = sizes.data();
    VkDescriptorPool pool = VK_NULL_HANDLE;
    TRY(check(vkCreateDescriptorPool(device, &info, nullptr, &pool), "vkCreateDescriptorPool"));
    return pool;
}

// Allocates one set of `layout` from `pool`. A full pool comes back as the error from check.
Result<VkDescriptorSet, VulkanError> allocate_set(VkDevice device, VkDescriptorPool pool, VkDescriptorSetLayout layout)
{
    VkDescriptorSetAllocateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    info.descriptorPool = pool;
    info.descriptorSetCount = 1;
    info.pSetLayouts = &layout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    TRY(check(vkAllocateDescriptorSets(device, &info, &set), "vkAllocateDescriptorSets"));
    return set;
}

// Fills bindings 0 to 3 of a map set, which alternate: even bindings are sampled images and odd
// ones are samplers. For example, i = 2 gives the tile-number view as a sampled image. The order
// of `images` must therefore match map_bindings in create.
void write_map_set(VkDevice device, VkDescriptorSet set, VkImageView tileset, VkSampler tile_sampler, VkImageView tiles,
    VkSampler number_sampler)
{
    std::array<VkDescriptorImageInfo, 4> const images { {
        { VK_NULL_HANDLE, tileset, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL },
        { tile_sampler, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED },
        { VK_NULL_HANDLE, tiles, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL },
        { number_sampler, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED },
    } };
    // Zero-initialised, so pNext is null and dstArrayElement is 0 for every write.
    std::array<VkWriteDescriptorSet, 4> writes {};
    for (uint32_t i = 0; i < writes.size(); ++i) {
        writes[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        writes[i].dstSet = set;
        writes[i].dstBinding = i;
        writes[i].descriptorCount = 1;
        writes[i].descriptorType = i % 2 == 0 ? VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE : VK_DESCRIPTOR_TYPE_SAMPLER;
        writes[i].pImageInfo = &images[i];
    }
    vkUpdateDescriptorSets(device, static_cast<uint32_t>(writes.size()), writes.data(), 0, nullptr);
}

}

// Private, so only create builds a WorldPasses. The background renderer and m_srgb both take the
// sRGB flag from the colour format.
WorldPasses::WorldPasses(std::shared_ptr<Device> device, WorldPassesDesc const& desc)
    : m_device(std::move(device))
    , m_background(is_srgb(desc.colour_format), desc.star_seeds)
    , m_srgb(is_srgb(desc.colour_format))
    , m_colour_format(desc.colour_format)
{
}

// Builds the background, map and aim-line pipelines in that order, reusing one PipelineDesc so
// that settings carry from one pass to the next. If any TRY fails, the unique_ptr destroys the
// half-built object. The destructor skips every handle still VK_NULL_HANDLE, so only what was made
// is released.
Result<std::unique_ptr<WorldPasses>, VulkanError> WorldPasses::create(
    std::shared_ptr<Device> device, WorldPassesDesc const& desc)
{
    // Uses new rather than make_unique because the constructor is private.
    std::unique_ptr<WorldPasses> passes(new WorldPasses(device, desc));
    VkDevice const handle = device->handle();
    PipelineDesc pipeline;
    pipeline.colour_format = desc.colour_format;
    pipeline.depth_format = desc.depth_format;
    pipeline.cache = desc.pipeline_cache;

    // The background: everything in push constants. It lies behind everything else (the cleared depth already
    // says so), so it neither tests nor writes depth, which spares the software driver a depth access for every
    // pixel of the screen.
    passes->m_background_layout
        = TRY(create_pipeline_layout(handle, VK_NULL_HANDLE, static_cast<uint32_t>(sizeof(BackgroundPush))));
    {
        auto const shaders = TRY(ShaderPair::create(handle, background_vert_spirv, background_frag_spirv));
        pipeline.layout = passes->m_background_layout;
        pipeline.vertex = shaders.vertex();
        pipeline.fragment = shaders.fragment();
        pipeline.blend = Blend::None;
        pipeline.depth_write = false;
        pipeline.depth_compare = VK_COMPARE_OP_ALWAYS;
        passes->m_background_pipeline = TRY(create_pipeline(handle, pipeline));
        if (desc.background_cache) {
            // The cached-image variant differs only in having no depth format, because the kept
            // image has no depth attachment. It is made only when desc.background_cache is set.
            PipelineDesc kept = pipeline;
            kept.depth_format = VK_FORMAT_UNDEFINED;
            passes->m_background_cache_pipeline = TRY(create_pipeline(handle, kept));
        }
        // Restores depth writing and the LESS test before the map pipeline is made from the same
        // desc. Without this, the map would inherit the background's ALWAYS and no depth writes.
        pipeline.depth_write = true;
        pipeline.depth_compare = VK_COMPARE_OP_LESS;
    }

    // The map: the tileset array and its sampler (nearest or linear), the tile numbers and a nearest sampler.
    passes->m_nearest = TRY(create_sampler(handle, VK_FILTER_NEAREST));
    // Used only for the tileset in the linear set. Tile numbers are R8_UINT, an integer format
    // that Vulkan does not filter linearly, so they always get the nearest sampler.
    passes->m_linear = TRY(create_sampler(handle, VK_FILTER_LINEAR));
    std::array<VkDescriptorSetLayoutBinding, 4> const map_bindings { {
        { 0, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr },
        { 1, VK_DESCRIPTOR_TYPE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr },
        { 2, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr },
        { 3, VK_DESCRIPTOR_TYPE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr },
    } };
    passes->m_map_set_layout = TRY(create_set_layout(handle, map_bindings));
    // The map layout has one set (bindings 0 to 3) plus push constants the size of MapPush,
    // visible to both stages as pushed in draw_map.
    passes->m_map_layout
        = TRY(create_pipeline_layout(handle, passes->m_map_set_layout, static_cast<uint32_t>(sizeof(MapPush))));
    {
        auto const shaders = TRY(ShaderPair::create(handle, map_vert_spirv, map_frag_spirv));
        pipeline.layout = passes->m_map_layout;
        pipeline.vertex = shaders.vertex();
        pipeline.fragment = shaders.fragment();
        pipeline.blend = Blend::None;
        passes->m_map_pipeline = TRY(create_pipeline(handle, pipeline));
    }

    // The aim line: one uniform block per frame in flight; added to the target, above whatever lies there.
    VkDescriptorSetLayoutBinding const aim_binding { 0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1,
        VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, nullptr };
    passes->m_aim_set_layout = TRY(create_set_layout(handle, { &aim_binding, 1 }));
    // The aim-line layout has a uniform buffer and no push constants, so draw_aim_line pushes
    // nothing.
    passes->m_aim_layout = TRY(create_pipeline_layout(handle, passes->m_aim_set_layout, 0));
    {
        auto const shaders = TRY(ShaderPair::create(handle, aim_line_vert_spirv, aim_line_frag_spirv));
        pipeline.layout = passes->m_aim_layout;
        pipeline.vertex = shaders.vertex();
        pipeline.fragment = shaders.fragment();
        // Additive blending with no depth test or depth writes, so the line adds to whatever is
        // already drawn regardless of depth.
        pipeline.blend = Blend::Additive;
        pipeline.depth_write = false;
        pipeline.depth_compare = VK_COMPARE_OP_ALWAYS;
        passes->m_aim_pipeline = TRY(create_pipeline(handle, pipeline));
    }
    // At least one slot, so a frames_in_flight of 0 still gets a buffer. draw_aim_line skips any
    // context.slot at or past the number made.
    uint32_t const slots = std::max(desc.frames_in_flight, 1u);
    VkDescriptorPoolSize const aim_size { VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, slots };
    // Sized exactly: one uniform descriptor and one set per slot, matching the single allocation
    // in each loop iteration.
    passes->m_aim_pool = TRY(descriptor_pool(handle, { &aim_size, 1 }, slots));
    for (uint32_t slot = 0; slot < slots; ++slot) {
        // Its mapped() memory is written directly by memcpy in draw_aim_line.
        auto buffer = TRY(
            Buffer::create(device, sizeof(AimUniform), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, true, "aim line uniform"));
        VkDescriptorSet const set = TRY(allocate_set(handle, passes->m_aim_pool, passes->m_aim_set_layout));
        VkDescriptorBufferInfo const info { buffer->handle(), 0, sizeof(AimUniform) };
        VkWriteDescriptorSet write {};
        write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        write.dstSet = set;
        write.dstBinding = 0;
        write.descriptorCount = 1;
        write.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
        write.pBufferInfo = &info;
        vkUpdateDescriptorSets(handle, 1, &write, 0, nullptr);
        // The buffer and the set are pushed together, so index `slot` means the same frame in both
        // vectors.
        passes->m_aim_buffers.push_back(std::move(buffer));
        passes->m_aim_sets.push_back(set);
    }
    return passes;
}

// Destroys the map pool first, which frees its sets, then releases the map's textures and the aim
// buffers. After that come pipelines, layouts, set layouts, the aim pool and the samplers. The
// null checks let this run on an object whose create failed partway.
WorldPasses::~WorldPasses()
{
    VkDevice const handle = m_device->handle();
    if (m_map && m_map->pool != VK_NULL_HANDLE)
        vkDestroyDescriptorPool(handle, m_map->pool, nullptr);
    m_map.reset();
    m_aim_buffers.clear();
    for (auto const pipeline : { m_background_pipeline, m_background_cache_pipeline, m_map_pipeline, m_aim_pipeline }) {
        if (pipeline != VK_NULL_HANDLE)
            vkDestroyPipeline(handle, pipeline, nullptr);
    }
    for (auto const layout : { m_background_layout, m_map_layout, m_aim_layout }) {
        if (layout != VK_NULL_HANDLE)
            vkDestroyPipelineLayout(handle, layout, nullptr);
    }
    for (auto const layout : { m_map_set_layout, m_aim_set_layout }) {
        if (layout != VK_NULL_HANDLE)
            vkDestroyDescriptorSetLayout(handle, layout, nullptr);
    }
    if (m_aim_pool != VK_NULL_HANDLE)
        vkDestroyDescriptorPool(handle, m_aim_pool, nullptr);
    for (auto const sampler : { m_nearest, m_linear }) {
        if (sampler != VK_NULL_HANDLE)
            vkDestroySampler(handle, sampler, nullptr);
    }
}

// Packs both background layers into one push and draws six vertices in a single draw. No vertex
// buffer is bound here.
void WorldPasses::draw_background(
    PassContext& context, bool grid, float dpi_scale, std::optional<StarFreePixels> exclude)
{
    // Both layers in one draw: the software driver's cost is one shader run per covered pixel and draw.
    auto const push = background_push(m_background.frame_layers(context.world_camera, grid, dpi_scale, exclude));
    vkCmdBindPipeline(context.commands, VK_PIPELINE_BIND_POINT_GRAPHICS, m_background_pipeline);
    vkCmdPushConstants(context.commands, m_background_layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT,
        0, sizeof push, &push);
    vkCmdDraw(context.commands, 6, 1, 0, 0);
}

// Returns false whenever the caller must draw the background directly: there is no cache pipeline,
// an earlier fill failed, the target cannot be a transfer destination, or its format differs from
// the pipelines'. Each of these cases also forgets the kept image. The key holds the push
// constants along with the target's format, area and viewport.
bool WorldPasses::copy_background(
    PassContext& context, CopyTarget const& target, bool grid, float dpi_scale, std::optional<StarFreePixels> exclude)
{
    if (m_background_cache_pipeline == VK_NULL_HANDLE || m_background_cache_failed || !target.transfer_dst
        || target.format != m_colour_format) {
        m_background_cache.forget();
        return false;
    }
    BackgroundKey const key { background_push(
                                  m_background.frame_layers(context.world_camera, grid, dpi_scale, exclude)),
        target.format, target.area, target.viewport };
    auto const filled = m_background_cache.fill(m_device, context.commands, target, key, [&](VkCommandBuffer commands) {
        vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, m_background_cache_pipeline);
        vkCmdPushConstants(commands, m_background_layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
            sizeof key.push, &key.push);
        vkCmdDraw(commands, 6, 1, 0, 0);
    });
    if (!filled) {
        // Once: what failed (memory) would most likely fail again at every stable frame.
        WORLD_PASSES_LOG.error(
            "background image not made; drawing the background directly: {}", to_string(filled.error()));
        // The failure flag is sticky, so every later call returns false at the first check and the
        // error is logged only once.
        m_background_cache.forget();
        m_background_cache_failed = true;
        return false;
    }
    return *filled;
}

// Draws nothing until a map is uploaded. The set is chosen on each call, so set_bilinear takes
// effect on the next frame without a new upload.
void WorldPasses::draw_map(PassContext& context)
{
    if (!m_map)
        return;
    VkDescriptorSet const set = m_bilinear ? m_map->linear : m_map->nearest;
    vkCmdBindPipeline(context.commands, VK_PIPELINE_BIND_POINT_GRAPHICS, m_map_pipeline);
    vkCmdBindDescriptorSets(context.commands, VK_PIPELINE_BIND_POINT_GRAPHICS, m_map_layout, 0, 1, &set, 0, nullptr);
    // First draw: every tile at MAP_DEPTH, with the fly-under flag off.
    MapPush push { view_matrix(context.world_camera), MAP_DEPTH, 0 };
    vkCmdPushConstants(context.commands, m_map_layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
        sizeof push, &push);
    vkCmdDraw(context.commands, 6, 1, 0, 0);
    if (!m_has_flyunder)
        return;
    // Second draw: same matrix and set, but at FLYUNDER_DEPTH with the flag on. It happens only
    // when the uploaded grid has fly-under tiles.
    push.depth = FLYUNDER_DEPTH;
    push.flyunder = 1;
    vkCmdPushConstants(context.commands, m_map_layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
        sizeof push, &push);
    vkCmdDraw(context.commands, 6, 1, 0, 0);
}

// take_armed consumes the frame's aim uniform. When there is none, or the slot has no buffer,
// nothing is drawn. Each slot has its own buffer, so this write does not touch what another frame
// in flight reads.
void WorldPasses::draw_aim_line(PassContext& context)
{
    auto const uniform = context.aim_line.take_armed();
    if (!uniform || context.slot >= m_aim_buffers.size())
        return;
    std::memcpy(m_aim_buffers[context.slot]->mapped(), &*uniform, sizeof *uniform);
    vkCmdBindPipeline(context.commands, VK_PIPELINE_BIND_POINT_GRAPHICS, m_aim_pipeline);
    vkCmdBindDescriptorSets(
        context.commands, VK_PIPELINE_BIND_POINT_GRAPHICS, m_aim_layout, 0, 1, &m_aim_sets[context.slot], 0, nullptr);
    vkCmdDraw(context.commands, 6, 1, 0, 0);
}

// Builds the new textures, pool and sets into a local MapResources and only then replaces m_map.
// If a step fails, the early return leaves the previous map in place and drawable.
Result<void, VulkanError> WorldPasses::upload_map(UploadContext& upload, map::TileGrid const& tiles,
    RgbaImage const& tileset, DeferredReleases& releases, uint64_t last_use)
{
    VkDevice const handle = m_device->handle();
    MapResources resources;

    TextureDesc tileset_desc;
    tileset_desc.width = TILE_SIDE_PIXELS;
    tileset_desc.height = TILE_SIDE_PIXELS;
    tileset_desc.layers = TILE_IMAGE_COUNT;
    tileset_desc.format = m_srgb ? VK_FORMAT_R8G8B8A8_SRGB : VK_FORMAT_R8G8B8A8_UNORM;
    tileset_desc.label = "tileset";
    resources.tileset = TRY(Texture::create(m_device, tileset_desc));
    TRY(upload.upload(*resources.tileset, tileset_layers(tileset)));

    TextureDesc tiles_desc;
    tiles_desc.width = map::MAP_SIDE_TILES;
    tiles_desc.height = map::MAP_SIDE_TILES;
    tiles_desc.format = VK_FORMAT_R8_UINT;
    tiles_desc.label = "map tiles";
    resources.tiles = TRY(Texture::create(m_device, tiles_desc));
    TRY(upload.upload(*resources.tiles, tiles));

    std::array<VkDescriptorPoolSize, 2> const sizes { {
        { VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 4 },
        { VK_DESCRIPTOR_TYPE_SAMPLER, 4 },
    } };
    // Two sets of two sampled images and two samplers each, giving 4 of each descriptor type and 2
    // sets.
    resources.pool = TRY(descriptor_pool(handle, sizes, 2));
    auto const sets = [&]() -> Result<void, VulkanError> {
        resources.nearest = TRY(allocate_set(handle, resources.pool, m_map_set_layout));
        resources.linear = TRY(allocate_set(handle, resources.pool, m_map_set_layout));
        return {};
    }();
    // The local MapResources does not destroy its pool, so a failed allocation must destroy it
    // here before returning.
    if (!sets) {
        vkDestroyDescriptorPool(handle, resources.pool, nullptr);
        return Unexpected(sets.error());
    }
    // The nearest set samples the tileset and the tile numbers with the nearest sampler. The
    // linear set differs only in its tileset sampler.
    write_map_set(handle, resources.nearest, resources.tileset->view(), m_nearest, resources.tiles->view(), m_nearest);
    write_map_set(handle, resources.linear, resources.tileset->view(), m_linear, resources.tiles->view(), m_nearest);

    // Hands the old map to deferred release before the move overwrites it.
    drop_map(releases, last_use);
    m_map = std::move(resources);
    m_has_flyunder = render::has_flyunder(tiles);
    return {};
}

// Moves the old resources, with their texture shared_ptrs, into the retired callback. They
// therefore outlive the frames up to last_use, and destroying the pool there also frees both of
// its sets. Clearing m_has_flyunder keeps draw_map from issuing the second draw.
void WorldPasses::drop_map(DeferredReleases& releases, uint64_t last_use)
{
    if (m_map) {
        // Frames in flight may still draw the old map.
        releases.retire(last_use, [device = m_device, old = std::move(*m_map)]() mutable {
            vkDestroyDescriptorPool(device->handle(), old.pool, nullptr);
        });
    }
    m_map.reset();
    m_has_flyunder = false;
}

}
