// What the Vulkan layer keeps for each instance and device it sits in: the next layer's
// functions and what the panel is drawn with. Found by the loader's dispatch pointer, which
// every dispatchable handle of an instance (or device) starts with.
#pragma once

#include <vulkan/vk_layer.h>
#include <vulkan/vulkan.h>

#include <xcb/xcb.h>
#include <vulkan/vulkan_xcb.h>

// Xlib's own declarations of the three types the Xlib surface names, without the rest of
// Xlib.h (its macros clash with ordinary names).
typedef struct _XDisplay Display;
// These match Xlib's own typedefs, which are XID-based unsigned longs, so vulkan_xlib.h gets the
// types it names without pulling in Xlib.h.
typedef unsigned long Window;
typedef unsigned long VisualID;
#include <vulkan/vulkan_xlib.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace OvlHook::Vk {

// Forward declarations are enough because Device holds these only through unique_ptr and
// shared_ptr. Their destructors must then run where the full types are visible.
class DevicePainter;
class SwapchainPainter;

// Each X(Name) entry becomes one member Name of type PFN_vkName in InstanceFunctions. Adding a
// name here adds the member, and nothing else is needed in the struct.
#define OVLHOOK_VK_INSTANCE_FUNCTIONS(X)                                                                        \
    X(DestroyInstance)                                                                                         \
    X(CreateDevice)                                                                                            \
    X(GetPhysicalDeviceMemoryProperties)                                                                       \
    X(GetPhysicalDeviceQueueFamilyProperties)                                                                  \
    X(CreateXlibSurfaceKHR)                                                                                    \
    X(CreateXcbSurfaceKHR)                                                                                     \
    X(DestroySurfaceKHR)

// The same X-macro scheme for device-level entry points. It covers the swapchain and present calls
// and every object, command and synchronisation call the panel drawing uses. Each entry becomes a
// PFN_vk member of DeviceFunctions.
#define OVLHOOK_VK_DEVICE_FUNCTIONS(X)                                                                          \
    X(DestroyDevice)                                                                                           \
    X(GetDeviceQueue)                                                                                          \
    X(GetDeviceQueue2)                                                                                         \
    X(CreateSwapchainKHR)                                                                                      \
    X(DestroySwapchainKHR)                                                                                     \
    X(GetSwapchainImagesKHR)                                                                                   \
    X(QueuePresentKHR)                                                                                         \
    X(QueueSubmit)                                                                                             \
    X(CreateImageView)                                                                                         \
    X(DestroyImageView)                                                                                        \
    X(CreateFramebuffer)                                                                                       \
    X(DestroyFramebuffer)                                                                                      \
    X(CreateRenderPass)                                                                                        \
    X(DestroyRenderPass)                                                                                       \
    X(CreateShaderModule)                                                                                      \
    X(DestroyShaderModule)                                                                                     \
    X(CreatePipelineLayout)                                                                                    \
    X(DestroyPipelineLayout)                                                                                   \
    X(CreateGraphicsPipelines)                                                                                 \
    X(DestroyPipeline)                                                                                         \
    X(CreateDescriptorSetLayout)                                                                               \
    X(DestroyDescriptorSetLayout)                                                                              \
    X(CreateDescriptorPool)                                                                                    \
    X(DestroyDescriptorPool)                                                                                   \
    X(AllocateDescriptorSets)                                                                                  \
    X(UpdateDescriptorSets)                                                                                    \
    X(CreateSampler)                                                                                           \
    X(DestroySampler)                                                                                          \
    X(CreateImage)                                                                                             \
    X(DestroyImage)                                                                                            \
    X(GetImageMemoryRequirements)                                                                              \
    X(BindImageMemory)                                                                                         \
    X(CreateBuffer)                                                                                            \
    X(DestroyBuffer)                                                                                           \
    X(GetBufferMemoryRequirements)                                                                             \
    X(BindBufferMemory)                                                                                        \
    X(AllocateMemory)                                                                                          \
    X(FreeMemory)                                                                                              \
    X(MapMemory)                                                                                               \
    X(UnmapMemory)                                                                                             \
    X(FlushMappedMemoryRanges)                                                                                 \
    X(CreateCommandPool)                                                                                       \
    X(DestroyCommandPool)                                                                                      \
    X(AllocateCommandBuffers)                                                                                  \
    X(FreeCommandBuffers)                                                                                      \
    X(BeginCommandBuffer)                                                                                      \
    X(EndCommandBuffer)                                                                                        \
    X(ResetCommandBuffer)                                                                                      \
    X(CreateFence)                                                                                             \
    X(DestroyFence)                                                                                            \
    X(WaitForFences)                                                                                           \
    X(ResetFences)                                                                                             \
    X(CreateSemaphore)                                                                                         \
    X(DestroySemaphore)                                                                                        \
    X(CmdPipelineBarrier)                                                                                      \
    X(CmdCopyBufferToImage)                                                                                    \
    X(CmdBeginRenderPass)                                                                                      \
    X(CmdEndRenderPass)                                                                                        \
    X(CmdBindPipeline)                                                                                         \
    X(CmdBindDescriptorSets)                                                                                   \
    X(CmdPushConstants)                                                                                        \
    X(CmdSetViewport)                                                                                          \
    X(CmdSetScissor)                                                                                           \
    X(CmdDraw)

// Every member starts null; the macro is undefined right after so the name can be reused for
// DeviceFunctions.
struct InstanceFunctions {
#define OVLHOOK_VK_MEMBER(name) PFN_vk##name name = nullptr;
    OVLHOOK_VK_INSTANCE_FUNCTIONS(OVLHOOK_VK_MEMBER)
#undef OVLHOOK_VK_MEMBER
};

// Same expansion as InstanceFunctions, over the device list.
struct DeviceFunctions {
#define OVLHOOK_VK_MEMBER(name) PFN_vk##name name = nullptr;
    OVLHOOK_VK_DEVICE_FUNCTIONS(OVLHOOK_VK_MEMBER)
#undef OVLHOOK_VK_MEMBER
};

struct Instance {
    VkInstance handle = VK_NULL_HANDLE;
    // The next layer's vkGetInstanceProcAddr for this instance.
    PFN_vkGetInstanceProcAddr next = nullptr;
    InstanceFunctions fn;
};

// The X window a surface shows, on the connection the game reads its events from.
struct SurfaceWindow {
    // A null connection with window 0 is what Registry::surfaceWindow returns for a surface it
    // does not know.
    xcb_connection_t* connection = nullptr;
    uint32_t window = 0;
};

struct Device {
    Device();
    ~Device(); // the painter's objects are gone by then
    // Its dispatch key is the map key in the Registry, and adopt copies it into our own objects.
    VkDevice handle = VK_NULL_HANDLE;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    // Shared, so the device keeps its Instance alive even after Registry::takeInstance has removed
    // it from the map.
    std::shared_ptr<Instance> instance;
    PFN_vkGetDeviceProcAddr next = nullptr;
    // May be null; adopt then falls back to copying the dispatch pointer by hand.
    PFN_vkSetDeviceLoaderData setLoaderData = nullptr;
    DeviceFunctions fn;
    VkPhysicalDeviceMemoryProperties memory{};
    // Indexed by queue family index. graphicsQueue reads queueFlags through the indices stored in
    // queueFamilies, so every value there must be a valid index into this vector.
    std::vector<VkQueueFamilyProperties> families;
    // Atomic so it can be read without taking mutex; only lose sets it.
    std::atomic<bool> lost{false};
    // Owned by the device, and gone before ~Device finishes.
    std::unique_ptr<DevicePainter> painter;

    std::mutex mutex; // the maps below
    std::unordered_map<VkQueue, uint32_t> queueFamilies; // every queue the device was created with
    // Holding painters by shared_ptr lets a copy taken under mutex keep its painter alive after
    // the map entry is erased, even once the lock is released.
    std::unordered_map<VkSwapchainKHR, std::shared_ptr<SwapchainPainter>> swapchains;

    // Our own command buffers and queues need the loader's dispatch pointer.
    bool adopt(void* dispatchable) const;
    // A queue of the device that can draw, in place of `queue` when that cannot. Null when none.
    VkQueue graphicsQueue(VkQueue queue, uint32_t* family);
    // Callers may pass any VkResult; only VK_ERROR_DEVICE_LOST sets lost, with a release store.
    void lose(VkResult result);
};

// A Vulkan structure of `type` with every other member zero.
template <typename T>
T vkStruct(VkStructureType type)
{
    // Value-initialisation zeroes every member, pNext included, so the structure starts with an
    // empty extension chain.
    T s{};
    s.sType = type;
    return s;
}

// The loader's dispatch pointer: the same for an instance and its physical devices, and for a
// device and its queues and command buffers.
inline void* dispatchKey(const void* handle) { return *static_cast<void* const*>(handle); }

// A process-wide lookup from loader dispatch pointers to the layer's Instance and Device records,
// plus surface-to-window pairs. One mutex guards all three maps, and lookups return shared_ptr
// copies so records outlive their removal.
class Registry {
public:
    // Built on first call and never destroyed.
    static Registry& instance();

    void addInstance(std::shared_ptr<Instance> instance);
    std::shared_ptr<Instance> instanceOf(const void* dispatchable);
    std::shared_ptr<Instance> takeInstance(VkInstance instance);

    void addDevice(std::shared_ptr<Device> device);
    std::shared_ptr<Device> deviceOf(const void* dispatchable);
    std::shared_ptr<Device> takeDevice(VkDevice device);

    void addSurface(VkSurfaceKHR surface, SurfaceWindow window);
    SurfaceWindow surfaceWindow(VkSurfaceKHR surface);
    void removeSurface(VkSurfaceKHR surface);

private:
    // Private, so instance() is the only way to get a Registry.
    Registry() = default;
    std::mutex lock;
    // Keyed by the dispatch pointer, not the handle, so every dispatchable object of the instance
    // finds its record.
    std::unordered_map<void*, std::shared_ptr<Instance>> instances;
    std::unordered_map<void*, std::shared_ptr<Device>> devices;
    // Keyed by the handle itself: VkSurfaceKHR is non-dispatchable and carries no dispatch
    // pointer.
    std::unordered_map<VkSurfaceKHR, SurfaceWindow> surfaces;
};

} // namespace OvlHook::Vk
