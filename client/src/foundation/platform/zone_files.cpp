// The zone file cache on the file system.
#include "platform/zone_files.h"

#include "base/crc32.h"
#include "base/hex.h"
#include "base/neutralise.h"
#include "base/parse_int.h"
#include "base/unicode.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/platform_log_targets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <tuple>
#include <utility>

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
std::vector<CacheEntry> cache_entries(std::filesystem::path const& zones)
{
    std::vector<CacheEntry> entries;
    std::error_code error;
    for (std::filesystem::directory_iterator zone(zones, error), end; !error && zone != end; zone.increment(error)) {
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

/// What removals to keep within a bound took.
struct Removals {
    std::size_t files { 0 };
    uint64_t bytes { 0 };
};

/// Removes the entries used longest ago among those `counted` takes (the list is sorted, oldest first) while they hold
/// more than `max_bytes` or `max_files`; `kept`, just written, stays. Removed entries leave the list.
Removals remove_oldest(std::vector<CacheEntry>& entries, std::filesystem::path const& kept, uint64_t max_bytes,
    std::size_t max_files, auto const& counted)
{
    uint64_t total_bytes = 0;
    std::size_t files = 0;
    for (auto const& entry : entries) {
        if (counted(entry)) {
            total_bytes += entry.bytes;
            ++files;
        }
    }
    Removals removed;
    std::erase_if(entries, [&](CacheEntry const& entry) {
        if ((total_bytes <= max_bytes && files <= max_files) || entry.path == kept || !counted(entry))
            return false;
        std::error_code error;
        if (!std::filesystem::remove(entry.path, error))
            return false;
        total_bytes -= entry.bytes;
        --files;
        ++removed.files;
        removed.bytes += entry.bytes;
        return true;
    });
    return removed;
}

/// Keeps the cache to its quota after `kept` was written: first the zone that wrote it within its share, removing
/// that zone's own files used longest ago, then all zones together within the quota, removing any zone's. So a
/// zone's writes push out other zones' files only for the room its share takes.
void keep_within_quota(
    std::filesystem::path const& zones, std::filesystem::path const& kept, ZoneCacheQuota const& quota)
{
    auto entries = cache_entries(zones);
    std::sort(entries.begin(), entries.end(),
        [](CacheEntry const& a, CacheEntry const& b) { return std::tie(a.used, a.path) < std::tie(b.used, b.path); });
    auto const folder = kept.parent_path();
    auto const own = remove_oldest(entries, kept, quota.max_zone_bytes, quota.max_zone_files,
        [&](CacheEntry const& entry) { return entry.path.parent_path() == folder; });
    if (own.files > 0)
        PLATFORM_LOG.info("The files of zone {} passed its share of the zone file cache, {} bytes in {} files: removed "
                          "its {} files used longest ago ({} bytes)",
            quoted(std::string_view(folder.filename().native())), quota.max_zone_bytes, quota.max_zone_files, own.files,
            own.bytes);
    auto const all
        = remove_oldest(entries, kept, quota.max_bytes, quota.max_files, [](CacheEntry const&) { return true; });
    if (all.files > 0)
        PLATFORM_LOG.info(
            "The zone file cache passed its quota of {} bytes in {} files: removed the {} files used longest ago "
            "({} bytes)",
            quota.max_bytes, quota.max_files, all.files, all.bytes);
}

/// Where a zone's file is cached below the cache's root `zones`; none when a name is not safe.
std::optional<std::filesystem::path> file_path_in(
    std::filesystem::path const& zones, std::string_view zone, std::string_view file)
{
    if (!is_safe_zone_folder_name(zone) || !is_safe_zone_file_name(file))
        return std::nullopt;
    return zones / std::filesystem::path(zone) / std::filesystem::path(file);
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
    return file_path_in(zones_dir(), zone, file);
}

/// A copy being read: its file, held open so that what is read is one file whatever replaces its name meanwhile.
struct CachedCopyReading {
    explicit CachedCopyReading(Descriptor file)
        : fd(std::move(file))
    {
    }

    Descriptor fd;
    std::vector<uint8_t> bytes;
    base::Crc32 crc;
};

void load_cached_map(CachedZoneFiles& list, std::string_view zone, std::string_view file, std::size_t max_bytes)
{
    CachedZoneFile entry { std::string(file), std::nullopt, 0, 0, nullptr };
    auto const path = zone_file_path(zone, file);
    if (!path) {
        PLATFORM_LOG.warn(
            "Not looking up zone file {} of zone {} in the cache: not a plain file name", quoted(file), quoted(zone));
    } else if (zone_folder_is_link(path->parent_path())) {
        PLATFORM_LOG.warn(
            "Not looking up zone file {} in the cache: the folder of zone {} is a link", quoted(file), quoted(zone));
    } else {
        // Without waiting and without following a link: only a plain file is read, and a larger one than asked is
        // not read at all.
        Descriptor fd(::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        struct stat status { };
        if (fd.valid() && ::fstat(fd.get(), &status) == 0 && S_ISREG(status.st_mode)
            && static_cast<uint64_t>(status.st_size) <= std::min(max_bytes, MAX_CACHED_ZONE_FILE_BYTES)) {
            entry.size = static_cast<std::size_t>(status.st_size);
            entry.reading = std::make_shared<CachedCopyReading>(std::move(fd));
        }
    }
    list.push_back(std::move(entry));
}

void read_cached_files(CachedZoneFiles& list, std::size_t& budget)
{
    constexpr std::size_t READ_PIECE = std::size_t { 256 } << 10;
    for (auto& entry : list) {
        if (budget == 0)
            return;
        if (!entry.reading)
            continue;
        auto& reading = *entry.reading;
        if (reading.bytes.capacity() == 0)
            reading.bytes.reserve(entry.size + 1);
        // The file was found with `size` bytes: one byte past it tells a file that grew since, which is not used.
        bool ended = false;
        bool failed = false;
        while (!ended && !failed && budget > 0) {
            std::size_t const have = reading.bytes.size();
            std::size_t const wanted = std::min({ budget, entry.size + 1 - have, READ_PIECE });
            reading.bytes.resize(have + wanted);
            auto const got = ::read(reading.fd.get(), reading.bytes.data() + have, wanted);
            if (got < 0) {
                reading.bytes.resize(have);
                if (errno != EINTR)
                    failed = true;
                continue;
            }
            auto const taken = static_cast<std::size_t>(got);
            reading.bytes.resize(have + taken);
            budget -= std::min(budget, std::max<std::size_t>(taken, 1));
            reading.crc.add(std::span(reading.bytes).subspan(have));
            ended = taken == 0;
            failed = reading.bytes.size() > entry.size;
        }
        if (failed || (ended && reading.bytes.size() != entry.size)) {
            entry.reading.reset();
            continue;
        }
        if (!ended)
            return;
        // Found again: the file is in use, and the last the quota removes.
        (void)::futimens(reading.fd.get(), nullptr);
        entry.crc = reading.crc.value();
        entry.bytes = std::move(reading.bytes);
        entry.reading.reset();
    }
}

void save_zone_file(std::filesystem::path const& zones, std::string_view zone, std::string_view file,
    std::span<uint8_t const> bytes, ZoneCacheQuota const& quota)
{
    auto const path = file_path_in(zones, zone, file);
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
    keep_within_quota(zones, *path, quota);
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

void forget_zone_file(std::filesystem::path const& zones, std::string_view zone, std::string_view file)
{
    auto const path = file_path_in(zones, zone, file);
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

/// Where the zone's record lies below the cache's root, when the zone's name is safe and its folder no link.
std::optional<std::filesystem::path> refused_record_path(std::filesystem::path const& zones, std::string_view zone)
{
    if (!is_safe_zone_folder_name(zone))
        return std::nullopt;
    auto const folder = zones / std::filesystem::path(zone);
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
    auto const path = refused_record_path(zones_dir(), zone);
    if (!path)
        return {};
    auto const bytes = read_cached_copy(*path, MAX_REFUSED_RECORD_BYTES);
    if (!bytes)
        return {};
    return parse_refused_record(std::string_view(reinterpret_cast<char const*>(bytes->data()), bytes->size()));
}

void add_refused_zone_files(std::vector<RefusedZoneFile>& record, std::span<RefusedZoneFile const> refused)
{
    for (auto const& file : refused) {
        if (!is_safe_zone_file_name(file.name))
            continue;
        std::erase_if(record, [&](RefusedZoneFile const& earlier) { return earlier.name == file.name; });
        record.push_back(file);
    }
    if (record.size() > MAX_REFUSED_ZONE_FILES)
        record.erase(record.begin(), record.end() - static_cast<std::ptrdiff_t>(MAX_REFUSED_ZONE_FILES));
}

void remember_refused_zone_files(
    std::filesystem::path const& zones, std::string_view zone, std::span<RefusedZoneFile const> refused)
{
    auto const path = refused_record_path(zones, zone);
    if (!path)
        return;
    if (std::none_of(refused.begin(), refused.end(),
            [](RefusedZoneFile const& file) { return is_safe_zone_file_name(file.name); }))
        return;
    std::vector<RefusedZoneFile> files;
    if (auto const bytes = read_cached_copy(*path, MAX_REFUSED_RECORD_BYTES))
        files = parse_refused_record(std::string_view(reinterpret_cast<char const*>(bytes->data()), bytes->size()));
    add_refused_zone_files(files, refused);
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
    keep_within_quota(zones, *path, {});
}

void drain_map_results(CachedZoneFiles& list) { list.clear(); }

bool collect_map_results(CachedZoneFiles const& list)
{
    return !list.empty()
        && std::none_of(list.begin(), list.end(), [](CachedZoneFile const& entry) { return entry.reading != nullptr; });
}

namespace {

constexpr char const* WRITER_THREAD = "zone-files";

}

ZoneFileWriter::ZoneFileWriter(ZoneCacheQuota quota)
    : m_quota(quota)
{
}

ZoneFileWriter::~ZoneFileWriter()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void ZoneFileWriter::save(
    std::string_view zone, std::string_view file, std::shared_ptr<std::vector<uint8_t> const> bytes)
{
    if (!bytes)
        return;
    queue(Job { Job::Kind::Save, zones_dir(), std::string(zone), std::string(file), std::move(bytes), {} });
}

void ZoneFileWriter::forget(std::string_view zone, std::string_view file)
{
    queue(Job { Job::Kind::Forget, zones_dir(), std::string(zone), std::string(file), nullptr, {} });
}

void ZoneFileWriter::remember_refused(std::string_view zone, std::vector<RefusedZoneFile> files)
{
    queue(Job { Job::Kind::RememberRefused, zones_dir(), std::string(zone), {}, nullptr, std::move(files) });
}

void ZoneFileWriter::queue(Job job)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_failed)
            return;
        if (job.kind == Job::Kind::Save) {
            // A newer copy of the same file replaces the one still waiting.
            auto const same = std::find_if(m_jobs.begin(), m_jobs.end(), [&](Job const& waiting) {
                return waiting.kind == Job::Kind::Save && waiting.zone == job.zone && waiting.file == job.file;
            });
            if (same != m_jobs.end()) {
                m_waiting_bytes -= same->bytes->size();
                m_jobs.erase(same);
            }
            if (job.bytes->size() > MAX_WAITING_WRITE_BYTES - std::min(m_waiting_bytes, MAX_WAITING_WRITE_BYTES)) {
                PLATFORM_LOG.warn("Not caching zone file {}: {} bytes of zone files wait to be written already",
                    quoted(std::string_view(job.file)), m_waiting_bytes);
                return;
            }
            m_waiting_bytes += job.bytes->size();
        }
        m_jobs.push_back(std::move(job));
        if (!m_thread.joinable()) {
            auto thread = base::Thread::spawn(WRITER_THREAD, [this] { work(); });
            if (!thread) {
                // The cache is a convenience: without its thread nothing is written, and the session goes on.
                PLATFORM_LOG.error("Could not start the zone file writer; zone files are not cached: {}",
                    base::to_string(thread.error()));
                m_failed = true;
                m_jobs.clear();
                m_waiting_bytes = 0;
                return;
            }
            m_thread = std::move(*thread);
        }
    }
    m_changed.notify_all();
}

void ZoneFileWriter::work()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        m_changed.wait(lock, [&] { return m_stopping || !m_jobs.empty(); });
        // What waits is written before the writer goes: the session's end waits for it, never a step.
        if (m_jobs.empty())
            return;
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        switch (job.kind) {
        case Job::Kind::Save:
            save_zone_file(job.zones, job.zone, job.file, *job.bytes, m_quota);
            break;
        case Job::Kind::Forget:
            forget_zone_file(job.zones, job.zone, job.file);
            break;
        case Job::Kind::RememberRefused:
            remember_refused_zone_files(job.zones, job.zone, job.refused);
            break;
        }
        lock.lock();
        if (job.kind == Job::Kind::Save)
            m_waiting_bytes -= job.bytes->size();
    }
}

}
