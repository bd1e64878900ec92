// Installing the arena's files: the map and the lvz archives, whether they came from the per-zone cache or from
// the zone, and the move to the playing phase once the last pending file is in.
//
// Only files the connection still lists as pending are installed: a cached copy must match a pending entry's name
// and CRC-32, and a downloaded one reaches the dispatch only with the pending entry it answered. Files reach the
// disk only through platform/zone_files, whose name check keeps a zone's names inside its folder, and its writer's
// thread, so that the simulation never waits on the disk. What a step does with the files is bounded whatever their
// sizes: the cache's copies are read, the map inflated and parsed and the archives read a slice a step.
#pragma once

#include "base/crc32.h"
#include "base/result.h"
#include "lvz/archive.h"
#include "map/lvl.h"
#include "map/map.h"
#include "net/connection.h"
#include "net/packet/errors.h"
#include "net/packet/server_packet.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quellix::session {

struct Client;

/// The largest map file a zone may send, inflated.
inline constexpr std::size_t MAX_MAP_FILE_BYTES = std::size_t { 64 } << 20;

/// The most files one arena may make the client fetch and hold, over all the lists the zone sends until the next
/// arena: the map and 63 lvz archives, where real arenas have a map and a few dozen.
inline constexpr std::size_t MAX_ARENA_FILES = 64;
/// The most bytes one arena's files may take, fetched from the zone or read from the cache, and held: the map
/// counts inflated, an archive as the larger of its file and the contents kept of it. Real arenas take tens of
/// MB. A file that would pass it is refused, and with it every file still pending, so nothing more is fetched.
inline constexpr std::size_t MAX_ARENA_FILE_BYTES = std::size_t { 128 } << 20;

/// The bounds in force: the program's, or a test's smaller ones.
struct ArenaFileBounds {
    std::size_t files { MAX_ARENA_FILES };
    std::size_t bytes { MAX_ARENA_FILE_BYTES };
};

/// The bytes one step inflates or copies of the arena's archives: a larger archive is read over as many steps as it
/// needs, so that a step costs about a millisecond however large the archives are.
inline constexpr std::size_t ARCHIVE_READ_BYTES_PER_STEP = std::size_t { 512 } << 10;

/// An archive of the arena waiting for its turn to be read, or being read a slice a step.
struct ArchiveReading {
    std::string name;
    /// The checksum the zone listed it with, and the CRC-32 of the file that came (a cached copy's is known; one from
    /// the zone's is taken a slice a step, before the archive is read): a refusal is remembered, under the file's
    /// CRC-32, only when the two agree, as a file that does not match its listing came damaged.
    uint32_t listed_checksum { 0 };
    std::optional<uint32_t> crc;
    /// It came from the zone (it is cached once read and taken), not from the cache.
    bool from_zone { false };
    std::shared_ptr<std::vector<uint8_t> const> bytes;
    /// What of the file's CRC-32 was taken so far.
    base::Crc32 crc_so_far;
    std::size_t crc_taken { 0 };
    /// Made when its turn comes.
    std::optional<lvz::LvzReader> reader;
};

/// What one step spends on the arena's map: bytes inflated (those that come out and go in), and its tile records
/// read (map::LevelReader's costs), as much as a step reads of the archives, so that the largest map (64 MiB
/// inflated) takes a few hundred steps of about a millisecond each rather than seconds in one.
inline constexpr std::size_t MAP_READ_BYTES_PER_STEP = ARCHIVE_READ_BYTES_PER_STEP;

/// The arena's map being read a slice a step: inflated as it came from the zone, or a cached copy read whole already,
/// its CRC-32 taken and its tile records read as the bytes come. A new list or a new arena drops it.
struct MapReading {
    MapReading(std::string map_name, bool zone_file)
        : name(std::move(map_name))
        , from_zone(zone_file)
        , level(name, std::nullopt)
    {
    }

    std::string name;
    /// It came from the zone (it is cached once read), not from the cache.
    bool from_zone { false };
    /// What came from the zone, inflated as the reading goes; none for a cached copy.
    std::shared_ptr<std::vector<uint8_t> const> compressed;
    std::optional<lvz::StreamInflater> inflater;
    /// The level file once whole: the cached copy, or what the inflater gave.
    std::shared_ptr<std::vector<uint8_t> const> bytes;
    /// The level file's CRC-32 as the file inflates, and once known: the cached copy's (checked against the list),
    /// or the inflated file's.
    base::Crc32 crc;
    std::optional<uint32_t> file_crc;
    /// Bytes of the level file counted against the arena's bytes and taken into the CRC-32 so far.
    std::size_t taken { 0 };
    /// Bytes inflated and tile records read so far, in the budget's units.
    std::size_t spent { 0 };
    map::LevelReader level;
};

/// The last map read, as its file placed it (the door state and the checksum aside): a list that names it again with
/// the same checksum installs it without reading or fetching anything. Its grid and lists are shared with the World's
/// map while that is the same, and its file's bytes with the view's map event.
struct HeldMap {
    uint32_t crc { 0 };
    map::Map map;
    std::shared_ptr<std::vector<uint8_t> const> bytes;
};

/// What the files of the arena entered last took, against its bounds.
struct ArenaFileUse {
    /// Files its lists named that were taken on (pending, then installed or failed).
    std::size_t files { 0 };
    /// Bytes of its files fetched or read from the cache and held.
    std::size_t bytes { 0 };
    /// lvz objects its archives build, at most lvz::MAX_LVZ_OBJECTS.
    std::size_t objects { 0 };
};

/// The prefixes of the two map failures, as the log and the lost session show them.
inline constexpr std::string_view MAP_READ_ERROR_PREFIX = "Map read error: ";
inline constexpr std::string_view DECOMPRESS_ERROR_PREFIX = "DecompressError: ";

/// A new arena: its files start with nothing taken.
void start_arena_files(Client& client);

/// How many of the `listed` files of a map information list the arena takes on: all of them while the arena's
/// files stay within their bound, counted as taken; the rest are refused with one log line.
std::size_t admit_arena_files(Client& client, std::size_t listed);

/// Takes on the files of a map information that the arena admitted (the first is the map), in list order, dropping
/// the map being read for an earlier list. A map the session holds under that name and checksum (HeldMap) is
/// installed at once, and neither looked up nor fetched. Every other file becomes a pending file of the connection
/// with its place in the list, and is looked up in the zone's cache, counted against what the arena still allows
/// before its copy is read: copies found and not yet installed count with what is installed, a copy larger than
/// what is left is not read (the file is then fetched from the zone, which can send no more than is left either),
/// and a name listed again while its first copy waits is not read again but installs from that copy. An archive the
/// zone's record remembers as refused under that name and checksum is neither looked up nor fetched (logged).
void take_on_arena_files(Client& client, std::span<net::packet::MapFileInfo const> files);

/// Installs a file of the arena held whole in memory (the built-in tutorial's map, which is small): the map when
/// `name` is the current map's name, read at once, else an lvz archive, which waits for its turn to be read
/// (read_arena_archives). A map that cannot be read ends the session (phase Disconnected) and is returned as the
/// error. A file past the arena's bytes is refused as MAX_ARENA_FILE_BYTES says (the map as one that cannot be read).
/// When no file is pending or waiting to be read any more the session starts playing.
Result<void, net::packet::ConnectError> install_downloaded_file(
    Client& client, std::string_view name, uint32_t crc, std::span<uint8_t const> bytes);

/// A file downloaded from the zone, answering the pending `file`: an lvz archive waits for its turn to be read; the
/// map is inflated and read a slice a step (read_arena_map). Either is cached only once it was read and taken, so a
/// file that cannot be used never comes back from the cache.
void install_zone_file(Client& client, net::PendingFile const& file, std::span<uint8_t const> data);

}
