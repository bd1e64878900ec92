// What a hostile zone sends to stall its client, for the test zone's arenas and the tests that play against them:
// brick lines of 17 bytes that each lay a row of 1,024 bricks across the map, sent at a steady rate, lvz archives
// of a few KB whose definitions inflate to millions of objects, and fresh maps of 64 MiB (about 65 KB deflated)
// listed one after another.
#pragma once

#include "support/test_zone/udp_zone.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quellix::test {

/// Type 33, a brick line from tile (x1, y1) to tile (x2, y2) of `frequency`, laid at the zone's tick `time`.
std::vector<uint8_t> zone_brick_line_packet(
    uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint16_t frequency, uint32_t time);

/// Brick lines at a steady rate from a start on: each a whole row of the map (1,024 bricks), the rows going down the
/// map and round again, so that once the map is full each line replaces a row of bricks. Each is laid at the zone's
/// tick of sending, so its bricks run out the arena's brick time later.
class BrickLineFlood {
public:
    BrickLineFlood(double lines_per_s, uint16_t frequency)
        : m_lines_per_s(lines_per_s)
        , m_frequency(frequency)
    {
    }

    /// Sends (unreliably) the lines due by `now_ms` since the first call.
    void pump(UdpZone& zone, double now_ms);
    uint64_t lines_sent() const { return m_sent; }
    /// The row the next line lays.
    uint16_t next_row() const { return static_cast<uint16_t>(m_sent % 1024); }

private:
    double m_lines_per_s;
    uint16_t m_frequency;
    double m_since_ms { -1.0 };
    uint64_t m_sent { 0 };
};

/// An lvz archive whose one definition block defines `objects` copies of one map object (10 bytes each) and one
/// image: a few KB that inflate to ten bytes an object, as a hostile zone's archive does.
std::vector<uint8_t> object_bomb_archive(std::size_t objects);

/// A level file of `bytes` bytes (whole records) whose records all place one wall tile, but the last, which `seed`
/// places, so that each seed gives a file of another checksum: 64 MiB deflate to about 65 KB, as the largest map a
/// hostile zone can send does.
std::vector<uint8_t> bulky_level_file(std::size_t bytes, uint32_t seed);

/// Fresh maps at a steady rate from a start on, as a zone that sends its player from arena to arena does: each arena
/// lists a new name and a bulky level file of its own checksum, served deflated when the client asks for it.
class MapFlood {
public:
    MapFlood(double maps_per_minute, std::size_t map_bytes)
        : m_maps_per_minute(maps_per_minute)
        , m_map_bytes(map_bytes)
    {
    }

    /// Sends the player into `arena` again with a new map when one is due by `now_ms` since the first call (one a
    /// call at most).
    void pump(UdpZone& zone, ZoneArena const& arena, double now_ms);
    uint64_t maps_listed() const { return m_listed; }

private:
    double m_maps_per_minute;
    std::size_t m_map_bytes;
    double m_since_ms { -1.0 };
    uint64_t m_listed { 0 };
};

}
