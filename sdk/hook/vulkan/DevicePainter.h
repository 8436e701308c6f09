// What every swapchain of one device draws the panel with: the shaders, the sampler, the
// layouts, and a render pass and pipeline for each swapchain format. Made on first use,
// destroyed with the device.
#pragma once

#include <vulkan/vulkan.h>

#include <map>
#include <mutex>

namespace OvlHook::Vk {

struct Device;

// The vertex shader's push constants: the quad in normalised device coordinates.
struct PanelConstants {
    float rect[4];
};

class DevicePainter {
public:
    explicit DevicePainter(Device& device);
    ~DevicePainter();
    DevicePainter(const DevicePainter&) = delete;
    DevicePainter& operator=(const DevicePainter&) = delete;

    struct Target {
        VkRenderPass renderPass = VK_NULL_HANDLE;
        VkPipeline pipeline = VK_NULL_HANDLE;
    };
    // For images of `format` (kept in the layout they are presented in). false when the
    // device cannot draw into them.
    bool target(VkFormat format, Target& out);
    // Valid once target() succeeded.
    VkDescriptorSetLayout setLayout() const { return setLayoutHandle; }
    VkPipelineLayout pipelineLayout() const { return pipelineLayoutHandle; }
    VkSampler sampler() const { return samplerHandle; }

    // A memory type among `allowed` with every flag of `wanted`, or -1.
    int memoryType(uint32_t allowed, VkMemoryPropertyFlags wanted) const;

    static bool isSrgb(VkFormat format);
    // Whether the panel goes into images of `format` with premultiplied alpha (its texture
    // then holds premultiplied pixels). Into sRGB images it goes with straight alpha: the
    // texture's sRGB decoding must see the colours themselves.
    static bool premultiplied(VkFormat format) { return !isSrgb(format); }

private:
    bool ensureShared();
    bool createTarget(VkFormat format, Target& out);

    Device& owner;
    std::mutex lock;
    bool failed = false;
    VkShaderModule vertex = VK_NULL_HANDLE;
    VkShaderModule fragment = VK_NULL_HANDLE;
    VkSampler samplerHandle = VK_NULL_HANDLE;
    VkDescriptorSetLayout setLayoutHandle = VK_NULL_HANDLE;
    VkPipelineLayout pipelineLayoutHandle = VK_NULL_HANDLE;
    std::map<VkFormat, Target> targets;
};

} // namespace OvlHook::Vk
