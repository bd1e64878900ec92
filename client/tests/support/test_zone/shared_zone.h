// The shared arena as the test zone program serves it, steered by lines a test writes to a descriptor (the
// program's standard input) while it runs, to lose a player as a real zone loses one:
// - "drop <seat>": the zone orders the seat's player off (the core disconnect);
// - "silence <seat>": the zone sends the seat's player nothing more (its client's watchdog ends the session);
// - "deaf <seat> <seconds>": new connections on the seat go unheard for that long (a player lost meanwhile
//   cannot come straight back);
// - "restart <seconds>": the zone goes away, its ports closed, and comes back on the same ports that many seconds
//   later, having forgotten every player and the arena's seed, as a zone that restarts;
// - "kick <seat> <seconds>": from now on the zone orders the seat's player off each time it has been that long in
//   the arena (a zone that keeps ending a session);
// - "cut <seat> <seconds>": the network between the seat's player and the zone fails both ways for that long; the
//   zone lets the player go at once and answers its old connection afterwards with the disconnect order;
// - "freeze <seat> <seconds> <pid>": the program of the seat's player (process <pid>) is stopped, as a laptop's sleep
//   stops it, and the zone, which hears nothing more from it, lets the player go at once; the program goes on that
//   many seconds later and finds the zone's disconnect order waiting;
// - "back": every seat hears new connections again, no one is ordered off after entering, and a zone that is away
//   comes back at once.
// Durations are at most 300 seconds. A loss is carried out halfway between two generations of prizes, as the arena's
// other changes of who is in it.
// Seats are numbered 1 (the first port) and 2. Each command is answered with a line (the command itself,
// "restarting", "restarted", or "unknown command <line>"), besides the arena's own lines and "player <id> frozen"
// and "player <id> woken" of a freeze.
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
    /// A program still frozen goes on.
    ~SharedZone();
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

private:
    void run_command(std::string const& line, double now_ms);

    SharedArenaOptions m_options;
    std::vector<uint16_t> m_ports;
    CommandLines m_commands;
    std::unique_ptr<SharedArena> m_arena;
    /// While the zone is down: when it comes back.
    std::optional<double> m_back_at_ms;
    std::vector<std::string> m_lines;
    /// A player's program stopped by a freeze: its process, how long it stays stopped, and when it goes on once
    /// stopped.
    struct Frozen {
        int process { 0 };
        std::string who;
        double for_ms { 0.0 };
        std::optional<double> wakes_ms;
    };
    std::optional<Frozen> m_frozen;
    /// The time of the pass under way.
    double m_now_ms { 0.0 };
};

}
