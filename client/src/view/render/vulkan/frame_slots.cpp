// Frames in flight.
#include "render/vulkan/frame_slots.h"

#include <algorithm>

namespace quellix::render::vulkan {

Result<std::unique_ptr<FrameSlots>, VulkanError> FrameSlots::create(std::shared_ptr<Device> device, uint32_t count)
{
    std::unique_ptr<FrameSlots> slots(new FrameSlots());
    slots->m_device = std::move(device);
    VkDevice const handle = slots->m_device->handle();
    // At least one slot is made, even when count is 0.
    slots->m_slots.resize(std::max(count, 1u));
    for (auto& slot : slots->m_slots) {
        VkCommandPoolCreateInfo pool {};
        pool.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
        // The pool is transient because begin resets it whole for every frame.
        pool.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
        pool.queueFamilyIndex = slots->m_device->queue_family();
        TRY(check(vkCreateCommandPool(handle, &pool, nullptr, &slot.pool), "vkCreateCommandPool"));
        VkCommandBufferAllocateInfo allocate {};
        allocate.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
        allocate.commandPool = slot.pool;
        allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        allocate.commandBufferCount = 1;
        TRY(check(vkAllocateCommandBuffers(handle, &allocate, &slot.commands), "vkAllocateCommandBuffers"));
        VkFenceCreateInfo fence {};
        fence.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
        // Fences start signalled, so the first begin on each slot returns at once.
        fence.flags = VK_FENCE_CREATE_SIGNALED_BIT;
        TRY(check(vkCreateFence(handle, &fence, nullptr, &slot.fence), "vkCreateFence"));
    }
    return slots;
}

// A failed wait is ignored here. Each slot is then finished and destroyed, and collect_all runs
// every remaining release regardless of its serial.
FrameSlots::~FrameSlots()
{
    (void)wait_all();
    VkDevice const handle = m_device->handle();
    for (auto& slot : m_slots) {
        finished(slot);
        if (slot.fence != VK_NULL_HANDLE)
            vkDestroyFence(handle, slot.fence, nullptr);
        if (slot.pool != VK_NULL_HANDLE)
            vkDestroyCommandPool(handle, slot.pool, nullptr);
    }
    m_releases.collect_all();
}

void FrameSlots::finished(Slot& slot)
{
    // The max keeps m_completed from going backwards when slots finish out of order. Because the
    // lists are cleared, calling this twice on one slot does nothing more.
    m_completed = std::max(m_completed, slot.serial);
    for (auto& [surface, semaphore] : slot.semaphores)
        surface->recycle_semaphore(semaphore);
    slot.semaphores.clear();
    slot.keep_alive.clear();
}

Result<uint32_t, VulkanError> FrameSlots::begin()
{
    // begin never advances m_next; only submit does. So begin and submit must alternate on the
    // same index. With 2 slots, frames 1 and 2 use slots 0 and 1, and frame 3's begin waits on
    // slot 0, which holds frame 1.
    uint32_t const index = m_next;
    auto& slot = m_slots[index];
    VkDevice const handle = m_device->handle();
    TRY(check(vkWaitForFences(handle, 1, &slot.fence, VK_TRUE, UINT64_MAX), "waiting for a frame"));
    finished(slot);
    // Releases retired at or before the newest finished serial run now.
    m_releases.collect(m_completed);
    // The pool is reset only after the fence wait, when its command buffer can no longer be in
    // use.
    TRY(check(vkResetCommandPool(handle, slot.pool, 0), "vkResetCommandPool"));
    VkCommandBufferBeginInfo begin {};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    TRY(check(vkBeginCommandBuffer(slot.commands, &begin), "vkBeginCommandBuffer"));
    return index;
}

Result<void, VulkanError> FrameSlots::submit(uint32_t index, VkSemaphore wait, VkSemaphore signal)
{
    auto& slot = m_slots[index];
    TRY(check(vkEndCommandBuffer(slot.commands), "vkEndCommandBuffer"));
    // The fence is reset just before the submission that signals it again.
    TRY(check(vkResetFences(m_device->handle(), 1, &slot.fence), "vkResetFences"));

    VkCommandBufferSubmitInfo commands {};
    commands.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO;
    commands.commandBuffer = slot.commands;
    VkSemaphoreSubmitInfo wait_info {};
    wait_info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO;
    wait_info.semaphore = wait;
    // Waiting at colour-attachment output lets earlier stages run before the image has been
    // acquired.
    wait_info.stageMask = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
    VkSemaphoreSubmitInfo signal_info {};
    signal_info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO;
    signal_info.semaphore = signal;
    signal_info.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    VkSubmitInfo2 submit {};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO_2;
    // A null semaphore makes its count 0, so the info struct it points to is ignored.
    submit.waitSemaphoreInfoCount = wait != VK_NULL_HANDLE ? 1 : 0;
    submit.pWaitSemaphoreInfos = &wait_info;
    submit.commandBufferInfoCount = 1;
    submit.pCommandBufferInfos = &commands;
    submit.signalSemaphoreInfoCount = signal != VK_NULL_HANDLE ? 1 : 0;
    submit.pSignalSemaphoreInfos = &signal_info;
    auto const result = m_device->submit(submit, slot.fence);
    // The slot moves on whatever happened, so a failed submission never leaves it waiting on an unsignalled fence.
    m_next = (m_next + 1) % static_cast<uint32_t>(m_slots.size());
    // The fence was reset but never submitted, so it is replaced by a signalled one; otherwise
    // this slot's next begin would wait forever. slot.serial keeps its old value here.
    if (result != VK_SUCCESS) {
        VkFenceCreateInfo fence {};
        fence.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
        fence.flags = VK_FENCE_CREATE_SIGNALED_BIT;
        vkDestroyFence(m_device->handle(), slot.fence, nullptr);
        vkCreateFence(m_device->handle(), &fence, nullptr, &slot.fence);
        return Unexpected(VulkanError { result, "frame submit" });
    }
    // Serials run 1, 2, 3 and so on. finished uses this one to advance m_completed once the slot's
    // fence has signalled.
    slot.serial = ++m_last_submitted;
    return {};
}

Result<void, VulkanError> FrameSlots::wait_all()
{
    VkDevice const handle = m_device->handle();
    for (auto& slot : m_slots) {
        // Slots are waited on in order. A failed wait returns at once, leaving later slots
        // unfinished and the releases uncollected.
        TRY(check(vkWaitForFences(handle, 1, &slot.fence, VK_TRUE, UINT64_MAX), "waiting for the frames"));
        finished(slot);
    }
    m_releases.collect(m_completed);
    return {};
}

}
