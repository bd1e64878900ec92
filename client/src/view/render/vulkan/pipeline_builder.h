// The graphics pipelines of the frame's passes, which differ only in a few choices: shaders, vertex input,
// blending, depth, and the pipeline layout. Viewport and scissor are dynamic; triangles are not culled.
#pragma once

#include "base/result.h"
#include "render/vulkan/vk_error.h"

#include <cstdint>
#include <span>
#include <vulkan/vulkan.h>

namespace quellix::render::vulkan {

enum class Blend : uint8_t {
    /// The fragment replaces the target.
    None,
    /// Standard alpha blending (colour: source alpha, one minus source alpha; alpha: one, one minus source alpha).
    Alpha,
    /// Colour added to the target; the target's alpha kept.
    Additive,
};

struct PipelineDesc {
    VkPipelineLayout layout { VK_NULL_HANDLE };
    VkShaderModule vertex { VK_NULL_HANDLE };
    VkShaderModule fragment { VK_NULL_HANDLE };
    VkFormat colour_format { VK_FORMAT_UNDEFINED };
    VkFormat depth_format { VK_FORMAT_UNDEFINED };
    std::span<VkVertexInputBindingDescription const> bindings;
    std::span<VkVertexInputAttributeDescription const> attributes;
    Blend blend { Blend::None };
    bool depth_write { true };
    VkCompareOp depth_compare { VK_COMPARE_OP_LESS };
    /// The cache the driver may take the compiled pipeline from and add it to; none compiles it afresh.
    VkPipelineCache cache { VK_NULL_HANDLE };
};

Result<VkPipeline, VulkanError> create_pipeline(VkDevice device, PipelineDesc const& desc);

Result<VkShaderModule, VulkanError> create_shader_module(VkDevice device, uint32_t const* code, std::size_t bytes);

/// A vertex and a fragment shader module, destroyed with the object (once the pipelines are made).
class ShaderPair {
public:
    static Result<ShaderPair, VulkanError> create(
        VkDevice device, std::span<uint32_t const> vertex, std::span<uint32_t const> fragment);
    ShaderPair(ShaderPair&& other) noexcept;
    ShaderPair& operator=(ShaderPair&&) = delete;
    ShaderPair(ShaderPair const&) = delete;
    ShaderPair& operator=(ShaderPair const&) = delete;
    ~ShaderPair();

    VkShaderModule vertex() const { return m_vertex; }
    VkShaderModule fragment() const { return m_fragment; }

private:
    ShaderPair(VkDevice device, VkShaderModule vertex, VkShaderModule fragment)
        : m_device(device)
        , m_vertex(vertex)
        , m_fragment(fragment)
    {
    }
    VkDevice m_device { VK_NULL_HANDLE };
    VkShaderModule m_vertex { VK_NULL_HANDLE };
    VkShaderModule m_fragment { VK_NULL_HANDLE };
};

/// A sampler of `filter` (nearest or linear) with clamped addressing and one mip level.
Result<VkSampler, VulkanError> create_sampler(VkDevice device, VkFilter filter);

Result<VkDescriptorSetLayout, VulkanError> create_set_layout(
    VkDevice device, std::span<VkDescriptorSetLayoutBinding const> bindings);

/// A pipeline layout of one descriptor set layout (or none) and one push-constant range for both stages (or
/// none when `push_bytes` is 0).
Result<VkPipelineLayout, VulkanError> create_pipeline_layout(
    VkDevice device, VkDescriptorSetLayout set_layout, uint32_t push_bytes);

}
