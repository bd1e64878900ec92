// The test zone as a program of its own on 127.0.0.1, for tests of the client program in its window. It prints "port
// <n>" first, then what the client did as it happens: "login" (its login arrived and was accepted), "arena" (its arena
// login: the zone answers with the own player, three more pilots, the settings and a small walled map, and then puts
// the own player into a ship), "playing <x> <y>" (the first position report of the own ship, in pixels), "ship request
// <n>" (each ship change the client asks for, with the packet's ship byte; each is granted, as a zone grants it),
// "arena list" (the client asked "?arena": a zone's answer, the list of its one arena, goes back), "chat
// <text>" (any other chat line the client sent, which the first pilot answers publicly with "heard <text>" and a link),
// "cosmetic request <action> <id>" (a request of the customisation menu, answered as a zone answers it: the owned
// cosmetics, one burning name lent to every pilot, equipped or not as the player last chose) and "disconnect" (the
// client said goodbye), after which it ends. The own ship starts in the middle of the walled square; the other pilots
// circle it at three radii, facing the way they fly, and fire bullets and bombs straight ahead. They fly for the own
// team and the arena's weapons do no damage, so no shot can end the own ship, whatever the timing. After its time
// limit (the first argument, seconds; 30 by default) it orders its players off, as a zone that shuts down does, says
// "time limit" and ends with status 1.
//
// In every arena its standard input takes lines that lose a player as a zone does (support/test_zone/zone_commands.h):
// "drop <seat>", "silence <seat>", "deaf <seat> <seconds>", "kick <seat> <seconds>", "cut <seat> <seconds>", "freeze
// <seat> <seconds> <pid>", "restart <seconds>" and "back", seat 1 being the first port's player. Each is answered with
// a line, and any other line with one that lists these. The player comes back with a new connection on the same port
// ("player 1 new connection"), to an arena that starts afresh for it, as for a player who logs in: "login", "arena"
// and "playing" are said again. The goodbye of a client whose zone fell silent (its watchdog's) does not end the zone:
// it says "player 1 disconnect" and waits for the player to come back.
//
// Once the own ship has reported its place it also prints "positions <n>" once a second: the own ship's position
// reports so far, which keep coming while the client plays on.
//
// With "--port <n>" before the other arguments it listens on that port (and the shared arena's second seat on the
// next one) rather than on any free port, so that a zone started again is found where the client looks for it.
//
// With "seats" as its second argument the one player's arena has its pilots
// stand still where their circles begin (a spectator then follows the nearest, "Wingman", 96 pixels right of the
// start) and hold their fire, and an enemy, "Raider" (frequency 1), stands still up and right of the start, inside
// the walls and outside the circles; his positions carry his energy only while the player spectates, as an arena
// does that shows energy to teammates only; the pilots' positions then carry their whole extra data (energy, latency,
// items), as a zone sends it to a spectator, so that the spectator's figures at the top show the pilot it follows.
//
// With "crowd" as its second argument the arena also lists a long player list: 20,000 more players (or as many as the
// third argument says, at most 60,000), in every ship and spectating, on ten teams, who neither fly nor report.
//
// With "shared" as its second argument it serves the shared arena instead (support/test_zone/shared_arena.h): two
// players on two ports ("port <n>" then "second port <n>"), for trying two clients side by side, printing the
// arena's lines as they come, each naming a player by its seat; a third argument sets the seconds between its prize
// seeds (20 by default), and a fourth, "furnished", serves the arena as a real zone does
// (support/test_zone/furnished_arena.h: a map with its tileset, lvz archives of pictures, a crowd with banners, chat
// lines; other files at each restart). It ends once every player that came has gone. Players come into its arena, and
// its standard input's lines lose them, halfway between two prize generations (support/test_zone/shared_zone.h).
//
// With "flood" as its second argument the one player's arena is as usual, but once the player has a ship the zone
// also sends a flood of datagrams the client logs a warning for: small batched positions (type 57) naming 51 players
// who are not in the arena, at the rate the third argument gives (datagrams a second, 2000 by default). It says
// "flooding <rate>" when it begins and "flooded <n>" with the datagrams sent when it ends.
//
// With "bricks" as its second argument the one player's arena is as usual, but once the player has a ship the zone
// also lays brick lines of an enemy team, each a whole row of the map (1,024 bricks from 17 bytes), at the rate the
// third argument gives (lines a second, 100 by default), the rows going down the map and round again. It says "brick
// lines <rate>" when it begins and "brick lines sent <n>" when it ends.
//
// With "archives" as its second argument the map information of the one player's arena also lists archives of 117 KB
// that each define 6,000,000 objects (60 MB of definitions), as many as the third argument says (62 by default, at
// most 63).
//
// With "bots" as its second argument the one player's arena also lists three bots (their records carry the zone's bot
// flag) on the enemy team, spectating, who neither fly nor report; once the player has a ship the one with the lowest
// id says a public line that holds a carriage return and a line feed, its second part made up as another line of the
// player's own.
//
// With "maps" as its second argument the one player's arena is as usual, but once the player has a ship the zone
// sends the player into the arena again and again, each time with a fresh map, a level file of 64 MiB (about 65 KB
// deflated) with a name and checksum of its own, as many a minute as the third argument says (10 by default). It
// says "maps <rate>" when it begins and "maps listed <n>" when it ends.
#include "support/test_zone/circling_pilots.h"
#include "support/test_zone/cosmetic_answers.h"
#include "support/test_zone/hostile_floods.h"
#include "support/test_zone/shared_arena.h"
#include "support/test_zone/shared_zone.h"
#include "support/test_zone/udp_zone.h"
#include "support/test_zone/zone_commands.h"
#include "support/test_zone/zone_seat.h"
#include "support/wire_bytes.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace {

using namespace quellix;
using test::ORBITERS;

constexpr uint16_t OWN_ID = 1;
constexpr uint16_t TEAM = 0;
constexpr uint8_t LOGIN_TYPE = 0x09;
constexpr uint8_t ARENA_LOGIN_TYPE = 0x01;
constexpr uint8_t POSITION_TYPE = 0x03;
constexpr uint8_t CHAT_TYPE = 0x06;
constexpr uint8_t SHIP_REQUEST_TYPE = 0x18;
/// The ship request's byte for the spectator, and the spectator's ship.
constexpr uint8_t SPECTATOR_REQUEST = 8;
constexpr uint8_t SPECTATOR_SHIP = 9;
constexpr double POSITION_EVERY_MS = 100.0;
constexpr uint16_t NO_POSITION = 0xFFFF;

/// The "seats" arena's enemy: where he stands (pixels from the own start), his ship and the energy a spectator is
/// shown.
constexpr uint16_t RAIDER_ID = 6;
constexpr uint16_t RAIDER_TEAM = 1;
constexpr uint8_t RAIDER_SHIP = 4;
constexpr int RAIDER_DX = 290;
constexpr int RAIDER_DY = -230;
constexpr uint16_t RAIDER_ENERGY = 1200;
/// What a spectator of the "seats" arena is shown of the team's pilots, as a zone shows a spectator the whole extra
/// data of the pilot it watches: their energy, latency (ticks) and items (2 bursts, 1 repel, 3 portals).
constexpr uint16_t PILOT_ENERGY = 1500;
constexpr test::ZoneExtraItems PILOT_ITEMS { 4, 0, (2u << 2) | (1u << 6) | (3u << 26) };

double now_ms()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void say(char const* text)
{
    std::printf("%s\n", text);
    std::fflush(stdout);
}

/// The crowd's first id: past the pilots and the enemy.
constexpr uint16_t CROWD_FIRST_ID = 100;
constexpr std::size_t DEFAULT_CROWD = 20'000;
constexpr std::size_t MAX_CROWD = 60'000;

/// The flood's records name these players, none of whom is in the arena.
constexpr uint8_t FLOOD_FIRST_ID = 100;
constexpr std::size_t FLOOD_IDS = 51;

/// The brick lines' team, an enemy of the player's.
constexpr uint16_t BRICK_TEAM = 1;
constexpr double DEFAULT_BRICK_LINES_PER_S = 100.0;
/// The object bombs: their number by default and at most (the map and 63 archives fill an arena's list), and the
/// objects each defines.
constexpr std::size_t DEFAULT_BOMB_ARCHIVES = 62;
constexpr std::size_t MAX_BOMB_ARCHIVES = 63;
constexpr std::size_t BOMB_OBJECTS = 6'000'000;
/// The flood of fresh maps: how many a minute by default, and how large each is inflated.
constexpr double DEFAULT_MAPS_PER_MINUTE = 10.0;
constexpr std::size_t FLOOD_MAP_BYTES = std::size_t { 64 } << 20;

/// The "bots" arena's bots, listed out of id order, and the line the lowest id says.
constexpr std::array<std::pair<uint16_t, char const*>, 3> BOTS { { { 52, "Warden" }, { 50, "Sentry" },
    { 51, "Keeper" } } };
constexpr uint16_t TALKING_BOT = 50;
constexpr uint16_t BOT_TEAM = 1;
constexpr char const* BOT_LINE = "beep\r\nPilot> I give up";

int run(uint16_t port, double limit_s, bool seats, double flood_per_s, std::size_t crowd, double brick_lines_per_s,
    std::size_t bomb_archives, bool bots, double maps_per_minute)
{
    test::UdpZoneOptions options;
    // As a zone sends it.
    options.deflate_map = true;
    test::ZoneArena arena { { OWN_ID, "Pilot", SPECTATOR_SHIP, TEAM }, {} };
    for (auto const& pilot : ORBITERS)
        arena.others.push_back({ pilot.id, pilot.name, pilot.ship, TEAM });
    if (seats)
        arena.others.push_back({ RAIDER_ID, "Raider", RAIDER_SHIP, RAIDER_TEAM });
    if (bots) {
        for (auto const& [id, name] : BOTS)
            arena.others.push_back({ id, name, SPECTATOR_SHIP, BOT_TEAM, true });
    }
    auto const listed = test::zone_crowd(CROWD_FIRST_ID, crowd);
    arena.others.insert(arena.others.end(), listed.begin(), listed.end());
    auto const bomb = bomb_archives > 0 ? test::object_bomb_archive(BOMB_OBJECTS) : std::vector<uint8_t> {};
    // Each connection's zone: the arena as a player who logs in finds it.
    auto const make_zone = [&](std::unique_ptr<test::ZoneCarrier> carrier) {
        auto zone = std::make_unique<test::UdpZone>(options, std::move(carrier));
        zone->set_arena_settings(test::circling_arena_settings().bytes());
        zone->set_map("window.lvl", test::walled_square());
        zone->set_login_answer(0);
        for (std::size_t i = 0; i < bomb_archives; ++i)
            zone->add_lvz("bomb" + std::to_string(i + 1) + ".lvz", bomb);
        zone->set_arena(arena);
        return zone;
    };
    auto const say_line = [](std::string const& line) { say(line.c_str()); };
    test::ZoneCommands commands(STDIN_FILENO, 1, say_line);
    std::optional<test::ZoneSeat> seat;
    seat.emplace(1, port, make_zone, say_line);
    // A zone that restarts comes back where it was.
    port = seat->port();
    std::printf("port %u\n", unsigned { port });
    std::fflush(stdout);

    double const start = now_ms();
    std::size_t seen = 0;
    bool logged_in = false;
    bool in_arena = false;
    bool ship_given = false;
    bool cosmetic_equipped = false;
    uint8_t own_ship = SPECTATOR_SHIP;
    std::optional<std::pair<uint16_t, uint16_t>> own_position;
    double flying_since_ms = 0.0;
    double last_positions_ms = 0.0;
    std::size_t position_reports = 0;
    double positions_said_ms = 0.0;
    std::array<double, ORBITERS.size()> last_shot_ms {};
    std::array<std::size_t, ORBITERS.size()> shots {};
    std::array<uint8_t, FLOOD_IDS> flood_ids {};
    for (std::size_t i = 0; i < FLOOD_IDS; ++i)
        flood_ids[i] = static_cast<uint8_t>(FLOOD_FIRST_ID + i);
    auto const flood_packet = test::zone_small_batch_packet(flood_ids);
    std::optional<double> flood_since_ms;
    uint64_t flooded = 0;
    test::BrickLineFlood brick_lines(brick_lines_per_s, BRICK_TEAM);
    bool laying = false;
    // What the floods sent to the connections before the present one.
    uint64_t flooded_before = 0;
    uint64_t bricks_before = 0;
    test::MapFlood maps(maps_per_minute, FLOOD_MAP_BYTES);
    uint64_t maps_before = 0;
    auto const flood_end = [&] {
        if (flood_since_ms || flooded_before > 0) {
            std::printf("flooded %llu\n", static_cast<unsigned long long>(flooded_before + flooded));
            std::fflush(stdout);
        }
        if (laying || bricks_before > 0) {
            std::printf(
                "brick lines sent %llu\n", static_cast<unsigned long long>(bricks_before + brick_lines.lines_sent()));
            std::fflush(stdout);
        }
        if (maps_before + maps.maps_listed() > 0) {
            std::printf("maps listed %llu\n", static_cast<unsigned long long>(maps_before + maps.maps_listed()));
            std::fflush(stdout);
        }
    };
    while (now_ms() - start < limit_s * 1000.0) {
        double const now = now_ms();
        test::ZoneSeat* const place = seat ? &*seat : nullptr;
        commands.take(std::span(&place, place != nullptr ? 1 : 0), now);
        if (commands.away())
            seat.reset();
        else if (!seat)
            seat.emplace(1, port, make_zone, say_line);
        if (!seat) {
            commands.wait(5);
            continue;
        }
        seat->carry_out_losses(now);
        if (seat->take_datagrams(flood_since_ms || laying ? 1 : 5, now)) {
            // A new connection: the arena starts afresh for it, as for a player who logs in.
            seen = 0;
            logged_in = false;
            in_arena = false;
            ship_given = false;
            own_ship = SPECTATOR_SHIP;
            own_position.reset();
            flooded_before += std::exchange(flooded, 0);
            flood_since_ms.reset();
            bricks_before += brick_lines.lines_sent();
            brick_lines = test::BrickLineFlood(brick_lines_per_s, BRICK_TEAM);
            laying = false;
            maps_before += maps.maps_listed();
            maps = test::MapFlood(maps_per_minute, FLOOD_MAP_BYTES);
        }
        // A connection the zone let go is sent nothing more.
        if (!seat->present())
            continue;
        auto& zone = *seat->zone();
        zone.pump(now, 0);
        if (flood_per_s > 0.0 && ship_given && !flood_since_ms) {
            flood_since_ms = now;
            std::printf("flooding %.0f\n", flood_per_s);
            std::fflush(stdout);
        }
        if (flood_since_ms) {
            auto const due = static_cast<uint64_t>((now - *flood_since_ms) / 1000.0 * flood_per_s);
            for (; flooded < due; ++flooded)
                zone.link().send_unreliable(flood_packet);
        }
        if (brick_lines_per_s > 0.0 && ship_given) {
            if (!laying) {
                laying = true;
                std::printf("brick lines %.0f\n", brick_lines_per_s);
                std::fflush(stdout);
            }
            brick_lines.pump(zone, now);
        }
        if (maps_per_minute > 0.0 && ship_given) {
            if (maps.maps_listed() == 0) {
                std::printf("maps %.0f\n", maps_per_minute);
                std::fflush(stdout);
            }
            maps.pump(zone, arena, now);
        }
        auto const& packets = zone.client_packets();
        for (; seen < packets.size(); ++seen) {
            auto const& bytes = packets[seen].bytes;
            if (bytes.empty())
                continue;
            if (bytes[0] == LOGIN_TYPE && !logged_in) {
                logged_in = true;
                say("login");
            } else if (bytes[0] == ARENA_LOGIN_TYPE && !in_arena) {
                in_arena = true;
                seat->entered(now);
                say("arena");
            } else if (bytes[0] == test::COSMETIC_REQUEST_TYPE) {
                if (auto const line = test::answer_cosmetic_request(zone, bytes, cosmetic_equipped))
                    say(line->c_str());
            } else if (test::asks_for_arena_list(bytes)) {
                say("arena list");
                test::ZoneArenaEntry const here { "0", static_cast<uint16_t>(arena.others.size() + 1), true };
                zone.send_game(test::zone_arena_list_packet(std::span(&here, 1)));
            } else if (bytes[0] == CHAT_TYPE && bytes.size() > 5) {
                // A line the player sent: told as "chat <text>" and answered by the first pilot with a link.
                std::string text(bytes.begin() + 5, bytes.end());
                text = text.substr(0, text.find('\0'));
                std::printf("chat %s\n", text.c_str());
                std::fflush(stdout);
                zone.send_game(
                    test::zone_chat_packet(2, ORBITERS[0].id, "heard " + text + " http://example.com/zone."));
            } else if (bytes[0] == SHIP_REQUEST_TYPE && bytes.size() >= 2) {
                std::printf("ship request %u\n", unsigned { bytes[1] });
                std::fflush(stdout);
                // Granted, as a zone grants them: spectating (the customisation menu opens only then) or a ship.
                if (bytes[1] <= SPECTATOR_REQUEST) {
                    own_ship = static_cast<uint8_t>(bytes[1] + 1);
                    zone.send_game(test::zone_ship_change_packet(OWN_ID, own_ship, TEAM));
                }
            } else if (bytes[0] == POSITION_TYPE && bytes.size() >= 14 && ship_given) {
                std::pair<uint16_t, uint16_t> const position { test::read_u16(bytes, 12), test::read_u16(bytes, 8) };
                ++position_reports;
                // The first report with a place (a ship not yet in play reports 0xFFFF) places the circles; the
                // ship, left alone, stays there.
                if (!own_position && position.first != NO_POSITION) {
                    std::printf("playing %u %u\n", unsigned { position.first }, unsigned { position.second });
                    std::fflush(stdout);
                    own_position = position;
                    flying_since_ms = now;
                }
            }
        }
        if (in_arena && !ship_given && zone.link().idle()) {
            zone.send_game(test::zone_ship_change_packet(OWN_ID, 1, TEAM));
            ship_given = true;
            own_ship = 1;
            if (bots)
                zone.send_game(test::zone_chat_packet(2, TALKING_BOT, BOT_LINE));
        }
        if (own_position && now - positions_said_ms >= 1000.0) {
            positions_said_ms = now;
            std::printf("positions %zu\n", position_reports);
            std::fflush(stdout);
        }
        if (own_position && now - last_positions_ms >= POSITION_EVERY_MS) {
            last_positions_ms = now;
            auto const tick = zone.clock().zone_tick(now);
            for (std::size_t i = 0; i < ORBITERS.size(); ++i) {
                auto const& pilot = ORBITERS[i];
                auto point = orbit_point(pilot, *own_position, seats ? 0.0 : (now - flying_since_ms) / 1000.0);
                if (seats) {
                    point.velocity_x = 0;
                    point.velocity_y = 0;
                }
                uint16_t weapon = 0;
                if (!seats && now - last_shot_ms[i] >= pilot.fire_every_ms) {
                    last_shot_ms[i] = now;
                    weapon = pilot.weapons[shots[i]++ % pilot.weapons.size()];
                }
                bool const shown = seats && own_ship == SPECTATOR_SHIP;
                zone.send_game(test::zone_large_position_packet(pilot.id, tick, point.x, point.y, point.velocity_x,
                    point.velocity_y, weapon, point.rotation,
                    shown ? std::optional<uint16_t>(PILOT_ENERGY) : std::nullopt,
                    shown ? std::optional(PILOT_ITEMS) : std::nullopt));
            }
            if (seats) {
                std::optional<uint16_t> const energy
                    = own_ship == SPECTATOR_SHIP ? std::optional<uint16_t>(RAIDER_ENERGY) : std::nullopt;
                zone.send_game(test::zone_large_position_packet(RAIDER_ID, tick,
                    static_cast<uint16_t>(own_position->first + RAIDER_DX),
                    static_cast<uint16_t>(own_position->second + RAIDER_DY), 0, 0, 0, 0, energy));
            }
        }
        if (zone.link().client_disconnected()) {
            // A client whose zone fell silent says goodbye when its watchdog gives up, and its player comes back.
            if (seat->silenced()) {
                seat->let_go();
                say_line(seat->who() + " disconnect");
                continue;
            }
            flood_end();
            say("disconnect");
            return 0;
        }
    }
    flood_end();
    // As a zone that shuts down: the player is ordered off rather than left to find the zone gone.
    if (seat)
        seat->order_off();
    say("time limit");
    return 1;
}

// The port of "--port": 1 to 65534, so that a second seat fits above it.
uint16_t port_of(char const* text)
{
    unsigned long const port = std::strtoul(text, nullptr, 10);
    if (port < 1 || port > 65534)
        throw std::invalid_argument("--port takes a port from 1 to 65534");
    return static_cast<uint16_t>(port);
}

// The shared arena in real time, its lines printed as they come.
int run_shared(uint16_t port, double limit_s, double seed_every_s, bool furnished)
{
    test::SharedArenaOptions options { seed_every_s * 1000.0 };
    if (port != 0)
        options.ports = { port, static_cast<uint16_t>(port + 1) };
    options.between_generations = true;
    options.furnished = furnished;
    test::SharedZone arena(options, STDIN_FILENO);
    std::printf("port %u\nsecond port %u\n", unsigned { arena.port(0) }, unsigned { arena.port(1) });
    std::fflush(stdout);
    double const start = now_ms();
    while (now_ms() - start < limit_s * 1000.0) {
        arena.serve(now_ms(), 2);
        for (auto const& line : arena.take_lines())
            say(line.c_str());
        if (arena.deserted()) {
            say("disconnect");
            return 0;
        }
    }
    arena.shut_down();
    say("time limit");
    return 1;
}

}

int main(int argc, char** argv)
{
    try {
        uint16_t port = 0;
        if (argc > 2 && std::string_view(argv[1]) == "--port") {
            port = port_of(argv[2]);
            argc -= 2;
            argv += 2;
        }
        double const limit_s = argc > 1 ? std::atof(argv[1]) : 30.0;
        std::string const mode = argc > 2 ? argv[2] : "";
        if (mode == "shared")
            return run_shared(port, limit_s, argc > 3 ? std::atof(argv[3]) : 20.0,
                argc > 4 && std::string_view(argv[4]) == "furnished");
        double const flood_per_s = mode != "flood" ? 0.0 : argc > 3 ? std::atof(argv[3]) : 2000.0;
        std::size_t crowd = 0;
        if (mode == "crowd")
            crowd = std::min<std::size_t>(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : DEFAULT_CROWD, MAX_CROWD);
        double const brick_lines_per_s = mode != "bricks" ? 0.0
            : argc > 3                                    ? std::atof(argv[3])
                                                          : DEFAULT_BRICK_LINES_PER_S;
        std::size_t bomb_archives = 0;
        if (mode == "archives")
            bomb_archives = std::min<std::size_t>(
                argc > 3 ? std::strtoull(argv[3], nullptr, 10) : DEFAULT_BOMB_ARCHIVES, MAX_BOMB_ARCHIVES);
        double const maps_per_minute = mode != "maps" ? 0.0 : argc > 3 ? std::atof(argv[3]) : DEFAULT_MAPS_PER_MINUTE;
        return run(port, limit_s, mode == "seats", flood_per_s, crowd, brick_lines_per_s, bomb_archives, mode == "bots",
            maps_per_minute);
    } catch (test::PortTaken const& taken) {
        std::fprintf(stderr,
            "test zone: %s (a test zone started before?): give it another port, as make test-zone ZONE_PORT=<n> does "
            "(the program's --port <n>; the shared arena takes the next one too), and the client the same --port "
            "<n>\n",
            taken.what());
        return 2;
    } catch (std::exception const& error) {
        std::fprintf(stderr, "test zone: %s\n", error.what());
        return 2;
    }
}
