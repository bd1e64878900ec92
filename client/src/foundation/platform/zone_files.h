// The zone file cache: copies of the map and lvz files zones sent, one folder per zone under "zones" in the
// data folder, looked up when a zone lists the files an arena needs and written when a download completes. A
// zone's files are only ever found again for that zone: a file is trusted on its name and CRC-32, which a zone can
// forge for another zone's file. The cache has a quota over all zones, and each zone a share of it: past its share, a
// zone's write removes that zone's files used longest ago, and only past the quota any zone's (a file's modification
// time is the time it was last written or found in the cache). So one zone's files never push out more of the
// others' than its share.
//
// Threads: the session's thread looks copies up and reads them a slice a step; everything written (copies, removals,
// the record of refused files) goes through a ZoneFileWriter, whose thread alone waits on the disk for it.
#pragma once

#include "base/thread.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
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
/// One zone's share of the cache: half of it, room for the most one arena may take (128 MiB: the largest map and
/// the rest in archives) and its record of refused files.
inline constexpr uint64_t MAX_ZONE_SHARE_BYTES = MAX_ZONE_CACHE_BYTES / 2;
inline constexpr std::size_t MAX_ZONE_SHARE_FILES = MAX_ZONE_CACHE_FILES / 2;

/// The cache's quota and one zone's share of it; the defaults are the program's, tests give smaller ones.
struct ZoneCacheQuota {
    uint64_t max_bytes { MAX_ZONE_CACHE_BYTES };
    std::size_t max_files { MAX_ZONE_CACHE_FILES };
    uint64_t max_zone_bytes { MAX_ZONE_SHARE_BYTES };
    std::size_t max_zone_files { MAX_ZONE_SHARE_FILES };
};

/// A cached copy being read (an open file and what was read of it).
struct CachedCopyReading;

/// A file of the zone's list and its cached copy, read a slice at a time (read_cached_files).
struct CachedZoneFile {
    std::string name;
    /// The copy once read whole; absent when no usable copy exists.
    std::optional<std::vector<uint8_t>> bytes;
    /// The CRC-32 of `bytes`, taken as they were read.
    uint32_t crc { 0 };
    /// The size of the copy found, known before it is read; 0 when none was found.
    std::size_t size { 0 };
    /// The copy still being read; none once the entry is complete.
    std::shared_ptr<CachedCopyReading> reading;
};

/// The zone client's list for the file list being prepared.
using CachedZoneFiles = std::vector<CachedZoneFile>;

/// The bytes one step reads of the cache's copies: a large copy is read over as many steps as it needs, so that the
/// session's thread never waits on the disk for a whole file.
inline constexpr std::size_t CACHE_READ_BYTES_PER_STEP = std::size_t { 512 } << 10;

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

/// Appends the file's entry, its copy opened to be read by read_cached_files; complete with no bytes at once when
/// no copy can be opened as a plain file of its own (a link is not followed), the copy is larger than `max_bytes` (it
/// is then not read at all), the zone's folder is a link, or the name is not safe (the last two logged), so that the
/// file is downloaded and the list still completes. Each entry holds its copy's file open until it is read.
void load_cached_map(CachedZoneFiles& list, std::string_view zone, std::string_view file,
    std::size_t max_bytes = MAX_CACHED_ZONE_FILE_BYTES);

/// Reads the list's copies on, in list order, spending at most `budget` bytes (at least one read when a copy is
/// open), and takes their CRC-32 as they come. A copy read whole completes its entry and counts as used now; one that
/// grew past the size it was found with, or cannot be read, completes it with no bytes.
void read_cached_files(CachedZoneFiles& list, std::size_t& budget);

/// Caches a downloaded file in the cache whose root is `zones` (what zones_dir() gave the thread that reads the
/// environment), readable by the user only, written beside and renamed into place so that a crash or a full disk
/// leaves the previous copy or none, never a part of one. Then keeps the cache to `quota`: while the zone's folder
/// holds more than its share, its own files used longest ago are removed; then, while all zones together hold more
/// than the quota, any zone's (logged once). Failures, unsafe names and a zone folder that is a link (whose files the
/// quota would not see) are logged and the file is simply not cached.
void save_zone_file(std::filesystem::path const& zones, std::string_view zone, std::string_view file,
    std::span<uint8_t const> bytes, ZoneCacheQuota const& quota = {});

/// Removes from every zone's folder the new files that cache writes left unfinished when their process was killed
/// (remove_leftover_temporary_files), which the quota would otherwise count; logged when there were any. Called at
/// the program's start.
void remove_unfinished_zone_files();

/// Removes the cached copy of a file that turned out unusable (a copy an earlier version cached before reading it),
/// so that it is fetched from the zone rather than read again; `zones` as for save_zone_file. Unsafe names and a zone
/// folder that is a link are left alone.
void forget_zone_file(std::filesystem::path const& zones, std::string_view zone, std::string_view file);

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

/// Adds refused files to a zone's record, the newest last: a file of the same name refused before is forgotten, and
/// past MAX_REFUSED_ZONE_FILES the one refused longest ago goes. Unsafe names are passed over.
void add_refused_zone_files(std::vector<RefusedZoneFile>& record, std::span<RefusedZoneFile const> refused);

/// Remembers refused files of the zone, in one write (add_refused_zone_files to the record as it stands), so that
/// a later visit does not fetch them again; `zones` as for save_zone_file. The record, in the zone's folder under a
/// name no zone's file can have, is written as a cached file is and counts in the cache's quota like one. A zone
/// folder that is a link is left alone.
void remember_refused_zone_files(
    std::filesystem::path const& zones, std::string_view zone, std::span<RefusedZoneFile const> files);

/// Forgets the list being prepared (a new own player id resets the arena).
void drain_map_results(CachedZoneFiles& list);

/// True when the list holds entries and all of them are complete; the caller then takes them all.
bool collect_map_results(CachedZoneFiles const& list);

/// The most bytes of copies waiting to be written: past it, a new copy is not cached (logged), so that a zone that
/// sends files faster than the disk takes them cannot make the waiting writes hold more than an arena's files.
inline constexpr std::size_t MAX_WAITING_WRITE_BYTES = std::size_t { 128 } << 20;

/// Writes the zone file cache on a thread of its own ("zone-files", started with the first write), one write at a
/// time in the order asked, so that the thread that asks (the simulation's) never waits on the disk: it hands over
/// shared bytes and goes on. A copy asked for again while its earlier write waits replaces it. The paths are
/// resolved when a write is asked for, on the asking thread. A session and every connection that takes its place
/// share one writer, so that two writes of one file never run at once.
class ZoneFileWriter {
public:
    explicit ZoneFileWriter(ZoneCacheQuota quota = {});
    /// Finishes the writes that wait (at most MAX_WAITING_WRITE_BYTES of copies) and ends its thread: the end of the
    /// sessions that share it waits for them, so that a file that came is cached, and no step ever does.
    ~ZoneFileWriter();
    ZoneFileWriter(ZoneFileWriter const&) = delete;
    ZoneFileWriter& operator=(ZoneFileWriter const&) = delete;

    /// Caches `bytes` as the zone's `file` (save_zone_file), unless MAX_WAITING_WRITE_BYTES wait already.
    void save(std::string_view zone, std::string_view file, std::shared_ptr<std::vector<uint8_t> const> bytes);
    /// Removes the zone's cached `file` (forget_zone_file).
    void forget(std::string_view zone, std::string_view file);
    /// Adds refused files to the zone's record (remember_refused_zone_files).
    void remember_refused(std::string_view zone, std::vector<RefusedZoneFile> files);

private:
    /// One write asked for, with the cache's root as the asking thread found it.
    struct Job {
        enum class Kind : uint8_t { Save, Forget, RememberRefused };
        Kind kind { Kind::Save };
        std::filesystem::path zones;
        std::string zone;
        std::string file;
        std::shared_ptr<std::vector<uint8_t> const> bytes;
        std::vector<RefusedZoneFile> refused;
    };

    void queue(Job job);
    void work();

    ZoneCacheQuota m_quota;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Guarded by the mutex:
    std::deque<Job> m_jobs;
    std::size_t m_waiting_bytes { 0 };
    bool m_stopping { false };
    bool m_failed { false };
    base::Thread m_thread;
};

}
