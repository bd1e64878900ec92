// The shared arena of the test zone: the arena the two players share, each on a seat of its own.
#include "support/test_zone/shared_arena.h"

#include "support/test_zone/chat_relay.h"
#include "support/test_zone/circling_pilots.h"
#include "support/test_zone/cosmetic_answers.h"
#include "support/test_zone/furnished_arena.h"
#include "support/wire_bytes.h"

#include <algorithm>
#include <array>
#include <span>
#include <utility>

namespace quellix::test {

namespace {

constexpr uint16_t TEAM = 0;
constexpr uint8_t ARENA_LOGIN_TYPE = 0x01;
constexpr uint8_t POSITION_TYPE = 0x03;
constexpr uint8_t CHAT_TYPE = 0x06;
constexpr uint8_t PRIZE_PICKUP_TYPE = 0x07;
constexpr uint8_t PRIZE_TAKEN_TYPE = 0x08;
constexpr uint8_t LOGIN_TYPE = 0x09;
constexpr uint8_t SHIP_REQUEST_TYPE = 0x18;
/// The ship request's byte for the spectator, and the spectator's ship.
constexpr uint8_t SPECTATOR_REQUEST = 8;
constexpr uint8_t SPECTATOR_SHIP = 9;
/// The arena logins' words for any public arena, and the shared arena's number.
constexpr uint16_t ANY_PUBLIC_ARENA = 0xFFFF;
constexpr uint16_t SHARED_ARENA_NUMBER = 0;
constexpr std::size_t ARENA_WORD_OFFSET = 8;
/// The arena the list names for going elsewhere (any named arena takes a player there).
constexpr char const* ELSEWHERE_ARENA = "elsewhere";
constexpr double POSITION_EVERY_MS = 100.0;
constexpr uint16_t NO_POSITION = 0xFFFF;
constexpr uint16_t MIDDLE_PX = 8192;
/// The ships start below the prizes, between the two inner circles, each seat's player on a spot of its own: six
/// tiles apart, so that their ships and names stand clear of each other.
constexpr std::array<uint16_t, SHARED_SEATS> START_TILE_X { 509, 515 };
constexpr uint16_t START_TILE_Y = 522;

// Arena settings record offsets of the prize generation.
constexpr std::size_t PRIZE_FACTOR = 1292;
constexpr std::size_t PRIZE_DELAY = 1294;
constexpr std::size_t PRIZE_AREA = 1296;
constexpr std::size_t PRIZE_AREA_PER_PLAYER = 1298;
constexpr std::size_t PRIZE_LIFE_MOST = 1300;
constexpr std::size_t PRIZE_LIFE_LEAST = 1302;
constexpr std::size_t PRIZE_TRIES = 1381;
/// Ticks between two prize generations.
constexpr int16_t PRIZE_DELAY_TICKS = 100;
/// Halfway between two generations: the ticks after one in which the arena may change who is in it.
constexpr uint32_t BETWEEN_GENERATIONS_FIRST = 45;
constexpr uint32_t BETWEEN_GENERATIONS_LAST = 60;

// The prizes: four tries a second in a square of 3 tiles and one more per player, so that who is in the arena
// decides where they lie, up to 4 a player, each lying 15 to 30 seconds. With the three pilots and both players the
// square is 8 tiles wide, inside the innermost circle; nothing flies over it, so every client sees every prize until
// it ages away. Each seat's record has the seat's own start: the prizes do not depend on it.
std::vector<uint8_t> shared_settings(std::size_t seat)
{
    return circling_arena_settings()
        .spawn_point(0, START_TILE_X.at(seat), START_TILE_Y, 0)
        .i16(PRIZE_FACTOR, 4000)
        .i16(PRIZE_DELAY, PRIZE_DELAY_TICKS)
        .i16(PRIZE_AREA, 3)
        .i16(PRIZE_AREA_PER_PLAYER, 1)
        .i16(PRIZE_LIFE_MOST, 3000)
        .i16(PRIZE_LIFE_LEAST, 1500)
        .u8(PRIZE_TRIES, 4)
        .bytes();
}

enum class Where : uint8_t {
    Nowhere,
    Shared,
    Elsewhere,
};

}

// A player's seat, and what the arena knows of its player.
struct SharedArena::Seat {
    Seat(SharedArena& arena, std::size_t index, uint16_t player, char const* player_name, uint16_t wanted_port)
        : id(player)
        , name(player_name)
        , place(
              index + 1, wanted_port,
              [index, player, served = arena.m_options](std::unique_ptr<ZoneCarrier> carrier) {
                  UdpZoneOptions options;
                  options.deflate_map = true;
                  options.seed = player;
                  options.clock_offset_ms = served.clock_offset_ms;
                  auto zone = std::make_unique<UdpZone>(options, std::move(carrier));
                  zone->set_arena_settings(shared_settings(index));
                  if (served.furnished) {
                      zone->set_map("shared.lvl", furnished_tiles(served.edition));
                      zone->set_map_tileset(furnished_tileset(served.edition));
                      for (auto& [file, archive] : furnished_archives(served.edition))
                          zone->add_lvz(std::move(file), std::move(archive));
                  } else {
                      zone->set_map("shared.lvl", walled_square());
                  }
                  zone->set_login_answer(0);
                  return zone;
              },
              [&arena](std::string line) { arena.say(std::move(line)); })
    {
    }

    bool present() const { return place.present(); }
    UdpZone& zone() const { return *place.zone(); }
    std::string const& who() const { return place.who(); }

    uint16_t id;
    char const* name;
    ZoneSeat place;
    std::size_t seen { 0 };
    Where where { Where::Nowhere };
    bool logged_in { false };
    bool ship_given { false };
    bool placed { false };
    bool cosmetic_equipped { false };
    uint8_t ship { SPECTATOR_SHIP };
};

SharedArena::SharedArena(SharedArenaOptions options)
    : m_options(options)
    , m_clock(options.clock_offset_ms, 0.0)
    , m_last_shot_ms(ORBITERS.size(), 0.0)
    , m_shots(ORBITERS.size(), 0)
{
    m_seats.push_back(std::make_unique<Seat>(*this, 0, 1, "Pilot", m_options.ports[0]));
    m_seats.push_back(std::make_unique<Seat>(*this, 1, 5, "Copilot", m_options.ports[1]));
}

SharedArena::~SharedArena() = default;

uint16_t SharedArena::port(std::size_t seat) const { return m_seats.at(seat)->place.port(); }

ZoneSeat& SharedArena::seat(std::size_t seat) { return m_seats.at(seat)->place; }

std::vector<ZoneSeat*> SharedArena::seats()
{
    std::vector<ZoneSeat*> seats;
    for (auto& seat : m_seats)
        seats.push_back(&seat->place);
    return seats;
}

std::vector<std::string> SharedArena::take_lines() { return std::exchange(m_lines, {}); }

bool SharedArena::deserted() const
{
    bool const came
        = std::any_of(m_seats.begin(), m_seats.end(), [](auto const& seat) { return seat->place.zone() != nullptr; });
    return came && std::none_of(m_seats.begin(), m_seats.end(), [](auto const& seat) { return seat->present(); });
}

void SharedArena::shut_down()
{
    for (auto& seat : m_seats)
        seat->place.order_off();
}

void SharedArena::say(std::string line) { m_lines.push_back(std::move(line)); }

std::vector<SharedArena::Seat*> SharedArena::others_in_arena(Seat const& seat)
{
    std::vector<Seat*> found;
    for (auto& other : m_seats)
        if (other.get() != &seat && other->present() && other->where == Where::Shared)
            found.push_back(other.get());
    return found;
}

void SharedArena::reset_seat(Seat& seat)
{
    leave_arena(seat);
    seat.seen = 0;
    seat.logged_in = false;
    seat.ship_given = false;
    seat.placed = false;
    seat.ship = SPECTATOR_SHIP;
}

void SharedArena::leave_arena(Seat& seat)
{
    if (seat.where == Where::Shared) {
        for (auto* other : others_in_arena(seat))
            other->zone().send_game(zone_leaving_packet(seat.id));
    }
    seat.where = Where::Nowhere;
    seat.place.left();
}

void SharedArena::change_ship(Seat& seat, uint8_t ship)
{
    seat.ship = ship;
    say(seat.who() + " ship " + std::to_string(ship));
    seat.zone().send_game(zone_ship_change_packet(seat.id, ship, TEAM));
    if (seat.where == Where::Shared) {
        for (auto* other : others_in_arena(seat))
            other->zone().send_game(zone_ship_change_packet(seat.id, ship, TEAM));
    }
}

void SharedArena::send_arena_list(Seat& seat)
{
    // The shared arena, public arena 0, with its pilots and players, and the arena a player goes to alone.
    std::size_t shared = ORBITERS.size();
    for (auto const& other : m_seats)
        shared += other->present() && other->where == Where::Shared ? 1 : 0;
    std::array<ZoneArenaEntry, 2> const arenas { {
        { "0", static_cast<uint16_t>(shared), seat.where == Where::Shared },
        { ELSEWHERE_ARENA, static_cast<uint16_t>(seat.where == Where::Elsewhere ? 1 : 0),
            seat.where == Where::Elsewhere },
    } };
    seat.zone().send_game(zone_arena_list_packet(arenas));
}

void SharedArena::enter(Seat& seat, std::vector<uint8_t> const& login, double now_ms, bool& reseed)
{
    uint16_t const word = login.size() >= ARENA_WORD_OFFSET + 2 ? read_u16(login, ARENA_WORD_OFFSET) : ANY_PUBLIC_ARENA;
    leave_arena(seat);
    seat.ship = SPECTATOR_SHIP;
    seat.ship_given = false;
    seat.placed = false;
    std::string const& who = seat.who();
    if (word != ANY_PUBLIC_ARENA && word != SHARED_ARENA_NUMBER) {
        // Another arena, with nobody else in it.
        seat.where = Where::Elsewhere;
        seat.zone().send_arena(ZoneArena { { seat.id, seat.name, SPECTATOR_SHIP, TEAM }, {} }, std::nullopt);
        say(who + " elsewhere");
        return;
    }
    // The answer: itself, the pilots and whoever is in the arena already, and the seed in force.
    ZoneArena arena { { seat.id, seat.name, SPECTATOR_SHIP, TEAM }, {} };
    for (auto const& pilot : ORBITERS)
        arena.others.push_back({ pilot.id, pilot.name, pilot.ship, TEAM });
    auto const others = others_in_arena(seat);
    for (auto const* other : others)
        arena.others.push_back({ other->id, other->name, other->ship, TEAM });
    if (m_options.furnished) {
        auto crowd = zone_crowd(FURNISHED_CROWD_FIRST_ID, FURNISHED_CROWD);
        arena.others.insert(arena.others.end(), crowd.begin(), crowd.end());
    }
    seat.zone().send_arena(arena, m_seeds);
    if (m_options.furnished) {
        seat.zone().send_game(zone_banner_packet(arena.own.id, m_options.edition));
        for (auto const& other : arena.others)
            seat.zone().send_game(zone_banner_packet(other.id, m_options.edition));
        for (std::size_t line = 0; line < FURNISHED_CHAT_LINES; ++line)
            seat.zone().send_game(zone_chat_packet(0, 0,
                "Edition " + std::to_string(m_options.edition) + " of the arena, line " + std::to_string(line)
                    + ": welcome back, pilot"));
    }
    seat.where = Where::Shared;
    say(who + " arena");
    seat.place.entered(now_ms);
    // The first to come has the arena's first seed drawn.
    if (!m_seeds) {
        reseed = true;
    } else {
        uint32_t const age = (seat.zone().clock().zone_tick(now_ms) - m_seeds->drawn_at) & 0x7FFF'FFFFu;
        say(who + " seed " + std::to_string(m_seeds->prize_seed) + " " + std::to_string(age));
    }
    ZonePlayer const record { seat.id, seat.name, seat.ship, TEAM };
    for (auto* other : others)
        other->zone().send_game(zone_entering_packet(std::span(&record, 1)));
}

void SharedArena::handle_packets(Seat& seat, double now_ms, bool& reseed)
{
    std::string const& who = seat.who();
    auto const& packets = seat.zone().client_packets();
    for (; seat.seen < packets.size(); ++seat.seen) {
        auto const& bytes = packets[seat.seen].bytes;
        if (bytes.empty())
            continue;
        bool const shared = seat.where == Where::Shared;
        if (bytes[0] == LOGIN_TYPE && !seat.logged_in) {
            seat.logged_in = true;
            say(who + " login");
        } else if (bytes[0] == ARENA_LOGIN_TYPE) {
            // Read again at a later pass, with what came after it.
            if (!may_change_players(now_ms))
                break;
            enter(seat, bytes, now_ms, reseed);
        } else if (bytes[0] == COSMETIC_REQUEST_TYPE) {
            if (auto const line = answer_cosmetic_request(seat.zone(), bytes, seat.cosmetic_equipped))
                say(who + " " + *line);
        } else if (bytes[0] == SHIP_REQUEST_TYPE && bytes.size() >= 2) {
            if (bytes[1] == SPECTATOR_REQUEST && seat.where != Where::Nowhere) {
                change_ship(seat, SPECTATOR_SHIP);
            } else if (bytes[1] < SPECTATOR_REQUEST && seat.where != Where::Nowhere) {
                // A ship asked for is granted, as a zone grants it, and is not taken back by the first one given.
                seat.ship_given = true;
                change_ship(seat, static_cast<uint8_t>(bytes[1] + 1));
            }
        } else if (asks_for_arena_list(bytes)) {
            say(who + " arena list");
            send_arena_list(seat);
        } else if (bytes[0] == POSITION_TYPE && bytes.size() >= 22 && shared && seat.ship_given) {
            uint16_t const x = read_u16(bytes, 12);
            uint16_t const y = read_u16(bytes, 8);
            if (x == NO_POSITION)
                continue;
            if (!seat.placed) {
                seat.placed = true;
                say(who + " playing " + std::to_string(x) + " " + std::to_string(y));
                if (!m_flying_since_ms)
                    m_flying_since_ms = now_ms;
            }
            auto const relayed = zone_large_position_packet(seat.id, seat.zone().clock().zone_tick(now_ms), x, y,
                static_cast<int16_t>(read_u16(bytes, 6)), static_cast<int16_t>(read_u16(bytes, 14)),
                read_u16(bytes, 20), bytes[1]);
            for (auto* other : others_in_arena(seat))
                other->zone().send_game(relayed);
        } else if (bytes[0] == CHAT_TYPE && bytes.size() >= 5) {
            std::string text(bytes.begin() + 5, bytes.end());
            text = text.substr(0, text.find('\0'));
            say(who + " chat " + std::to_string(bytes[1]) + " " + std::to_string(read_u16(bytes, 3)) + " " + text);
            if (!shared)
                continue;
            auto const others = others_in_arena(seat);
            std::vector<ChatMember> members;
            for (auto const* other : others)
                members.push_back({ other->id, TEAM });
            for (auto const& relayed : relay_chat(bytes, { seat.id, TEAM }, members)) {
                for (auto* other : others)
                    if (other->id == relayed.to)
                        other->zone().send_game(relayed.packet);
            }
        } else if (bytes[0] == PRIZE_PICKUP_TYPE && bytes.size() >= 11 && shared) {
            // Type 8: time, tile x, tile y, prize, the player who took it.
            std::vector<uint8_t> taken { PRIZE_TAKEN_TYPE };
            append_u32(taken, seat.zone().clock().zone_tick(now_ms));
            taken.insert(taken.end(), bytes.begin() + 5, bytes.begin() + 11);
            append_u16(taken, seat.id);
            for (auto* other : others_in_arena(seat))
                other->zone().send_game(taken);
        }
    }
    if (seat.where == Where::Shared && !seat.ship_given && seat.zone().link().idle()) {
        seat.ship_given = true;
        change_ship(seat, 1);
    }
    if (seat.present() && seat.zone().link().client_disconnected()) {
        leave_arena(seat);
        seat.place.let_go();
        say(who + " disconnect");
    }
}

void SharedArena::send_pilot_positions(double now_ms)
{
    if (!m_flying_since_ms || now_ms - m_last_positions_ms < POSITION_EVERY_MS)
        return;
    m_last_positions_ms = now_ms;
    for (std::size_t i = 0; i < ORBITERS.size(); ++i) {
        auto const& pilot = ORBITERS[i];
        auto const point = orbit_point(pilot, { MIDDLE_PX, MIDDLE_PX }, (now_ms - *m_flying_since_ms) / 1000.0);
        uint16_t weapon = 0;
        if (now_ms - m_last_shot_ms[i] >= pilot.fire_every_ms) {
            m_last_shot_ms[i] = now_ms;
            weapon = pilot.weapons[m_shots[i]++ % pilot.weapons.size()];
        }
        for (auto& seat : m_seats) {
            if (!seat->present() || seat->where != Where::Shared)
                continue;
            seat->zone().send_game(zone_large_position_packet(pilot.id, seat->zone().clock().zone_tick(now_ms), point.x,
                point.y, point.velocity_x, point.velocity_y, weapon, point.rotation));
        }
    }
}

bool SharedArena::may_change_players(double now_ms) const
{
    if (!m_options.between_generations || !m_seeds)
        return true;
    uint32_t const since = (m_clock.zone_tick(now_ms) - m_seeds->drawn_at) & 0x7FFF'FFFFu;
    uint32_t const into = since % static_cast<uint32_t>(PRIZE_DELAY_TICKS);
    return into >= BETWEEN_GENERATIONS_FIRST && into < BETWEEN_GENERATIONS_LAST;
}

void SharedArena::carry_out_losses(double now_ms)
{
    if (!may_change_players(now_ms))
        return;
    for (auto& seat : m_seats) {
        // As a zone loses a player: the others hear that it left.
        if (seat->place.carry_out_losses(now_ms))
            leave_arena(*seat);
    }
}

void SharedArena::serve(double now_ms, int wait_ms)
{
    carry_out_losses(now_ms);
    for (auto& seat : m_seats) {
        if (seat->place.take_datagrams(wait_ms, now_ms))
            reset_seat(*seat);
    }
    // A connection the zone let go is sent nothing more, not even what it left unacknowledged.
    for (auto& seat : m_seats)
        if (seat->present())
            seat->zone().pump(now_ms, 0);
    bool reseed = false;
    for (auto& seat : m_seats)
        if (seat->place.zone() != nullptr)
            handle_packets(*seat, now_ms, reseed);
    if (reseed || (m_last_seed_ms && now_ms - *m_last_seed_ms >= m_options.seed_every_ms)) {
        m_last_seed_ms = now_ms;
        m_seed = m_seed * 1'103'515'245u + 12'345u;
        m_seeds = ZoneSeeds { m_seed, 0, m_clock.zone_tick(now_ms) };
        for (auto& seat : m_seats)
            if (seat->present() && seat->where == Where::Shared)
                seat->zone().send_security_request(0, m_seeds->prize_seed, m_seeds->door_seed, m_seeds->drawn_at);
        say("seed " + std::to_string(m_seed));
    }
    send_pilot_positions(now_ms);
    // What the players' packets queued for the others goes out in this same pass.
    for (auto& seat : m_seats)
        if (seat->present())
            seat->zone().tick(now_ms);
}

}
