// The test zone's shared arena: two players, each with a seat of its own (a UDP port), in one arena with the
// circling pilots, as a zone serves them. Each hears of the other as it comes and goes, sees it fly (its position
// reports are passed on) and its prize pickups, and reads its chat lines (public ones, and private ones to it, with
// the sender's id as a zone sends them). Prizes lie in a small square in the middle of the map, clear of the pilots'
// circles and of the ships' start, and the arena's prize area grows with its players. The zone draws the arena's
// prize seed when the first player comes and then on a fixed period, giving it at once to everyone in the arena; a
// player who comes in between gets the seed in force at its arena login, with the tick it was drawn at, as a zone
// hands it on.
//
// A player may go to another arena (an arena login for a named arena, or a public one other than 0), where it is
// alone, and come back (an arena login for any public arena or arena 0). Every ship a player asks for is granted. A new
// connection on a seat (a connection request from another address) takes the player's place, as a zone takes a pilot's
// new login over the old one: the old connection leaves the arena and is heard no more.
//
// The zone may also lose a player as a zone does: it orders the player off (the core disconnect), or stops sending
// to it (as a network that fails on the way), after which the client's own watchdog ends its session; the network
// between the player and the zone may fail both ways for a while, and the zone then lets the player go at once, as
// one that no longer hears it (so its order is lost on the way); the zone may order a player off each time it has
// been in the arena a while. The player comes back with a new connection. A connection the zone let go is sent
// nothing more, and what it still sends is answered with the disconnect order, as a zone tells a client it no
// longer has.
//
// It runs on the caller's thread, on the time the caller gives it, and says what happens in lines: "player <id>
// login", "player <id> arena" (it entered the shared arena), "player <id> elsewhere" (it went to another arena),
// "player <id> playing <x> <y>", "player <id> ship <n>" (the ship it was put in, 9 to spectate), "player <id> chat
// <type> <target> <text>", "player <id> arena list" (it asked "?arena", which a zone answers with its arena list:
// arena 0, the shared one, and "elsewhere"), "player <id> disconnect", "player <id> new connection", "player <id>
// dropped" (ordered off), "player <id> silent" (sent nothing more), "player <id> cut" (its network failed, and the
// zone let it go), "player <id> back on the network", "seed <n>" for each prize seed drawn, and "player <id> seed <n>
// <ticks>" for each one handed to a player who comes while it is in force (with its age).
#pragma once

#include "support/test_zone/udp_zone.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quellix::test {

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
};

class SharedArena {
public:
    explicit SharedArena(SharedArenaOptions options = {});
    ~SharedArena();
    SharedArena(SharedArena const&) = delete;
    SharedArena& operator=(SharedArena const&) = delete;

    /// The UDP port of a seat on 127.0.0.1.
    uint16_t port(std::size_t seat) const;
    /// The id the zone gives the seat's player.
    uint16_t player_id(std::size_t seat) const;

    /// One pass at `now_ms`: each seat takes what came (waiting at most `wait_ms` for its first datagram), the
    /// zone acts on it, draws a seed when one is due, sends the pilots' positions, and everything it queued goes
    /// out.
    void serve(double now_ms, int wait_ms = 0);
    /// The lines said since the last call.
    std::vector<std::string> take_lines();
    /// Someone came, and every connection has gone.
    bool deserted() const;

    /// Orders the seat's player off (the core disconnect, at the next pass that may): it leaves the arena, and the
    /// connection is heard no more. Nothing without a player there. `at_drop`, when given, runs at that moment,
    /// before the order goes (a test stops the player's program there, as a laptop's sleep does).
    void drop(std::size_t seat, std::function<void()> at_drop = {});
    /// From now on the zone orders the seat's player off once it has been in the arena `after_ms` (at the first
    /// pass that may after that), this time and each time it comes; none stops it.
    void drop_after_entry(std::size_t seat, std::optional<double> after_ms);
    /// The network between the seat's player and the zone fails both ways from the next pass that may until
    /// `until_ms`: the zone lets the player go at once (its order lost on the way) and hears nothing on the seat's
    /// port meanwhile.
    void cut(std::size_t seat, double until_ms);
    /// Stops sending to the seat's player (at the next pass that may), who still counts as in the arena until its
    /// client says goodbye; a new connection on the seat is heard and answered as usual.
    void silence(std::size_t seat);
    /// New connections on the seat go unheard until `until_ms` (a zone still busy forgetting the old one).
    void deafen(std::size_t seat, double until_ms);

private:
    struct Seat;

    void take_datagrams(Seat& seat, int wait_ms, double now_ms);
    /// What a connection the zone let go still sends is answered with the disconnect order.
    void answer_let_go(Seat& seat, double now_ms);
    void connect_seat(Seat& seat);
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
    ZoneClock m_clock { 0.0, 0.0 };
    std::vector<uint8_t> m_settings;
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
