// Sprite pipelines, texture descriptors and the per-frame instance upload.
#include "render/vulkan/sprite_pipeline.h"

#include "render/vulkan/pipeline_builder.h"

#include <array>
#include <cstdint>
#include <fmt/format.h>

#include "shaders/sprite_frag.h"
#include "shaders/sprite_vert.h"

namespace quellix::render::vulkan {

namespace {

// Each pool holds this many sets, with one sampled image and one sampler per set.
constexpr uint32_t SETS_PER_POOL = 256;

Result<VkPipeline, VulkanError> sprite_pipeline(VkDevice device, VkPipelineLayout layout, ShaderPair const& shaders,
    VkFormat colour_format, VkFormat depth_format, bool depth_write, VkPipelineCache cache)
{
    // Each instance advances the binding by SPRITE_INSTANCE_BYTES. The six attributes are two
    // vec4s at offsets 0 and 16, then four floats at 32, 36, 40 and 44. They read up to byte 48,
    // so the stride must cover at least that.
    VkVertexInputBindingDescription const instances { 0, SPRITE_INSTANCE_BYTES, VK_VERTEX_INPUT_RATE_INSTANCE };
    std::array<VkVertexInputAttributeDescription, 6> const attributes { {
        { 0, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 0 },
        { 1, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 16 },
        { 2, 0, VK_FORMAT_R32_SFLOAT, 32 },
        { 3, 0, VK_FORMAT_R32_SFLOAT, 36 },
        { 4, 0, VK_FORMAT_R32_SFLOAT, 40 },
        { 5, 0, VK_FORMAT_R32_SFLOAT, 44 },
    } };
    PipelineDesc desc;
    desc.layout = layout;
    desc.vertex = shaders.vertex();
    desc.fragment = shaders.fragment();
    desc.colour_format = colour_format;
    desc.depth_format = depth_format;
    desc.bindings = { &instances, 1 };
    desc.attributes = attributes;
    desc.blend = Blend::Alpha;
    desc.depth_write = depth_write;
    desc.cache = cache;
    return create_pipeline(device, desc);
}

}

// Build order matters: the device is stored first so the destructor can reach it. Any failed TRY
// returns early, and the destructor then destroys what was made, skipping handles still null. Both
// pipelines share one layout and shader pair; they differ only in whether they write depth.
Result<std::unique_ptr<SpritePipeline>, VulkanError> SpritePipeline::create(std::shared_ptr<Device> device,
    UploadContext& upload, VkFormat colour_format, VkFormat depth_format, uint32_t capacity, uint32_t frames_in_flight,
    VkPipelineCache cache)
{
    std::unique_ptr<SpritePipeline> pipeline(new SpritePipeline());
    pipeline->m_device = device;
    VkDevice const handle = device->handle();

    pipeline->m_nearest = TRY(create_sampler(handle, VK_FILTER_NEAREST));
    pipeline->m_linear = TRY(create_sampler(handle, VK_FILTER_LINEAR));

    std::array<VkDescriptorSetLayoutBinding, 2> const bindings { {
        { 0, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr },
        { 1, VK_DESCRIPTOR_TYPE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr },
    } };
    pipeline->m_set_layout = TRY(create_set_layout(handle, bindings));
    pipeline->m_layout = TRY(create_pipeline_layout(handle, pipeline->m_set_layout, 0));

    auto const shaders = TRY(ShaderPair::create(handle, sprite_vert_spirv, sprite_frag_spirv));
    pipeline->m_sprites
        = TRY(sprite_pipeline(handle, pipeline->m_layout, shaders, colour_format, depth_format, true, cache));
    pipeline->m_coverage
        = TRY(sprite_pipeline(handle, pipeline->m_layout, shaders, colour_format, depth_format, false, cache));

    // Released ids draw from it: one texel of the colour key, so what they draw is never seen.
    TextureDesc placeholder;
    placeholder.format = colour_format;
    placeholder.label = "sprite placeholder";
    pipeline->m_placeholder_texture = TRY(Texture::create(device, placeholder));
    std::array<uint8_t, 4> const key_texel {};
    TRY(upload.upload(*pipeline->m_placeholder_texture, key_texel));
    // The placeholder's set uses the nearest sampler, and upload_and_draw falls back to it for any
    // id with no texture.
    pipeline->m_placeholder = TRY(pipeline->allocate_set(pipeline->m_placeholder_texture->view(), pipeline->m_nearest));

    // There is one instance buffer per frame in flight, so the CPU fills one slot's buffer while
    // the GPU may still read another's. Each buffer holds `capacity` instances.
    for (uint32_t slot = 0; slot < frames_in_flight; ++slot) {
        pipeline->m_instances.push_back(TRY(Buffer::create(device, VkDeviceSize { capacity } * SPRITE_INSTANCE_BYTES,
            VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, true, "sprite instance buffer")));
    }
    return pipeline;
}

// Clearing the bindings only drops their texture references. Their descriptor sets, and the
// placeholder's, are freed when the pools are destroyed below. The null checks let a pipeline left
// half-built by a failed create be destroyed.
SpritePipeline::~SpritePipeline()
{
    VkDevice const handle = m_device->handle();
    m_bindings.clear();
    m_placeholder_texture.reset();
    m_instances.clear();
    for (auto const pool : m_pools)
        vkDestroyDescriptorPool(handle, pool, nullptr);
    if (m_sprites != VK_NULL_HANDLE)
        vkDestroyPipeline(handle, m_sprites, nullptr);
    if (m_coverage != VK_NULL_HANDLE)
        vkDestroyPipeline(handle, m_coverage, nullptr);
    if (m_layout != VK_NULL_HANDLE)
        vkDestroyPipelineLayout(handle, m_layout, nullptr);
    if (m_set_layout != VK_NULL_HANDLE)
        vkDestroyDescriptorSetLayout(handle, m_set_layout, nullptr);
    if (m_nearest != VK_NULL_HANDLE)
        vkDestroySampler(handle, m_nearest, nullptr);
    if (m_linear != VK_NULL_HANDLE)
        vkDestroySampler(handle, m_linear, nullptr);
}

Result<SpritePipeline::Descriptor, VulkanError> SpritePipeline::allocate_set(VkImageView view, VkSampler sampler)
{
    VkDevice const handle = m_device->handle();
    VkDescriptorSet set = VK_NULL_HANDLE;
    VkDescriptorSetAllocateInfo allocate {};
    allocate.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    allocate.descriptorSetCount = 1;
    allocate.pSetLayouts = &m_set_layout;
    // Sets freed in any pool are taken again before a pool is added: textures replaced one by one free theirs
    // in older pools, which would otherwise never be drawn from again.
    VkResult result = VK_ERROR_OUT_OF_POOL_MEMORY;
    // Pools are tried from newest to oldest. With no pools at all, the loop does not run and
    // `result` stays out-of-pool-memory, so the first allocation creates a pool.
    for (auto pool = m_pools.rbegin(); pool != m_pools.rend(); ++pool) {
        allocate.descriptorPool = *pool;
        result = vkAllocateDescriptorSets(handle, &allocate, &set);
        if (result != VK_ERROR_OUT_OF_POOL_MEMORY && result != VK_ERROR_FRAGMENTED_POOL)
            break;
    }
    // Fragmentation is handled like exhaustion; any other failure is returned to the caller
    // unchanged.
    bool const pools_full = result == VK_ERROR_OUT_OF_POOL_MEMORY || result == VK_ERROR_FRAGMENTED_POOL;
    if (!pools_full) {
        TRY(check(result, "vkAllocateDescriptorSets"));
    } else {
        std::array<VkDescriptorPoolSize, 2> const sizes { {
            { VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, SETS_PER_POOL },
            { VK_DESCRIPTOR_TYPE_SAMPLER, SETS_PER_POOL },
        } };
        VkDescriptorPoolCreateInfo pool {};
        pool.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
        // This flag is required for retire's vkFreeDescriptorSets to hand sets back to this pool.
        pool.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
        pool.maxSets = SETS_PER_POOL;
        pool.poolSizeCount = static_cast<uint32_t>(sizes.size());
        pool.pPoolSizes = sizes.data();
        VkDescriptorPool created = VK_NULL_HANDLE;
        TRY(check(vkCreateDescriptorPool(handle, &pool, nullptr, &created), "vkCreateDescriptorPool"));
        m_pools.push_back(created);
        allocate.descriptorPool = created;
        TRY(check(vkAllocateDescriptorSets(handle, &allocate, &set), "vkAllocateDescriptorSets"));
    }

    // The image is bound in the shader-read-only layout. The sampler binding ignores its layout
    // and view, so those are left undefined and null.
    VkDescriptorImageInfo const image { VK_NULL_HANDLE, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL };
    VkDescriptorImageInfo const sampling { sampler, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED };
    std::array<VkWriteDescriptorSet, 2> writes {};
    writes[0].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    writes[0].dstSet = set;
    writes[0].dstBinding = 0;
    writes[0].descriptorCount = 1;
    writes[0].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    writes[0].pImageInfo = &image;
    // The second write copies the first, then changes only the binding, the type and the image
    // info.
    writes[1] = writes[0];
    writes[1].dstBinding = 1;
    writes[1].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLER;
    writes[1].pImageInfo = &sampling;
    vkUpdateDescriptorSets(handle, static_cast<uint32_t>(writes.size()), writes.data(), 0, nullptr);
    // The pool is returned with the set because vkFreeDescriptorSets needs the pool the set came
    // from.
    return Descriptor { set, allocate.descriptorPool };
}

// A binding with no texture is skipped. This covers ids never bound and ids already pointed at the
// placeholder.
void SpritePipeline::retire(Binding binding, DeferredReleases& releases, uint64_t last_use)
{
    if (!binding.texture)
        return;
    // Frames still in flight may sample through these sets; they go once those frames have finished. The pools
    // live as long as this pipeline, which is dropped only after every release has run.
    releases.retire(last_use, [device = m_device, binding = std::move(binding)]() mutable {
        // The linear descriptor stays null when no linear sampler was asked for, so only sets that
        // were actually allocated are freed.
        for (auto const& descriptor : { binding.nearest, binding.linear }) {
            if (descriptor.set != VK_NULL_HANDLE)
                vkFreeDescriptorSets(device->handle(), descriptor.pool, 1, &descriptor.set);
        }
        binding.texture.reset();
    });
}

Result<void, VulkanError> SpritePipeline::bind_texture(
    uint32_t id, std::shared_ptr<Texture> texture, bool linear, DeferredReleases& releases, uint64_t last_use)
{
    Binding binding;
    // The new sets are allocated before anything is replaced. If the allocation fails, the id
    // keeps its old binding.
    binding.nearest = TRY(allocate_set(texture->view(), m_nearest));
    if (linear)
        binding.linear = TRY(allocate_set(texture->view(), m_linear));
    binding.texture = std::move(texture);
    // Growing the vector leaves any skipped ids empty, so they draw the placeholder. For example,
    // binding id 5 into a vector of size 2 makes the size 6, with ids 2 to 4 empty.
    if (id >= m_bindings.size())
        m_bindings.resize(id + 1);
    retire(std::exchange(m_bindings[id], std::move(binding)), releases, last_use);
    return {};
}

void SpritePipeline::unbind_texture(uint32_t id, DeferredReleases& releases, uint64_t last_use)
{
    // An id that was never bound is ignored.
    if (id < m_bindings.size())
        retire(std::exchange(m_bindings[id], Binding {}), releases, last_use);
}

void SpritePipeline::upload_and_draw(VkCommandBuffer commands, SpriteRenderer& sprites, uint32_t slot, double now_ms)
{
    auto& buffer = *m_instances[slot];
    // The mapped buffer is viewed as instances. Its length is the buffer size divided by the
    // instance size, which is `capacity` as sized in create.
    std::span<SpriteInstance> const instances { static_cast<SpriteInstance*>(buffer.mapped()),
        static_cast<std::size_t>(buffer.size() / SPRITE_INSTANCE_BYTES) };
    // build_upload fills the instances and refills m_draws, whose storage is reused from frame to
    // frame.
    sprites.build_upload(instances, m_draws, now_ms);

    VkPipeline bound = VK_NULL_HANDLE;
    VkBuffer const handle = buffer.handle();
    for (auto const& draw : m_draws) {
        VkPipeline const wanted = draw.coverage ? m_coverage : m_sprites;
        // Draws come in the order build_upload gives them, and the pipeline is rebound only when a
        // draw switches between coverage and depth-writing sprites.
        if (wanted != bound) {
            vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, wanted);
            bound = wanted;
        }
        VkDescriptorSet set = m_placeholder.set;
        if (draw.texture_id < m_bindings.size() && m_bindings[draw.texture_id].texture) {
            auto const& binding = m_bindings[draw.texture_id];
            // A draw that asks for linear sampling on a texture bound without a linear set uses
            // the nearest set instead.
            set = draw.linear && binding.linear.set != VK_NULL_HANDLE ? binding.linear.set : binding.nearest.set;
        }
        vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, m_layout, 0, 1, &set, 0, nullptr);
        // The buffer is bound at the draw's first instance, so instance 0 of the draw reads that
        // record. For example, first_instance 10 binds at 10 × SPRITE_INSTANCE_BYTES. Each
        // instance takes six vertices, enough for two triangles.
        VkDeviceSize const offset = VkDeviceSize { draw.first_instance } * SPRITE_INSTANCE_BYTES;
        vkCmdBindVertexBuffers(commands, 0, 1, &handle, &offset);
        vkCmdDraw(commands, 6, draw.instance_count, 0, 0);
    }
}

}
