// The shared arena as the test zone program serves it, steered by lines a test writes to a descriptor (the
// program's standard input) while it runs, to lose a player as a real zone loses one:
// - "drop <seat>": the zone orders the seat's player off (the core disconnect);
// - "silence <seat>": the zone sends the seat's player nothing more (its client's watchdog ends the session);
// - "deaf <seat> <seconds>": new connections on the seat go unheard for that long (a player lost meanwhile
//   cannot come straight back);
// - "restart <seconds>": the zone goes away, its ports closed, and comes back on the same ports that many seconds
//   later, having forgotten every player and the arena's seed, as a zone that restarts;
// - "back": every seat hears new connections again, and a zone that is away comes back at once.
// Durations are at most 300 seconds.
// Seats are numbered 1 (the first port) and 2. Each command is answered with a line (the command itself,
// "restarting", "restarted", or "unknown command <line>"), besides the arena's own lines.
#pragma once

#include "support/test_zone/shared_arena.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quellix::test {

/// Whole lines from a descriptor, read without waiting; the end of its input stops the reading.
class CommandLines {
public:
    explicit CommandLines(int descriptor);
    /// The whole lines that came since the last call, without their line ends.
    std::vector<std::string> take();
    /// Waits at most `wait_ms` for something to read (or returns at once once the input has ended).
    void wait(int wait_ms) const;

private:
    int m_descriptor;
    bool m_ended { false };
    std::string m_partial;
};

class SharedZone {
public:
    /// The arena with `options` (its ports taken at once), steered by the lines of `commands`.
    SharedZone(SharedArenaOptions options, int commands);

    /// The seat's port, the same across restarts.
    uint16_t port(std::size_t seat) const { return m_ports.at(seat); }
    /// Takes the commands that came, then one pass of the arena (while it is up) at `now_ms`.
    void serve(double now_ms, int wait_ms = 0);
    /// The lines said since the last call.
    std::vector<std::string> take_lines();
    /// As the arena's: someone came, and every connection has gone (never while the zone is down).
    bool deserted() const;

private:
    void run_command(std::string const& line, double now_ms);

    SharedArenaOptions m_options;
    std::vector<uint16_t> m_ports;
    CommandLines m_commands;
    std::unique_ptr<SharedArena> m_arena;
    /// While the zone is down: when it comes back.
    std::optional<double> m_back_at_ms;
    std::vector<std::string> m_lines;
};

}
