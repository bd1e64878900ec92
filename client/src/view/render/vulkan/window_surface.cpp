// The swapchain behind the window surface.
#include "render/vulkan/window_surface.h"

#include "render/vulkan/formats.h"

#include <algorithm>
#include <fmt/format.h>

namespace quellix::render::vulkan {

// Three things share one swapchain: m_chain, every Acquisition made from it, and each
// SurfaceImage's keep_alive. So a replaced swapchain is destroyed only when its last holder lets
// go.
struct WindowSurface::Swapchain {
    std::shared_ptr<Device> device;
    // The handle stays VK_NULL_HANDLE if vkCreateSwapchainKHR fails, and the destructor then skips
    // it.
    VkSwapchainKHR handle { VK_NULL_HANDLE };
    // The images, views and render_done are parallel vectors indexed by the image index that
    // vkAcquireNextImageKHR gives.
    std::vector<VkImage> images;
    std::vector<VkImageView> views;
    /// One per image: a present waits on it, and it is signalled again only after the image is acquired anew.
    std::vector<VkSemaphore> render_done;
    // This is the clamped size from configure, reported as the width and height of every image of
    // this swapchain.
    VkExtent2D extent {};
    // True only when the images were created with TRANSFER_SRC usage, which happens only when the
    // surface supports it.
    bool copyable { false };
    bool transfer_dst { false };
    /// On a device that waits for presents: the worker timing this swapchain's presents, and the id of the
    /// last present (ids grow from 1 for each swapchain).
    std::shared_ptr<PresentWaitTiming> timing;
    uint64_t last_present_id { 0 };

    // The timing worker stops first, then the device goes idle, then the semaphores and views are
    // destroyed, and the swapchain last. The views refer to its images, so they must go before it.
    // A configure that failed partway destroys only the views it made.
    ~Swapchain()
    {
        // The worker must not be waiting on the swapchain when it is destroyed.
        if (timing)
            timing->stop();
        VkDevice const handle_of_device = device->handle();
        // Presents of its images may still be queued.
        device->wait_idle();
        for (auto const semaphore : render_done)
            vkDestroySemaphore(handle_of_device, semaphore, nullptr);
        for (auto const view : views)
            vkDestroyImageView(handle_of_device, view, nullptr);
        if (handle != VK_NULL_HANDLE)
            vkDestroySwapchainKHR(handle_of_device, handle, nullptr);
    }
};

namespace {

// Makes a binary semaphore. It serves both as an acquisition's signal and as an image's
// render_done.
VkSemaphore new_semaphore(VkDevice device)
{
    VkSemaphoreCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    VkSemaphore semaphore = VK_NULL_HANDLE;
    vkCreateSemaphore(device, &info, nullptr, &semaphore);
    return semaphore;
}

// Waits for the presents of one swapchain.
class SwapchainPresentWaiter final : public PresentWaiter {
public:
    // The waiter holds the device, so the device outlives any wait the worker makes through it.
    SwapchainPresentWaiter(std::shared_ptr<Device> device, VkSwapchainKHR swapchain)
        : m_device(std::move(device))
        , m_swapchain(swapchain)
    {
    }

    // Turns the result of waiting for a present into one of four outcomes. VK_SUBOPTIMAL_KHR still
    // counts as Shown. VK_TIMEOUT gives NotYet, so the worker can wait again. Unexpected results
    // become Failed with the result's name.
    PresentWaitOutcome wait(uint64_t present_id, uint64_t timeout_ns) override
    {
        VkResult const result = m_device->wait_for_present(m_swapchain, present_id, timeout_ns);
        switch (result) {
        case VK_SUCCESS:
        case VK_SUBOPTIMAL_KHR:
            return { PresentWaitStatus::Shown, {} };
        case VK_TIMEOUT:
            return { PresentWaitStatus::NotYet, {} };
        case VK_ERROR_OUT_OF_DATE_KHR:
        case VK_ERROR_SURFACE_LOST_KHR:
            // The swapchain is being replaced; its successor is timed by a worker of its own.
            return { PresentWaitStatus::Ended, {} };
        default:
            return { PresentWaitStatus::Failed, fmt::format("waiting for a present gave {}", result_name(result)) };
        }
    }

private:
    std::shared_ptr<Device> m_device;
    VkSwapchainKHR m_swapchain;
};

// Both VK_TIMEOUT and VK_NOT_READY mean that no image was ready within the wait, so both report
// Timeout.
AcquireStatus status_of(VkResult result)
{
    switch (result) {
    case VK_SUCCESS:
        return AcquireStatus::Good;
    case VK_SUBOPTIMAL_KHR:
        return AcquireStatus::Suboptimal;
    case VK_TIMEOUT:
    case VK_NOT_READY:
        return AcquireStatus::Timeout;
    case VK_ERROR_OUT_OF_DATE_KHR:
        return AcquireStatus::Outdated;
    case VK_ERROR_SURFACE_LOST_KHR:
        return AcquireStatus::Lost;
    case VK_ERROR_DEVICE_LOST:
        return AcquireStatus::DeviceLost;
    default:
        return AcquireStatus::Other;
    }
}

}

// Uses Vulkan's two-call pattern: ask for the count, fill the list, then trim it to the count the
// second call wrote. If the capabilities query fails, alpha_modes stays empty.
SurfaceOffer query_surface_offer(VkPhysicalDevice physical, VkSurfaceKHR surface)
{
    SurfaceOffer offer;
    uint32_t count = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(physical, surface, &count, nullptr);
    offer.formats.resize(count);
    vkGetPhysicalDeviceSurfaceFormatsKHR(physical, surface, &count, offer.formats.data());
    offer.formats.resize(count);
    count = 0;
    vkGetPhysicalDeviceSurfacePresentModesKHR(physical, surface, &count, nullptr);
    offer.present_modes.resize(count);
    vkGetPhysicalDeviceSurfacePresentModesKHR(physical, surface, &count, offer.present_modes.data());
    offer.present_modes.resize(count);
    VkSurfaceCapabilitiesKHR capabilities {};
    if (vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical, surface, &capabilities) == VK_SUCCESS) {
        // Walks single bits upward until one passes the mask. A mask of 0b1001 yields bit 1 and
        // then bit 8. The `bit != 0` test stops the loop if shifting runs past the top bit.
        for (uint32_t bit = 1; bit != 0 && bit <= capabilities.supportedCompositeAlpha; bit <<= 1) {
            if ((capabilities.supportedCompositeAlpha & bit) != 0)
                offer.alpha_modes.push_back(static_cast<VkCompositeAlphaFlagBitsKHR>(bit));
        }
    }
    return offer;
}

// The constructor is private, and acquire needs shared_from_this, so the surface is always owned
// by a shared_ptr made here.
std::shared_ptr<WindowSurface> WindowSurface::create(
    std::shared_ptr<Device> device, VkSurfaceKHR surface, base::Clock const& clock)
{
    return std::shared_ptr<WindowSurface>(new WindowSurface(std::move(device), surface, clock));
}

WindowSurface::WindowSurface(std::shared_ptr<Device> device, VkSurfaceKHR surface, base::Clock const& clock)
    : m_device(std::move(device))
    , m_surface(surface)
    , m_clock(clock)
{
}

// Going idle first means no queued work still uses a semaphore or image. Clearing the acquisitions
// and resetting m_chain drops this surface's references to the swapchains. Only the semaphores
// made by take_semaphore_locked are destroyed here, because render_done belongs to each Swapchain.
WindowSurface::~WindowSurface()
{
    m_device->wait_idle();
    m_outstanding.clear();
    m_returned.clear();
    m_chain.reset();
    for (auto const semaphore : m_all_semaphores)
        vkDestroySemaphore(m_device->handle(), semaphore, nullptr);
    vkDestroySurfaceKHR(m_device->instance(), m_surface, nullptr);
}

// Reuses the most recently freed semaphore, and creates one only when none is free. A new
// semaphore is recorded in m_all_semaphores so the destructor frees it; a null one is not
// recorded. Callers must hold m_mutex.
VkSemaphore WindowSurface::take_semaphore_locked()
{
    if (!m_free_semaphores.empty()) {
        VkSemaphore const semaphore = m_free_semaphores.back();
        m_free_semaphores.pop_back();
        return semaphore;
    }
    VkSemaphore const semaphore = new_semaphore(m_device->handle());
    if (semaphore != VK_NULL_HANDLE)
        m_all_semaphores.push_back(semaphore);
    return semaphore;
}

void WindowSurface::unsignal_locked(std::vector<VkSemaphore> const& semaphores)
{
    // A semaphore an acquisition signalled but no submission waited for must be waited for once before it can
    // serve another acquisition: an empty submission does that.
    if (semaphores.empty())
        return;
    // All the semaphores are waited on by one submission with no command buffers.
    std::vector<VkSemaphoreSubmitInfo> waits;
    for (auto const semaphore : semaphores) {
        VkSemaphoreSubmitInfo wait {};
        wait.sType = VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO;
        wait.semaphore = semaphore;
        wait.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
        waits.push_back(wait);
    }
    VkSubmitInfo2 submit {};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO_2;
    submit.waitSemaphoreInfoCount = static_cast<uint32_t>(waits.size());
    submit.pWaitSemaphoreInfos = waits.data();
    // Only after the submission has run and the device is idle are the semaphores unsignalled and
    // free for reuse. If either call fails, they stay off the free list and are destroyed only
    // with the surface.
    if (m_device->submit(submit, VK_NULL_HANDLE) == VK_SUCCESS && m_device->wait_idle() == VK_SUCCESS)
        m_free_semaphores.insert(m_free_semaphores.end(), semaphores.begin(), semaphores.end());
}

Result<void, std::string> WindowSurface::configure(SurfaceConfig const& config)
{
    std::lock_guard lock(m_mutex);
    // Frames drawing into the current images finish before they are replaced.
    m_device->wait_idle();
    // Textures given back unpresented still hold their acquisition semaphores, unless a frame took
    // the semaphore and left null. Once the device is idle those semaphores are unsignalled and
    // freed, and m_returned is emptied, because their images belong to the swapchain about to be
    // replaced.
    std::vector<VkSemaphore> pending;
    for (auto const& returned : m_returned) {
        if (returned.semaphore != VK_NULL_HANDLE)
            pending.push_back(returned.semaphore);
    }
    m_returned.clear();
    unsignal_locked(pending);

    VkPhysicalDevice const physical = m_device->physical();
    VkSurfaceCapabilitiesKHR capabilities {};
    if (auto const result = vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical, m_surface, &capabilities);
        result != VK_SUCCESS)
        return Unexpected(fmt::format("surface capabilities: {}", result_name(result)));
    // A current width of 0xFFFFFFFF is Vulkan's sign that the swapchain decides the size, so the
    // configured size is used instead.
    VkExtent2D extent = capabilities.currentExtent;
    if (extent.width == 0xFFFF'FFFFu)
        extent = { config.width, config.height };
    // A zero side, as for a minimised window, leaves no swapchain, so acquire reports Outdated
    // until a later configure gives a real size. The worker is stopped here, because frames
    // holding the swapchain may keep it alive past this reset.
    if (extent.width == 0 || extent.height == 0) {
        if (m_chain && m_chain->timing)
            m_chain->timing->stop();
        m_chain.reset();
        return {};
    }
    // The window system may report a current size past the largest image (an X server makes windows up to 32767
    // pixels on a side); the images stay within the surface's bounds and the device's, and the renderer's other
    // images follow the ones made here.
    uint32_t const side = m_device->max_image_side();
    // For example, a current width of 40000 with a surface maximum of 16384 and a device side of
    // 8192 clamps to 16384 and then drops to 8192.
    extent.width = std::min(
        std::clamp(extent.width, capabilities.minImageExtent.width, capabilities.maxImageExtent.width), side);
    extent.height = std::min(
        std::clamp(extent.height, capabilities.minImageExtent.height, capabilities.maxImageExtent.height), side);

    auto const offer = query_surface_offer(physical, m_surface);
    auto const render_format = static_cast<VkFormat>(config.format);
    auto const offered = [&](VkFormat format) {
        return std::find_if(offer.formats.begin(), offer.formats.end(),
            [&](VkSurfaceFormatKHR const& f) { return f.format == format; });
    };
    // The render format is tried first. Only if the surface lacks it, and the device allows
    // mutable swapchain formats, is the first offered view format taken in its place.
    auto chosen = offered(render_format);
    bool mutable_format = false;
    if (chosen == offer.formats.end() && m_device->mutable_swapchain_format()) {
        for (auto const view_format : config.view_formats) {
            chosen = offered(static_cast<VkFormat>(view_format));
            if (chosen != offer.formats.end()) {
                mutable_format = true;
                break;
            }
        }
    }
    if (chosen == offer.formats.end())
        return Unexpected(fmt::format("the surface cannot show {}", format_name(render_format)));

    // For example, minImageCount 2 and latency 2 give max(3, 3) = 3 images, and latency 3 gives 4.
    // A maxImageCount of 0 means no upper limit.
    uint32_t image_count = std::max(capabilities.minImageCount + 1, config.max_frame_latency + 1);
    if (capabilities.maxImageCount != 0)
        image_count = std::min(image_count, capabilities.maxImageCount);
    bool const copyable = (capabilities.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) != 0;
    // A surface that takes no copies gets its background drawn every frame.
    bool const transfer_dst = (capabilities.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT) != 0;

    // The list names both the stored format and the render format. It is chained only for a
    // mutable swapchain, whose views use render_format.
    std::array<VkFormat, 2> const view_formats { chosen->format, render_format };
    VkImageFormatListCreateInfo format_list {};
    format_list.sType = VK_STRUCTURE_TYPE_IMAGE_FORMAT_LIST_CREATE_INFO;
    format_list.viewFormatCount = static_cast<uint32_t>(view_formats.size());
    format_list.pViewFormats = view_formats.data();

    VkSwapchainCreateInfoKHR info {};
    info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    if (mutable_format) {
        info.pNext = &format_list;
        info.flags = VK_SWAPCHAIN_CREATE_MUTABLE_FORMAT_BIT_KHR;
    }
    info.surface = m_surface;
    info.minImageCount = image_count;
    info.imageFormat = chosen->format;
    info.imageColorSpace = chosen->colorSpace;
    info.imageExtent = extent;
    info.imageArrayLayers = 1;
    info.imageUsage = VkImageUsageFlags { VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT }
        | (copyable ? VkImageUsageFlags { VK_IMAGE_USAGE_TRANSFER_SRC_BIT } : VkImageUsageFlags { 0 })
        | (transfer_dst ? VkImageUsageFlags { VK_IMAGE_USAGE_TRANSFER_DST_BIT } : VkImageUsageFlags { 0 });
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = capabilities.currentTransform;
    // The configured alpha mode is passed as given; it is not checked against offer.alpha_modes
    // here.
    info.compositeAlpha = static_cast<VkCompositeAlphaFlagBitsKHR>(config.alpha_mode);
    info.presentMode = resolve_present_mode(config.present_mode, offer.present_modes);
    info.clipped = VK_TRUE;
    // Vulkan retires the old swapchain even when creation fails, so its worker is stopped before
    // the call whatever the outcome.
    info.oldSwapchain = m_chain ? m_chain->handle : VK_NULL_HANDLE;
    // Creating the new swapchain retires the old one, which must no longer be waited on.
    if (m_chain && m_chain->timing)
        m_chain->timing->stop();

    auto chain = std::make_shared<Swapchain>();
    chain->device = m_device;
    chain->extent = extent;
    chain->copyable = copyable;
    chain->transfer_dst = transfer_dst;
    VkDevice const device = m_device->handle();
    // On failure the new chain, still with a null handle, is dropped on return, and m_chain keeps
    // the retired swapchain.
    if (auto const result = vkCreateSwapchainKHR(device, &info, nullptr, &chain->handle); result != VK_SUCCESS)
        return Unexpected(fmt::format("vkCreateSwapchainKHR failed: {}", result_name(result)));
    uint32_t count = 0;
    // The driver may create more images than minImageCount asked for, so the real count is read
    // back.
    vkGetSwapchainImagesKHR(device, chain->handle, &count, nullptr);
    chain->images.resize(count);
    vkGetSwapchainImagesKHR(device, chain->handle, &count, chain->images.data());
    for (auto const image : chain->images) {
        VkImageViewCreateInfo view {};
        view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
        view.image = image;
        view.viewType = VK_IMAGE_VIEW_TYPE_2D;
        // Views use the render format, which differs from the images' format when a view format
        // was chosen as a mutable swapchain.
        view.format = render_format;
        view.subresourceRange = { VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1 };
        VkImageView created = VK_NULL_HANDLE;
        // If a view fails, returning drops the partial chain. Its destructor frees the views made
        // so far and the new swapchain.
        if (auto const result = vkCreateImageView(device, &view, nullptr, &created); result != VK_SUCCESS)
            return Unexpected(fmt::format("swapchain image view: {}", result_name(result)));
        chain->views.push_back(created);
        chain->render_done.push_back(new_semaphore(device));
    }
    // A timing worker starts only on devices that can wait for presents. Every swapchain's worker
    // shares m_wait_failure_logged.
    if (m_device->present_wait())
        chain->timing = PresentWaitTiming::start(
            std::make_shared<SwapchainPresentWaiter>(m_device, chain->handle), m_clock, m_wait_failure_logged);
    // The old swapchain is retired now; it is destroyed when the last texture or frame holding it lets go.
    m_chain = std::move(chain);
    return {};
}

// The order of checks is: occluded, with no lock taken; then no swapchain, which reports Outdated;
// then an image given back earlier on the current swapchain; and only then a fresh acquisition.
RawAcquire WindowSurface::acquire()
{
    if (m_occluded.load(std::memory_order_relaxed))
        return { AcquireStatus::Occluded, std::nullopt };
    std::lock_guard lock(m_mutex);
    if (!m_chain)
        return { AcquireStatus::Outdated, std::nullopt };
    // Acquisitions returned from an older swapchain are skipped; they stay in m_returned until the
    // next configure clears them.
    auto const kept
        = std::find_if(m_returned.begin(), m_returned.end(), [&](Acquisition const& a) { return a.chain == m_chain; });
    if (kept != m_returned.end()) {
        uint64_t const token = m_next_token++;
        uint32_t const image = kept->image;
        m_outstanding[token] = std::move(*kept);
        m_returned.erase(kept);
        // The reused acquisition keeps its semaphore, which is still signalled or null. It is
        // reported as Good even if it was first acquired as Suboptimal.
        return { AcquireStatus::Good, SurfaceTexture(shared_from_this(), image, token) };
    }

    VkSemaphore const semaphore = take_semaphore_locked();
    uint32_t image = 0;
    // The wait is at most ACQUIRE_TIMEOUT_NS, one second. No fence is passed, so the semaphore is
    // the only signal that the image is ready.
    VkResult const result = vkAcquireNextImageKHR(
        m_device->handle(), m_chain->handle, ACQUIRE_TIMEOUT_NS, semaphore, VK_NULL_HANDLE, &image);
    AcquireStatus const status = status_of(result);
    // Suboptimal still delivers an image, so it is handed out like Good.
    if (status != AcquireStatus::Good && status != AcquireStatus::Suboptimal) {
        // Nothing was acquired, so nothing will signal the semaphore.
        m_free_semaphores.push_back(semaphore);
        return { status, std::nullopt };
    }
    uint64_t const token = m_next_token++;
    // Tokens start at 1 and grow, so each texture names exactly one record in m_outstanding.
    m_outstanding[token] = Acquisition { image, semaphore, m_chain };
    return { status, SurfaceTexture(shared_from_this(), image, token) };
}

// Moves an unpresented acquisition to m_returned so the next acquire hands its image out again. An
// unknown token, whether already presented or already released, is ignored. The image index comes
// from the record, not from the argument.
void WindowSurface::release(uint32_t, uint64_t token)
{
    std::lock_guard lock(m_mutex);
    auto const found = m_outstanding.find(token);
    if (found == m_outstanding.end())
        return;
    m_returned.push_back(std::move(found->second));
    m_outstanding.erase(found);
}

// An unknown token gives a default SurfaceImage. keep_alive holds the swapchain so its image and
// view outlive a reconfigure while the frame uses them.
SurfaceImage WindowSurface::image_of(SurfaceTexture const& texture)
{
    std::lock_guard lock(m_mutex);
    auto const found = m_outstanding.find(texture.token());
    if (found == m_outstanding.end())
        return {};
    auto const& acquisition = found->second;
    auto const& chain = *acquisition.chain;
    SurfaceImage image;
    image.image = chain.images[acquisition.image];
    image.view = chain.views[acquisition.image];
    image.width = chain.extent.width;
    image.height = chain.extent.height;
    image.acquired = acquisition.semaphore;
    image.render_done = chain.render_done[acquisition.image];
    image.present_layout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    image.copyable = chain.copyable;
    image.transfer_dst = chain.transfer_dst;
    image.keep_alive = acquisition.chain;
    return image;
}

// Once a frame's submission waits on the acquisition semaphore, clearing it here stops present and
// configure from unsignalling it a second time.
void WindowSurface::acquired_semaphore_taken(SurfaceTexture const& texture)
{
    std::lock_guard lock(m_mutex);
    if (auto const found = m_outstanding.find(texture.token()); found != m_outstanding.end())
        found->second.semaphore = VK_NULL_HANDLE;
}

// The semaphore goes straight onto the free list with no empty submission, so it must already be
// unsignalled when handed in.
void WindowSurface::recycle_semaphore(VkSemaphore semaphore)
{
    std::lock_guard lock(m_mutex);
    m_free_semaphores.push_back(semaphore);
}

VkResult WindowSurface::present(SurfaceTexture&& texture)
{
    std::lock_guard lock(m_mutex);
    auto const found = m_outstanding.find(texture.token());
    // The texture is marked presented even when its token is unknown.
    texture.mark_presented();
    if (found == m_outstanding.end())
        return VK_ERROR_UNKNOWN;
    Acquisition const acquisition = std::move(found->second);
    m_outstanding.erase(found);
    // If no frame took the acquisition semaphore, it is waited on here, with the device going
    // idle, before the present that waits on render_done.
    if (acquisition.semaphore != VK_NULL_HANDLE)
        unsignal_locked({ acquisition.semaphore });

    auto& chain = *acquisition.chain;
    VkPresentInfoKHR info {};
    info.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    info.waitSemaphoreCount = 1;
    info.pWaitSemaphores = &chain.render_done[acquisition.image];
    info.swapchainCount = 1;
    info.pSwapchains = &chain.handle;
    info.pImageIndices = &acquisition.image;
    // Each present gets a larger id than the one before on its swapchain, also after a refused one.
    uint64_t const present_id = chain.last_present_id + 1;
    VkPresentIdKHR id_info {};
    if (chain.timing) {
        chain.last_present_id = present_id;
        id_info.sType = VK_STRUCTURE_TYPE_PRESENT_ID_KHR;
        id_info.swapchainCount = 1;
        id_info.pPresentIds = &present_id;
        info.pNext = &id_info;
    }
    VkResult const result = m_device->present(info);
    if (chain.timing) {
        // The worker is told which id to wait for only when the present was queued; otherwise
        // not_queued is reported.
        if (result == VK_SUCCESS || result == VK_SUBOPTIMAL_KHR)
            chain.timing->queued(present_id);
        else
            chain.timing->not_queued();
    }
    // This is set on every present, even a failed one, and to null when the swapchain has no
    // timing.
    m_last_timing = chain.timing;
    return result;
}

// Returns a shared pointer, so the caller can hold the timing after a reconfigure replaces the
// swapchain.
std::shared_ptr<PresentStatistics> WindowSurface::present_statistics()
{
    std::lock_guard lock(m_mutex);
    return m_last_timing;
}

}
