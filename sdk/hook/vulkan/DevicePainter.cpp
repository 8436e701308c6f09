// The device's drawing objects.
#include "DevicePainter.h"

#include "VkDispatch.h"

#include <cstdint>

#include "panel.frag.h"
#include "panel.vert.h"

namespace OvlHook::Vk {

// Only stores the device. No Vulkan object is made until target() first runs.
DevicePainter::DevicePainter(Device& device)
    : owner(device)
{
}

// Destroys each format's pipeline and render pass before the shared layouts, sampler and shaders
// they were built from. Handles that were never created are still VK_NULL_HANDLE, and Vulkan's
// destroy calls do nothing for a null handle. The same order therefore works after a partial
// setup, and for formats whose failed entries hold null handles.
DevicePainter::~DevicePainter()
{
    const DeviceFunctions& fn = owner.fn;
    const VkDevice d = owner.handle;
    for (const auto& [format, target] : targets) {
        fn.DestroyPipeline(d, target.pipeline, nullptr);
        fn.DestroyRenderPass(d, target.renderPass, nullptr);
    }
    fn.DestroyPipelineLayout(d, pipelineLayoutHandle, nullptr);
    fn.DestroyDescriptorSetLayout(d, setLayoutHandle, nullptr);
    fn.DestroySampler(d, samplerHandle, nullptr);
    fn.DestroyShaderModule(d, fragment, nullptr);
    fn.DestroyShaderModule(d, vertex, nullptr);
}

// Only these three 8-bit sRGB colour formats answer true. Every other format answers false, and
// premultiplied() then picks premultiplied alpha for it.
bool DevicePainter::isSrgb(VkFormat format)
{
    switch (format) {
    case VK_FORMAT_B8G8R8A8_SRGB:
    case VK_FORMAT_R8G8B8A8_SRGB:
    case VK_FORMAT_A8B8G8R8_SRGB_PACK32:
        return true;
    default:
        return false;
    }
}

// `allowed` is a bit set over memory type indices, as in VkMemoryRequirements::memoryTypeBits. The
// lowest index whose bit is set and whose flags include every flag of `wanted` wins. Example: with
// allowed 0b0110, where type 1 lacks a wanted flag and type 2 has them all, the result is 2. With
// `wanted` 0, the result is the lowest allowed type.
int DevicePainter::memoryType(uint32_t allowed, VkMemoryPropertyFlags wanted) const
{
    const VkPhysicalDeviceMemoryProperties& memory = owner.memory;
    for (uint32_t i = 0; i < memory.memoryTypeCount; ++i) {
        if ((allowed & (1u << i)) && (memory.memoryTypes[i].propertyFlags & wanted) == wanted)
            return int(i);
    }
    return -1;
}

// Serialised by `lock`, so every swapchain of the device shares one set of shared objects and one
// entry per format. The first call for a format builds that format's render pass and pipeline, and
// the result is cached either way. `out` is written even when the result is false.
bool DevicePainter::target(VkFormat format, Target& out)
{
    std::lock_guard<std::mutex> guard(lock);
    // createTarget needs the shader modules and the pipeline layout made here, so they are created
    // first.
    if (!ensureShared())
        return false;
    auto it = targets.find(format);
    if (it == targets.end()) {
        Target made;
        if (!createTarget(format, made))
            made = Target(); // not tried again
        it = targets.emplace(format, made).first;
    }
    out = it->second;
    // A cached failure holds a null pipeline, so this line also covers formats that failed on an
    // earlier call.
    return out.pipeline != VK_NULL_HANDLE;
}

// Runs with `lock` held. Once the pipeline layout exists, every object before it exists too, and
// the function returns at once. Once any step has failed, it returns false on every later call.
// Objects made before the failing step stay until the destructor.
bool DevicePainter::ensureShared()
{
    if (failed)
        return false;
    if (pipelineLayoutHandle != VK_NULL_HANDLE)
        return true;
    const DeviceFunctions& fn = owner.fn;
    const VkDevice d = owner.handle;
    // Set before anything is created, so every early return below leaves the painter failed; only
    // the last step clears it.
    failed = true; // until everything below exists

    auto shader = vkStruct<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
    shader.codeSize = sizeof(kPanelVert);
    shader.pCode = kPanelVert;
    if (fn.CreateShaderModule(d, &shader, nullptr, &vertex) != VK_SUCCESS)
        return false;
    shader.codeSize = sizeof(kPanelFrag);
    shader.pCode = kPanelFrag;
    if (fn.CreateShaderModule(d, &shader, nullptr, &fragment) != VK_SUCCESS)
        return false;

    auto sampler = vkStruct<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
    // Nearest filtering with clamping. recordDraw sizes the quad to the texture's own pixel size,
    // so each fragment takes exactly one texel and no neighbouring texel is mixed in.
    sampler.magFilter = VK_FILTER_NEAREST;
    sampler.minFilter = VK_FILTER_NEAREST;
    sampler.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    sampler.addressModeU = sampler.addressModeV = sampler.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    sampler.maxLod = 0.0f;
    if (fn.CreateSampler(d, &sampler, nullptr, &samplerHandle) != VK_SUCCESS)
        return false;

    VkDescriptorSetLayoutBinding binding{};
    binding.binding = 0;
    binding.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    binding.descriptorCount = 1;
    binding.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
    // The sampler is fixed in the layout. A descriptor write therefore only has to supply the
    // image view, as SwapchainPainter::ensureTexture does.
    binding.pImmutableSamplers = &samplerHandle;
    auto setLayout = vkStruct<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
    setLayout.bindingCount = 1;
    setLayout.pBindings = &binding;
    if (fn.CreateDescriptorSetLayout(d, &setLayout, nullptr, &setLayoutHandle) != VK_SUCCESS)
        return false;

    VkPushConstantRange constants{};
    constants.stageFlags = VK_SHADER_STAGE_VERTEX_BIT;
    // The range is 16 bytes (four floats) at offset 0 and is seen by the vertex stage only. It
    // matches recordDraw's CmdPushConstants.
    constants.size = sizeof(PanelConstants);
    auto layout = vkStruct<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
    layout.setLayoutCount = 1;
    layout.pSetLayouts = &setLayoutHandle;
    layout.pushConstantRangeCount = 1;
    layout.pPushConstantRanges = &constants;
    if (fn.CreatePipelineLayout(d, &layout, nullptr, &pipelineLayoutHandle) != VK_SUCCESS)
        return false;
    failed = false;
    return true;
}

// On a pipeline failure, the render pass is destroyed again and both handles in `out` end null.
// target() then caches that failure for the format.
bool DevicePainter::createTarget(VkFormat format, Target& out)
{
    const DeviceFunctions& fn = owner.fn;
    const VkDevice d = owner.handle;

    // The game's picture stays (load) and the image stays ready to present.
    VkAttachmentDescription attachment{};
    attachment.format = format;
    attachment.samples = VK_SAMPLE_COUNT_1_BIT;
    // LOAD keeps the game's pixels under the panel. recordDraw limits the render area to the
    // panel's rectangle, so only those pixels are read, blended and stored.
    attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // The image arrives already in present layout, after the game's rendering, and must leave in
    // that layout for the present. The subpass uses COLOR_ATTACHMENT_OPTIMAL, so the pass changes
    // the layout on the way in and on the way out.
    attachment.initialLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    attachment.finalLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    VkAttachmentReference colour{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &colour;
    // The game's semaphores are waited at the colour output stage: the layout change and our
    // writes come after the game's rendering.
    VkSubpassDependency dependencies[2]{};
    dependencies[0].srcSubpass = VK_SUBPASS_EXTERNAL;
    dependencies[0].dstSubpass = 0;
    dependencies[0].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependencies[0].dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependencies[0].dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    dependencies[1].srcSubpass = 0;
    dependencies[1].dstSubpass = VK_SUBPASS_EXTERNAL;
    dependencies[1].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependencies[1].srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    // Our colour writes finish before anything after the pass. No destination access is needed,
    // because the present is ordered by the semaphore our submit signals.
    dependencies[1].dstStageMask = VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT;
    auto pass = vkStruct<VkRenderPassCreateInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO);
    pass.attachmentCount = 1;
    pass.pAttachments = &attachment;
    pass.subpassCount = 1;
    pass.pSubpasses = &subpass;
    pass.dependencyCount = 2;
    pass.pDependencies = dependencies;
    if (fn.CreateRenderPass(d, &pass, nullptr, &out.renderPass) != VK_SUCCESS)
        return false;

    VkPipelineShaderStageCreateInfo stages[2]{};
    stages[0].sType = stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = vertex;
    stages[0].pName = "main";
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = fragment;
    stages[1].pName = "main";
    // Left empty: the pipeline has no vertex buffers or attributes. recordDraw draws four vertices
    // with only the push-constant rectangle as input.
    auto vertexInput = vkStruct<VkPipelineVertexInputStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
    auto assembly = vkStruct<VkPipelineInputAssemblyStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    auto viewport = vkStruct<VkPipelineViewportStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
    // Only the counts are fixed here. The viewport and scissor values are dynamic state set in
    // recordDraw, so one pipeline serves every extent of this format.
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;
    auto raster = vkStruct<VkPipelineRasterizationStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    // No culling, so the strip is drawn whichever way it winds.
    raster.cullMode = VK_CULL_MODE_NONE;
    raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    raster.lineWidth = 1.0f;
    auto multisample = vkStruct<VkPipelineMultisampleStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    // The panel over the game's picture. Premultiplied, colour and alpha alike: llvmpipe
    // blends that with a few integer instructions a pixel, straight alpha in floating point.
    const bool premultiplied = DevicePainter::premultiplied(format);
    VkPipelineColorBlendAttachmentState blend{};
    blend.blendEnable = VK_TRUE;
    // Premultiplied blending gives src + dst·(1−αs); straight blending gives src·αs + dst·(1−αs).
    // Example: αs = 0.5, a straight colour of 1.0 (0.5 premultiplied) and dst = 0.2 give 0.5 + 0.1
    // = 0.6 either way.
    blend.srcColorBlendFactor = premultiplied ? VK_BLEND_FACTOR_ONE : VK_BLEND_FACTOR_SRC_ALPHA;
    blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blend.colorBlendOp = VK_BLEND_OP_ADD;
    // Alpha becomes αs + αd·(1−αs) in both modes.
    blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blend.alphaBlendOp = VK_BLEND_OP_ADD;
    blend.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                           VK_COLOR_COMPONENT_A_BIT;
    auto blending = vkStruct<VkPipelineColorBlendStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
    blending.attachmentCount = 1;
    blending.pAttachments = &blend;
    const VkDynamicState dynamic[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    auto dynamicState = vkStruct<VkPipelineDynamicStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO);
    dynamicState.dynamicStateCount = 2;
    dynamicState.pDynamicStates = dynamic;

    auto pipeline = vkStruct<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
    pipeline.stageCount = 2;
    pipeline.pStages = stages;
    pipeline.pVertexInputState = &vertexInput;
    pipeline.pInputAssemblyState = &assembly;
    pipeline.pViewportState = &viewport;
    pipeline.pRasterizationState = &raster;
    pipeline.pMultisampleState = &multisample;
    pipeline.pColorBlendState = &blending;
    pipeline.pDynamicState = &dynamicState;
    pipeline.layout = pipelineLayoutHandle;
    pipeline.renderPass = out.renderPass;
    // Created without a pipeline cache.
    if (fn.CreateGraphicsPipelines(d, VK_NULL_HANDLE, 1, &pipeline, nullptr, &out.pipeline) != VK_SUCCESS) {
        fn.DestroyRenderPass(d, out.renderPass, nullptr);
        out.renderPass = VK_NULL_HANDLE;
        return false;
    }
    return true;
}

} // namespace OvlHook::Vk
