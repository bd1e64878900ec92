// The shared arena of the test zone: the seats' sockets, their connections, and the arena the two players share.
#include "support/test_zone/shared_arena.h"

#include "support/test_zone/chat_relay.h"
#include "support/test_zone/circling_pilots.h"
#include "support/test_zone/cosmetic_answers.h"
#include "support/wire_bytes.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <deque>
#include <netinet/in.h>
#include <poll.h>
#include <span>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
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
/// The ships start below the prizes, between the two inner circles.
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
/// A connection the zone let go is answered with its disconnect order at most this often.
constexpr double LET_GO_ANSWER_EVERY_MS = 250.0;

// The prizes: four tries a second in a square of 3 tiles and one more per player, so that who is in the arena
// decides where they lie, up to 4 a player, each lying 15 to 30 seconds. With the three pilots and both players the
// square is 8 tiles wide, inside the innermost circle; nothing flies over it, so every client sees every prize until
// it ages away.
std::vector<uint8_t> shared_settings()
{
    return circling_arena_settings()
        .spawn_point(0, 512, START_TILE_Y, 0)
        .i16(PRIZE_FACTOR, 4000)
        .i16(PRIZE_DELAY, PRIZE_DELAY_TICKS)
        .i16(PRIZE_AREA, 3)
        .i16(PRIZE_AREA_PER_PLAYER, 1)
        .i16(PRIZE_LIFE_MOST, 3000)
        .i16(PRIZE_LIFE_LEAST, 1500)
        .u8(PRIZE_TRIES, 4)
        .bytes();
}

bool same_address(sockaddr_in const& a, sockaddr_in const& b)
{
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

// The core packet that opens a connection: the client's key request.
bool connection_request(std::span<uint8_t const> datagram)
{
    return datagram.size() == 8 && datagram[0] == 0x00 && datagram[1] == 0x01;
}

// One connection's carrier: the seat's socket, answering the address that connected, and the datagrams the seat
// took from it.
class PeerCarrier final : public ZoneCarrier {
public:
    PeerCarrier(int descriptor, uint16_t port, sockaddr_in peer)
        : m_descriptor(descriptor)
        , m_port(port)
        , m_peer(peer)
    {
    }

    uint16_t port() const override { return m_port; }

    bool send(std::span<uint8_t const> datagram) override
    {
        return ::sendto(m_descriptor, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr const*>(&m_peer),
                   sizeof m_peer)
            == static_cast<ssize_t>(datagram.size());
    }

    std::optional<Arrival> receive(int) override
    {
        if (m_inbox.empty())
            return std::nullopt;
        Arrival arrival { std::move(m_inbox.front()), std::nullopt };
        m_inbox.pop_front();
        return arrival;
    }

    bool send_file(std::span<uint8_t const>) override { return false; }

    void deliver(std::vector<uint8_t> datagram) { m_inbox.push_back(std::move(datagram)); }

private:
    int m_descriptor;
    uint16_t m_port;
    sockaddr_in m_peer;
    std::deque<std::vector<uint8_t>> m_inbox;
};

enum class Where : uint8_t {
    Nowhere,
    Shared,
    Elsewhere,
};

}

// A player's seat: its socket, and its connection (the latest one) with where the player is.
struct SharedArena::Seat {
    Seat(uint16_t player, char const* player_name, uint16_t wanted_port)
        : id(player)
        , name(player_name)
    {
        descriptor = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (descriptor < 0)
            throw std::runtime_error("zone socket");
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(wanted_port);
        socklen_t length = sizeof address;
        if (::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ::close(descriptor);
            throw std::runtime_error("zone bind: port " + std::to_string(wanted_port) + " is taken");
        }
        port = ntohs(address.sin_port);
    }
    ~Seat()
    {
        zone.reset();
        ::close(descriptor);
    }
    Seat(Seat const&) = delete;
    Seat& operator=(Seat const&) = delete;

    bool present() const { return zone && !gone; }

    uint16_t id;
    char const* name;
    int descriptor { -1 };
    uint16_t port { 0 };
    std::optional<sockaddr_in> peer;
    /// The connection's carrier, owned by `zone`.
    PeerCarrier* carrier { nullptr };
    std::unique_ptr<UdpZone> zone;
    std::size_t seen { 0 };
    Where where { Where::Nowhere };
    bool logged_in { false };
    bool ship_given { false };
    bool placed { false };
    bool gone { false };
    /// The zone is to drop the player, or to stop sending to it, at the next pass that may.
    bool drop_asked { false };
    bool silence_asked { false };
    /// What runs at the moment the asked drop is carried out.
    std::function<void()> at_drop;
    /// The zone orders the player off once it has been this long in the arena; when it entered it.
    std::optional<double> drop_after_entry_ms;
    double entered_ms { 0.0 };
    /// The network to the player is to fail until then, from the next pass that may; and fails until then.
    std::optional<double> cut_asked_until_ms;
    std::optional<double> cut_until_ms;
    /// When a connection the zone let go was last answered with the disconnect order.
    std::optional<double> let_go_answered_ms;
    /// New connections go unheard until then.
    double deaf_until_ms { 0.0 };
    bool cosmetic_equipped { false };
    uint8_t ship { SPECTATOR_SHIP };
};

SharedArena::SharedArena(SharedArenaOptions options)
    : m_options(options)
    , m_settings(shared_settings())
    , m_last_shot_ms(ORBITERS.size(), 0.0)
    , m_shots(ORBITERS.size(), 0)
{
    m_seats.push_back(std::make_unique<Seat>(1, "Pilot", m_options.ports[0]));
    m_seats.push_back(std::make_unique<Seat>(5, "Copilot", m_options.ports[1]));
}

SharedArena::~SharedArena() = default;

uint16_t SharedArena::port(std::size_t seat) const { return m_seats.at(seat)->port; }

uint16_t SharedArena::player_id(std::size_t seat) const { return m_seats.at(seat)->id; }

std::vector<std::string> SharedArena::take_lines() { return std::exchange(m_lines, {}); }

bool SharedArena::deserted() const
{
    bool const came
        = std::any_of(m_seats.begin(), m_seats.end(), [](auto const& seat) { return seat->zone != nullptr; });
    return came && std::none_of(m_seats.begin(), m_seats.end(), [](auto const& seat) { return seat->present(); });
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

void SharedArena::take_datagrams(Seat& seat, int wait_ms, double now_ms)
{
    if (seat.cut_until_ms && now_ms >= *seat.cut_until_ms) {
        seat.cut_until_ms.reset();
        say("player " + std::to_string(seat.id) + " back on the network");
    }
    pollfd watched { seat.descriptor, POLLIN, 0 };
    for (int timeout = wait_ms; ::poll(&watched, 1, timeout) == 1; timeout = 0) {
        uint8_t buffer[1024] {};
        sockaddr_in from {};
        socklen_t length = sizeof from;
        ssize_t const received
            = ::recvfrom(seat.descriptor, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (received < 0)
            return;
        // Lost on the failed network.
        if (seat.cut_until_ms)
            continue;
        std::vector<uint8_t> datagram(buffer, buffer + received);
        bool const from_peer = seat.peer && same_address(*seat.peer, from);
        if (!from_peer || seat.gone) {
            // Only a new connection is heard from another address, or from a connection that has gone.
            if (connection_request(datagram) && now_ms >= seat.deaf_until_ms) {
                seat.peer = from;
                connect_seat(seat);
            } else {
                if (from_peer)
                    answer_let_go(seat, now_ms);
                continue;
            }
        }
        seat.carrier->deliver(std::move(datagram));
    }
}

void SharedArena::answer_let_go(Seat& seat, double now_ms)
{
    // A few times a second at most, whatever the old connection still sends.
    if (!seat.zone || (seat.let_go_answered_ms && now_ms - *seat.let_go_answered_ms < LET_GO_ANSWER_EVERY_MS))
        return;
    seat.let_go_answered_ms = now_ms;
    seat.zone->send_disconnect();
}

void SharedArena::connect_seat(Seat& seat)
{
    if (seat.zone) {
        say("player " + std::to_string(seat.id) + " new connection");
        if (seat.present())
            leave_arena(seat);
    }
    UdpZoneOptions options;
    options.deflate_map = true;
    options.seed = seat.id;
    auto carrier = std::make_unique<PeerCarrier>(seat.descriptor, seat.port, *seat.peer);
    seat.carrier = carrier.get();
    seat.zone = std::make_unique<UdpZone>(options, std::move(carrier));
    seat.zone->set_arena_settings(m_settings);
    seat.zone->set_map("shared.lvl", walled_square());
    seat.zone->set_login_answer(0);
    seat.seen = 0;
    seat.where = Where::Nowhere;
    seat.logged_in = false;
    seat.ship_given = false;
    seat.placed = false;
    seat.gone = false;
    seat.drop_asked = false;
    seat.silence_asked = false;
    seat.at_drop = {};
    seat.let_go_answered_ms.reset();
    seat.ship = SPECTATOR_SHIP;
}

void SharedArena::leave_arena(Seat& seat)
{
    if (seat.where == Where::Shared) {
        for (auto* other : others_in_arena(seat))
            other->zone->send_game(zone_leaving_packet(seat.id));
    }
    seat.where = Where::Nowhere;
}

void SharedArena::change_ship(Seat& seat, uint8_t ship)
{
    seat.ship = ship;
    say("player " + std::to_string(seat.id) + " ship " + std::to_string(ship));
    seat.zone->send_game(zone_ship_change_packet(seat.id, ship, TEAM));
    if (seat.where == Where::Shared) {
        for (auto* other : others_in_arena(seat))
            other->zone->send_game(zone_ship_change_packet(seat.id, ship, TEAM));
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
    seat.zone->send_game(zone_arena_list_packet(arenas));
}

void SharedArena::enter(Seat& seat, std::vector<uint8_t> const& login, double now_ms, bool& reseed)
{
    uint16_t const word = login.size() >= ARENA_WORD_OFFSET + 2 ? read_u16(login, ARENA_WORD_OFFSET) : ANY_PUBLIC_ARENA;
    leave_arena(seat);
    seat.ship = SPECTATOR_SHIP;
    seat.ship_given = false;
    seat.placed = false;
    std::string const who = "player " + std::to_string(seat.id);
    if (word != ANY_PUBLIC_ARENA && word != SHARED_ARENA_NUMBER) {
        // Another arena, with nobody else in it.
        seat.where = Where::Elsewhere;
        seat.zone->send_arena(ZoneArena { { seat.id, seat.name, SPECTATOR_SHIP, TEAM }, {} }, std::nullopt);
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
    seat.zone->send_arena(arena, m_seeds);
    seat.where = Where::Shared;
    say(who + " arena");
    seat.entered_ms = now_ms;
    // The first to come has the arena's first seed drawn.
    if (!m_seeds) {
        reseed = true;
    } else {
        uint32_t const age = (seat.zone->clock().zone_tick(now_ms) - m_seeds->drawn_at) & 0x7FFF'FFFFu;
        say(who + " seed " + std::to_string(m_seeds->prize_seed) + " " + std::to_string(age));
    }
    ZonePlayer const record { seat.id, seat.name, seat.ship, TEAM };
    for (auto* other : others)
        other->zone->send_game(zone_entering_packet(std::span(&record, 1)));
}

void SharedArena::handle_packets(Seat& seat, double now_ms, bool& reseed)
{
    std::string const who = "player " + std::to_string(seat.id);
    auto const& packets = seat.zone->client_packets();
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
            if (auto const line = answer_cosmetic_request(*seat.zone, bytes, seat.cosmetic_equipped))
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
            auto const relayed = zone_large_position_packet(seat.id, seat.zone->clock().zone_tick(now_ms), x, y,
                static_cast<int16_t>(read_u16(bytes, 6)), static_cast<int16_t>(read_u16(bytes, 14)),
                read_u16(bytes, 20), bytes[1]);
            for (auto* other : others_in_arena(seat))
                other->zone->send_game(relayed);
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
                        other->zone->send_game(relayed.packet);
            }
        } else if (bytes[0] == PRIZE_PICKUP_TYPE && bytes.size() >= 11 && shared) {
            // Type 8: time, tile x, tile y, prize, the player who took it.
            std::vector<uint8_t> taken { PRIZE_TAKEN_TYPE };
            append_u32(taken, seat.zone->clock().zone_tick(now_ms));
            taken.insert(taken.end(), bytes.begin() + 5, bytes.begin() + 11);
            append_u16(taken, seat.id);
            for (auto* other : others_in_arena(seat))
                other->zone->send_game(taken);
        }
    }
    if (seat.where == Where::Shared && !seat.ship_given && seat.zone->link().idle()) {
        seat.ship_given = true;
        change_ship(seat, 1);
    }
    if (!seat.gone && seat.zone->link().client_disconnected()) {
        leave_arena(seat);
        seat.gone = true;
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
            seat->zone->send_game(zone_large_position_packet(pilot.id, seat->zone->clock().zone_tick(now_ms), point.x,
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

void SharedArena::drop(std::size_t seat, std::function<void()> at_drop)
{
    auto& asked = *m_seats.at(seat);
    asked.drop_asked = true;
    asked.at_drop = std::move(at_drop);
}

void SharedArena::drop_after_entry(std::size_t seat, std::optional<double> after_ms)
{
    m_seats.at(seat)->drop_after_entry_ms = after_ms;
}

void SharedArena::cut(std::size_t seat, double until_ms) { m_seats.at(seat)->cut_asked_until_ms = until_ms; }

void SharedArena::silence(std::size_t seat) { m_seats.at(seat)->silence_asked = true; }

void SharedArena::deafen(std::size_t seat, double until_ms) { m_seats.at(seat)->deaf_until_ms = until_ms; }

void SharedArena::carry_out_losses(double now_ms)
{
    if (!may_change_players(now_ms))
        return;
    for (auto& seat : m_seats) {
        std::string const who = "player " + std::to_string(seat->id);
        if (seat->drop_after_entry_ms && seat->present() && seat->where == Where::Shared
            && now_ms - seat->entered_ms >= *seat->drop_after_entry_ms)
            seat->drop_asked = true;
        if (auto const until = std::exchange(seat->cut_asked_until_ms, std::nullopt)) {
            // The zone no longer hears the player, and lets it go at once: its order is lost on the failed network.
            seat->cut_until_ms = *until;
            if (seat->present()) {
                leave_arena(*seat);
                seat->gone = true;
            }
            say(who + " cut");
        }
        auto const at_drop = std::exchange(seat->at_drop, {});
        if (std::exchange(seat->drop_asked, false) && seat->present()) {
            if (at_drop)
                at_drop();
            // As a zone drops a player: the order, never lost, and the others hear that it left.
            seat->zone->send_disconnect();
            leave_arena(*seat);
            seat->gone = true;
            say(who + " dropped");
        }
        if (std::exchange(seat->silence_asked, false) && seat->present()) {
            seat->zone->set_silent(true);
            say(who + " silent");
        }
    }
}

void SharedArena::serve(double now_ms, int wait_ms)
{
    carry_out_losses(now_ms);
    for (auto& seat : m_seats)
        take_datagrams(*seat, wait_ms, now_ms);
    // A connection the zone let go is sent nothing more, not even what it left unacknowledged.
    for (auto& seat : m_seats)
        if (seat->zone && !seat->gone)
            seat->zone->pump(now_ms, 0);
    bool reseed = false;
    for (auto& seat : m_seats)
        if (seat->zone)
            handle_packets(*seat, now_ms, reseed);
    if (reseed || (m_last_seed_ms && now_ms - *m_last_seed_ms >= m_options.seed_every_ms)) {
        m_last_seed_ms = now_ms;
        m_seed = m_seed * 1'103'515'245u + 12'345u;
        m_seeds = ZoneSeeds { m_seed, 0, m_clock.zone_tick(now_ms) };
        for (auto& seat : m_seats)
            if (seat->present() && seat->where == Where::Shared)
                seat->zone->send_security_request(0, m_seeds->prize_seed, m_seeds->door_seed, m_seeds->drawn_at);
        say("seed " + std::to_string(m_seed));
    }
    send_pilot_positions(now_ms);
    // What the players' packets queued for the others goes out in this same pass.
    for (auto& seat : m_seats)
        if (seat->zone && !seat->gone)
            seat->zone->tick(now_ms);
}

}
