// Installing the arena's files: the map and the lvz archives, whether they came from the per-zone cache or from
// the zone, and the move to the playing phase once the last pending file is in.
//
// Only files the connection still lists as pending are installed: a cached copy must match a pending entry's name
// and CRC-32, and a downloaded one reaches the dispatch only with the pending entry it answered. Files reach the
// disk only through platform/zone_files, whose name check keeps a zone's names inside its folder.
#pragma once

#include "base/result.h"
#include "net/packet/errors.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quellix::client {

struct Client;

/// The largest map file a zone may send, inflated.
inline constexpr std::size_t MAX_MAP_FILE_BYTES = std::size_t { 64 } << 20;

/// The prefixes of the two map failures, as the log and the lost session show them.
inline constexpr std::string_view MAP_READ_ERROR_PREFIX = "Map read error: ";
inline constexpr std::string_view DECOMPRESS_ERROR_PREFIX = "DecompressError: ";

/// The standard CRC-32 (as zlib, zip and PNG compute it).
uint32_t file_crc32(std::span<uint8_t const> bytes);

/// Installs a file of the arena: the map when `name` is the current map's name, else an lvz archive. A map that
/// cannot be read ends the session (phase Disconnected) and is returned as the error; an archive that cannot be
/// read is logged and counts as installed. When no file is pending any more the session starts playing.
Result<void, net::packet::ConnectError> install_downloaded_file(
    Client& client, std::string_view name, uint32_t crc, std::span<uint8_t const> bytes);

/// A file downloaded from the zone, answering the pending file `name`: an lvz archive is cached and installed as
/// it is; the map is inflated first (a failure ends the session with the error).
Result<void, net::packet::ConnectError> install_zone_file(
    Client& client, std::string_view name, std::span<uint8_t const> data);

}
