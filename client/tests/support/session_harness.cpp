// The session harness: an in-process carrier between the client's connection and the test zone, and the steps
// of a login.
#include "support/session_harness.h"

#include "support/wire_bytes.h"

#include "net/connection.h"
#include "net/packet/packet_buffer.h"
#include "simulation/ship_stats.h"
#include "simulation/spectate_controller/spectate_controller.h"

#include <deque>
#include <stdexcept>

namespace quellix::test {

namespace {

constexpr double ZONE_CLOCK_OFFSET_MS = 123'456'789.0;
constexpr uint8_t LOGIN_REPLY_TYPE = 10;
constexpr std::size_t LOGIN_REPLY_BYTES = 28;
constexpr std::size_t LOGIN_REPLY_REGISTRATION_OFFSET = 19;
constexpr uint8_t LOGIN_TYPE = 0x09;
constexpr uint8_t ARENA_LOGIN_TYPE = 0x01;

}

// Datagrams the client sends reach the zone at once; the zone's reach the client's next read.
class SessionHarness::Port final : public net::DatagramPort, public ZoneDatagramOut {
public:
    explicit Port(ManualClock const& clock)
        : m_clock(clock)
    {
    }

    void attach(TestZone& zone) { m_zone = &zone; }

    Result<void, std::error_code> send_datagram(std::span<uint8_t const> datagram) override
    {
        if (send_failure)
            return Unexpected(*send_failure);
        if (m_zone != nullptr)
            m_zone->receive_datagram(datagram, m_clock.now_ms());
        return {};
    }

    Result<std::optional<net::ReceivedPacket>, std::error_code> try_receive(double) override
    {
        if (m_arriving.empty())
            return std::optional<net::ReceivedPacket> {};
        auto entry = std::move(m_arriving.front());
        m_arriving.pop_front();
        return std::optional { std::move(entry) };
    }

    void send_to_client(std::span<uint8_t const> datagram) override
    {
        m_arriving.push_back(net::ReceivedPacket::data(m_clock.now_ms(), net::packet::PacketBuffer::copy_of(datagram)));
    }

    /// Every send fails with this, when set.
    std::optional<std::error_code> send_failure;

private:
    ManualClock const& m_clock;
    TestZone* m_zone { nullptr };
    std::deque<net::ReceivedPacket> m_arriving;
};

SessionHarness::SessionHarness(SessionOptions options)
    : m_clock(options.start_ms)
    , m_port(std::make_shared<Port>(m_clock))
    , m_zone(*m_port, TestZoneOptions { options.encrypt, 32, 250.0 })
    , m_zone_clock(ZONE_CLOCK_OFFSET_MS, 0.0)
{
    m_port->attach(m_zone);
    set_zone_clock(options.zone_clock);
    // The connect deadline depends on the process's count of missed deadlines; every session starts afresh.
    net::reset_connect_deadline_misses();
    session::ClientOptions client_options;
    client_options.user_name = std::move(options.user_name);
    client_options.credential = std::move(options.credential);
    client_options.zone_name = "zone_name";
    client_options.clock = &m_clock;
    client_options.send_triggers = options.send_triggers;
    m_client = session::client_new(net::Transport::in_process(m_port), std::move(client_options));
    m_client->hud_layout.view_width = 1920;
    m_client->hud_layout.view_height = 1080;
}

SessionHarness::~SessionHarness() = default;

void SessionHarness::fail_sends(std::error_code error) { m_port->send_failure = error; }

void SessionHarness::set_zone_clock(bool on) { m_zone.set_clock(on ? &m_zone_clock : nullptr); }

Result<uint32_t, net::packet::ConnectError> SessionHarness::step(double ms)
{
    m_clock.advance_ms(ms);
    m_zone.tick(m_clock.now_ms());
    auto result = session::client_tick(*m_client, settings, input);
    if (!result)
        m_last_error = result.error();
    return result;
}

std::optional<uint32_t> SessionHarness::step_ticks(double ms)
{
    auto result = step(ms);
    return result ? std::optional<uint32_t> { *result } : std::nullopt;
}

bool SessionHarness::run_until(std::function<bool()> const& done, double limit_ms)
{
    double const end = m_clock.now_ms() + limit_ms;
    while (!done()) {
        if (m_clock.now_ms() >= end || !step())
            return false;
    }
    return true;
}

void SessionHarness::send(std::vector<uint8_t> packet, Framing framing)
{
    switch (framing) {
    case Framing::Plain:
        m_zone.send_unreliable(packet);
        return;
    case Framing::Reliable:
        m_zone.send_reliable(std::move(packet));
        return;
    case Framing::Cluster:
        m_zone.send_cluster({ std::move(packet) }, false);
        return;
    case Framing::ReliableCluster:
        m_zone.send_cluster({ std::move(packet) }, true);
        return;
    case Framing::Chunked:
        m_zone.send_chunked(packet, 200);
        return;
    }
}

std::vector<std::vector<uint8_t>> SessionHarness::sent_of_type(uint8_t type, std::size_t from) const
{
    std::vector<std::vector<uint8_t>> packets;
    auto const& all = sent();
    for (std::size_t i = from; i < all.size(); ++i) {
        if (!all[i].bytes.empty() && all[i].bytes[0] == type)
            packets.push_back(all[i].bytes);
    }
    return packets;
}

bool SessionHarness::connect()
{
    return run_until([&] { return !sent_of_type(LOGIN_TYPE).empty(); });
}

void SessionHarness::answer_login(uint8_t wire_code, bool registration_wanted)
{
    send(login_reply_packet(wire_code, registration_wanted));
}

bool SessionHarness::log_in()
{
    if (!connect())
        return false;
    answer_login(0);
    return run_until([&] { return !sent_of_type(ARENA_LOGIN_TYPE).empty(); });
}

player::Player& SessionHarness::enter_playing(
    uint8_t ship, arena_settings::ArenaSettings settings_record, player::IntVec2 position)
{
    auto& client = *m_client;
    auto& world = client.world;
    world.settings = std::make_shared<arena_settings::ArenaSettings const>(std::move(settings_record));
    auto own = player::new_player(HARNESS_OWN_ID, "Pilot", "", ship, 0, 0, 0, false);
    own.position = position;
    own.position_valid = 1;
    (void)world.players.add_player(std::move(own));
    world.players.set_own_id(HARNESS_OWN_ID);

    auto& connection = client.connection;
    uint32_t const zone_tick = connection.server_tick(m_clock.now_ms());
    connection.set_tick_counter(zone_tick);
    connection.set_phase(net::ConnectionPhase::Playing);
    if (ship == arena_settings::SPECTATOR_SHIP) {
        world.controller = simulation::spectate_controller::new_spectate_controller();
    } else {
        simulation::ship_controller::ShipController controller;
        simulation::reset_ship(controller.stats, *world.settings, zone_tick, ship, false);
        world.controller = std::move(controller);
    }
    client.reporter.restart_interval(zone_tick);
    auto& record = *world.players.player_mut();
    record.last_update_tick = zone_tick;
    return record;
}

std::vector<uint8_t> login_reply_packet(uint8_t wire_code, bool registration_wanted)
{
    std::vector<uint8_t> packet(LOGIN_REPLY_BYTES, 0);
    packet[0] = LOGIN_REPLY_TYPE;
    packet[1] = wire_code;
    packet[LOGIN_REPLY_REGISTRATION_OFFSET] = registration_wanted ? 1 : 0;
    return packet;
}

SentPosition read_position_packet(std::span<uint8_t const> packet)
{
    if (packet.size() != net::packet::POSITION_PACKET_BYTES
        && packet.size() != net::packet::POSITION_PACKET_EXTRA_BYTES)
        throw std::invalid_argument("not a position packet");
    SentPosition sent;
    auto& report = sent.report;
    report.rotation = packet[1];
    report.time = read_u32(packet, 2);
    report.vx = static_cast<int16_t>(read_u16(packet, 6));
    report.y = read_u16(packet, 8);
    report.status = packet[11];
    report.x = read_u16(packet, 12);
    report.vy = static_cast<int16_t>(read_u16(packet, 14));
    report.bounty = read_u16(packet, 16);
    report.energy = read_u16(packet, 18);
    report.weapon = read_u16(packet, 20);
    sent.extra = packet.size() == net::packet::POSITION_PACKET_EXTRA_BYTES;
    if (sent.extra) {
        report.energy_extra = read_u16(packet, 22);
        report.latency = read_u16(packet, 24);
        report.timer = read_u16(packet, 26);
        sent.item_word = read_u32(packet, 28);
        report.shields = static_cast<uint8_t>(sent.item_word & 1);
        report.super = static_cast<uint8_t>((sent.item_word >> 1) & 1);
        for (std::size_t i = 0; i < report.item_counts.size(); ++i)
            report.item_counts[i] = static_cast<uint8_t>((sent.item_word >> (2 + 4 * i)) & 0xF);
    }
    return sent;
}

}
