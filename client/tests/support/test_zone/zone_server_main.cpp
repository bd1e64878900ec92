// The test zone as a program of its own on 127.0.0.1, for tests of the client program in its window. It prints
// "port <n>" first, then what the client did as it happens: "login" (its login arrived and was accepted), "arena"
// (its arena login: the zone answers with the own player, a second pilot, the settings and a small walled map,
// and then puts the own player into a ship), "playing <x> <y>" (the first position report of the own ship, in
// pixels) and "disconnect" (the client said goodbye), after which it ends. The second pilot flies beside the
// own ship. It ends with status 1 after its time limit (the first argument, seconds; 30 by default).
#include "support/arena_settings_builder.h"
#include "support/test_zone/udp_zone.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

using namespace quellix;

constexpr uint16_t OWN_ID = 1;
constexpr uint16_t WINGMAN_ID = 2;
constexpr uint8_t LOGIN_TYPE = 0x09;
constexpr uint8_t ARENA_LOGIN_TYPE = 0x01;
constexpr uint8_t POSITION_TYPE = 0x03;

double now_ms()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void say(char const* text)
{
    std::printf("%s\n", text);
    std::fflush(stdout);
}

uint16_t read_u16(std::vector<uint8_t> const& bytes, std::size_t offset)
{
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

int run(double limit_s)
{
    test::UdpZoneOptions options;
    // As a zone sends it.
    options.deflate_map = true;
    test::UdpZone zone(options);
    zone.set_arena_settings(test::ArenaSettingsBuilder::from_default().bytes());
    // Walls around the middle of the map, so that the arena shows wherever near it the ship starts.
    std::vector<test::ZoneTile> tiles;
    for (uint16_t i = 492; i <= 532; i += 2) {
        tiles.push_back({ i, 492, 1 });
        tiles.push_back({ i, 532, 1 });
        tiles.push_back({ 492, i, 1 });
        tiles.push_back({ 532, i, 1 });
    }
    zone.set_map("window.lvl", tiles);
    zone.set_login_answer(0);
    zone.set_arena(test::ZoneArena { { OWN_ID, "Pilot", 9, 0 }, { { WINGMAN_ID, "Wingman", 2, 0 } } });
    std::printf("port %u\n", unsigned { zone.port() });
    std::fflush(stdout);

    double const start = now_ms();
    std::size_t seen = 0;
    bool logged_in = false;
    bool in_arena = false;
    bool ship_given = false;
    std::optional<std::pair<uint16_t, uint16_t>> own_position;
    double last_wingman_ms = 0.0;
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
            } else if (bytes[0] == POSITION_TYPE && bytes.size() >= 14 && ship_given) {
                std::pair<uint16_t, uint16_t> const position { read_u16(bytes, 12), read_u16(bytes, 8) };
                if (!own_position)
                    std::printf("playing %u %u\n", unsigned { position.first }, unsigned { position.second });
                std::fflush(stdout);
                own_position = position;
            }
        }
        if (in_arena && !ship_given && zone.link().idle()) {
            zone.send_game(test::zone_ship_change_packet(OWN_ID, 1, 0));
            ship_given = true;
        }
        if (own_position && now - last_wingman_ms >= 100.0) {
            last_wingman_ms = now;
            auto const tick = zone.clock().zone_tick(now);
            zone.send_game(test::zone_large_position_packet(WINGMAN_ID, tick,
                static_cast<uint16_t>(own_position->first + 96), own_position->second, 0, 0));
        }
        if (zone.link().client_disconnected()) {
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
        return run(argc > 1 ? std::atof(argv[1]) : 30.0);
    } catch (std::exception const& error) {
        std::fprintf(stderr, "test zone: %s\n", error.what());
        return 2;
    }
}
