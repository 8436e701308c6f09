// Draws the panel into one swapchain's images at present time. Each image has its own
// command buffers, fence, semaphore, panel texture and staging buffer, so an image waits only
// for our own previous work on that same image, and a frame the game sees is never held up by
// the others. Destroyed with its swapchain (or its device), after our own work on it is done.
#pragma once

#include "VkDispatch.h"

#include <mutex>
#include <vector>

namespace OvlHook::Vk {

class SwapchainPainter {
public:
    SwapchainPainter(Device& device, VkSwapchainKHR swapchain, const VkSwapchainCreateInfoKHR& info,
                     SurfaceWindow window);
    ~SwapchainPainter();
    SwapchainPainter(const SwapchainPainter&) = delete;
    SwapchainPainter& operator=(const SwapchainPainter&) = delete;

    const SurfaceWindow& window() const { return surfaceWindow; }
    VkExtent2D extent() const { return imageExtent; }

    // The images as the game received them.
    void imagesKnown(uint32_t count, const VkImage* images);

    // Draws the newest panel frame at (x, y) into image `index` on `queue` (of `family`) once
    // the game's `waits` are signalled. Returns the semaphore the present must wait for
    // instead, or null when nothing was drawn (the present then goes as the game gave it).
    VkSemaphore draw(VkQueue queue, uint32_t family, uint32_t index, uint32_t waitCount, const VkSemaphore* waits,
                     int x, int y);

private:
    struct Image {
        VkImage image = VK_NULL_HANDLE;
        VkImageView view = VK_NULL_HANDLE;
        VkFramebuffer framebuffer = VK_NULL_HANDLE;
        VkCommandBuffer upload = VK_NULL_HANDLE;
        VkCommandBuffer draw = VK_NULL_HANDLE;
        VkFence fence = VK_NULL_HANDLE;
        VkSemaphore done = VK_NULL_HANDLE;
        bool pending = false; // submitted and not waited for yet
        VkDescriptorSet set = VK_NULL_HANDLE;
        // The panel frame this image draws.
        VkImage texture = VK_NULL_HANDLE;
        VkDeviceMemory textureMemory = VK_NULL_HANDLE;
        VkImageView textureView = VK_NULL_HANDLE;
        int textureWidth = 0; // the frame's visible part, at (partX, partY) of the frame
        int textureHeight = 0;
        int partX = 0;
        int partY = 0;
        VkBuffer staging = VK_NULL_HANDLE;
        VkDeviceMemory stagingMemory = VK_NULL_HANDLE;
        void* stagingPixels = nullptr;
        VkDeviceSize stagingSize = 0;
        bool stagingCoherent = true;
        uint64_t generation = 0;    // of the frame in the staging buffer
        bool uploadPending = false; // staging holds a frame the texture has not got yet
        // What the draw command buffer was recorded for.
        bool recorded = false;
        int recordedX = 0;
        int recordedY = 0;
        VkImageView recordedTexture = VK_NULL_HANDLE;
    };

    bool ensureImages(uint32_t family);
    bool ensureCommandPool(uint32_t family);
    bool waitForImage(Image& image);
    bool takeFrame(Image& image);
    bool ensureTexture(Image& image, int width, int height);
    bool ensureStaging(Image& image, VkDeviceSize size);
    bool recordUpload(Image& image);
    bool recordDraw(Image& image, int x, int y);
    void releaseTexture(Image& image);
    void releaseImages();

    Device& owner;
    const VkSwapchainKHR swapchainHandle;
    const VkFormat imageFormat;
    const VkExtent2D imageExtent;
    const SurfaceWindow surfaceWindow;

    std::mutex lock; // everything below
    bool failed = false;
    std::vector<VkImage> known;
    std::vector<Image> imageStates;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
    VkCommandPool commandPool = VK_NULL_HANDLE;
    uint32_t poolFamily = 0;
};

} // namespace OvlHook::Vk
