// The layer's instances, devices and surfaces.
#include "VkDispatch.h"

#include "DevicePainter.h"
#include "SwapchainPainter.h"

namespace OvlHook::Vk {

// Defining these here, where DevicePainter.h is included, lets the unique_ptr<DevicePainter>
// member be destroyed with DevicePainter as a complete type; a header that only forward-declares
// it could not do that.
Device::Device() = default;
Device::~Device() = default;

bool Device::adopt(void* dispatchable) const
{
    // When the loader provides vkSetDeviceLoaderData, it sets the object's dispatch pointer, and
    // the result is true only on VK_SUCCESS.
    if (setLoaderData != nullptr)
        return setLoaderData(handle, dispatchable) == VK_SUCCESS;
    // A loader without the callback: the device's own pointer is the one to copy.
    *static_cast<void**>(dispatchable) = dispatchKey(handle);
    return true;
}

// The given queue wins when its family can do graphics. Otherwise the first graphics-capable queue
// the hash map yields is returned, so which one comes back depends on map order. An unregistered
// queue goes straight to the search, and *family is written only when a queue is returned.
VkQueue Device::graphicsQueue(VkQueue queue, uint32_t* family)
{
    std::lock_guard<std::mutex> guard(mutex);
    auto own = queueFamilies.find(queue);
    if (own != queueFamilies.end() && (families[own->second].queueFlags & VK_QUEUE_GRAPHICS_BIT)) {
        *family = own->second;
        return queue;
    }
    for (const auto& [other, index] : queueFamilies) {
        if (families[index].queueFlags & VK_QUEUE_GRAPHICS_BIT) {
            *family = index;
            return other;
        }
    }
    return VK_NULL_HANDLE;
}

void Device::lose(VkResult result)
{
    // Any other result, success or error, leaves the flag untouched, and nothing here ever clears
    // it, so one lost result marks the device for good.
    if (result == VK_ERROR_DEVICE_LOST)
        lost.store(true, std::memory_order_release);
}

// The leaked pointer keeps the maps alive past static destruction, so late hooks still find a
// valid registry.
Registry& Registry::instance()
{
    // Never destroyed: a game may present or destroy its device after static destructors.
    static Registry* registry = new Registry();
    return *registry;
}

void Registry::addInstance(std::shared_ptr<Instance> instance)
{
    std::lock_guard<std::mutex> guard(lock);
    // Keyed by the dispatch pointer, so a lookup through any of the instance's physical devices
    // finds the same entry; a second add with the same key replaces the first.
    void* key = dispatchKey(instance->handle);
    instances[key] = std::move(instance);
}

std::shared_ptr<Instance> Registry::instanceOf(const void* dispatchable)
{
    std::lock_guard<std::mutex> guard(lock);
    auto it = instances.find(dispatchKey(dispatchable));
    return it != instances.end() ? it->second : nullptr;
}

// The entry is erased and handed back, so after this no lookup finds the instance. The caller may
// end up with the last reference. Null when it was never added or was already taken.
std::shared_ptr<Instance> Registry::takeInstance(VkInstance instance)
{
    std::lock_guard<std::mutex> guard(lock);
    auto it = instances.find(dispatchKey(instance));
    if (it == instances.end())
        return nullptr;
    std::shared_ptr<Instance> taken = std::move(it->second);
    instances.erase(it);
    return taken;
}

void Registry::addDevice(std::shared_ptr<Device> device)
{
    std::lock_guard<std::mutex> guard(lock);
    // Keyed like instances, so the device's queues and command buffers all map to this entry.
    void* key = dispatchKey(device->handle);
    devices[key] = std::move(device);
}

std::shared_ptr<Device> Registry::deviceOf(const void* dispatchable)
{
    std::lock_guard<std::mutex> guard(lock);
    auto it = devices.find(dispatchKey(dispatchable));
    return it != devices.end() ? it->second : nullptr;
}

// Same as takeInstance: removes the entry under the lock and returns it, or null when absent.
std::shared_ptr<Device> Registry::takeDevice(VkDevice device)
{
    std::lock_guard<std::mutex> guard(lock);
    auto it = devices.find(dispatchKey(device));
    if (it == devices.end())
        return nullptr;
    std::shared_ptr<Device> taken = std::move(it->second);
    devices.erase(it);
    return taken;
}

void Registry::addSurface(VkSurfaceKHR surface, SurfaceWindow window)
{
    std::lock_guard<std::mutex> guard(lock);
    surfaces[surface] = window;
}

SurfaceWindow Registry::surfaceWindow(VkSurfaceKHR surface)
{
    std::lock_guard<std::mutex> guard(lock);
    auto it = surfaces.find(surface);
    // An unknown surface gives a default SurfaceWindow: null connection and window 0.
    return it != surfaces.end() ? it->second : SurfaceWindow{};
}

void Registry::removeSurface(VkSurfaceKHR surface)
{
    std::lock_guard<std::mutex> guard(lock);
    surfaces.erase(surface);
}

} // namespace OvlHook::Vk
