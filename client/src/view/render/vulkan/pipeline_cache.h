// The Vulkan pipeline cache, kept in a file between runs so that the driver can skip compiling the pipelines
// again. The file is outside input: it is handed to the driver only when its header names this very device.
#pragma once

#include "base/result.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vulkan/vulkan.h>

namespace quellix::render::vulkan {

class Device;

/// The name of the cache file in the data folder's "cache" folder.
inline constexpr char const* PIPELINE_CACHE_FILE_NAME = "vulkan_pipelines.bin";
/// A larger file is not read (a driver's cache of this program's few pipelines is far smaller).
inline constexpr std::size_t PIPELINE_CACHE_FILE_LIMIT = 16u * 1024u * 1024u;

/// Which device a cache's data was made by, as its header states it.
struct PipelineCacheIdentity {
    uint32_t vendor_id { 0 };
    uint32_t device_id { 0 };
    std::array<uint8_t, VK_UUID_SIZE> uuid {};
};

/// Whether `bytes` may be given to the driver of `device`: they start with Vulkan's version-one cache header
/// (its stated size at least the header's 32 bytes and at most the data's size), made by the same vendor's
/// same device with the same cache UUID. The error says what did not match.
Result<void, std::string> check_pipeline_cache_data(
    std::span<uint8_t const> bytes, PipelineCacheIdentity const& device);

class PipelineCache {
public:
    /// A cache seeded from `file` when the file holds data for this device; a missing, unreadable or foreign
    /// file gives an empty cache (logged, never an error). Without a file the cache lives in memory only. When
    /// the driver cannot make a cache at all, `handle()` is null and pipelines are made without one.
    static std::unique_ptr<PipelineCache> create(
        std::shared_ptr<Device> device, std::optional<std::filesystem::path> file);
    ~PipelineCache();
    PipelineCache(PipelineCache const&) = delete;
    PipelineCache& operator=(PipelineCache const&) = delete;

    VkPipelineCache handle() const { return m_cache; }
    /// Writes the cache's data to its file, replacing the old one in one step (creating the folder), unless it
    /// was seeded from that file: the program makes all its pipelines at start, so a seeded cache holds nothing
    /// new. Failures are logged.
    void save();

private:
    PipelineCache() = default;
    std::shared_ptr<Device> m_device;
    std::optional<std::filesystem::path> m_file;
    VkPipelineCache m_cache { VK_NULL_HANDLE };
    /// Whether the cache was seeded from its file, or has since written it.
    bool m_seeded { false };
};

}
