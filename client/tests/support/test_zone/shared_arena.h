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
// It runs on the caller's thread, on the time the caller gives it, and says what happens in lines: "player <id>
// login", "player <id> arena" (it entered the shared arena), "player <id> elsewhere" (it went to another arena),
// "player <id> playing <x> <y>", "player <id> chat <type> <target> <text>", "player <id> arena list" (it asked
// "?arena", which a zone answers with its arena list: arena 0, the shared one, and "elsewhere"), "player <id>
// disconnect", "player <id>
// new connection", "seed <n>" for each prize seed drawn, and "player <id> seed <n> <ticks>" for each one handed to a
// player who comes while it is in force (with its age).
#pragma once

#include "support/test_zone/udp_zone.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quellix::test {

struct SharedArenaOptions {
    /// How often the zone draws the arena's next prize seed.
    double seed_every_ms { 20'000.0 };
};

class SharedArena {
public:
    explicit SharedArena(SharedArenaOptions options = {});
    ~SharedArena();
    SharedArena(SharedArena const&) = delete;
    SharedArena& operator=(SharedArena const&) = delete;

    /// The UDP port of a seat on 127.0.0.1.
    uint16_t port(std::size_t seat) const;

    /// One pass at `now_ms`: each seat takes what came (waiting at most `wait_ms` for its first datagram), the
    /// zone acts on it, draws a seed when one is due, sends the pilots' positions, and everything it queued goes
    /// out.
    void serve(double now_ms, int wait_ms = 0);
    /// The lines said since the last call.
    std::vector<std::string> take_lines();
    /// Someone came, and every connection has gone.
    bool deserted() const;

private:
    struct Seat;

    void take_datagrams(Seat& seat, int wait_ms);
    void connect_seat(Seat& seat);
    void handle_packets(Seat& seat, double now_ms, bool& reseed);
    void enter(Seat& seat, std::vector<uint8_t> const& login, double now_ms, bool& reseed);
    void leave_arena(Seat& seat);
    void change_ship(Seat& seat, uint8_t ship);
    void send_arena_list(Seat& seat);
    void send_pilot_positions(double now_ms);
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
