// The zone file cache on the file system.
#include "platform/zone_files.h"

#include "base/hex.h"
#include "base/neutralise.h"
#include "base/parse_int.h"
#include "base/unicode.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/platform_log_targets.h"

#include <algorithm>
#include <tuple>

namespace quellix::platform {

namespace {

/// The name quoted for a log line, neutralised and cut as every outside text in a log line is.
std::string quoted(std::string_view name) { return fmt::format("\"{}\"", base::Neutralised { name }); }

/// A plain base name of 1 to `max_bytes` bytes: no path separator, drive colon, "..", leading dot, NUL or other
/// control character.
bool is_plain_name(std::string_view name, std::size_t max_bytes)
{
    // As one path component the name must not climb out of its folder, name another drive or folder, or hide
    // itself.
    if (name.empty() || name.size() > max_bytes)
        return false;
    if (name.front() == '.' || name.find("..") != name.npos)
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        auto const byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F || c == '/' || c == '\\' || c == ':';
    });
}

/// True when the zone's folder is a symbolic link. The quota counts only real folders, so the cache neither
/// writes nor reads through a link: files behind it would never be counted or removed.
bool zone_folder_is_link(std::filesystem::path const& folder)
{
    std::error_code error;
    return std::filesystem::is_symlink(std::filesystem::symlink_status(folder, error));
}

/// The cached copy at `path`, read only when the file, a plain file and no link, holds at most `max_bytes`: a larger
/// one is not read at all. Found, it counts as used now.
std::optional<std::vector<uint8_t>> read_cached_copy(std::filesystem::path const& path, std::size_t max_bytes)
{
    std::error_code error;
    auto const status = std::filesystem::symlink_status(path, error);
    if (error || !std::filesystem::is_regular_file(status))
        return std::nullopt;
    auto const size = std::filesystem::file_size(path, error);
    if (error || size > max_bytes)
        return std::nullopt;
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(size));
    // The size may have changed since: the read stops past `max_bytes` all the same.
    auto const read = read_file_chunks(path, max_bytes, [&bytes](std::string_view piece) {
        bytes.insert(bytes.end(), piece.begin(), piece.end());
        return true;
    });
    if (!read || read->more)
        return std::nullopt;
    // Found again: the file is in use, and the last the quota removes.
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now(), error);
    return bytes;
}

struct CacheEntry {
    std::filesystem::path path;
    uint64_t bytes { 0 };
    std::filesystem::file_time_type used {};
};

/// Every regular file one level down in the cache's zone folders. Links are neither followed nor counted: the
/// program writes none, and never writes or reads through one. Every real folder counts, also one that no zone's
/// name leads to any more (such as "zone_name", the folder all zones shared in earlier versions): its files are
/// never found for a zone, and being used longest ago they are the first the quota removes.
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
    PLATFORM_LOG.info(
        "The zone file cache passed its quota of {} bytes in {} files: removed the {} files used longest ago "
        "({} bytes)",
        quota.max_bytes, quota.max_files, removed, removed_bytes);
}

}

bool is_safe_zone_file_name(std::string_view name) { return is_plain_name(name, MAX_ZONE_FILE_NAME_BYTES); }

bool is_safe_zone_folder_name(std::string_view name) { return is_plain_name(name, MAX_ZONE_FOLDER_NAME_BYTES); }

std::string zone_folder_name(std::string_view address, uint16_t port)
{
    // The address is the resolver's numeric text, but it is escaped whatever it holds: "_" always starts an escape
    // and "-" never stands in the address, so the name gives the address and port back unchanged, and upper-case
    // letters are escaped so that a file system that ignores case keeps two zones apart too.
    std::string name;
    for (char const c : address) {
        auto const byte = static_cast<unsigned char>(c);
        bool const kept
            = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (c == '.' && !name.empty() && name.back() != '.');
        if (kept) {
            name += c;
        } else {
            name += '_';
            base::append_hex_byte(name, byte);
        }
        // An address longer than any numeric one gets a name no folder may have, and nothing is cached for it.
        if (name.size() > MAX_ZONE_FOLDER_NAME_BYTES)
            break;
    }
    return name + "-" + std::to_string(port);
}

std::filesystem::path zones_dir()
{
    if (auto const folder = data_dir())
        return *folder / "zones";
    return "zones";
}

std::optional<std::filesystem::path> zone_file_path(std::string_view zone, std::string_view file)
{
    if (!is_safe_zone_folder_name(zone) || !is_safe_zone_file_name(file))
        return std::nullopt;
    return zones_dir() / std::filesystem::path(zone) / std::filesystem::path(file);
}

void load_cached_map(CachedZoneFiles& list, std::string_view zone, std::string_view file, std::size_t max_bytes)
{
    CachedZoneFile entry { std::string(file), std::nullopt };
    auto const path = zone_file_path(zone, file);
    if (!path) {
        PLATFORM_LOG.warn(
            "Not looking up zone file {} of zone {} in the cache: not a plain file name", quoted(file), quoted(zone));
    } else if (zone_folder_is_link(path->parent_path())) {
        PLATFORM_LOG.warn(
            "Not looking up zone file {} in the cache: the folder of zone {} is a link", quoted(file), quoted(zone));
    } else {
        entry.bytes = read_cached_copy(*path, std::min(max_bytes, MAX_CACHED_ZONE_FILE_BYTES));
    }
    list.push_back(std::move(entry));
}

void save_zone_file(
    std::string_view zone, std::string_view file, std::span<uint8_t const> bytes, ZoneCacheQuota const& quota)
{
    auto const path = zone_file_path(zone, file);
    if (!path) {
        PLATFORM_LOG.warn("Not caching zone file {} of zone {}: not a plain file name", quoted(file), quoted(zone));
        return;
    }
    if (zone_folder_is_link(path->parent_path())) {
        PLATFORM_LOG.warn("Not caching zone file {}: the folder of zone {} is a link", quoted(file), quoted(zone));
        return;
    }
    if (auto made = create_folders(path->parent_path(), PRIVATE_FOLDER_MODE); !made.has_value()) {
        PLATFORM_LOG.error("Error creating zone directory: {}", made.error().message());
        return;
    }
    std::string_view const text(reinterpret_cast<char const*>(bytes.data()), bytes.size());
    // Written as the config is: a failure part-way removes the new file and leaves the old copy whole.
    if (auto written = replace_file(*path, text, PRIVATE_FILE_MODE); !written.has_value()) {
        PLATFORM_LOG.error("Error writing map: {}", written.error().message());
        return;
    }
    keep_within_quota(*path, quota);
}

void remove_unfinished_zone_files()
{
    std::size_t removed = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator zone(zones_dir(), error), end; !error && zone != end;
         zone.increment(error)) {
        std::error_code status_error;
        if (!zone->is_symlink(status_error) && zone->is_directory(status_error))
            removed += remove_leftover_temporary_files(zone->path());
    }
    if (removed > 0)
        PLATFORM_LOG.info(
            "Removed {} unfinished files that cache writes of an earlier run left in the zone file cache", removed);
}

void forget_zone_file(std::string_view zone, std::string_view file)
{
    auto const path = zone_file_path(zone, file);
    if (!path || zone_folder_is_link(path->parent_path()))
        return;
    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(*path, error)))
        return;
    if (std::filesystem::remove(*path, error))
        PLATFORM_LOG.info("Removed the cached zone file {}, which cannot be used", quoted(file));
}

namespace {

/// The record of a zone's refused files: a first line that names its form, then one line a file, the CRC-32 of its
/// content in decimal, a space and its name. The record's name is longer than any zone's file name may be, so no file
/// of the zone can take its place.
constexpr std::string_view REFUSED_FILES_RECORD = "refused-zone-files";
static_assert(REFUSED_FILES_RECORD.size() > MAX_ZONE_FILE_NAME_BYTES);
/// The first line of the record. Earlier versions wrote no such line and kept the checksum the zone listed a file
/// with, whatever arrived; their lines do not read as one, so they never refuse anything here, and versions that
/// wrote them pass this line over as a damaged one.
constexpr std::string_view REFUSED_RECORD_FORM = "refused-zone-files 2: content CRC-32 and name";
/// Room for the longest record, and more.
constexpr std::size_t MAX_REFUSED_RECORD_BYTES = std::size_t { 8 } << 10;

/// Where the zone's record lies, when the zone's name is safe and its folder no link.
std::optional<std::filesystem::path> refused_record_path(std::string_view zone)
{
    if (!is_safe_zone_folder_name(zone))
        return std::nullopt;
    auto const folder = zones_dir() / std::filesystem::path(zone);
    if (zone_folder_is_link(folder))
        return std::nullopt;
    return folder / std::filesystem::path(REFUSED_FILES_RECORD);
}

/// The record's lines, each a checksum and a safe name; anything else is passed over. A record without its form's
/// line holds nothing.
std::vector<RefusedZoneFile> parse_refused_record(std::string_view text)
{
    std::vector<RefusedZoneFile> files;
    auto const form_end = text.find('\n');
    if (text.substr(0, form_end) != REFUSED_RECORD_FORM)
        return files;
    text.remove_prefix(form_end == text.npos ? text.size() : form_end + 1);
    while (!text.empty() && files.size() < MAX_REFUSED_ZONE_FILES) {
        auto const end = text.find('\n');
        auto const line = text.substr(0, end);
        text.remove_prefix(end == text.npos ? text.size() : end + 1);
        auto const space = line.find(' ');
        if (space == line.npos)
            continue;
        auto const checksum = base::parse_decimal<uint32_t>(line.substr(0, space));
        auto const name = line.substr(space + 1);
        if (checksum && is_safe_zone_file_name(name))
            files.push_back({ std::string(name), *checksum });
    }
    return files;
}

}

std::vector<RefusedZoneFile> refused_zone_files(std::string_view zone)
{
    auto const path = refused_record_path(zone);
    if (!path)
        return {};
    auto const bytes = read_cached_copy(*path, MAX_REFUSED_RECORD_BYTES);
    if (!bytes)
        return {};
    return parse_refused_record(std::string_view(reinterpret_cast<char const*>(bytes->data()), bytes->size()));
}

void remember_refused_zone_files(std::string_view zone, std::span<RefusedZoneFile const> refused)
{
    auto const path = refused_record_path(zone);
    if (!path)
        return;
    auto files = refused_zone_files(zone);
    bool added = false;
    for (auto const& file : refused) {
        if (!is_safe_zone_file_name(file.name))
            continue;
        std::erase_if(files, [&](RefusedZoneFile const& earlier) { return earlier.name == file.name; });
        files.push_back(file);
        added = true;
    }
    if (!added)
        return;
    if (files.size() > MAX_REFUSED_ZONE_FILES)
        files.erase(files.begin(), files.end() - static_cast<std::ptrdiff_t>(MAX_REFUSED_ZONE_FILES));
    std::string text = fmt::format("{}\n", REFUSED_RECORD_FORM);
    for (auto const& file : files)
        text += fmt::format("{} {}\n", file.checksum, file.name);
    if (auto made = create_folders(path->parent_path(), PRIVATE_FOLDER_MODE); !made.has_value()) {
        PLATFORM_LOG.error("Error creating zone directory: {}", made.error().message());
        return;
    }
    if (auto written = replace_file(*path, text, PRIVATE_FILE_MODE); !written.has_value()) {
        PLATFORM_LOG.error("Error writing the zone's refused files: {}", written.error().message());
        return;
    }
    keep_within_quota(*path, {});
}

void drain_map_results(CachedZoneFiles& list) { list.clear(); }

bool collect_map_results(CachedZoneFiles const& list) { return !list.empty(); }

}
