// The panel in a swapchain's images.
#include "SwapchainPainter.h"

#include "DevicePainter.h"
#include "OverlayHook.h"

#include <algorithm>
#include <cstring>

namespace OvlHook::Vk {
namespace {

// Our own previous work on an image normally ended long ago (the game acquired the image
// again since); a device that takes longer is not waited for: that frame goes without panel.
constexpr uint64_t kImageWaitNs = 100'000'000;

// Example: a VK_FORMAT_B8G8R8A8_SRGB swapchain gets a B8G8R8A8_SRGB texture, while B8G8R8A8_UNORM
// or R8G8B8A8_UNORM gets B8G8R8A8_UNORM. The sRGB case also uses straight pixels, because
// premultiplied() is false for it.
VkFormat textureFormat(VkFormat swapchainFormat)
{
    // The host's frames are sRGB-encoded BGRA bytes. Into an sRGB swapchain they are read
    // through an sRGB texture (decoded, blended, encoded again); otherwise taken as they are.
    return DevicePainter::isSrgb(swapchainFormat) ? VK_FORMAT_B8G8R8A8_SRGB : VK_FORMAT_B8G8R8A8_UNORM;
}

} // namespace

// Keeps the format, extent and window from the creation info. Vulkan objects are made later, on
// the first draw, in ensureImages.
SwapchainPainter::SwapchainPainter(Device& device, VkSwapchainKHR swapchain, const VkSwapchainCreateInfoKHR& info,
                                   SurfaceWindow window)
    : owner(device)
    , swapchainHandle(swapchain)
    , imageFormat(info.imageFormat)
    , imageExtent(info.imageExtent)
    , surfaceWindow(window)
{
}

// Taking the lock means a draw running on another thread ends first. releaseImages then waits on
// every pending fence before destroying anything.
SwapchainPainter::~SwapchainPainter()
{
    std::lock_guard<std::mutex> guard(lock);
    releaseImages();
}

// Only the first list is kept; later calls are ignored. ensureImages uses this list instead of
// querying the swapchain.
void SwapchainPainter::imagesKnown(uint32_t count, const VkImage* images)
{
    std::lock_guard<std::mutex> guard(lock);
    if (known.empty())
        known.assign(images, images + count);
}

// Returns the semaphore the present must wait on instead of `waits`. VK_NULL_HANDLE means nothing
// was submitted and none of `waits` was waited on. The steps run in this order: per-image objects,
// waiting for this image's last submission, taking a newer frame, clipping, recording, then one
// submit.
VkSemaphore SwapchainPainter::draw(VkQueue queue, uint32_t family, uint32_t index, uint32_t waitCount,
                                   const VkSemaphore* waits, int x, int y)
{
    std::lock_guard<std::mutex> guard(lock);
    // Both conditions hold from then on: `failed` is set only by ensureImages, and a lost device
    // stays lost.
    if (failed || owner.lost.load(std::memory_order_acquire))
        return VK_NULL_HANDLE;
    // `index` is the swapchain image being presented; an index past the known images draws
    // nothing.
    if (!ensureImages(family) || index >= imageStates.size())
        return VK_NULL_HANDLE;
    Image& image = imageStates[index];
    // The wait comes first because takeFrame rewrites the staging buffer, and possibly the
    // texture, that this image's previous submission read. A null texture means the frame's
    // visible part was empty.
    if (!waitForImage(image) || !takeFrame(image) || image.texture == VK_NULL_HANDLE)
        return VK_NULL_HANDLE;
    // The texture holds only the frame's visible part, so it is drawn that far from the panel's
    // origin. Example: a panel at x = 100 whose visible part starts at column 20 is drawn from x =
    // 120.
    x += image.partX;
    y += image.partY;
    // Nothing of the panel inside the image: the present goes as it was.
    if (x >= int(imageExtent.width) || y >= int(imageExtent.height) || x + image.textureWidth <= 0 ||
        y + image.textureHeight <= 0)
        return VK_NULL_HANDLE;
    if (image.uploadPending && !recordUpload(image))
        return VK_NULL_HANDLE;
    // The draw buffer is resubmitted as recorded while the position and the texture view stay the
    // same. A moved panel or a new view records it again.
    if ((!image.recorded || image.recordedX != x || image.recordedY != y ||
         image.recordedTexture != image.textureView) &&
        !recordDraw(image, x, y))
        return VK_NULL_HANDLE;

    const DeviceFunctions& fn = owner.fn;
    // One stage per game semaphore, all at colour output, which matches the render pass's incoming
    // dependency.
    std::vector<VkPipelineStageFlags> stages(waitCount, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
    VkCommandBuffer buffers[2];
    uint32_t bufferCount = 0;
    // The upload goes first in the same submission, so its copy and barriers come before the draw
    // that samples the texture.
    if (image.uploadPending)
        buffers[bufferCount++] = image.upload;
    buffers[bufferCount++] = image.draw;
    auto submit = vkStruct<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    submit.waitSemaphoreCount = waitCount;
    submit.pWaitSemaphores = waits;
    submit.pWaitDstStageMask = stages.data();
    submit.commandBufferCount = bufferCount;
    submit.pCommandBuffers = buffers;
    submit.signalSemaphoreCount = 1;
    submit.pSignalSemaphores = &image.done;
    // The fence is signalled from the last submission, or is still in its unsignalled creation
    // state. It must be reset before it is passed to QueueSubmit.
    if (fn.ResetFences(owner.handle, 1, &image.fence) != VK_SUCCESS)
        return VK_NULL_HANDLE;
    const VkResult result = fn.QueueSubmit(queue, 1, &submit, image.fence);
    if (result != VK_SUCCESS) {
        // Nothing was waited or signalled: the present waits for the game's semaphores itself.
        owner.lose(result);
        return VK_NULL_HANDLE;
    }
    // `pending` makes waitForImage wait on this fence before the image's buffers, staging memory
    // or texture are touched again.
    image.pending = true;
    image.uploadPending = false;
    return image.done;
}

// The first successful call builds one state per swapchain image; later calls only check the
// command pool's family. `failed` marks lasting failures. A failed image query returns false
// without setting it, so the next draw tries again. Objects already made stay until releaseImages.
bool SwapchainPainter::ensureImages(uint32_t family)
{
    if (!imageStates.empty())
        return ensureCommandPool(family);
    const DeviceFunctions& fn = owner.fn;
    const VkDevice d = owner.handle;
    DevicePainter::Target target;
    if (!owner.painter->target(imageFormat, target)) {
        failed = true;
        return false;
    }
    renderPass = target.renderPass;
    pipeline = target.pipeline;

    // Prefers the list from imagesKnown; otherwise queries the swapchain with the usual
    // count-then-fill pair of calls.
    std::vector<VkImage> images = known;
    if (images.empty()) {
        uint32_t count = 0;
        if (fn.GetSwapchainImagesKHR(d, swapchainHandle, &count, nullptr) != VK_SUCCESS || count == 0)
            return false;
        images.resize(count);
        if (fn.GetSwapchainImagesKHR(d, swapchainHandle, &count, images.data()) != VK_SUCCESS)
            return false;
        // The second call reports how many images it actually wrote, which can be fewer than the
        // first count.
        images.resize(count);
    }
    const uint32_t count = uint32_t(images.size());

    // One set per swapchain image, each holding one combined image sampler.
    VkDescriptorPoolSize poolSize{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, count};
    auto poolInfo = vkStruct<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
    poolInfo.maxSets = count;
    poolInfo.poolSizeCount = 1;
    poolInfo.pPoolSizes = &poolSize;
    if (fn.CreateDescriptorPool(d, &poolInfo, nullptr, &descriptorPool) != VK_SUCCESS) {
        failed = true;
        return false;
    }

    imageStates.resize(count);
    bool ok = true;
    for (uint32_t i = 0; i < count && ok; ++i) {
        Image& image = imageStates[i];
        image.image = images[i];
        auto view = vkStruct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
        view.image = image.image;
        view.viewType = VK_IMAGE_VIEW_TYPE_2D;
        view.format = imageFormat;
        view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        ok = fn.CreateImageView(d, &view, nullptr, &image.view) == VK_SUCCESS;
        if (ok) {
            auto framebuffer = vkStruct<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
            framebuffer.renderPass = renderPass;
            framebuffer.attachmentCount = 1;
            framebuffer.pAttachments = &image.view;
            // The framebuffer has the swapchain's extent, so recordDraw's viewport covers the
            // whole image.
            framebuffer.width = imageExtent.width;
            framebuffer.height = imageExtent.height;
            framebuffer.layers = 1;
            ok = fn.CreateFramebuffer(d, &framebuffer, nullptr, &image.framebuffer) == VK_SUCCESS;
        }
        if (ok) {
            auto fence = vkStruct<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
            // Created unsignalled. `pending` stays false until the first submit, so waitForImage
            // does not wait on it before then.
            ok = fn.CreateFence(d, &fence, nullptr, &image.fence) == VK_SUCCESS;
        }
        if (ok) {
            auto semaphore = vkStruct<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
            ok = fn.CreateSemaphore(d, &semaphore, nullptr, &image.done) == VK_SUCCESS;
        }
        if (ok) {
            const VkDescriptorSetLayout layout = owner.painter->setLayout();
            auto set = vkStruct<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
            set.descriptorPool = descriptorPool;
            set.descriptorSetCount = 1;
            set.pSetLayouts = &layout;
            ok = fn.AllocateDescriptorSets(d, &set, &image.set) == VK_SUCCESS;
        }
    }
    // The loop stops at the first object that fails. After that the painter is marked failed,
    // whether the failure came from the loop or from the command pool.
    if (!ok || !ensureCommandPool(family)) {
        failed = true;
        return false;
    }
    return true;
}

// Command buffers belong to their pool's queue family, so a present from another family rebuilds
// the pool. Every pending image is waited for first, because destroying the pool frees buffers
// that may still be executing.
bool SwapchainPainter::ensureCommandPool(uint32_t family)
{
    if (commandPool != VK_NULL_HANDLE && poolFamily == family)
        return true;
    const DeviceFunctions& fn = owner.fn;
    const VkDevice d = owner.handle;
    if (commandPool != VK_NULL_HANDLE) {
        // Presented from another queue family now: our buffers start over in a pool of that family.
        for (Image& image : imageStates) {
            if (!waitForImage(image))
                return false;
            image.upload = image.draw = VK_NULL_HANDLE;
            image.recorded = false;
            // The staging buffer still holds the last frame, so the next draw copies it into the
            // texture again with a buffer from the new pool.
            image.uploadPending = image.texture != VK_NULL_HANDLE;
        }
        fn.DestroyCommandPool(d, commandPool, nullptr);
        commandPool = VK_NULL_HANDLE;
    }
    auto pool = vkStruct<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
    // Lets recordUpload and recordDraw reset each buffer on its own.
    pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pool.queueFamilyIndex = family;
    if (fn.CreateCommandPool(d, &pool, nullptr, &commandPool) != VK_SUCCESS)
        return false;
    poolFamily = family;
    for (Image& image : imageStates) {
        auto allocate = vkStruct<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
        allocate.commandPool = commandPool;
        allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        // Two buffers per image: the first records uploads and the second records draws.
        allocate.commandBufferCount = 2;
        VkCommandBuffer buffers[2];
        if (fn.AllocateCommandBuffers(d, &allocate, buffers) != VK_SUCCESS)
            return false;
        // If either buffer fails in owner.adopt, both go back to the pool and the call fails.
        if (!owner.adopt(buffers[0]) || !owner.adopt(buffers[1])) {
            fn.FreeCommandBuffers(d, commandPool, 2, buffers);
            return false;
        }
        image.upload = buffers[0];
        image.draw = buffers[1];
    }
    return true;
}

// The wait is bounded by kImageWaitNs (100 ms). Any result other than VK_SUCCESS, a timeout
// included, goes to owner.lose, and the image stays pending.
bool SwapchainPainter::waitForImage(Image& image)
{
    if (!image.pending)
        return true;
    const VkResult result = owner.fn.WaitForFences(owner.handle, 1, &image.fence, VK_TRUE, kImageWaitNs);
    if (result != VK_SUCCESS) {
        owner.lose(result);
        return false;
    }
    image.pending = false;
    return true;
}

// Copies the frame's visible rectangle, row by row, into this image's staging buffer, sizes the
// texture to that rectangle and marks an upload pending. It returns false only when the texture or
// the staging buffer could not be made.
bool SwapchainPainter::takeFrame(Image& image)
{
    bool ok = true;
    OverlayHook::instance().takeNewerFrame(image.generation, [&](const OverlayHook::FramePixels& frame) {
        // Only the frame's visible part goes into the texture, and only it is drawn.
        const PixelRect& part = frame.visible;
        if (part.empty()) {
            releaseTexture(image);
            image.uploadPending = false;
            return;
        }
        // Four bytes per BGRA pixel. Example: a 300×200 part gives rowBytes 1200 and needs 240000
        // staging bytes.
        const size_t rowBytes = size_t(part.width) * 4;
        if (!ensureTexture(image, part.width, part.height) ||
            !ensureStaging(image, VkDeviceSize(rowBytes) * VkDeviceSize(part.height))) {
            ok = false;
            return;
        }
        // The source pixels match the blend mode that createTarget chose for this swapchain
        // format.
        const uint8_t* from = DevicePainter::premultiplied(imageFormat) ? frame.premultiplied : frame.straight;
        const size_t frameStride = size_t(frame.width) * 4;
        // Example: in an 800-pixel-wide frame, a part at (20, 10) has frameStride 3200 and starts
        // 10·3200 + 20·4 = 32080 bytes in.
        from += size_t(part.y) * frameStride + size_t(part.x) * 4;
        auto* to = static_cast<uint8_t*>(image.stagingPixels);
        for (int row = 0; row < part.height; ++row)
            std::memcpy(to + size_t(row) * rowBytes, from + size_t(row) * frameStride, rowBytes);
        // Writes to non-coherent memory become visible to the device only after a flush.
        // VK_WHOLE_SIZE from offset 0 covers the whole mapping.
        if (!image.stagingCoherent) {
            auto range = vkStruct<VkMappedMemoryRange>(VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE);
            range.memory = image.stagingMemory;
            range.size = VK_WHOLE_SIZE;
            owner.fn.FlushMappedMemoryRanges(owner.handle, 1, &range);
        }
        image.partX = part.x;
        image.partY = part.y;
        image.uploadPending = true;
    });
    if (!ok)
        image.generation = 0; // tried again with the next frame
    return ok;
}

// The texture is reused while its size matches; otherwise it is released and made again. This runs
// from takeFrame, after waitForImage, so none of this image's buffers is pending.
bool SwapchainPainter::ensureTexture(Image& image, int width, int height)
{
    if (image.texture != VK_NULL_HANDLE && image.textureWidth == width && image.textureHeight == height)
        return true;
    releaseTexture(image);
    const DeviceFunctions& fn = owner.fn;
    const VkDevice d = owner.handle;
    const VkFormat format = textureFormat(imageFormat);
    auto info = vkStruct<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = format;
    info.extent = {uint32_t(width), uint32_t(height), 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (fn.CreateImage(d, &info, nullptr, &image.texture) != VK_SUCCESS) {
        image.texture = VK_NULL_HANDLE;
        return false;
    }
    VkMemoryRequirements needs;
    fn.GetImageMemoryRequirements(d, image.texture, &needs);
    // Prefers device-local memory and falls back to any allowed type.
    int type = owner.painter->memoryType(needs.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (type < 0)
        type = owner.painter->memoryType(needs.memoryTypeBits, 0);
    auto allocate = vkStruct<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    allocate.allocationSize = needs.size;
    allocate.memoryTypeIndex = uint32_t(type);
    // A negative type is rejected before AllocateMemory runs.
    if (type < 0 || fn.AllocateMemory(d, &allocate, nullptr, &image.textureMemory) != VK_SUCCESS ||
        fn.BindImageMemory(d, image.texture, image.textureMemory, 0) != VK_SUCCESS) {
        // Frees whatever was made so far and resets the fields; handles that are still null are
        // skipped by the destroy calls.
        releaseTexture(image);
        return false;
    }
    auto view = vkStruct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    view.image = image.texture;
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view.format = format;
    view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    if (fn.CreateImageView(d, &view, nullptr, &image.textureView) != VK_SUCCESS) {
        releaseTexture(image);
        return false;
    }
    // Only this image's command buffers use its set, and none of them is pending now.
    VkDescriptorImageInfo texture{};
    texture.imageView = image.textureView;
    texture.imageLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    auto write = vkStruct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
    write.dstSet = image.set;
    write.dstBinding = 0;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    write.pImageInfo = &texture;
    fn.UpdateDescriptorSets(d, 1, &write, 0, nullptr);
    image.textureWidth = width;
    image.textureHeight = height;
    return true;
}

// The buffer only grows. Example: after a 240000-byte part, a 120000-byte part reuses the same
// buffer.
bool SwapchainPainter::ensureStaging(Image& image, VkDeviceSize size)
{
    if (image.staging != VK_NULL_HANDLE && image.stagingSize >= size)
        return true;
    const DeviceFunctions& fn = owner.fn;
    const VkDevice d = owner.handle;
    if (image.staging != VK_NULL_HANDLE) {
        fn.DestroyBuffer(d, image.staging, nullptr);
        fn.FreeMemory(d, image.stagingMemory, nullptr); // unmaps it
        image.staging = VK_NULL_HANDLE;
        image.stagingMemory = VK_NULL_HANDLE;
        image.stagingPixels = nullptr;
        image.stagingSize = 0;
    }
    auto info = vkStruct<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    info.size = size;
    info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (fn.CreateBuffer(d, &info, nullptr, &image.staging) != VK_SUCCESS) {
        image.staging = VK_NULL_HANDLE;
        return false;
    }
    VkMemoryRequirements needs;
    fn.GetBufferMemoryRequirements(d, image.staging, &needs);
    const VkMemoryPropertyFlags visible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    // Coherent memory is preferred. stagingCoherent records whether it was found, and takeFrame
    // flushes only when it was not.
    int type = owner.painter->memoryType(needs.memoryTypeBits, visible | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    image.stagingCoherent = type >= 0;
    if (type < 0)
        type = owner.painter->memoryType(needs.memoryTypeBits, visible);
    auto allocate = vkStruct<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    allocate.allocationSize = needs.size;
    allocate.memoryTypeIndex = uint32_t(type);
    if (type < 0 || fn.AllocateMemory(d, &allocate, nullptr, &image.stagingMemory) != VK_SUCCESS) {
        fn.DestroyBuffer(d, image.staging, nullptr);
        image.staging = VK_NULL_HANDLE;
        image.stagingMemory = VK_NULL_HANDLE;
        return false;
    }
    // The memory is mapped once and stays mapped for the buffer's life; freeing the memory ends
    // the mapping.
    if (fn.BindBufferMemory(d, image.staging, image.stagingMemory, 0) != VK_SUCCESS ||
        fn.MapMemory(d, image.stagingMemory, 0, VK_WHOLE_SIZE, 0, &image.stagingPixels) != VK_SUCCESS) {
        fn.DestroyBuffer(d, image.staging, nullptr);
        fn.FreeMemory(d, image.stagingMemory, nullptr);
        image.staging = VK_NULL_HANDLE;
        image.stagingMemory = VK_NULL_HANDLE;
        image.stagingPixels = nullptr;
        return false;
    }
    image.stagingSize = size;
    return true;
}

// Recorded anew for each upload as a one-time buffer. The texture goes from UNDEFINED to transfer
// destination, receives the staging copy, and then goes to shader-read layout for the draw buffer.
bool SwapchainPainter::recordUpload(Image& image)
{
    const DeviceFunctions& fn = owner.fn;
    VkCommandBuffer cb = image.upload;
    if (fn.ResetCommandBuffer(cb, 0) != VK_SUCCESS)
        return false;
    auto begin = vkStruct<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (fn.BeginCommandBuffer(cb, &begin) != VK_SUCCESS)
        return false;
    // The whole texture is written: what it held before does not matter.
    auto barrier = vkStruct<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
    barrier.srcAccessMask = 0;
    barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image.texture;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    // Starting at the fragment shader stage orders the overwrite after earlier draws that sampled
    // the texture.
    fn.CmdPipelineBarrier(cb, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                          nullptr, 1, &barrier);
    VkBufferImageCopy copy{};
    // bufferRowLength and bufferImageHeight are 0, so the copy reads tightly packed rows of
    // textureWidth pixels, as takeFrame wrote them.
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {uint32_t(image.textureWidth), uint32_t(image.textureHeight), 1};
    fn.CmdCopyBufferToImage(cb, image.staging, image.texture, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
    barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
    barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    fn.CmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0, nullptr, 0,
                          nullptr, 1, &barrier);
    return fn.EndCommandBuffer(cb) == VK_SUCCESS;
}

// Recorded without ONE_TIME_SUBMIT, so draw() can submit it again while the position and the
// texture view stay the same. `recorded` is cleared first, so a failure part-way forces a new
// recording next time.
bool SwapchainPainter::recordDraw(Image& image, int x, int y)
{
    const DeviceFunctions& fn = owner.fn;
    VkCommandBuffer cb = image.draw;
    image.recorded = false;
    if (fn.ResetCommandBuffer(cb, 0) != VK_SUCCESS)
        return false;
    auto begin = vkStruct<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    if (fn.BeginCommandBuffer(cb, &begin) != VK_SUCCESS)
        return false;
    // Only the panel's pixels are loaded, blended and stored.
    const int left = std::max(x, 0), top = std::max(y, 0);
    const int right = std::min(x + image.textureWidth, int(imageExtent.width));
    const int bottom = std::min(y + image.textureHeight, int(imageExtent.height));
    const VkRect2D area{{left, top}, {uint32_t(right - left), uint32_t(bottom - top)}};
    auto pass = vkStruct<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
    pass.renderPass = renderPass;
    pass.framebuffer = image.framebuffer;
    pass.renderArea = area;
    fn.CmdBeginRenderPass(cb, &pass, VK_SUBPASS_CONTENTS_INLINE);
    fn.CmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    fn.CmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, owner.painter->pipelineLayout(), 0, 1, &image.set, 0,
                             nullptr);
    // The viewport spans the whole image, so the rectangle below is in whole-image coordinates;
    // the scissor limits drawing to `area`.
    const VkViewport viewport{0.0f, 0.0f, float(imageExtent.width), float(imageExtent.height), 0.0f, 1.0f};
    fn.CmdSetViewport(cb, 0, 1, &viewport);
    fn.CmdSetScissor(cb, 0, 1, &area);
    const float w = float(imageExtent.width), h = float(imageExtent.height);
    // A pixel p maps to 2p/size − 1. Example: with width 1920, x = 120 gives −0.875 and x + 300 =
    // 420 gives −0.5625. Vulkan's NDC y is −1 at the top, so y grows downward as pixel rows do.
    const PanelConstants constants{{2.0f * float(x) / w - 1.0f, 2.0f * float(y) / h - 1.0f,
                                    2.0f * float(x + image.textureWidth) / w - 1.0f,
                                    2.0f * float(y + image.textureHeight) / h - 1.0f}};
    fn.CmdPushConstants(cb, owner.painter->pipelineLayout(), VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof constants,
                        &constants);
    // Four vertices and one instance, with no vertex buffer bound.
    fn.CmdDraw(cb, 4, 1, 0, 0);
    fn.CmdEndRenderPass(cb);
    if (fn.EndCommandBuffer(cb) != VK_SUCCESS)
        return false;
    image.recorded = true;
    image.recordedX = x;
    image.recordedY = y;
    image.recordedTexture = image.textureView;
    return true;
}

// Every caller runs after this image's submissions have ended. Clearing `recorded` forces the draw
// buffer to be recorded again for the next texture.
void SwapchainPainter::releaseTexture(Image& image)
{
    const DeviceFunctions& fn = owner.fn;
    const VkDevice d = owner.handle;
    fn.DestroyImageView(d, image.textureView, nullptr);
    fn.DestroyImage(d, image.texture, nullptr);
    fn.FreeMemory(d, image.textureMemory, nullptr);
    image.textureView = VK_NULL_HANDLE;
    image.texture = VK_NULL_HANDLE;
    image.textureMemory = VK_NULL_HANDLE;
    image.textureWidth = image.textureHeight = 0;
    image.recorded = false;
}

// Runs from the destructor with the lock held.
void SwapchainPainter::releaseImages()
{
    const DeviceFunctions& fn = owner.fn;
    const VkDevice d = owner.handle;
    // Our own submissions end first (a lost device ends them all at once).
    for (Image& image : imageStates) {
        if (image.pending)
            fn.WaitForFences(d, 1, &image.fence, VK_TRUE, UINT64_MAX);
        image.pending = false;
    }
    for (Image& image : imageStates) {
        releaseTexture(image);
        if (image.staging != VK_NULL_HANDLE) {
            fn.DestroyBuffer(d, image.staging, nullptr);
            fn.FreeMemory(d, image.stagingMemory, nullptr);
        }
        fn.DestroySemaphore(d, image.done, nullptr);
        fn.DestroyFence(d, image.fence, nullptr);
        fn.DestroyFramebuffer(d, image.framebuffer, nullptr);
        fn.DestroyImageView(d, image.view, nullptr);
    }
    imageStates.clear();
    fn.DestroyCommandPool(d, commandPool, nullptr);       // frees the command buffers
    fn.DestroyDescriptorPool(d, descriptorPool, nullptr); // and the sets
    commandPool = VK_NULL_HANDLE;
    descriptorPool = VK_NULL_HANDLE;
}

} // namespace OvlHook::Vk
