// The answer to the zone's security request: the three keyed checksums (arena settings, map, client), the lag
// statistics of received position packets, and the report that the connection sends as packet 0x1A.
#pragma once

#include "map/map.h"
#include "net/packet/c2s.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace quellix::net {

/// The arena settings record as the zone sent it, type byte included.
inline constexpr std::size_t SECURITY_SETTINGS_BYTES = 1428;
/// The map's tile grid, row by row.
inline constexpr std::size_t SECURITY_MAP_SIDE_TILES = map::MAP_SIDE_TILES;
inline constexpr std::size_t SECURITY_MAP_TILES = SECURITY_MAP_SIDE_TILES * SECURITY_MAP_SIDE_TILES;

/// The sum, wrapping at 32 bits, of each of the record's 357 little-endian words XOR the key.
uint32_t settings_checksum(std::span<uint8_t const, SECURITY_SETTINGS_BYTES> record, uint32_t key);

/// A keyed sum over a key-chosen lattice of the map's tiles as the level file placed them (before any brick):
/// rows from (key as i32) rem 32 in steps of 32, columns from (key as i32) rem 31 in steps of 31, the remainders
/// truncated toward zero; a negative coordinate reads the tile 1024 further on along its axis. Each tile 1 to 160
/// or 171 adds key XOR tile to a sum that starts at the key.
uint32_t map_checksum(std::span<uint8_t const, SECURITY_MAP_TILES> loaded_tiles, uint32_t key);

/// This client's own fixed function of the key (see CLIENT_CHECKSUM_SALT).
uint32_t client_checksum(uint32_t key);

/// The statistics of received position packets that the security answer reports: counts and a lag sum since
/// the previous answer, and running totals for the connection's life.
class PositionLagStatistics {
public:
    /// One position packet with its lag: on time when |lag| is below `threshold`, else late. A negative lag adds
    /// nothing to the sum. The lag, not below 0 and at most 0xFFFF, becomes the latest lag.
    void record(int32_t lag, int32_t threshold);

    /// The lag of the last position packet recorded, in ticks; the own position reports carry it.
    uint16_t latest_lag() const { return m_latest_lag; }

    /// Writes the lag figures into `report` (the totals as they stood before this answer), then adds the counts
    /// to the totals and starts the next period.
    void take_into(packet::SecurityReport& report);

private:
    uint64_t m_lag_sum { 0 };
    uint16_t m_late_count { 0 };
    uint16_t m_on_time_count { 0 };
    uint32_t m_late_total { 0 };
    uint32_t m_on_time_total { 0 };
    uint16_t m_latest_lag { 0 };
};

/// What an answer is made of, gathered by the client when a security request arrives.
struct SecurityAnswerInputs {
    /// The request's key.
    uint32_t key;
    /// The map checksum the zone announced in its map information; 0 while none was.
    uint32_t announced_map_checksum;
    /// The connection's count of position packets that carried a weapon.
    uint32_t weapon_count;
    /// The arena settings record as it arrived, or the built-in one before any did.
    std::span<uint8_t const, SECURITY_SETTINGS_BYTES> settings_record;
    /// The map's tiles as the level file was loaded (a copy of the grid taken at load, which shares it).
    std::span<uint8_t const, SECURITY_MAP_TILES> loaded_tiles;
    /// The round trips of the clock samples the connection holds.
    std::span<int32_t const> round_trips_ms;
    /// The connection's mean round trip.
    int32_t mean_round_trip_ms;
};

/// The report for a security request, or none for key 0 or before a map checksum was announced (then nothing is
/// sent and the lag statistics keep counting). A report takes the lag statistics' period.
std::optional<packet::SecurityReport> answer_security_request(
    SecurityAnswerInputs const& inputs, PositionLagStatistics& lag_statistics);

}
