// The zone file cache on the file system.
#include "platform/zone_files.h"

#include "base/log.h"
#include "platform/file_io.h"
#include "platform/paths.h"

#include <algorithm>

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
        if (auto bytes = read_file(*path, MAX_CACHED_ZONE_FILE_BYTES); bytes.has_value())
            entry.bytes.emplace(bytes->begin(), bytes->end());
    } else {
        LOG.warn(
            "Not looking up zone file {} of zone {} in the cache: not a plain file name", quoted(file), quoted(zone));
    }
    list.push_back(std::move(entry));
}

void save_zone_file(std::string_view zone, std::string_view file, std::span<uint8_t const> bytes)
{
    auto const path = zone_file_path(zone, file);
    if (!path) {
        LOG.warn("Not caching zone file {} of zone {}: not a plain file name", quoted(file), quoted(zone));
        return;
    }
    std::error_code error;
    std::filesystem::create_directories(path->parent_path(), error);
    if (error) {
        LOG.error("Error creating zone directory: {}", error.message());
        return;
    }
    std::string_view const text(reinterpret_cast<char const*>(bytes.data()), bytes.size());
    if (auto written = write_file(*path, text); !written.has_value())
        LOG.error("Error writing map: {}", written.error().message());
}

void drain_map_results(CachedZoneFiles& list) { list.clear(); }

bool collect_map_results(CachedZoneFiles const& list) { return !list.empty(); }

}
