// Pipeline, layout and shader module creation.
#include "render/vulkan/pipeline_builder.h"

#include <array>
#include <utility>

namespace quellix::render::vulkan {

// codeSize is in bytes while the code is read as 32-bit words, so Vulkan requires bytes to be a
// multiple of four.
Result<VkShaderModule, VulkanError> create_shader_module(VkDevice device, uint32_t const* code, std::size_t bytes)
{
    VkShaderModuleCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    info.codeSize = bytes;
    info.pCode = code;
    VkShaderModule module = VK_NULL_HANDLE;
    TRY(check(vkCreateShaderModule(device, &info, nullptr, &module), "vkCreateShaderModule"));
    return module;
}

Result<ShaderPair, VulkanError> ShaderPair::create(
    VkDevice device, std::span<uint32_t const> vertex, std::span<uint32_t const> fragment)
{
    // If the vertex module fails, nothing has been made yet and the error returns at once.
    VkShaderModule const vertex_module = TRY(create_shader_module(device, vertex.data(), vertex.size_bytes()));
    auto fragment_module = create_shader_module(device, fragment.data(), fragment.size_bytes());
    // The vertex module is destroyed when the fragment module fails, so a failed create leaves no
    // module behind.
    if (!fragment_module) {
        vkDestroyShaderModule(device, vertex_module, nullptr);
        return Unexpected(fragment_module.error());
    }
    return ShaderPair(device, vertex_module, *fragment_module);
}

// The source's module handles are set to null so that its destructor destroys nothing; the device
// handle is only copied.
ShaderPair::ShaderPair(ShaderPair&& other) noexcept
    : m_device(other.m_device)
    , m_vertex(std::exchange(other.m_vertex, VK_NULL_HANDLE))
    , m_fragment(std::exchange(other.m_fragment, VK_NULL_HANDLE))
{
}

ShaderPair::~ShaderPair()
{
    // Each module is destroyed only if present, which makes destroying a moved-from pair harmless.
    if (m_vertex != VK_NULL_HANDLE)
        vkDestroyShaderModule(m_device, m_vertex, nullptr);
    if (m_fragment != VK_NULL_HANDLE)
        vkDestroyShaderModule(m_device, m_fragment, nullptr);
}

Result<VkSampler, VulkanError> create_sampler(VkDevice device, VkFilter filter)
{
    VkSamplerCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    info.magFilter = filter;
    info.minFilter = filter;
    // The mipmap mode follows the filter, but with a maxLod of 0 only the base level is ever
    // sampled.
    info.mipmapMode = filter == VK_FILTER_LINEAR ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
    // Coordinates outside 0 to 1 take the edge texel on every axis.
    info.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    info.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    info.maxLod = 0.0f;
    VkSampler result = VK_NULL_HANDLE;
    TRY(check(vkCreateSampler(device, &info, nullptr, &result), "vkCreateSampler"));
    return result;
}

Result<VkDescriptorSetLayout, VulkanError> create_set_layout(
    VkDevice device, std::span<VkDescriptorSetLayoutBinding const> bindings)
{
    VkDescriptorSetLayoutCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    // Vulkan reads the bindings only during the call, so the caller may free them afterwards.
    info.bindingCount = static_cast<uint32_t>(bindings.size());
    info.pBindings = bindings.data();
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    TRY(check(vkCreateDescriptorSetLayout(device, &info, nullptr, &layout), "vkCreateDescriptorSetLayout"));
    return layout;
}

Result<VkPipelineLayout, VulkanError> create_pipeline_layout(
    VkDevice device, VkDescriptorSetLayout set_layout, uint32_t push_bytes)
{
    // One range from offset 0 of push_bytes bytes, visible to both the vertex and fragment stages.
    VkPushConstantRange const push { VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, push_bytes };
    VkPipelineLayoutCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    // A null set layout or a zero push size sets the count to 0, so Vulkan ignores the pointer
    // beside it.
    info.setLayoutCount = set_layout != VK_NULL_HANDLE ? 1 : 0;
    info.pSetLayouts = &set_layout;
    info.pushConstantRangeCount = push_bytes > 0 ? 1 : 0;
    info.pPushConstantRanges = &push;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    TRY(check(vkCreatePipelineLayout(device, &info, nullptr, &layout), "vkCreatePipelineLayout"));
    return layout;
}

Result<VkPipeline, VulkanError> create_pipeline(VkDevice device, PipelineDesc const& desc)
{
    std::array<VkPipelineShaderStageCreateInfo, 2> stages {};
    stages[0].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    // Both stages enter their module at a function named main.
    stages[0].module = desc.vertex;
    stages[0].pName = "main";
    stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = desc.fragment;
    stages[1].pName = "main";

    VkPipelineVertexInputStateCreateInfo input {};
    input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    input.vertexBindingDescriptionCount = static_cast<uint32_t>(desc.bindings.size());
    input.pVertexBindingDescriptions = desc.bindings.data();
    input.vertexAttributeDescriptionCount = static_cast<uint32_t>(desc.attributes.size());
    input.pVertexAttributeDescriptions = desc.attributes.data();

    VkPipelineInputAssemblyStateCreateInfo assembly {};
    assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;

    VkPipelineViewportStateCreateInfo viewport {};
    viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    // Only the counts are given: viewport and scissor are dynamic, so commands using this pipeline
    // must set them with vkCmdSetViewport and vkCmdSetScissor before drawing.
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;

    VkPipelineRasterizationStateCreateInfo raster {};
    raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    // With culling off, triangles of either winding are drawn.
    raster.cullMode = VK_CULL_MODE_NONE;
    raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    raster.lineWidth = 1.0f;

    VkPipelineMultisampleStateCreateInfo multisample {};
    multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;

    VkPipelineDepthStencilStateCreateInfo depth {};
    depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    // The depth test is always on. desc chooses only whether passing fragments write depth and
    // which comparison they must pass.
    depth.depthTestEnable = VK_TRUE;
    depth.depthWriteEnable = desc.depth_write ? VK_TRUE : VK_FALSE;
    depth.depthCompareOp = desc.depth_compare;

    VkPipelineColorBlendAttachmentState blend {};
    blend.colorWriteMask
        = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    switch (desc.blend) {
    case Blend::None:
        break;
    // Example: a fragment of alpha 0.25 gives 0.25 of its colour plus 0.75 of the target's colour.
    // The alpha becomes 0.25 plus 0.75 of the target's alpha.
    case Blend::Alpha:
        blend.blendEnable = VK_TRUE;
        blend.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
        blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        blend.colorBlendOp = VK_BLEND_OP_ADD;
        blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
        blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        blend.alphaBlendOp = VK_BLEND_OP_ADD;
        break;
    // The alpha factors zero and one keep the target's alpha: a target alpha of 0.8 stays 0.8,
    // whatever the fragment's alpha.
    case Blend::Additive:
        blend.blendEnable = VK_TRUE;
        blend.srcColorBlendFactor = VK_BLEND_FACTOR_ONE;
        blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE;
        blend.colorBlendOp = VK_BLEND_OP_ADD;
        blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
        blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
        blend.alphaBlendOp = VK_BLEND_OP_ADD;
        break;
    }
    VkPipelineColorBlendStateCreateInfo blending {};
    blending.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    blending.attachmentCount = 1;
    blending.pAttachments = &blend;

    std::array<VkDynamicState, 2> const dynamic_states { VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR };
    VkPipelineDynamicStateCreateInfo dynamic {};
    dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dynamic.dynamicStateCount = static_cast<uint32_t>(dynamic_states.size());
    dynamic.pDynamicStates = dynamic_states.data();

    // Copied into a local whose address the rendering info holds until the pipeline is made.
    VkFormat const colour_format = desc.colour_format;
    // The pipeline is for dynamic rendering, so no render pass is given. The formats here must
    // match the attachments bound when rendering begins; no stencil format is set.
    VkPipelineRenderingCreateInfo rendering {};
    rendering.sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO;
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachmentFormats = &colour_format;
    rendering.depthAttachmentFormat = desc.depth_format;

    VkGraphicsPipelineCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    info.pNext = &rendering;
    info.stageCount = static_cast<uint32_t>(stages.size());
    info.pStages = stages.data();
    info.pVertexInputState = &input;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depth;
    info.pColorBlendState = &blending;
    info.pDynamicState = &dynamic;
    info.layout = desc.layout;
    VkPipeline pipeline = VK_NULL_HANDLE;
    // A null desc.cache makes the driver compile without a cache.
    TRY(check(
        vkCreateGraphicsPipelines(device, desc.cache, 1, &info, nullptr, &pipeline), "vkCreateGraphicsPipelines"));
    return pipeline;
}

}
