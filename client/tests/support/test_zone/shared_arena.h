// The test zone's shared arena: two players, each with a seat of its own (a UDP port,
// support/test_zone/zone_seat.h), in one arena with the circling pilots, as a zone serves them. Each hears of the
// other as it comes and goes, sees it fly (its position reports are passed on) and its prize pickups, and reads its
// chat lines (public ones, and private ones to it, with the sender's id as a zone sends them). Each enters the arena
// on a spot of its own, Pilot (the first seat) left of the middle and Copilot (the second) right of it, so that their
// ships and names stand apart. Prizes lie in a small square in the middle of the map, clear of the pilots' circles
// and of the ships' starts, and the arena's prize area grows with its players. The zone draws the arena's prize seed
// when the first player comes and then on a fixed period, giving it at once to everyone in the arena; a player who
// comes in between gets the seed in force at its arena login, with the tick it was drawn at, as a zone hands it on.
//
// A player may go to another arena (an arena login for a named arena, or a public one other than 0), where it is
// alone, and come back (an arena login for any public arena or arena 0). Every ship a player asks for is granted. A new
// connection on a seat takes the player's place: the old connection leaves the arena and is heard no more. The zone
// may lose a player as its seat does, at a moment between two generations of prizes (see SharedArenaOptions).
//
// It runs on the caller's thread, on the time the caller gives it, and says what happens in lines that name each
// player by its seat (1 or 2): "player <n> login", "player <n> arena" (it entered the shared arena), "player <n>
// elsewhere" (it went to another arena), "player <n> playing <x> <y>", "player <n> ship <s>" (the ship it was put
// in, 9 to spectate), "player <n> chat <type> <target id> <text>", "player <n> arena list" (it asked "?arena", which
// a zone answers with its arena list: arena 0, the shared one, and "elsewhere"), "player <n> disconnect", "seed
// <s>" for each prize seed drawn, and "player <n> seed <s> <ticks>" for each one handed to a player who comes while
// it is in force (with its age), besides the seats' own lines of new connections and losses.
#pragma once

#include "support/test_zone/udp_zone.h"
#include "support/test_zone/zone_seat.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quellix::test {

/// The shared arena's seats: Pilot's and Copilot's.
inline constexpr std::size_t SHARED_SEATS = 2;

struct SharedArenaOptions {
    /// How often the zone draws the arena's next prize seed.
    double seed_every_ms { 20'000.0 };
    /// The seats' UDP ports; 0 takes any free one. A zone that restarts binds the ports it had.
    std::array<uint16_t, 2> ports { 0, 0 };
    /// Players come into the arena, and the zone drops them or stops sending to them, only halfway between two
    /// prize generations (while a seed is in force): each client then counts who is in the arena for the same
    /// generations, whatever the tick or two by which their clocks and steps differ, and two clients' prizes can be
    /// compared to the tile.
    bool between_generations { false };
    /// The arena is served as a real zone serves one (support/test_zone/furnished_arena.h): a map with its own
    /// tileset, lvz archives of pictures, a crowd, every player's banner and chat lines, rather than bare.
    bool furnished { false };
    /// Which edition of the furnished arena's files: a zone that restarts serves the next one.
    uint32_t edition { 0 };
    /// The zone's clock against the caller's time: a zone that restarts counts its ticks afresh from its start.
    double clock_offset_ms { 0.0 };
};

class SharedArena {
public:
    explicit SharedArena(SharedArenaOptions options = {});
    ~SharedArena();
    SharedArena(SharedArena const&) = delete;
    SharedArena& operator=(SharedArena const&) = delete;

    /// The UDP port of a seat on 127.0.0.1.
    uint16_t port(std::size_t seat) const;
    /// A seat, whose losses the arena carries out when it may; `seats` gives them all, in order.
    ZoneSeat& seat(std::size_t seat);
    std::vector<ZoneSeat*> seats();

    /// One pass at `now_ms`: the losses asked for are carried out when they may be, each seat takes what came
    /// (waiting at most `wait_ms` for its first datagram), the zone acts on it, draws a seed when one is due, sends
    /// the pilots' positions, and everything it queued goes out.
    void serve(double now_ms, int wait_ms = 0);
    /// The lines said since the last call.
    std::vector<std::string> take_lines();
    /// Someone came, and every connection has gone.
    bool deserted() const;
    /// Orders every player there off at once, as a zone that shuts down does.
    void shut_down();

private:
    struct Seat;

    /// A new connection took the seat: the player starts afresh, and the others hear that the old one left.
    void reset_seat(Seat& seat);
    void handle_packets(Seat& seat, double now_ms, bool& reseed);
    void enter(Seat& seat, std::vector<uint8_t> const& login, double now_ms, bool& reseed);
    void leave_arena(Seat& seat);
    void change_ship(Seat& seat, uint8_t ship);
    void send_arena_list(Seat& seat);
    void send_pilot_positions(double now_ms);
    /// Whether the arena may change who is in it at `now_ms` (see SharedArenaOptions::between_generations).
    bool may_change_players(double now_ms) const;
    void carry_out_losses(double now_ms);
    std::vector<Seat*> others_in_arena(Seat const& seat);
    void say(std::string line);

    SharedArenaOptions m_options;
    /// The zone's clock, on which every connection runs: a seed's tick is the same on each.
    ZoneClock m_clock;
    std::vector<std::unique_ptr<Seat>> m_seats;
    std::vector<std::string> m_lines;
    std::optional<double> m_flying_since_ms;
    double m_last_positions_ms { 0.0 };
    std::optional<double> m_last_seed_ms;
    uint32_t m_seed { 0x2545'F491 };
    std::optional<ZoneSeeds> m_seeds;
    std::vector<double> m_last_shot_ms;
    std::vector<std::size_t> m_shots;
};

}
