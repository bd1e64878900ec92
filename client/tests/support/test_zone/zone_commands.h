// The lines that steer the test zone program while it runs, read from a descriptor (its standard input), to lose a
// player as a real zone loses one, in every arena it serves:
// - "drop <seat>": the zone orders the seat's player off (the core disconnect);
// - "silence <seat>": the zone sends the seat's player nothing more (its client's watchdog ends the session);
// - "deaf <seat> <seconds>": new connections on the seat go unheard for that long (a player lost meanwhile
//   cannot come straight back);
// - "kick <seat> <seconds>": from now on the zone orders the seat's player off each time it has been that long in
//   the arena (a zone that keeps ending a session);
// - "cut <seat> <seconds>": the network between the seat's player and the zone fails both ways for that long; the
//   zone lets the player go at once and answers its old connection afterwards with the disconnect order;
// - "freeze <seat> <seconds> <pid>": the program of the seat's player (process <pid>) is stopped, as a laptop's sleep
//   stops it, and the zone, which hears nothing more from it, lets the player go at once; the program goes on that
//   many seconds later and finds the zone's disconnect order waiting;
// - "restart <seconds>": the zone goes away, its ports closed, and comes back on the same ports that many seconds
//   later, having forgotten every player (and the shared arena its seed and its clock, a furnished one serving its
//   next files), as a zone that restarts;
// - "back": every seat hears new connections again, no one is ordered off after entering, and a zone that is away
//   comes back at once.
// Seats are numbered from 1, the first port's player (the only one outside the shared arena); durations are 0 to 300
// seconds, fractions allowed. Each line is answered with a line: the line itself once it is carried out,
// "restarting" and "restarted" around a restart, "<line> ignored: the zone is away" during one, and for any other
// line one that lists the lines the zone takes ("unknown command <line>; ..."); "player <n> frozen" and "player <n>
// woken" tell of a freeze. The seats say what their losses did (support/test_zone/zone_seat.h).
#pragma once

#include "support/test_zone/zone_seat.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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

class ZoneCommands {
public:
    using Say = std::function<void(std::string)>;

    /// The lines of `descriptor`, for a zone of `seats` seats, its answers going to `say`.
    ZoneCommands(int descriptor, std::size_t seats, Say say);
    /// A program still frozen goes on.
    ~ZoneCommands();
    ZoneCommands(ZoneCommands const&) = delete;
    ZoneCommands& operator=(ZoneCommands const&) = delete;

    /// Carries out the lines that came on `seats` (the zone's seats in order; none while it is away), at `now_ms`,
    /// after waking a frozen program whose time is up and bringing back a zone whose restart is over.
    void take(std::span<ZoneSeat* const> seats, double now_ms);
    /// From a restart until its end (or "back"): the zone's owner closes its seats meanwhile, and opens them again
    /// once this is false.
    bool away() const { return m_back_at_ms.has_value(); }
    /// Waits at most `wait_ms` for a line: the zone's pause while it is away, with no port to wait on.
    void wait(int wait_ms) const { m_lines.wait(wait_ms); }

private:
    void run(std::string const& line, std::span<ZoneSeat* const> seats, double now_ms);
    std::string unknown(std::string_view line) const;

    CommandLines m_lines;
    /// Lines read and not yet carried out.
    std::deque<std::string> m_pending;
    std::size_t m_seats;
    Say m_say;
    /// While the zone is away: when it comes back.
    std::optional<double> m_back_at_ms;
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
