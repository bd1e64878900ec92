// Loading, checking and saving the pipeline cache file.
#include "render/vulkan/pipeline_cache.h"

#include "platform/file_io.h"
#include "render/vulkan/device.h"
#include "render/vulkan/vk_error.h"
#include "render/vulkan/vulkan_log_targets.h"

#include <cstring>
#include <fmt/format.h>
#include <string_view>
#include <vector>

namespace quellix::render::vulkan {

namespace {

/// headerSize, headerVersion, vendorID, deviceID (four 32-bit words) and the cache UUID.
constexpr std::size_t HEADER_BYTES = 16 + VK_UUID_SIZE;

// Copies four bytes rather than casting, so an unaligned offset works. The caller must already
// have checked that offset plus four lies within bytes.
uint32_t word_at(std::span<uint8_t const> bytes, std::size_t offset)
{
    // The header's words are in the byte order of the host that wrote them, which is this one.
    uint32_t word = 0;
    std::memcpy(&word, bytes.data() + offset, sizeof word);
    return word;
}

// Takes the vendor id, device id and cache UUID from the physical device's properties, the values
// a cache header is compared with.
PipelineCacheIdentity identity_of(VkPhysicalDevice physical)
{
    VkPhysicalDeviceProperties properties {};
    vkGetPhysicalDeviceProperties(physical, &properties);
    PipelineCacheIdentity identity;
    identity.vendor_id = properties.vendorID;
    identity.device_id = properties.deviceID;
    std::memcpy(identity.uuid.data(), properties.pipelineCacheUUID, VK_UUID_SIZE);
    return identity;
}

}

Result<void, std::string> check_pipeline_cache_data(std::span<uint8_t const> bytes, PipelineCacheIdentity const& device)
{
    // Everything here comes from a file: only its first 32 bytes are read, after checking there are that many.
    if (bytes.size() < HEADER_BYTES)
        return Unexpected(fmt::format("{} bytes, shorter than the header", bytes.size()));
    // The header size must cover at least the fixed bytes and fit in the data: a 40-byte file
    // claiming a 64-byte header is refused.
    uint32_t const header_size = word_at(bytes, 0);
    if (header_size < HEADER_BYTES || header_size > bytes.size())
        return Unexpected(fmt::format("a header size of {} in {} bytes", header_size, bytes.size()));
    if (word_at(bytes, 4) != VK_PIPELINE_CACHE_HEADER_VERSION_ONE)
        return Unexpected(fmt::format("header version {}", word_at(bytes, 4)));
    if (word_at(bytes, 8) != device.vendor_id || word_at(bytes, 12) != device.device_id)
        return Unexpected(fmt::format("made by device {:04x}:{:04x}", word_at(bytes, 8), word_at(bytes, 12)));
    // The UUID stored after the four words must match the device's byte for byte.
    if (std::memcmp(bytes.data() + 16, device.uuid.data(), VK_UUID_SIZE) != 0)
        return Unexpected(std::string("made by another driver or driver version"));
    return {};
}

std::unique_ptr<PipelineCache> PipelineCache::create(
    std::shared_ptr<Device> device, std::optional<std::filesystem::path> file)
{
    std::unique_ptr<PipelineCache> cache(new PipelineCache());
    cache->m_device = std::move(device);
    cache->m_file = std::move(file);

    std::string data;
    if (cache->m_file) {
        // A run killed while it saved the cache left its new file beside the old one.
        (void)platform::remove_leftover_temporary_files(cache->m_file->parent_path());
        // A missing file is not logged, while any other read failure is. In both cases the cache
        // starts empty.
        if (auto read = platform::read_file(*cache->m_file, PIPELINE_CACHE_FILE_LIMIT); !read) {
            if (read.error() != std::errc::no_such_file_or_directory)
                VULKAN_LOG.info("pipeline cache {} not read: {}", cache->m_file->string(), read.error().message());
        } else {
            auto const bytes = std::span(reinterpret_cast<uint8_t const*>(read->data()), read->size());
            // Data is kept only after the header check passes, so a file from another device or
            // driver never reaches vkCreatePipelineCache.
            if (auto checked = check_pipeline_cache_data(bytes, identity_of(cache->m_device->physical())); !checked)
                VULKAN_LOG.info("pipeline cache {} not used: {}", cache->m_file->string(), checked.error());
            else
                data = std::move(*read);
        }
    }

    VkPipelineCacheCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO;
    info.initialDataSize = data.size();
    info.pInitialData = data.empty() ? nullptr : data.data();
    VkResult result = vkCreatePipelineCache(cache->m_device->handle(), &info, nullptr, &cache->m_cache);
    if (result != VK_SUCCESS && !data.empty()) {
        // The driver may still refuse data that passed the header check; it starts empty then.
        VULKAN_LOG.info("pipeline cache data refused by the driver ({}); starting empty", result_name(result));
        data.clear();
        info.initialDataSize = 0;
        info.pInitialData = nullptr;
        result = vkCreatePipelineCache(cache->m_device->handle(), &info, nullptr, &cache->m_cache);
    }
    // If creation fails even with no data, the handle stays null and pipelines are created without
    // a cache.
    if (result != VK_SUCCESS) {
        VULKAN_LOG.warn("no pipeline cache ({}); pipelines are made without one", result_name(result));
        cache->m_cache = VK_NULL_HANDLE;
    }
    // Set when the cache began from file data. save writes only while this is false and sets it
    // after writing, so each object writes its file at most once.
    cache->m_seeded = cache->m_cache != VK_NULL_HANDLE && !data.empty();
    return cache;
}

PipelineCache::~PipelineCache()
{
    // Destroyed through the device this object holds, which the shared pointer keeps alive until
    // then.
    if (m_cache != VK_NULL_HANDLE)
        vkDestroyPipelineCache(m_device->handle(), m_cache, nullptr);
}

void PipelineCache::save()
{
    if (!m_file || m_cache == VK_NULL_HANDLE || m_seeded)
        return;
    VkDevice const device = m_device->handle();
    std::size_t size = 0;
    // The first call asks only for the size. A failure or an empty cache leaves the file as it is.
    if (vkGetPipelineCacheData(device, m_cache, &size, nullptr) != VK_SUCCESS || size == 0)
        return;
    std::vector<char> bytes(size);
    if (auto const result = vkGetPipelineCacheData(device, m_cache, &size, bytes.data()); result != VK_SUCCESS) {
        VULKAN_LOG.info("pipeline cache not saved: {}", result_name(result));
        return;
    }
    // The cache lies in the data folder, which is its owner's only.
    (void)platform::create_folders(m_file->parent_path(), platform::PRIVATE_FOLDER_MODE);
    // A failed write is logged and m_seeded stays false, so a later save tries again.
    if (auto written
        = platform::replace_file(*m_file, std::string_view(bytes.data(), size), platform::PRIVATE_FILE_MODE);
        !written)
        VULKAN_LOG.info("pipeline cache {} not saved: {}", m_file->string(), written.error().message());
    else
        m_seeded = true;
}

}
