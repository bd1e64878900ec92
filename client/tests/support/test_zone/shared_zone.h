// The shared arena as the test zone program serves it, steered by the lines a test writes to a descriptor (the
// program's standard input) while it runs (support/test_zone/zone_commands.h), to lose a player as a real zone loses
// one. A loss is carried out halfway between two generations of prizes, as the arena's other changes of who is in
// it; seat 1 is the first port's player, seat 2 the second's. A restart forgets both players and the arena's seed,
// counts the zone's ticks afresh, and serves a furnished arena's next edition (another map, other pictures).
#pragma once

#include "support/test_zone/shared_arena.h"
#include "support/test_zone/zone_commands.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quellix::test {

class SharedZone {
public:
    /// The arena with `options` (its ports taken at once), steered by the lines of `commands`.
    SharedZone(SharedArenaOptions options, int commands);
    SharedZone(SharedZone const&) = delete;
    SharedZone& operator=(SharedZone const&) = delete;

    /// The seat's port, the same across restarts.
    uint16_t port(std::size_t seat) const { return m_ports.at(seat); }
    /// Takes the commands that came, then one pass of the arena (while it is up) at `now_ms`.
    void serve(double now_ms, int wait_ms = 0);
    /// The lines said since the last call.
    std::vector<std::string> take_lines();
    /// As the arena's: someone came, and every connection has gone (never while the zone is down).
    bool deserted() const;
    /// Orders every player off, as a zone that shuts down does.
    void shut_down();

private:
    SharedArenaOptions m_options;
    std::vector<uint16_t> m_ports;
    std::vector<std::string> m_lines;
    ZoneCommands m_commands;
    std::unique_ptr<SharedArena> m_arena;
};

}
