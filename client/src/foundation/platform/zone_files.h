// The zone file cache: copies of the map and lvz files zones sent, one folder per zone under "zones" in the
// data folder, looked up when a zone lists the files an arena needs and written when a download completes. A
// zone's files are only ever found again for that zone: a file is trusted on its name and CRC-32, which a zone can
// forge for another zone's file. The cache has a quota over all zones: past it, the files used longest ago are
// removed (a file's modification time is the time it was last written or found in the cache).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quellix::platform {

/// Longest file name a zone's file list carries, in bytes.
inline constexpr std::size_t MAX_ZONE_FILE_NAME_BYTES = 16;

/// Longest name of a zone's folder in the cache, in bytes: room for an escaped IPv6 address with its scope and a
/// port, below every file system's limit for one name.
inline constexpr std::size_t MAX_ZONE_FOLDER_NAME_BYTES = 200;

/// Largest cached file read back. Larger copies count as absent and are downloaded again.
inline constexpr std::size_t MAX_CACHED_ZONE_FILE_BYTES = std::size_t { 64 } << 20;

/// The most the cache keeps, all zones together: a real arena's files (a map and a few dozen lvz archives) are
/// tens of MB, so this holds several arenas, while a zone that names file after file cannot fill the disk.
inline constexpr uint64_t MAX_ZONE_CACHE_BYTES = uint64_t { 256 } << 20;
inline constexpr std::size_t MAX_ZONE_CACHE_FILES = 512;

/// The cache's quota; the defaults are the program's, tests give smaller ones.
struct ZoneCacheQuota {
    uint64_t max_bytes { MAX_ZONE_CACHE_BYTES };
    std::size_t max_files { MAX_ZONE_CACHE_FILES };
};

/// A file of the zone's list and its cached bytes (absent when no usable copy exists).
struct CachedZoneFile {
    std::string name;
    std::optional<std::vector<uint8_t>> bytes;

    friend bool operator==(CachedZoneFile const&, CachedZoneFile const&) = default;
};

/// The zone client's list for the file list being prepared. Every entry is complete when added.
using CachedZoneFiles = std::vector<CachedZoneFile>;

/// True when a name from a zone may be used as one component of a path: a plain base name of 1 to 16 bytes
/// with no path separator, drive colon, "..", leading dot, NUL or other control character. The one place this
/// rule lives; everything that turns a zone-given name into a path asks it.
bool is_safe_zone_file_name(std::string_view name);

/// The name of a zone's folder in the cache, from what tells zones apart: the numeric address the client reaches
/// the zone at ("127.0.0.1", "::1") and its port (zones give no name of their own). Letters a to z, digits and
/// single dots are kept, every other byte is written as "_" and two hex digits, and "-" and the port follow:
/// "127.0.0.1-5000", "_3a_3a1-5000". Two zones never share a folder, and the name is always a plain one.
std::string zone_folder_name(std::string_view address, uint16_t port);

/// True when a name may be a zone's folder: the rules of is_safe_zone_file_name, up to
/// MAX_ZONE_FOLDER_NAME_BYTES long.
bool is_safe_zone_folder_name(std::string_view name);

/// The cache's root: the data folder's "zones", or the relative "zones" below the working folder when there
/// is no data folder. Not created here.
std::filesystem::path zones_dir();

/// Where a zone's file is cached; none when the zone folder or file name is not a safe name. `zone` is the zone's
/// folder name (zone_folder_name).
std::optional<std::filesystem::path> zone_file_path(std::string_view zone, std::string_view file);

/// Appends the file's entry with the cached bytes, or with none when no copy can be read, the copy is larger than
/// `max_bytes` (it is then not read at all), the zone's folder is a link, or the name is not safe (the last two
/// logged), so that the file is downloaded and the list still completes. A copy found counts as used now.
void load_cached_map(CachedZoneFiles& list, std::string_view zone, std::string_view file,
    std::size_t max_bytes = MAX_CACHED_ZONE_FILE_BYTES);

/// Caches a downloaded file, readable by the user only, written beside and renamed into place so that a crash or
/// a full disk leaves the previous copy or none, never a part of one. Then removes the least recently used files
/// of every zone until the cache is within `quota` (logged once). Failures, unsafe names and a zone folder that
/// is a link (whose files the quota would not see) are logged and the file is simply not cached.
void save_zone_file(
    std::string_view zone, std::string_view file, std::span<uint8_t const> bytes, ZoneCacheQuota const& quota = {});

/// Removes from every zone's folder the new files that cache writes left unfinished when their process was killed
/// (remove_leftover_temporary_files), which the quota would otherwise count; logged when there were any. Called at
/// the program's start.
void remove_unfinished_zone_files();

/// Removes the cached copy of a file that turned out unusable (a copy an earlier version cached before reading it),
/// so that it is fetched from the zone rather than read again. Unsafe names and a zone folder that is a link are
/// left alone.
void forget_zone_file(std::string_view zone, std::string_view file);

/// The most refused files remembered for one zone: past it, the one refused longest ago is forgotten.
inline constexpr std::size_t MAX_REFUSED_ZONE_FILES = 64;

/// A file of a zone that the client refused for its own content (an archive that cannot be read or defines more
/// objects than an arena may hold), by its name and the CRC-32 of its content. A file refused only for what the arena
/// already held, or whose content did not match the checksum the zone listed it with (a bad transfer), is not one.
struct RefusedZoneFile {
    std::string name;
    uint32_t checksum { 0 };

    friend bool operator==(RefusedZoneFile const&, RefusedZoneFile const&) = default;
};

/// The files of the zone that the client refused, as its folder in the cache remembers them, the one refused longest
/// ago first: none when nothing was refused, the record cannot be read, or the zone's folder is a link. A damaged
/// line of the record is passed over. A record of the form earlier versions wrote, which kept the checksum a zone
/// listed a file with, counts as none: it may hold a good archive shut out by one bad transfer.
std::vector<RefusedZoneFile> refused_zone_files(std::string_view zone);

/// Remembers refused files of the zone, in one write (a file of the same name refused before is forgotten), so that
/// a later visit does not fetch them again. The record, in the zone's folder under a name no zone's file can have,
/// is written as a cached file is and counts in the cache's quota like one. Unsafe names and a zone folder that is a
/// link are left alone.
void remember_refused_zone_files(std::string_view zone, std::span<RefusedZoneFile const> files);

/// Forgets the list being prepared (a new own player id resets the arena).
void drain_map_results(CachedZoneFiles& list);

/// True when the list holds entries and all of them are complete; the caller then takes them all.
bool collect_map_results(CachedZoneFiles const& list);

}
