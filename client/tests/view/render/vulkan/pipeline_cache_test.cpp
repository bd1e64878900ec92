// The pipeline cache file: a header that does not name this device keeps its bytes from the driver, and a cache
// saved by one run seeds the next on the software driver.
#include "platform/file_io.h"
#include "render/vulkan/device.h"
#include "render/vulkan/instance.h"
#include "render/vulkan/layer_pin.h"
#include "render/vulkan/pipeline_cache.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quellix::render::vulkan {
namespace {

// A fixed device identity for building headers; its uuid bytes follow i * 7 + 1 (1, 8, 15, ...),
// so every byte differs from its neighbours and a one-bit change is still a different uuid.
PipelineCacheIdentity sample_device()
{
    PipelineCacheIdentity identity;
    identity.vendor_id = 0x10005;
    identity.device_id = 0x1234;
    for (std::size_t i = 0; i < identity.uuid.size(); ++i)
        identity.uuid[i] = static_cast<uint8_t>(i * 7 + 1);
    return identity;
}

// Writes `word` in host byte order with no bounds check: the caller keeps offset + 4 within
// `bytes`.
void put_word(std::vector<uint8_t>& bytes, std::size_t offset, uint32_t word)
{
    std::memcpy(bytes.data() + offset, &word, sizeof word);
}

/// A cache with a 32-byte header for `identity` and `payload` bytes after it.
std::vector<uint8_t> cache_data(PipelineCacheIdentity const& identity, std::size_t payload = 8)
{
    // Header layout: size at 0, version at 4, vendor at 8, device at 12, uuid in bytes 16 to 31;
    // every payload byte is 0xAB, so the default result is 40 bytes.
    std::vector<uint8_t> bytes(32 + payload, 0xAB);
    put_word(bytes, 0, 32);
    put_word(bytes, 4, VK_PIPELINE_CACHE_HEADER_VERSION_ONE);
    put_word(bytes, 8, identity.vendor_id);
    put_word(bytes, 12, identity.device_id);
    std::memcpy(bytes.data() + 16, identity.uuid.data(), VK_UUID_SIZE);
    return bytes;
}

// Each rejected case starts from a valid 40-byte cache and changes one thing, so a failure points
// at that one field.
TEST(PipelineCache, DataReachesTheDriverOnlyWithAWholeHeaderNamingThisDevice)
{
    auto const device = sample_device();
    EXPECT_TRUE(check_pipeline_cache_data(cache_data(device), device));
    EXPECT_TRUE(check_pipeline_cache_data(cache_data(device, 0), device)) << "a header alone";

    struct Case {
        char const* what;
        std::vector<uint8_t> bytes;
    };
    auto const with = [&](std::size_t offset, uint32_t word) {
        auto bytes = cache_data(device);
        put_word(bytes, offset, word);
        return bytes;
    };
    auto other_uuid = cache_data(device);
    // Byte 31 is the uuid's last byte; flipping its low bit leaves every other field matching.
    other_uuid[31] ^= 1;
    auto const whole = cache_data(device);
    // "shorter" keeps 31 bytes, one short of the header; a header size of 41 is one past the 40
    // bytes present.
    Case const cases[] = {
        { "empty", {} },
        { "shorter than the header", std::vector<uint8_t>(whole.begin(), whole.begin() + 31) },
        { "header size below 32", with(0, 31) },
        { "header size past the data", with(0, 41) },
        { "header size of 4 GiB", with(0, 0xFFFF'FFFFu) },
        { "header version 2", with(4, 2) },
        { "another vendor", with(8, 0x10DE) },
        { "another device", with(12, 0x1235) },
        { "another driver", other_uuid },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(check_pipeline_cache_data(c.bytes, device));
    }
}

// Members are destroyed in reverse order, so `device` goes before the `instance` it was made from.
class PipelineCacheFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Pinned before the instance exists, so the loader never unloads the libraries while the
        // leak checker still sees their state.
        test::keep_validation_layer_loaded();
        auto made = Instance::create({}, false, {});
        ASSERT_TRUE(made) << made.error();
        instance = std::move(*made);
        auto made_device = Device::create(instance, VK_NULL_HANDLE);
        ASSERT_TRUE(made_device) << made_device.error().text;
        device = std::move(*made_device);
        // The "cache" folder is not made here, so the tests can see whether saving creates it.
        file = folder.path() / "cache" / PIPELINE_CACHE_FILE_NAME;
    }

    std::string file_bytes() const
    {
        // A failed read gives an empty string, so a missing file compares equal to empty content.
        auto read = platform::read_file(file, PIPELINE_CACHE_FILE_LIMIT);
        return read ? *read : std::string();
    }

    std::shared_ptr<Instance> instance;
    std::shared_ptr<Device> device;
    test::TempDir folder;
    std::filesystem::path file;
};

TEST_F(PipelineCacheFile, ASavedCacheSeedsTheNextRunAndIsNotWrittenAgain)
{
    {
        auto const first = PipelineCache::create(device, file);
        ASSERT_NE(first->handle(), VK_NULL_HANDLE);
        // Not seeded, with no file to seed it: it saves.
        first->save();
    }
    auto const saved = file_bytes();
    ASSERT_GE(saved.size(), 32u) << "the folder is made and the driver's data written";
    // Captured only from here, so only the second creation's messages count.
    test::LogCapture log;
    auto const second = PipelineCache::create(device, file);
    EXPECT_FALSE(log.contains("pipeline cache")) << "the file was used";
    // With the file gone, any write by save() would bring it back.
    std::filesystem::remove(file);
    second->save();
    EXPECT_FALSE(std::filesystem::exists(file)) << "a seeded cache holds nothing new";
}

TEST_F(PipelineCacheFile, AForeignOrDamagedFileIsIgnoredAndReplacedByThisDevicesData)
{
    std::filesystem::create_directories(file.parent_path());
    auto const foreign = cache_data(sample_device());
    // A header naming the sample identity, text that is no cache, and an empty file.
    std::string const contents[] = { std::string(foreign.begin(), foreign.end()), "not a cache", std::string() };
    for (auto const& content : contents) {
        SCOPED_TRACE(content.size());
        test::write_text_file(file, content);
        auto const cache = PipelineCache::create(device, file);
        ASSERT_NE(cache->handle(), VK_NULL_HANDLE);
        // Not seeded from that file: it saves its own data over it.
        cache->save();
        EXPECT_NE(file_bytes(), content);
        // The next run is seeded from what was written, so it writes nothing again.
        auto const next = PipelineCache::create(device, file);
        std::filesystem::remove(file);
        next->save();
        EXPECT_FALSE(std::filesystem::exists(file));
    }
}

TEST_F(PipelineCacheFile, WithoutAFileTheCacheIsKeptInMemoryOnly)
{
    // With no path, even the parent folder must stay absent.
    auto const cache = PipelineCache::create(device, std::nullopt);
    EXPECT_NE(cache->handle(), VK_NULL_HANDLE);
    cache->save();
    EXPECT_FALSE(std::filesystem::exists(file.parent_path()));
}

}
}
