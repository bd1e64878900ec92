// The test zone as a program of its own on 127.0.0.1, for tests of the client program in its window. It prints "port
// <n>" first, then what the client did as it happens: "login" (its login arrived and was accepted), "arena" (its arena
// login: the zone answers with the own player, three more pilots, the settings and a small walled map, and then puts
// the own player into a ship), "playing <x> <y>" (the first position report of the own ship, in pixels), "ship request
// <n>" (each ship change the client asks for, with the packet's ship byte; a request to spectate is granted), "chat
// <text>" (a chat line the client sent, which the first pilot answers publicly with "heard <text>" and a link) and
// "disconnect" (the client said goodbye), after which it ends. The own ship starts in the middle of the walled
// square; the other pilots circle it at three radii, facing the way they fly, and fire bullets and bombs straight
// ahead. They fly for the own team and the arena's weapons do no damage, so no shot can end the own ship, whatever
// the timing. It ends with status 1 after its time limit (the first argument, seconds; 30 by default).
//
// With "seats" as its second argument the one player's arena also grants every ship the player asks for, its pilots
// stand still where their circles begin (a spectator then follows the nearest, "Wingman", 96 pixels right of the
// start) and hold their fire, and an enemy, "Raider" (frequency 1), stands still up and right of the start, inside
// the walls and outside the circles; his positions carry his energy only while the player spectates, as an arena
// does that shows energy to teammates only.
//
// With "crowd" as its second argument the arena also lists a long player list: 20,000 more players (or as many as the
// third argument says, at most 60,000), in every ship and spectating, on ten teams, who neither fly nor report.
//
// With "shared" as its second argument it serves two players in one arena instead, on two ports ("port <n>" then
// "second port <n>"), for trying two clients side by side: its lines then name the player ("player <id> login",
// "player <id> arena", "player <id> playing <x> <y>", "player <id> chat <type> <target> <text>", "player <id>
// disconnect"), "seed <n>" tells each prize seed it draws for the arena, "player <id> seed <n> <ticks>" each one it
// hands a player who comes while the seed is in force (with its age), and it ends once every player that came has
// left.
// The two chat as in a zone: a public line reaches the other player, a private one only the player it names.
#include "support/arena_settings_builder.h"
#include "support/test_zone/chat_relay.h"
#include "support/test_zone/udp_zone.h"
#include "support/wire_bytes.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace quellix;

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

// Weapon words: the type in bits 0-4, the level in bits 5-6; bit 15 is a bullet's multifire flag.
constexpr uint16_t BULLET = 1;
constexpr uint16_t BOMB = 3;
constexpr uint16_t MULTIFIRE = 0x8000;
constexpr uint16_t level(uint16_t value) { return static_cast<uint16_t>(value << 5); }

// Arena settings record offsets.
constexpr std::size_t BULLET_DAMAGE = 1156;
constexpr std::size_t BOMB_DAMAGE = 1160;

// A pilot circling the own ship. Its shots alternate between its two weapon words.
struct Orbiter {
    uint16_t id;
    char const* name;
    uint8_t ship;
    double radius_px;
    /// Seconds per turn; a negative period turns anticlockwise.
    double period_s;
    /// Where on the circle it starts, in turns clockwise from straight above.
    double phase;
    std::array<uint16_t, 2> weapons;
    double fire_every_ms;
};

/// The "seats" arena's enemy: where he stands (pixels from the own start), his ship and the energy a spectator is
/// shown.
constexpr uint16_t RAIDER_ID = 6;
constexpr uint16_t RAIDER_TEAM = 1;
constexpr uint8_t RAIDER_SHIP = 4;
constexpr int RAIDER_DX = 290;
constexpr int RAIDER_DY = -230;
constexpr uint16_t RAIDER_ENERGY = 1200;

constexpr std::array<Orbiter, 3> ORBITERS { {
    { 2, "Wingman", 2, 96.0, 5.0, 0.25, { BULLET | level(1), BULLET | level(1) }, 200.0 },
    { 3, "Falcon", 3, 176.0, -7.0, 0.6, { BOMB | level(1), BULLET | level(2) | MULTIFIRE }, 300.0 },
    { 4, "Nova", 5, 256.0, 9.0, 0.85, { BOMB | level(2), BULLET | level(0) | MULTIFIRE }, 400.0 },
} };

// Where a pilot is `elapsed_s` after the start, with its velocity and heading, as a position packet gives them.
struct OrbitPoint {
    uint16_t x;
    uint16_t y;
    int16_t velocity_x;
    int16_t velocity_y;
    uint8_t rotation;
};

OrbitPoint orbit_point(Orbiter const& pilot, std::pair<uint16_t, uint16_t> centre, double elapsed_s)
{
    constexpr double TURN = 2.0 * std::numbers::pi;
    // Angles run clockwise from straight above, as on the screen, where y grows downwards.
    double const angle = TURN * (pilot.phase + elapsed_s / pilot.period_s);
    double const angular_speed = TURN / pilot.period_s;
    double const x = centre.first + pilot.radius_px * std::sin(angle);
    double const y = centre.second - pilot.radius_px * std::cos(angle);
    // Velocities travel in tenths of a pixel per second.
    double const velocity_x = 10.0 * pilot.radius_px * angular_speed * std::cos(angle);
    double const velocity_y = 10.0 * pilot.radius_px * angular_speed * std::sin(angle);
    // The heading is the way it flies: a quarter turn ahead of its place on the circle, in 40 steps.
    double const heading = angle + (pilot.period_s > 0.0 ? 1.0 : -1.0) * TURN / 4.0;
    auto const steps = static_cast<long>(std::lround(heading / TURN * 40.0));
    return OrbitPoint { static_cast<uint16_t>(std::lround(x)), static_cast<uint16_t>(std::lround(y)),
        static_cast<int16_t>(std::lround(velocity_x)), static_cast<int16_t>(std::lround(velocity_y)),
        static_cast<uint8_t>(((steps % 40) + 40) % 40) };
}

double now_ms()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void say(char const* text)
{
    std::printf("%s\n", text);
    std::fflush(stdout);
}

// The own ship starts at the map's middle (spawn point 0 with no spread), and no weapon does damage.
test::ArenaSettingsBuilder arena_settings()
{
    return test::ArenaSettingsBuilder::from_default()
        .spawn_point(0, 512, 512, 0)
        .i32(BULLET_DAMAGE, 0)
        .i32(BOMB_DAMAGE, 0);
}

// Walls around the middle of the map, where the ship starts: the left and right ones show in the window.
std::vector<test::ZoneTile> walled_square()
{
    std::vector<test::ZoneTile> tiles;
    for (uint16_t i = 492; i <= 532; i += 2) {
        tiles.push_back({ i, 492, 1 });
        tiles.push_back({ i, 532, 1 });
        tiles.push_back({ 492, i, 1 });
        tiles.push_back({ 532, i, 1 });
    }
    return tiles;
}

/// The crowd's first id: past the pilots and the enemy.
constexpr uint16_t CROWD_FIRST_ID = 100;
constexpr std::size_t DEFAULT_CROWD = 20'000;
constexpr std::size_t MAX_CROWD = 60'000;

int run(double limit_s, bool seats, std::size_t crowd)
{
    test::UdpZoneOptions options;
    // As a zone sends it.
    options.deflate_map = true;
    test::UdpZone zone(options);
    zone.set_arena_settings(arena_settings().bytes());
    zone.set_map("window.lvl", walled_square());
    zone.set_login_answer(0);
    test::ZoneArena arena { { OWN_ID, "Pilot", SPECTATOR_SHIP, TEAM }, {} };
    for (auto const& pilot : ORBITERS)
        arena.others.push_back({ pilot.id, pilot.name, pilot.ship, TEAM });
    if (seats)
        arena.others.push_back({ RAIDER_ID, "Raider", RAIDER_SHIP, RAIDER_TEAM });
    auto const listed = test::zone_crowd(CROWD_FIRST_ID, crowd);
    arena.others.insert(arena.others.end(), listed.begin(), listed.end());
    zone.set_arena(arena);
    std::printf("port %u\n", unsigned { zone.port() });
    std::fflush(stdout);

    double const start = now_ms();
    std::size_t seen = 0;
    bool logged_in = false;
    bool in_arena = false;
    bool ship_given = false;
    uint8_t own_ship = SPECTATOR_SHIP;
    std::optional<std::pair<uint16_t, uint16_t>> own_position;
    double flying_since_ms = 0.0;
    double last_positions_ms = 0.0;
    std::array<double, ORBITERS.size()> last_shot_ms {};
    std::array<std::size_t, ORBITERS.size()> shots {};
    while (now_ms() - start < limit_s * 1000.0) {
        double const now = now_ms();
        zone.pump(now, 5);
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
                say("arena");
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
                // Spectating is granted (the customisation menu opens only then); the ships stay requests, but in
                // the seats arena.
                if (bytes[1] == SPECTATOR_REQUEST || (seats && bytes[1] < SPECTATOR_REQUEST)) {
                    own_ship = static_cast<uint8_t>(bytes[1] + 1);
                    zone.send_game(test::zone_ship_change_packet(OWN_ID, own_ship, TEAM));
                }
            } else if (bytes[0] == POSITION_TYPE && bytes.size() >= 14 && ship_given) {
                std::pair<uint16_t, uint16_t> const position { test::read_u16(bytes, 12), test::read_u16(bytes, 8) };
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
                zone.send_game(test::zone_large_position_packet(
                    pilot.id, tick, point.x, point.y, point.velocity_x, point.velocity_y, weapon, point.rotation));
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
            say("disconnect");
            return 0;
        }
    }
    say("time limit");
    return 1;
}

// The shared arena: two players, each on a link (a port) of its own, in one arena. Each hears of the other as it
// comes and goes, sees it fly (its position reports are passed on) and its prize pickups, and reads its chat
// lines (public ones, and private ones to it, with the sender's id as a zone sends them); the pilots circle the
// map's middle for both. Prizes lie in a 40-tile square inside the walls. The zone draws the arena's prize seed when
// the first player comes and every 20 seconds, giving it at once to everyone in the arena; a player who comes in
// between gets the seed in force at its arena login, with the tick it was drawn at, as a zone hands it on.
constexpr uint8_t PRIZE_PICKUP_TYPE = 0x07;
constexpr uint8_t PRIZE_TAKEN_TYPE = 0x08;
constexpr double SEED_EVERY_MS = 20'000.0;
constexpr uint16_t MIDDLE_PX = 8192;

// Arena settings record offsets of the prize generation.
constexpr std::size_t PRIZE_FACTOR = 1292;
constexpr std::size_t PRIZE_DELAY = 1294;
constexpr std::size_t PRIZE_AREA = 1296;
constexpr std::size_t PRIZE_AREA_PER_PLAYER = 1298;
constexpr std::size_t PRIZE_LIFE_MOST = 1300;
constexpr std::size_t PRIZE_LIFE_LEAST = 1302;
constexpr std::size_t PRIZE_TRIES = 1381;

struct SharedPlayer {
    uint16_t id;
    char const* name;
    std::unique_ptr<test::UdpZone> zone;
    std::size_t seen { 0 };
    bool logged_in { false };
    bool in_arena { false };
    bool ship_given { false };
    bool placed { false };
    bool gone { false };
    uint8_t ship { SPECTATOR_SHIP };
};

void tell(SharedPlayer const& player, char const* what)
{
    std::printf("player %u %s\n", unsigned { player.id }, what);
    std::fflush(stdout);
}

int run_shared(double limit_s)
{
    test::UdpZoneOptions options;
    options.deflate_map = true;
    std::array<SharedPlayer, 2> players { { { OWN_ID, "Pilot", nullptr }, { 5, "Copilot", nullptr } } };
    auto const settings = arena_settings()
                              .i16(PRIZE_FACTOR, 20'000)
                              .i16(PRIZE_DELAY, 100)
                              .i16(PRIZE_AREA, 40)
                              .i16(PRIZE_AREA_PER_PLAYER, 0)
                              .i16(PRIZE_LIFE_MOST, 3000)
                              .i16(PRIZE_LIFE_LEAST, 1500)
                              .u8(PRIZE_TRIES, 4)
                              .bytes();
    for (auto& player : players) {
        options.seed = player.id;
        player.zone = std::make_unique<test::UdpZone>(options);
        player.zone->set_arena_settings(settings);
        player.zone->set_map("shared.lvl", walled_square());
        player.zone->set_login_answer(0);
    }
    std::printf(
        "port %u\nsecond port %u\n", unsigned { players[0].zone->port() }, unsigned { players[1].zone->port() });
    std::fflush(stdout);

    auto const others_in_arena = [&](SharedPlayer const& player) {
        std::vector<SharedPlayer*> found;
        for (auto& other : players)
            if (&other != &player && other.in_arena && !other.gone)
                found.push_back(&other);
        return found;
    };
    // What a player's arena login is answered with: itself, the pilots and whoever is in the arena already.
    auto const arena_of = [&](SharedPlayer const& player) {
        test::ZoneArena arena { { player.id, player.name, SPECTATOR_SHIP, TEAM }, {} };
        for (auto const& pilot : ORBITERS)
            arena.others.push_back({ pilot.id, pilot.name, pilot.ship, TEAM });
        for (auto const* other : others_in_arena(player))
            arena.others.push_back({ other->id, other->name, other->ship, TEAM });
        return arena;
    };
    auto const ship_change = [&](SharedPlayer& player, uint8_t ship) {
        player.ship = ship;
        player.zone->send_game(test::zone_ship_change_packet(player.id, ship, TEAM));
        for (auto* other : others_in_arena(player))
            other->zone->send_game(test::zone_ship_change_packet(player.id, ship, TEAM));
    };

    double const start = now_ms();
    std::optional<double> flying_since_ms;
    double last_positions_ms = 0.0;
    std::optional<double> last_seed_ms;
    uint32_t seed = 0x2545'F491;
    std::optional<test::ZoneSeeds> seeds;
    std::array<double, ORBITERS.size()> last_shot_ms {};
    std::array<std::size_t, ORBITERS.size()> shots {};
    while (now_ms() - start < limit_s * 1000.0) {
        bool reseed = false;
        for (auto& player : players) {
            if (!player.in_arena) {
                player.zone->set_arena(arena_of(player));
                player.zone->set_seeds(seeds);
            }
            double const now = now_ms();
            player.zone->pump(now, 2);
            auto const& packets = player.zone->client_packets();
            for (; player.seen < packets.size(); ++player.seen) {
                auto const& bytes = packets[player.seen].bytes;
                if (bytes.empty())
                    continue;
                if (bytes[0] == LOGIN_TYPE && !player.logged_in) {
                    player.logged_in = true;
                    tell(player, "login");
                } else if (bytes[0] == ARENA_LOGIN_TYPE && !player.in_arena) {
                    player.in_arena = true;
                    tell(player, "arena");
                    // The first to come has the arena's first seed drawn; the zone's answer gave a later one the
                    // seed in force.
                    if (!seeds) {
                        reseed = true;
                    } else {
                        std::printf("player %u seed %u %u\n", unsigned { player.id }, unsigned { seeds->prize_seed },
                            unsigned { (player.zone->clock().zone_tick(now) - seeds->drawn_at) & 0x7FFF'FFFFu });
                        std::fflush(stdout);
                    }
                    test::ZonePlayer const record { player.id, player.name, player.ship, TEAM };
                    for (auto* other : others_in_arena(player))
                        other->zone->send_game(test::zone_entering_packet(std::span(&record, 1)));
                } else if (bytes[0] == SHIP_REQUEST_TYPE && bytes.size() >= 2) {
                    if (bytes[1] == SPECTATOR_REQUEST)
                        ship_change(player, SPECTATOR_SHIP);
                } else if (bytes[0] == POSITION_TYPE && bytes.size() >= 22 && player.ship_given) {
                    uint16_t const x = test::read_u16(bytes, 12);
                    uint16_t const y = test::read_u16(bytes, 8);
                    if (x == NO_POSITION)
                        continue;
                    if (!player.placed) {
                        player.placed = true;
                        std::printf(
                            "player %u playing %u %u\n", unsigned { player.id }, unsigned { x }, unsigned { y });
                        std::fflush(stdout);
                        if (!flying_since_ms)
                            flying_since_ms = now;
                    }
                    auto const relayed = test::zone_large_position_packet(player.id,
                        player.zone->clock().zone_tick(now), x, y, static_cast<int16_t>(test::read_u16(bytes, 6)),
                        static_cast<int16_t>(test::read_u16(bytes, 14)), test::read_u16(bytes, 20), bytes[1]);
                    for (auto* other : others_in_arena(player))
                        other->zone->send_game(relayed);
                } else if (bytes[0] == CHAT_TYPE && bytes.size() >= 5) {
                    std::string text(bytes.begin() + 5, bytes.end());
                    text = text.substr(0, text.find('\0'));
                    std::printf("player %u chat %u %u %s\n", unsigned { player.id }, unsigned { bytes[1] },
                        unsigned { test::read_u16(bytes, 3) }, text.c_str());
                    std::fflush(stdout);
                    auto const others = others_in_arena(player);
                    std::vector<test::ChatMember> members;
                    for (auto const* other : others)
                        members.push_back({ other->id, TEAM });
                    for (auto const& relayed : test::relay_chat(bytes, { player.id, TEAM }, members)) {
                        for (auto* other : others)
                            if (other->id == relayed.to)
                                other->zone->send_game(relayed.packet);
                    }
                } else if (bytes[0] == PRIZE_PICKUP_TYPE && bytes.size() >= 11) {
                    // Type 8: time, tile x, tile y, prize, the player who took it.
                    std::vector<uint8_t> taken { PRIZE_TAKEN_TYPE };
                    test::append_u32(taken, player.zone->clock().zone_tick(now));
                    taken.insert(taken.end(), bytes.begin() + 5, bytes.begin() + 11);
                    test::append_u16(taken, player.id);
                    for (auto* other : others_in_arena(player))
                        other->zone->send_game(taken);
                }
            }
            if (player.in_arena && !player.ship_given && player.zone->link().idle()) {
                player.ship_given = true;
                ship_change(player, 1);
            }
            if (player.in_arena && !player.gone && player.zone->link().client_disconnected()) {
                player.gone = true;
                tell(player, "disconnect");
                for (auto* other : others_in_arena(player))
                    other->zone->send_game(test::zone_leaving_packet(player.id));
            }
        }
        double const now = now_ms();
        if (reseed || (last_seed_ms && now - *last_seed_ms >= SEED_EVERY_MS)) {
            last_seed_ms = now;
            seed = seed * 1'103'515'245u + 12'345u;
            // Both links run on one clock: the seed's tick is the same on either.
            seeds = test::ZoneSeeds { seed, 0, players[0].zone->clock().zone_tick(now) };
            for (auto& player : players)
                if (player.in_arena && !player.gone)
                    player.zone->send_security_request(0, seeds->prize_seed, seeds->door_seed, seeds->drawn_at);
            std::printf("seed %u\n", unsigned { seed });
            std::fflush(stdout);
        }
        if (flying_since_ms && now - last_positions_ms >= POSITION_EVERY_MS) {
            last_positions_ms = now;
            for (std::size_t i = 0; i < ORBITERS.size(); ++i) {
                auto const& pilot = ORBITERS[i];
                auto const point = orbit_point(pilot, { MIDDLE_PX, MIDDLE_PX }, (now - *flying_since_ms) / 1000.0);
                uint16_t weapon = 0;
                if (now - last_shot_ms[i] >= pilot.fire_every_ms) {
                    last_shot_ms[i] = now;
                    weapon = pilot.weapons[shots[i]++ % pilot.weapons.size()];
                }
                for (auto& player : players) {
                    if (!player.in_arena || player.gone)
                        continue;
                    player.zone->send_game(
                        test::zone_large_position_packet(pilot.id, player.zone->clock().zone_tick(now), point.x,
                            point.y, point.velocity_x, point.velocity_y, weapon, point.rotation));
                }
            }
        }
        bool const everyone_left = std::all_of(players.begin(), players.end(),
            [](SharedPlayer const& player) { return player.gone || !player.logged_in; });
        if (everyone_left
            && std::any_of(players.begin(), players.end(), [](SharedPlayer const& p) { return p.gone; })) {
            say("disconnect");
            return 0;
        }
    }
    say("time limit");
    return 1;
}

}

int main(int argc, char** argv)
{
    try {
        double const limit_s = argc > 1 ? std::atof(argv[1]) : 30.0;
        std::string const mode = argc > 2 ? argv[2] : "";
        if (mode == "shared")
            return run_shared(limit_s);
        std::size_t crowd = 0;
        if (mode == "crowd")
            crowd = std::min<std::size_t>(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : DEFAULT_CROWD, MAX_CROWD);
        return run(limit_s, mode == "seats", crowd);
    } catch (std::exception const& error) {
        std::fprintf(stderr, "test zone: %s\n", error.what());
        return 2;
    }
}
