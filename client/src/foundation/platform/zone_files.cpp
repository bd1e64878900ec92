// The zone file cache on the file system.
#include "platform/zone_files.h"

#include "base/log.h"
#include "platform/file_io.h"
#include "platform/paths.h"

#include <algorithm>
#include <tuple>

namespace quellix::platform {

namespace {

constexpr base::LogTarget LOG { "quellix::platform" };

/// The name quoted for a log line, with bytes that do not print shown as \xNN.
std::string quoted(std::string_view name)
{
    static constexpr char HEX_DIGITS[] = "0123456789abcdef";
    std::string shown = "\"";
    for (char const c : name.substr(0, std::min<std::size_t>(name.size(), 64))) {
        auto const byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F || c == '"' || c == '\\') {
            shown += "\\x";
            shown += HEX_DIGITS[byte >> 4];
            shown += HEX_DIGITS[byte & 0xF];
        } else {
            shown += c;
        }
    }
    if (name.size() > 64)
        shown += "...";
    return shown + "\"";
}

struct CacheEntry {
    std::filesystem::path path;
    uint64_t bytes { 0 };
    std::filesystem::file_time_type used {};
};

/// Every regular file one level down in the cache's zone folders. Links are neither followed nor counted: the
/// program writes none.
std::vector<CacheEntry> cache_entries()
{
    std::vector<CacheEntry> entries;
    std::error_code error;
    for (std::filesystem::directory_iterator zone(zones_dir(), error), end; !error && zone != end;
         zone.increment(error)) {
        std::error_code status_error;
        if (zone->is_symlink(status_error) || !zone->is_directory(status_error))
            continue;
        std::error_code inner;
        for (std::filesystem::directory_iterator file(zone->path(), inner); !inner && file != end;
             file.increment(inner)) {
            if (file->is_symlink(status_error) || !file->is_regular_file(status_error))
                continue;
            CacheEntry entry { file->path(), file->file_size(status_error), file->last_write_time(status_error) };
            if (!status_error)
                entries.push_back(std::move(entry));
        }
    }
    return entries;
}

/// Removes the files used longest ago until the cache is within the quota; `kept`, just written, stays.
void keep_within_quota(std::filesystem::path const& kept, ZoneCacheQuota const& quota)
{
    auto entries = cache_entries();
    uint64_t total_bytes = 0;
    for (auto const& entry : entries)
        total_bytes += entry.bytes;
    std::size_t files = entries.size();
    auto const over = [&] { return total_bytes > quota.max_bytes || files > quota.max_files; };
    if (!over())
        return;
    std::sort(entries.begin(), entries.end(),
        [](CacheEntry const& a, CacheEntry const& b) { return std::tie(a.used, a.path) < std::tie(b.used, b.path); });
    std::size_t removed = 0;
    uint64_t removed_bytes = 0;
    for (auto const& entry : entries) {
        if (!over())
            break;
        if (entry.path == kept)
            continue;
        std::error_code error;
        if (!std::filesystem::remove(entry.path, error))
            continue;
        total_bytes -= entry.bytes;
        --files;
        ++removed;
        removed_bytes += entry.bytes;
    }
    LOG.info("The zone file cache passed its quota of {} bytes in {} files: removed the {} files used longest ago "
             "({} bytes)",
        quota.max_bytes, quota.max_files, removed, removed_bytes);
}

}

bool is_safe_zone_file_name(std::string_view name)
{
    // The name comes from the zone (attacker-controlled, at most 16 bytes on the wire). As one path component
    // it must not climb out of the zone's folder, name another drive or folder, or hide itself.
    if (name.empty() || name.size() > MAX_ZONE_FILE_NAME_BYTES)
        return false;
    if (name.front() == '.' || name.find("..") != name.npos)
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        auto const byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F || c == '/' || c == '\\' || c == ':';
    });
}

std::filesystem::path zones_dir()
{
    if (auto const folder = data_dir())
        return *folder / "zones";
    return "zones";
}

std::optional<std::filesystem::path> zone_file_path(std::string_view zone, std::string_view file)
{
    if (!is_safe_zone_file_name(zone) || !is_safe_zone_file_name(file))
        return std::nullopt;
    return zones_dir() / std::filesystem::path(zone) / std::filesystem::path(file);
}

void load_cached_map(CachedZoneFiles& list, std::string_view zone, std::string_view file)
{
    CachedZoneFile entry { std::string(file), std::nullopt };
    if (auto const path = zone_file_path(zone, file)) {
        if (auto bytes = read_file(*path, MAX_CACHED_ZONE_FILE_BYTES); bytes.has_value()) {
            entry.bytes.emplace(bytes->begin(), bytes->end());
            // Found again: the file is in use, and the last the quota removes.
            std::error_code error;
            std::filesystem::last_write_time(*path, std::filesystem::file_time_type::clock::now(), error);
        }
    } else {
        LOG.warn(
            "Not looking up zone file {} of zone {} in the cache: not a plain file name", quoted(file), quoted(zone));
    }
    list.push_back(std::move(entry));
}

void save_zone_file(
    std::string_view zone, std::string_view file, std::span<uint8_t const> bytes, ZoneCacheQuota const& quota)
{
    auto const path = zone_file_path(zone, file);
    if (!path) {
        LOG.warn("Not caching zone file {} of zone {}: not a plain file name", quoted(file), quoted(zone));
        return;
    }
    if (auto made = create_folders(path->parent_path(), PRIVATE_FOLDER_MODE); !made.has_value()) {
        LOG.error("Error creating zone directory: {}", made.error().message());
        return;
    }
    std::string_view const text(reinterpret_cast<char const*>(bytes.data()), bytes.size());
    // Written as the config is: a failure part-way removes the new file and leaves the old copy whole.
    if (auto written = replace_file(*path, text, PRIVATE_FILE_MODE); !written.has_value()) {
        LOG.error("Error writing map: {}", written.error().message());
        return;
    }
    keep_within_quota(*path, quota);
}

void drain_map_results(CachedZoneFiles& list) { list.clear(); }

bool collect_map_results(CachedZoneFiles const& list) { return !list.empty(); }

}
