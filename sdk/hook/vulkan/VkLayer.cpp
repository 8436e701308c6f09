// The Vulkan layer VK_LAYER_ZYN_overlay: the loader opens libovlhook.so a second time (the
// same library the game has preloaded, when it has) and chains it in front of the driver.
// It learns each swapchain's X window from its surface, draws the panel before the game's
// present into the main window, and leaves everything else to the next layer.
//
// The entry points carry our own names (the manifest maps them): a preloaded library must
// never put a vk* symbol in front of the loader's own.
#include "DevicePainter.h"
#include "OverlayHook.h"
#include "SwapchainPainter.h"
#include "VkDispatch.h"

#include <cstring>

// Gives the three entry points C linkage and default visibility, so the loader can look them up by
// their plain names.
#define OVLHOOK_VK_EXPORT extern "C" __attribute__((visibility("default")))

using OvlHook::OverlayHook;
using namespace OvlHook::Vk;

// The layer entry points are declared with the export attribute here. The proc-addr functions
// defined at the end of the file hand out these addresses, including their own.
OVLHOOK_VK_EXPORT VkResult VKAPI_CALL zynOverlayNegotiateLoaderLayerInterfaceVersion(VkNegotiateLayerInterface* version);
OVLHOOK_VK_EXPORT PFN_vkVoidFunction VKAPI_CALL zynOverlayGetInstanceProcAddr(VkInstance instance, const char* name);
OVLHOOK_VK_EXPORT PFN_vkVoidFunction VKAPI_CALL zynOverlayGetDeviceProcAddr(VkDevice device, const char* name);

namespace {

// Walks a pNext chain for the loader's own struct. Link info and the data callback share one sType
// and differ only in `function`, so both fields must match. The result is non-const because the
// callers advance the link in place. Returns null when nothing matches.
template <typename Info>
Info* findLoaderInfo(const void* chain, VkStructureType type, VkLayerFunction function)
{
    for (auto* s = static_cast<const VkBaseInStructure*>(chain); s != nullptr; s = s->pNext) {
        // The cast is only read through after `sType` has matched, because the `&&` below tests
        // `sType` first.
        auto* info = reinterpret_cast<const Info*>(s);
        if (s->sType == type && info->function == function)
            return const_cast<Info*>(info);
    }
    return nullptr;
}

// Stores an untyped proc address in a typed slot. A name the chain lacks stays null, and that is
// why callers test slots against nullptr before calling them.
template <typename Fn>
void load(Fn& slot, PFN_vkVoidFunction fn)
{
    slot = reinterpret_cast<Fn>(fn);
}

VKAPI_ATTR VkResult VKAPI_CALL CreateInstance(const VkInstanceCreateInfo* info, const VkAllocationCallbacks* allocator,
                                              VkInstance* out)
{
    auto* link = findLoaderInfo<VkLayerInstanceCreateInfo>(info->pNext, VK_STRUCTURE_TYPE_LOADER_INSTANCE_CREATE_INFO,
                                                           VK_LAYER_LINK_INFO);
    if (link == nullptr || link->u.pLayerInfo == nullptr)
        return VK_ERROR_INITIALIZATION_FAILED;
    // The next layer's GetInstanceProcAddr has to be read before the link is advanced past our
    // entry.
    const PFN_vkGetInstanceProcAddr next = link->u.pLayerInfo->pfnNextGetInstanceProcAddr;
    // The next layer finds its own link.
    link->u.pLayerInfo = link->u.pLayerInfo->pNext;
    // vkCreateInstance is a global function, so it is asked for with a null instance.
    auto create = reinterpret_cast<PFN_vkCreateInstance>(next(VK_NULL_HANDLE, "vkCreateInstance"));
    if (create == nullptr)
        return VK_ERROR_INITIALIZATION_FAILED;
    const VkResult result = create(info, allocator, out);
    // On failure nothing is registered, and the game sees the downstream error unchanged.
    if (result != VK_SUCCESS)
        return result;
    auto instance = std::make_shared<Instance>();
    instance->handle = *out;
    instance->next = next;
// Expands once per name in the list. For example, DestroyInstance becomes
// `load(instance->fn.DestroyInstance, next(*out, "vkDestroyInstance"))`.
#define OVLHOOK_VK_LOAD(name) load(instance->fn.name, next(*out, "vk" #name));
    OVLHOOK_VK_INSTANCE_FUNCTIONS(OVLHOOK_VK_LOAD)
#undef OVLHOOK_VK_LOAD
    Registry::instance().addInstance(std::move(instance));
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL DestroyInstance(VkInstance handle, const VkAllocationCallbacks* allocator)
{
    // The record leaves the registry before the real destroy. An unknown handle is not forwarded
    // at all.
    std::shared_ptr<Instance> instance = Registry::instance().takeInstance(handle);
    if (instance != nullptr && instance->fn.DestroyInstance != nullptr)
        instance->fn.DestroyInstance(handle, allocator);
}

// Every queue the device was made with, by family: a present queue that cannot draw borrows
// a graphics queue of the same device.
void learnQueues(Device& device, const VkDeviceCreateInfo& info)
{
    for (uint32_t i = 0; i < info.queueCreateInfoCount; ++i) {
        const VkDeviceQueueCreateInfo& queues = info.pQueueCreateInfos[i];
        for (uint32_t q = 0; q < queues.queueCount; ++q) {
            VkQueue queue = VK_NULL_HANDLE;
            // Queues created with zero flags come from vkGetDeviceQueue. Queues created with flags
            // can only be fetched with vkGetDeviceQueue2, so when the device lacks it the handle
            // stays null and the queue is skipped.
            if (queues.flags == 0) {
                device.fn.GetDeviceQueue(device.handle, queues.queueFamilyIndex, q, &queue);
            } else if (device.fn.GetDeviceQueue2 != nullptr) {
                auto which = vkStruct<VkDeviceQueueInfo2>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_INFO_2);
                which.flags = queues.flags;
                which.queueFamilyIndex = queues.queueFamilyIndex;
                which.queueIndex = q;
                device.fn.GetDeviceQueue2(device.handle, &which, &queue);
            }
            // A family index beyond the queried family properties is never recorded. The family is
            // mapped only when `adopt` accepts the queue.
            if (queue != VK_NULL_HANDLE && queues.queueFamilyIndex < device.families.size() && device.adopt(queue))
                device.queueFamilies[queue] = queues.queueFamilyIndex;
        }
    }
}

VKAPI_ATTR VkResult VKAPI_CALL CreateDevice(VkPhysicalDevice physical, const VkDeviceCreateInfo* info,
                                            const VkAllocationCallbacks* allocator, VkDevice* out)
{
    // The instance is found from the physical device, so vkCreateDevice is only handled for
    // physical devices enumerated through a registered instance.
    std::shared_ptr<Instance> instance = Registry::instance().instanceOf(physical);
    auto* link = findLoaderInfo<VkLayerDeviceCreateInfo>(info->pNext, VK_STRUCTURE_TYPE_LOADER_DEVICE_CREATE_INFO,
                                                         VK_LAYER_LINK_INFO);
    // The loader's data callback is optional; without it `setLoaderData` is stored as null.
    auto* callback = findLoaderInfo<VkLayerDeviceCreateInfo>(info->pNext, VK_STRUCTURE_TYPE_LOADER_DEVICE_CREATE_INFO,
                                                             VK_LOADER_DATA_CALLBACK);
    if (instance == nullptr || link == nullptr || link->u.pLayerInfo == nullptr)
        return VK_ERROR_INITIALIZATION_FAILED;
    // Both next-layer pointers come from the same link entry and are taken before it is advanced.
    const PFN_vkGetInstanceProcAddr nextInstance = link->u.pLayerInfo->pfnNextGetInstanceProcAddr;
    const PFN_vkGetDeviceProcAddr next = link->u.pLayerInfo->pfnNextGetDeviceProcAddr;
    link->u.pLayerInfo = link->u.pLayerInfo->pNext;
    // vkCreateDevice is an instance-level function, so it is fetched through the next layer's
    // instance proc addr with our instance handle.
    auto create = reinterpret_cast<PFN_vkCreateDevice>(nextInstance(instance->handle, "vkCreateDevice"));
    if (create == nullptr)
        return VK_ERROR_INITIALIZATION_FAILED;
    const VkResult result = create(physical, info, allocator, out);
    if (result != VK_SUCCESS)
        return result;

    auto device = std::make_shared<Device>();
    device->handle = *out;
    device->physical = physical;
    device->instance = instance;
    device->next = next;
    device->setLoaderData = callback != nullptr ? callback->u.pfnSetDeviceLoaderData : nullptr;
#define OVLHOOK_VK_LOAD(name) load(device->fn.name, next(*out, "vk" #name));
    OVLHOOK_VK_DEVICE_FUNCTIONS(OVLHOOK_VK_LOAD)
#undef OVLHOOK_VK_LOAD
    instance->fn.GetPhysicalDeviceMemoryProperties(physical, &device->memory);
    uint32_t familyCount = 0;
    // This is the two-call pattern: the first call reports the count and the second fills a vector
    // of that size. It must come before learnQueues, whose family bound check reads `families`.
    instance->fn.GetPhysicalDeviceQueueFamilyProperties(physical, &familyCount, nullptr);
    device->families.resize(familyCount);
    instance->fn.GetPhysicalDeviceQueueFamilyProperties(physical, &familyCount, device->families.data());
    learnQueues(*device, *info);
    // The painter is built last, from a device whose functions, memory properties and queues are
    // already filled in.
    device->painter = std::make_unique<DevicePainter>(*device);
    Registry::instance().addDevice(std::move(device));
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL DestroyDevice(VkDevice handle, const VkAllocationCallbacks* allocator)
{
    // Taking the device out first means deviceOf no longer finds it while it is torn down.
    std::shared_ptr<Device> device = Registry::instance().takeDevice(handle);
    if (device == nullptr)
        return;
    {
        // Swapchains the game left behind go now, before the objects they were drawn with.
        std::lock_guard<std::mutex> lock(device->mutex);
        device->swapchains.clear();
    }
    // The painter is released after the swapchains and before the real vkDestroyDevice, so
    // whatever it holds goes while the device handle is still valid.
    device->painter.reset();
    device->fn.DestroyDevice(handle, allocator);
}

VKAPI_ATTR VkResult VKAPI_CALL CreateXlibSurfaceKHR(VkInstance handle, const VkXlibSurfaceCreateInfoKHR* info,
                                                    const VkAllocationCallbacks* allocator, VkSurfaceKHR* out)
{
    std::shared_ptr<Instance> instance = Registry::instance().instanceOf(handle);
    if (instance == nullptr || instance->fn.CreateXlibSurfaceKHR == nullptr)
        return VK_ERROR_INITIALIZATION_FAILED;
    const VkResult result = instance->fn.CreateXlibSurfaceKHR(handle, info, allocator, out);
    if (result == VK_SUCCESS) {
        // Xlib reads its events through xcb: the hooks see them on the display's connection.
        SurfaceWindow window{OverlayHook::connectionOf(info->dpy), uint32_t(info->window)};
        // The surface-to-window mapping is what CreateSwapchainKHR reads to learn which window a
        // swapchain presents to.
        Registry::instance().addSurface(*out, window);
    }
    return result;
}

VKAPI_ATTR VkResult VKAPI_CALL CreateXcbSurfaceKHR(VkInstance handle, const VkXcbSurfaceCreateInfoKHR* info,
                                                   const VkAllocationCallbacks* allocator, VkSurfaceKHR* out)
{
    std::shared_ptr<Instance> instance = Registry::instance().instanceOf(handle);
    if (instance == nullptr || instance->fn.CreateXcbSurfaceKHR == nullptr)
        return VK_ERROR_INITIALIZATION_FAILED;
    const VkResult result = instance->fn.CreateXcbSurfaceKHR(handle, info, allocator, out);
    if (result == VK_SUCCESS)
        Registry::instance().addSurface(*out, SurfaceWindow{info->connection, info->window});
    return result;
}

VKAPI_ATTR void VKAPI_CALL DestroySurfaceKHR(VkInstance handle, VkSurfaceKHR surface,
                                             const VkAllocationCallbacks* allocator)
{
    // The mapping is removed even when the instance is unknown and the destroy is not forwarded.
    Registry::instance().removeSurface(surface);
    std::shared_ptr<Instance> instance = Registry::instance().instanceOf(handle);
    if (instance != nullptr && instance->fn.DestroySurfaceKHR != nullptr)
        instance->fn.DestroySurfaceKHR(handle, surface, allocator);
}

VKAPI_ATTR VkResult VKAPI_CALL CreateSwapchainKHR(VkDevice handle, const VkSwapchainCreateInfoKHR* info,
                                                  const VkAllocationCallbacks* allocator, VkSwapchainKHR* out)
{
    std::shared_ptr<Device> device = Registry::instance().deviceOf(handle);
    if (device == nullptr)
        return VK_ERROR_INITIALIZATION_FAILED;
    // We draw into the images as a colour attachment; every X11 surface supports that usage.
    VkSwapchainCreateInfoKHR ours = *info;
    // If the game already asked for colour-attachment usage, `ours` equals `info` and no retry
    // happens below.
    ours.imageUsage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    VkResult result = device->fn.CreateSwapchainKHR(handle, &ours, allocator, out);
    // When the driver refuses the widened usage, the game's own request is retried. That swapchain
    // never gets a painter, because this path returns before the registration.
    if (result != VK_SUCCESS && ours.imageUsage != info->imageUsage)
        return device->fn.CreateSwapchainKHR(handle, info, allocator, out); // the game's own, without panel
    if (result != VK_SUCCESS)
        return result;
    // The old swapchain is retired, not destroyed: its images may still be presented, and
    // its painter goes when the game destroys it.
    auto painter = std::make_shared<SwapchainPainter>(*device, *out, ours,
                                                      Registry::instance().surfaceWindow(info->surface));
    std::lock_guard<std::mutex> lock(device->mutex);
    device->swapchains[*out] = std::move(painter);
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL DestroySwapchainKHR(VkDevice handle, VkSwapchainKHR swapchain,
                                               const VkAllocationCallbacks* allocator)
{
    std::shared_ptr<Device> device = Registry::instance().deviceOf(handle);
    if (device == nullptr)
        return;
    // The painter is moved out under the lock but released outside it, so waiting on its work does
    // not hold `device->mutex` while other swapchains present.
    std::shared_ptr<SwapchainPainter> painter;
    {
        std::lock_guard<std::mutex> lock(device->mutex);
        auto it = device->swapchains.find(swapchain);
        if (it != device->swapchains.end()) {
            painter = std::move(it->second);
            device->swapchains.erase(it);
        }
    }
    painter.reset(); // waits for our own work on its images
    // The real destroy runs only after the painter is gone. For an unknown device nothing is
    // forwarded.
    device->fn.DestroySwapchainKHR(handle, swapchain, allocator);
}

VKAPI_ATTR VkResult VKAPI_CALL GetSwapchainImagesKHR(VkDevice handle, VkSwapchainKHR swapchain, uint32_t* count,
                                                     VkImage* images)
{
    std::shared_ptr<Device> device = Registry::instance().deviceOf(handle);
    if (device == nullptr)
        return VK_ERROR_INITIALIZATION_FAILED;
    const VkResult result = device->fn.GetSwapchainImagesKHR(handle, swapchain, count, images);
    // Only the second, filling call is reported, since a count query passes null `images`.
    // VK_INCOMPLETE is not VK_SUCCESS, so a partial list is never handed to the painter.
    if (result == VK_SUCCESS && images != nullptr) {
        std::lock_guard<std::mutex> lock(device->mutex);
        auto it = device->swapchains.find(swapchain);
        if (it != device->swapchains.end())
            it->second->imagesKnown(*count, images);
    }
    return result;
}

// Returns a shared copy, so a painter being drawn with stays alive even if DestroySwapchainKHR
// erases it from the map meanwhile.
std::shared_ptr<SwapchainPainter> painterOf(Device& device, VkSwapchainKHR swapchain)
{
    std::lock_guard<std::mutex> lock(device.mutex);
    auto it = device.swapchains.find(swapchain);
    return it != device.swapchains.end() ? it->second : nullptr;
}

// Draws the panel into the main window's image of this present; the semaphore the present
// then waits for, or null.
VkSemaphore drawPanel(Device& device, VkQueue queue, const VkPresentInfoKHR& info)
{
    OverlayHook& hook = OverlayHook::instance();
    // Only the first swapchain that `presentingTo` accepts is drawn into; the function returns
    // there, and later swapchains in the same present are left alone.
    for (uint32_t i = 0; i < info.swapchainCount; ++i) {
        std::shared_ptr<SwapchainPainter> painter = painterOf(device, info.pSwapchains[i]);
        if (painter == nullptr)
            continue;
        const SurfaceWindow& window = painter->window();
        const VkExtent2D extent = painter->extent();
        // The hook decides from the swapchain's connection, window and image size whether this
        // present goes to the main window. The extent is narrowed to int for it.
        if (!hook.presentingTo(window.connection, window.window, int(extent.width), int(extent.height)))
            continue;
        const OverlayHook::Panel panel = hook.refreshPanel();
        VkSemaphore drawn = VK_NULL_HANDLE;
        uint32_t family = 0;
        // A hidden panel still reaches panelDrawn, with `false`, and the present then goes ahead
        // unchanged.
        if (panel.visible) {
            // The present queue may not support graphics. graphicsQueue yields the queue to draw
            // on and writes its family into `family`.
            if (VkQueue graphics = device.graphicsQueue(queue, &family))
                drawn = painter->draw(graphics, family, info.pImageIndices[i], info.waitSemaphoreCount,
                                      info.pWaitSemaphores, panel.x, panel.y);
        }
        hook.panelDrawn(panel, drawn != VK_NULL_HANDLE);
        return drawn;
    }
    return VK_NULL_HANDLE;
}

VKAPI_ATTR VkResult VKAPI_CALL QueuePresentKHR(VkQueue queue, const VkPresentInfoKHR* info)
{
    // The device is found from the queue handle, which works because learnQueues recorded the
    // device's queues.
    std::shared_ptr<Device> device = Registry::instance().deviceOf(queue);
    if (device == nullptr)
        return VK_ERROR_DEVICE_LOST;
    VkSemaphore drawn = VK_NULL_HANDLE;
    // Once the device is marked lost, nothing is drawn and presents are forwarded as they are.
    if (!device->lost.load(std::memory_order_acquire))
        drawn = drawPanel(*device, queue, *info);
    VkResult result;
    if (drawn == VK_NULL_HANDLE) {
        result = device->fn.QueuePresentKHR(queue, info);
    } else {
        // Our submission waited for the game's semaphores; the present waits for ours.
        VkPresentInfoKHR ours = *info;
        // Replacing every game semaphore with our single one is sound only because our submission
        // already waited for all of them.
        ours.waitSemaphoreCount = 1;
        ours.pWaitSemaphores = &drawn;
        result = device->fn.QueuePresentKHR(queue, &ours);
    }
    // Every present result goes to `lose`, whichever path produced it.
    device->lose(result);
    return result;
}

struct Intercept {
    const char* name;
    PFN_vkVoidFunction function;
};

// For example, OVLHOOK_VK_INTERCEPT(QueuePresentKHR) becomes {"vkQueuePresentKHR",
// &QueuePresentKHR}. This relies on each hook being named after its Vulkan function without the vk
// prefix.
#define OVLHOOK_VK_INTERCEPT(name) {"vk" #name, reinterpret_cast<PFN_vkVoidFunction>(&name)}

// These are instance-level hooks. They are only returned through zynOverlayGetInstanceProcAddr.
const Intercept kInstanceIntercepts[] = {
    OVLHOOK_VK_INTERCEPT(CreateInstance),
    OVLHOOK_VK_INTERCEPT(DestroyInstance),
    OVLHOOK_VK_INTERCEPT(CreateDevice),
    OVLHOOK_VK_INTERCEPT(CreateXlibSurfaceKHR),
    OVLHOOK_VK_INTERCEPT(CreateXcbSurfaceKHR),
    OVLHOOK_VK_INTERCEPT(DestroySurfaceKHR),
};

// These are device-level hooks. The instance-level lookup also returns them, so a game that
// fetches device functions from the instance still reaches them.
const Intercept kDeviceIntercepts[] = {
    OVLHOOK_VK_INTERCEPT(DestroyDevice),
    OVLHOOK_VK_INTERCEPT(CreateSwapchainKHR),
    OVLHOOK_VK_INTERCEPT(DestroySwapchainKHR),
    OVLHOOK_VK_INTERCEPT(GetSwapchainImagesKHR),
    OVLHOOK_VK_INTERCEPT(QueuePresentKHR),
};

// A linear strcmp search over a small fixed table. Returns null when the name is not hooked.
template <size_t N>
PFN_vkVoidFunction intercepted(const Intercept (&table)[N], const char* name)
{
    for (const Intercept& i : table) {
        if (std::strcmp(i.name, name) == 0)
            return i.function;
    }
    return nullptr;
}

} // namespace

OVLHOOK_VK_EXPORT PFN_vkVoidFunction VKAPI_CALL zynOverlayGetDeviceProcAddr(VkDevice handle, const char* name)
{
    if (name == nullptr)
        return nullptr;
    // vkGetDeviceProcAddr answers itself without needing a known device.
    if (std::strcmp(name, "vkGetDeviceProcAddr") == 0)
        return reinterpret_cast<PFN_vkVoidFunction>(&zynOverlayGetDeviceProcAddr);
    std::shared_ptr<Device> device = handle != VK_NULL_HANDLE ? Registry::instance().deviceOf(handle) : nullptr;
    if (device == nullptr)
        return nullptr;
    // The next layer is always asked first, so its answer decides whether a hooked function exists
    // at all.
    const PFN_vkVoidFunction next = device->next(handle, name);
    // Only what the device has: the swapchain functions exist with their extension alone.
    PFN_vkVoidFunction ours = intercepted(kDeviceIntercepts, name);
    // For example, on a device without the swapchain extension, `next` is null for
    // vkCreateSwapchainKHR, so null is returned instead of our hook.
    return ours != nullptr && next != nullptr ? ours : next;
}

OVLHOOK_VK_EXPORT PFN_vkVoidFunction VKAPI_CALL zynOverlayGetInstanceProcAddr(VkInstance handle, const char* name)
{
    if (name == nullptr)
        return nullptr;
    if (std::strcmp(name, "vkGetInstanceProcAddr") == 0)
        return reinterpret_cast<PFN_vkVoidFunction>(&zynOverlayGetInstanceProcAddr);
    // vkCreateInstance must be answerable with a null instance, before any registry entry exists.
    if (std::strcmp(name, "vkCreateInstance") == 0)
        return reinterpret_cast<PFN_vkVoidFunction>(&CreateInstance);
    if (std::strcmp(name, "vkGetDeviceProcAddr") == 0)
        return reinterpret_cast<PFN_vkVoidFunction>(&zynOverlayGetDeviceProcAddr);
    // A null or unregistered instance yields null for every other name.
    std::shared_ptr<Instance> instance = handle != VK_NULL_HANDLE ? Registry::instance().instanceOf(handle) : nullptr;
    if (instance == nullptr)
        return nullptr;
    const PFN_vkVoidFunction next = instance->next(handle, name);
    // Instance hooks are tried first, then device hooks, and either is returned only if the chain
    // below also provides the name.
    PFN_vkVoidFunction ours = intercepted(kInstanceIntercepts, name);
    if (ours == nullptr)
        ours = intercepted(kDeviceIntercepts, name);
    return ours != nullptr && next != nullptr ? ours : next;
}

OVLHOOK_VK_EXPORT VkResult VKAPI_CALL zynOverlayNegotiateLoaderLayerInterfaceVersion(VkNegotiateLayerInterface* version)
{
    // Anything other than the loader's negotiation struct is refused.
    if (version == nullptr || version->sType != LAYER_NEGOTIATE_INTERFACE_STRUCT)
        return VK_ERROR_INITIALIZATION_FAILED;
    // Version 2 at most: physical-device functions of unknown extensions need nothing of us.
    if (version->loaderLayerInterfaceVersion > 2)
        version->loaderLayerInterfaceVersion = 2;
    // For a loader offering interface version 0 or 1, the function pointers are left untouched and
    // the call still succeeds.
    if (version->loaderLayerInterfaceVersion >= 2) {
        version->pfnGetInstanceProcAddr = &zynOverlayGetInstanceProcAddr;
        version->pfnGetDeviceProcAddr = &zynOverlayGetDeviceProcAddr;
        // Null tells the loader the layer has no physical-device proc addr.
        version->pfnGetPhysicalDeviceProcAddr = nullptr;
    }
    return VK_SUCCESS;
}
