// A small Vulkan program on plain Xlib that the overlay's layer is tested in: it clears its
// windows and presents them, the ways games do beyond one fixed window:
//   one         one window
//   resize      one window that changes size every 40 frames (its swapchain made again,
//               with the old one as oldSwapchain)
//   two         two windows, both swapchains in one present
//   twodevices  two windows, each on a device of its own
// Its swapchains ask for transfer use only (it clears them with vkCmdClearColorImage).
// --format unorm|srgb picks the swapchain format, --wsi xlib|xcb the surface. It prints:
//   windows a=0x... b=0x...                   X windows, once they are on screen
//   swapchain a WxH                           each time window A's swapchain is made
//   checkpoint frames=N rss_kb=R hwm_kb=H     every --checkpoint frames
//   done frames=N                             at a clean end (exit 0)
// --frames 0 runs until standard input is closed. Any Vulkan failure ends it with exit 1.
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <vulkan/vulkan.h>
#include <vulkan/vulkan_xcb.h>
#include <vulkan/vulkan_xlib.h>

#include "FrameProgress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The windows' clear colours as 0xRRGGBB pixels: channel takes red from bits 16-23, green from
// bits 8-15 and blue from bits 0-7.
constexpr uint32_t kColourA = 0xcc1a1a; // the windows' clear colours, as pixels
constexpr uint32_t kColourB = 0x1a1acc;
// Each window cycles its acquire semaphore, fence and command buffer through this many slots,
// picked by frame % kSlots, so one frame can be recorded while the previous one in that window may
// still be running.
constexpr int kSlots = 2; // frames in flight for each window

// Set once in main before any window or Vulkan object is made; the helpers below read these
// globals instead of taking them as arguments.
Display* g_display = nullptr;
VkInstance g_instance = VK_NULL_HANDLE;
// Set from --format and --wsi while the options are parsed, before the instance, surfaces or
// swapchains exist, so every swapchain and surface uses the same choice.
bool g_srgb = false;
bool g_xcb = false;

// Any result other than VK_SUCCESS ends the process with exit 1, so a caller must filter out
// non-fatal codes such as VK_SUBOPTIMAL_KHR before passing a result here.
void check(VkResult result, const char* what)
{
    if (result != VK_SUCCESS) {
        std::fprintf(stderr, "vkwindows: %s failed (%d)\n", what, int(result));
        std::exit(1);
    }
}

// One logical device with a single queue from its first graphics family and a command pool on that
// family; surfaces point at it, and in twodevices mode each window has one of its own.
struct Gpu {
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    uint32_t family = 0;
    VkCommandPool pool = VK_NULL_HANDLE;
};

// Per-window state: the X window, its Vulkan surface, the swapchain and its images, and the
// per-slot sync objects; width and height follow the window's size from ConfigureNotify and are
// the fallback swapchain extent.
struct Surface {
    char name = 'a';
    Gpu* gpu = nullptr;
    Window window = 0;
    int width = 320;
    int height = 240;
    uint32_t colour = kColourA;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkExtent2D extent{};
    std::vector<VkImage> images;
    // Indexed by image rather than by slot, so a semaphore is signalled again only for the same
    // image, and that image is acquired again only after its earlier present.
    std::vector<VkSemaphore> rendered; // one for each image
    VkSemaphore acquired[kSlots]{};
    VkFence fences[kSlots]{};
    VkCommandBuffer buffers[kSlots]{};
    // Written by acquire and then read by render and present, so for a surface those three must
    // run in that order within one frame.
    uint32_t index = 0; // the image acquired this frame
    // Set by handleEvents on a size change and by acquire or present on out-of-date or suboptimal
    // results; only createSwapchain clears it.
    bool stale = false;  // to be made again before the next frame
};

// Takes the first physical device reported and, on it, the first queue family with graphics, then
// creates a device with only the swapchain extension enabled.
void createGpu(Gpu& gpu)
{
    uint32_t count = 0;
    check(vkEnumeratePhysicalDevices(g_instance, &count, nullptr), "vkEnumeratePhysicalDevices");
    std::vector<VkPhysicalDevice> physicals(count);
    // The second call fills the vector sized by the first; the empty check follows, so zero
    // devices give a message instead of indexing an empty vector.
    check(vkEnumeratePhysicalDevices(g_instance, &count, physicals.data()), "vkEnumeratePhysicalDevices");
    if (count == 0) {
        std::fprintf(stderr, "vkwindows: no Vulkan device\n");
        std::exit(1);
    }
    gpu.physical = physicals[0];
    uint32_t families = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(gpu.physical, &families, nullptr);
    std::vector<VkQueueFamilyProperties> properties(families);
    vkGetPhysicalDeviceQueueFamilyProperties(gpu.physical, &families, properties.data());
    // The loop leaves gpu.family at the first family whose flags include graphics; that one index
    // is used for the queue, the pool and the present-support check in createSurface.
    for (gpu.family = 0; gpu.family < families; ++gpu.family) {
        if (properties[gpu.family].queueFlags & VK_QUEUE_GRAPHICS_BIT)
            break;
    }
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queue{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO, nullptr, 0, gpu.family, 1, &priority};
    const char* extensions[] = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};
    VkDeviceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    info.queueCreateInfoCount = 1;
    info.pQueueCreateInfos = &queue;
    info.enabledExtensionCount = 1;
    info.ppEnabledExtensionNames = extensions;
    check(vkCreateDevice(gpu.physical, &info, nullptr, &gpu.device), "vkCreateDevice");
    vkGetDeviceQueue(gpu.device, gpu.family, 0, &gpu.queue);
    // Buffers from this pool can be reset one at a time, which render relies on when it calls
    // vkResetCommandBuffer every frame.
    VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO, nullptr,
                                 VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT, gpu.family};
    check(vkCreateCommandPool(gpu.device, &pool, nullptr, &gpu.pool), "vkCreateCommandPool");
}

// The pool goes before the device; main calls this only after each surface on the device has freed
// its buffers in destroySurface.
void destroyGpu(Gpu& gpu)
{
    vkDestroyCommandPool(gpu.device, gpu.pool, nullptr);
    vkDestroyDevice(gpu.device, nullptr);
}

// Makes a 320x240 window, the same size as Surface's defaults; StructureNotifyMask is what lets
// main wait for MapNotify and handleEvents see ConfigureNotify.
Window createWindow(int x, int y)
{
    const Window root = DefaultRootWindow(g_display);
    XSetWindowAttributes swa{};
    swa.event_mask = StructureNotifyMask | ExposureMask | KeyPressMask | ButtonPressMask;
    const Window w = XCreateWindow(g_display, root, x, y, 320, 240, 0, CopyFromParent, InputOutput, CopyFromParent,
                                   CWEventMask, &swa);
    XMapWindow(g_display, w);
    return w;
}

// Needs s.window and s.gpu set first; makes the VkSurfaceKHR through the chosen WSI and the
// per-slot objects, but not the swapchain.
void createSurface(Surface& s)
{
    if (g_xcb) {
        // The XCB path uses the Xlib display's own XCB connection, so the window id made through
        // Xlib is valid on it as it is.
        VkXcbSurfaceCreateInfoKHR info{VK_STRUCTURE_TYPE_XCB_SURFACE_CREATE_INFO_KHR, nullptr, 0,
                                       XGetXCBConnection(g_display), xcb_window_t(s.window)};
        check(vkCreateXcbSurfaceKHR(g_instance, &info, nullptr, &s.surface), "vkCreateXcbSurfaceKHR");
    } else {
        VkXlibSurfaceCreateInfoKHR info{VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR, nullptr, 0, g_display,
                                        s.window};
        check(vkCreateXlibSurfaceKHR(g_instance, &info, nullptr, &s.surface), "vkCreateXlibSurfaceKHR");
    }
    // The program submits and presents on one queue, so if that queue's family cannot present to
    // this surface it stops here.
    VkBool32 supported = VK_FALSE;
    check(vkGetPhysicalDeviceSurfaceSupportKHR(s.gpu->physical, s.gpu->family, s.surface, &supported),
          "vkGetPhysicalDeviceSurfaceSupportKHR");
    if (!supported) {
        std::fprintf(stderr, "vkwindows: the queue cannot present to the window\n");
        std::exit(1);
    }
    const VkSemaphoreCreateInfo semaphore{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO, nullptr, 0};
    // Fences start signalled so the first wait in acquire on each slot returns at once.
    const VkFenceCreateInfo fence{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO, nullptr, VK_FENCE_CREATE_SIGNALED_BIT};
    VkCommandBufferAllocateInfo buffers{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO, nullptr, s.gpu->pool,
                                        VK_COMMAND_BUFFER_LEVEL_PRIMARY, kSlots};
    check(vkAllocateCommandBuffers(s.gpu->device, &buffers, s.buffers), "vkAllocateCommandBuffers");
    for (int i = 0; i < kSlots; ++i) {
        check(vkCreateSemaphore(s.gpu->device, &semaphore, nullptr, &s.acquired[i]), "vkCreateSemaphore");
        check(vkCreateFence(s.gpu->device, &fence, nullptr, &s.fences[i]), "vkCreateFence");
    }
}

// Makes the first swapchain, or remakes it from the surface's current capabilities whenever stale
// is set.
void createSwapchain(Surface& s)
{
    const VkDevice d = s.gpu->device;
    // Waiting for the device first ensures that no submitted work or present still uses the old
    // images or the rendered semaphores destroyed below.
    vkDeviceWaitIdle(d);
    VkSurfaceCapabilitiesKHR caps;
    check(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(s.gpu->physical, s.surface, &caps),
          "vkGetPhysicalDeviceSurfaceCapabilitiesKHR");
    uint32_t count = 0;
    check(vkGetPhysicalDeviceSurfaceFormatsKHR(s.gpu->physical, s.surface, &count, nullptr),
          "vkGetPhysicalDeviceSurfaceFormatsKHR");
    std::vector<VkSurfaceFormatKHR> formats(count);
    check(vkGetPhysicalDeviceSurfaceFormatsKHR(s.gpu->physical, s.surface, &count, formats.data()),
          "vkGetPhysicalDeviceSurfaceFormatsKHR");
    const VkFormat wanted = g_srgb ? VK_FORMAT_B8G8R8A8_SRGB : VK_FORMAT_B8G8R8A8_UNORM;
    VkSurfaceFormatKHR format{VK_FORMAT_UNDEFINED, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    // When the wanted format appears more than once, the last matching entry wins, together with
    // its colour space.
    for (const VkSurfaceFormatKHR& f : formats) {
        if (f.format == wanted)
            format = f;
    }
    if (format.format == VK_FORMAT_UNDEFINED) {
        std::fprintf(stderr, "vkwindows: the surface has no %s format\n", g_srgb ? "sRGB" : "UNORM");
        std::exit(1);
    }
    s.format = format.format;
    s.extent = caps.currentExtent;
    // A width of 0xffffffff means the surface lets the swapchain choose its size; then the last
    // size X reported is used, such as 400x300 after a resize event.
    if (s.extent.width == 0xffffffffu)
        s.extent = {uint32_t(s.width), uint32_t(s.height)};

    VkSwapchainCreateInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    info.surface = s.surface;
    // Asks for at least three images, capped by maxImageCount when the surface sets one (0 means
    // no limit): min 2 with max 2 gives 2, min 2 with max 0 gives 3.
    info.minImageCount = std::max(caps.minImageCount, 3u);
    if (caps.maxImageCount != 0 && info.minImageCount > caps.maxImageCount)
        info.minImageCount = caps.maxImageCount;
    info.imageFormat = format.format;
    info.imageColorSpace = format.colorSpace;
    info.imageExtent = s.extent;
    info.imageArrayLayers = 1;
    // Transfer-destination use alone is enough, since frames are made with vkCmdClearColorImage
    // and no render pass.
    info.imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = caps.currentTransform;
    info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    info.presentMode = VK_PRESENT_MODE_FIFO_KHR;
    info.clipped = VK_TRUE;
    // The current swapchain, VK_NULL_HANDLE on the first call, is passed as oldSwapchain and
    // destroyed only once the new one exists.
    info.oldSwapchain = s.swapchain;
    VkSwapchainKHR made = VK_NULL_HANDLE;
    check(vkCreateSwapchainKHR(d, &info, nullptr, &made), "vkCreateSwapchainKHR");
    if (s.swapchain != VK_NULL_HANDLE)
        vkDestroySwapchainKHR(d, s.swapchain, nullptr);
    s.swapchain = made;

    // The old semaphores go before the vectors are refilled; the new image count may differ, so
    // one semaphore is made for each new image.
    for (VkSemaphore semaphore : s.rendered)
        vkDestroySemaphore(d, semaphore, nullptr);
    check(vkGetSwapchainImagesKHR(d, s.swapchain, &count, nullptr), "vkGetSwapchainImagesKHR");
    s.images.resize(count);
    check(vkGetSwapchainImagesKHR(d, s.swapchain, &count, s.images.data()), "vkGetSwapchainImagesKHR");
    s.rendered.assign(count, VK_NULL_HANDLE);
    const VkSemaphoreCreateInfo semaphore{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO, nullptr, 0};
    for (VkSemaphore& r : s.rendered)
        check(vkCreateSemaphore(d, &semaphore, nullptr, &r), "vkCreateSemaphore");
    s.stale = false;
    // Only window A's swapchain is printed, in the "swapchain a WxH" form, and flushed so a reader
    // on a pipe sees it at once.
    if (s.name == 'a') {
        std::printf("swapchain a %ux%u\n", s.extent.width, s.extent.height);
        std::fflush(stdout);
    }
}

// Waits for the device to go idle, then releases the window's objects, ending with the surface and
// the X window itself.
void destroySurface(Surface& s)
{
    const VkDevice d = s.gpu->device;
    vkDeviceWaitIdle(d);
    for (VkSemaphore semaphore : s.rendered)
        vkDestroySemaphore(d, semaphore, nullptr);
    for (int i = 0; i < kSlots; ++i) {
        vkDestroySemaphore(d, s.acquired[i], nullptr);
        vkDestroyFence(d, s.fences[i], nullptr);
    }
    vkFreeCommandBuffers(d, s.gpu->pool, kSlots, s.buffers);
    vkDestroySwapchainKHR(d, s.swapchain, nullptr);
    vkDestroySurfaceKHR(g_instance, s.surface, nullptr);
    XDestroyWindow(g_display, s.window);
}

// Turns one byte of a 0xRRGGBB pixel into a 0..1 float: channel(0xcc1a1a, 16) takes 0xcc = 204 and
// gives 0.8, which in sRGB mode becomes about 0.604 so that the image stores 0.8 again.
float channel(uint32_t pixel, int shift)
{
    const float v = float((pixel >> shift) & 0xff) / 255.0f;
    // An sRGB image encodes what it is given: give it the linear value of the pixel wanted.
    if (!g_srgb)
        return v;
    // The sRGB-to-linear curve: a straight line below 0.04045 and the 2.4 power above it.
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

// Acquires the next image; false when the swapchain must be made again first.
bool acquire(Surface& s, int slot)
{
    const VkDevice d = s.gpu->device;
    // Blocks until this slot's previous submission has finished, so its command buffer and acquire
    // semaphore are free to be used again.
    check(vkWaitForFences(d, 1, &s.fences[slot], VK_TRUE, UINT64_MAX), "vkWaitForFences");
    const VkResult r = vkAcquireNextImageKHR(d, s.swapchain, UINT64_MAX, s.acquired[slot], VK_NULL_HANDLE, &s.index);
    // Out of date gives no image; the fence is still signalled, because only render resets it, so
    // the next try on this slot does not block.
    if (r == VK_ERROR_OUT_OF_DATE_KHR) {
        s.stale = true;
        return false;
    }
    // Suboptimal still gives a usable image, so the frame goes on to render and present.
    if (r != VK_SUBOPTIMAL_KHR)
        check(r, "vkAcquireNextImageKHR");
    return true;
}

// Records and submits one clear of the acquired image; the fence is reset here rather than in
// acquire, so an out-of-date acquire leaves it signalled.
void render(Surface& s, int slot)
{
    VkCommandBuffer cb = s.buffers[slot];
    // Reset only now that a submit follows, which will signal it again on completion.
    check(vkResetFences(s.gpu->device, 1, &s.fences[slot]), "vkResetFences");
    check(vkResetCommandBuffer(cb, 0), "vkResetCommandBuffer");
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO, nullptr,
                                   VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT, nullptr};
    check(vkBeginCommandBuffer(cb, &begin), "vkBeginCommandBuffer");
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcAccessMask = 0;
    barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    // UNDEFINED as the old layout lets the previous contents be discarded, which is harmless
    // because the clear overwrites the whole image.
    barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = s.images[s.index];
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr,
                         1, &barrier);
    // The colour is worked out from s.colour each frame; in sRGB mode the values are linear, so
    // the bytes stored match the pixel.
    VkClearColorValue colour{};
    colour.float32[0] = channel(s.colour, 16);
    colour.float32[1] = channel(s.colour, 8);
    colour.float32[2] = channel(s.colour, 0);
    colour.float32[3] = 1.0f;
    vkCmdClearColorImage(cb, s.images[s.index], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &colour, 1,
                         &barrier.subresourceRange);
    // The same barrier is reused for the second transition: only its access masks and layouts
    // change, while its image and range stay.
    barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.dstAccessMask = 0;
    barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &barrier);
    check(vkEndCommandBuffer(cb), "vkEndCommandBuffer");
    // The clear waits on the acquire semaphore at the transfer stage, the stage where the first
    // barrier starts.
    const VkPipelineStageFlags stage = VK_PIPELINE_STAGE_TRANSFER_BIT;
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.waitSemaphoreCount = 1;
    submit.pWaitSemaphores = &s.acquired[slot];
    submit.pWaitDstStageMask = &stage;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cb;
    submit.signalSemaphoreCount = 1;
    // Signals the semaphore of the acquired image, which present waits on before showing that
    // image.
    submit.pSignalSemaphores = &s.rendered[s.index];
    // The slot's fence signals when this buffer completes, and the next acquire on this slot waits
    // on it.
    check(vkQueueSubmit(s.gpu->queue, 1, &submit, s.fences[slot]), "vkQueueSubmit");
}

// Presents the surfaces of one queue together.
void present(const std::vector<Surface*>& surfaces)
{
    // All the surfaces go to one queue in one present, so they must share a device; main builds
    // each batch from a single Gpu.
    std::vector<VkSwapchainKHR> swapchains;
    std::vector<uint32_t> indices;
    std::vector<VkSemaphore> waits;
    std::vector<VkResult> results;
    for (Surface* s : surfaces) {
        swapchains.push_back(s->swapchain);
        indices.push_back(s->index);
        waits.push_back(s->rendered[s->index]);
    }
    // One result for each swapchain, so an out-of-date window marks only its own surface stale.
    results.resize(surfaces.size());
    VkPresentInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    info.waitSemaphoreCount = uint32_t(waits.size());
    info.pWaitSemaphores = waits.data();
    info.swapchainCount = uint32_t(swapchains.size());
    info.pSwapchains = swapchains.data();
    info.pImageIndices = indices.data();
    info.pResults = results.data();
    // Uses the first surface's queue; main passes only non-empty batches.
    const VkResult r = vkQueuePresentKHR(surfaces.front()->gpu->queue, &info);
    // An overall out-of-date or suboptimal result is not fatal; the per-swapchain results below
    // decide which surfaces get remade.
    if (r != VK_ERROR_OUT_OF_DATE_KHR && r != VK_SUBOPTIMAL_KHR)
        check(r, "vkQueuePresentKHR");
    for (size_t i = 0; i < surfaces.size(); ++i) {
        if (results[i] == VK_ERROR_OUT_OF_DATE_KHR || results[i] == VK_SUBOPTIMAL_KHR)
            surfaces[i]->stale = true;
    }
}

// Drains pending X events without blocking; only a ConfigureNotify that changes the size marks a
// surface stale, so a move alone does not remake its swapchain.
void handleEvents(std::vector<Surface>& surfaces)
{
    while (XPending(g_display) > 0) {
        XEvent e;
        XNextEvent(g_display, &e);
        if (e.type != ConfigureNotify)
            continue;
        for (Surface& s : surfaces) {
            if (s.window == e.xconfigure.window && (e.xconfigure.width != s.width || e.xconfigure.height != s.height)) {
                s.width = e.xconfigure.width;
                s.height = e.xconfigure.height;
                s.stale = true;
            }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    // The defaults are mode "one" and 200 frames; the callback sees the extra options, and any
    // value but "srgb" or "xcb" keeps UNORM and Xlib.
    const auto [mode, frames, checkpoint] =
        parseOptions(argc, argv, {"one", 200}, [](const char* name, const char* value) {
            if (!std::strcmp(name, "--format"))
                g_srgb = !std::strcmp(value, "srgb");
            else if (!std::strcmp(name, "--wsi"))
                g_xcb = !std::strcmp(value, "xcb");
        });
    // An unknown mode exits with 2, before the display or any Vulkan object is opened, unlike the
    // exit 1 of failures.
    if (mode != "one" && mode != "resize" && mode != "two" && mode != "twodevices") {
        std::fprintf(stderr, "vkwindows: unknown mode %s\n", mode.c_str());
        return 2;
    }
    g_display = XOpenDisplay(nullptr);
    if (g_display == nullptr) {
        std::fprintf(stderr, "vkwindows: cannot open the display\n");
        return 1;
    }

    // The second extension matches the surface type that createSurface will make, since both read
    // the same g_xcb.
    const char* extensions[] = {VK_KHR_SURFACE_EXTENSION_NAME,
                                g_xcb ? VK_KHR_XCB_SURFACE_EXTENSION_NAME : VK_KHR_XLIB_SURFACE_EXTENSION_NAME};
    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO, nullptr, "vkwindows", 1, nullptr, 0,
                          VK_API_VERSION_1_1};
    VkInstanceCreateInfo instance{};
    instance.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    instance.pApplicationInfo = &app;
    instance.enabledExtensionCount = 2;
    instance.ppEnabledExtensionNames = extensions;
    check(vkCreateInstance(&instance, nullptr, &g_instance), "vkCreateInstance");

    const bool twoWindows = mode == "two" || mode == "twodevices";
    // twodevices makes two Gpu objects, each a separate logical device on physicals[0], since
    // createGpu takes that device every time.
    std::vector<Gpu> gpus(mode == "twodevices" ? 2 : 1);
    for (Gpu& gpu : gpus)
        createGpu(gpu);
    std::vector<Surface> surfaces(twoWindows ? 2 : 1);
    for (size_t i = 0; i < surfaces.size(); ++i) {
        Surface& s = surfaces[i];
        s.name = char('a' + i);
        // With one Gpu both windows share it; with two, window i gets gpu i. The vector is never
        // resized afterwards, so these pointers stay valid.
        s.gpu = &gpus[i % gpus.size()];
        s.colour = i == 0 ? kColourA : kColourB;
        // Windows are placed 340 pixels apart, 20 more than their width, so the two do not
        // overlap.
        s.window = createWindow(int(i) * 340, 0);
    }
    // On screen before the first swapchain: its extent is the mapped window's.
    for (Surface& s : surfaces) {
        XEvent e;
        // XWindowEvent blocks until a matching event arrives; structure events before MapNotify,
        // such as ConfigureNotify, are consumed and dropped here.
        XWindowEvent(g_display, s.window, StructureNotifyMask, &e);
        while (e.type != MapNotify)
            XWindowEvent(g_display, s.window, StructureNotifyMask, &e);
    }
    for (Surface& s : surfaces) {
        createSurface(s);
        createSwapchain(s);
    }
    // Printed only once every window is mapped and has a swapchain; b is 0 when there is one
    // window.
    std::printf("windows a=0x%lx b=0x%lx\n", surfaces[0].window, twoWindows ? surfaces[1].window : 0ul);
    std::fflush(stdout);

    Progress progress(frames, checkpoint);
    long frame = 0;
    bool running = true;
    while (running) {
        // With kSlots 2 the slot goes 0, 1, 0, 1; every surface uses the same slot within a frame.
        const int slot = int(frame % kSlots);
        handleEvents(surfaces);
        if (mode == "resize" && frame > 0 && frame % 40 == 0) {
            // Frame 40 gives big (400x300), frame 80 small (320x240), frame 120 big again; XSync
            // sends the request now, but the surface sees the new size only through a later
            // ConfigureNotify or an out-of-date result.
            const bool big = (frame / 40) % 2 == 1;
            XResizeWindow(g_display, surfaces[0].window, big ? 400 : 320, big ? 300 : 240);
            XSync(g_display, False);
        }
        std::vector<Surface*> ready;
        // A surface whose acquire fails is left out of this frame's present and is remade at the
        // start of the next frame, because acquire set stale.
        for (Surface& s : surfaces) {
            if (s.stale)
                createSwapchain(s);
            if (acquire(s, slot)) {
                render(s, slot);
                ready.push_back(&s);
            }
        }
        // Surfaces of one device go in one present (mode "two" presents both swapchains at once).
        for (Gpu& gpu : gpus) {
            std::vector<Surface*> batch;
            for (Surface* s : ready) {
                if (s->gpu == &gpu)
                    batch.push_back(s);
            }
            if (!batch.empty())
                present(batch);
        }
        // The loop ends when frameDone returns false; frame then holds the count printed in "done
        // frames=N".
        ++frame;
        running = progress.frameDone();
    }

    // Surfaces are destroyed first, while their devices and the instance still exist.
    for (Surface& s : surfaces)
        destroySurface(s);
    for (Gpu& gpu : gpus)
        destroyGpu(gpu);
    vkDestroyInstance(g_instance, nullptr);
    XCloseDisplay(g_display);
    std::printf("done frames=%ld\n", frame);
    return 0;
}
