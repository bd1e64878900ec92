// What a hostile zone sends to stall its client, for the test zone's arenas and the tests that play against them:
// brick lines of 17 bytes that each lay a row of 1,024 bricks across the map, sent at a steady rate, and lvz archives
// of a few KB whose definitions inflate to millions of objects.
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

}
