// A seat of the test zone: its socket, its connections one after another, and the ways it loses its player.
#include "support/test_zone/zone_seat.h"

#include <arpa/inet.h>
#include <deque>
#include <poll.h>
#include <span>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace quellix::test {

namespace {

/// A connection the zone let go is answered with its disconnect order at most this often.
constexpr double LET_GO_ANSWER_EVERY_MS = 250.0;
/// The most a datagram of the client holds: a longer one is cut there, as the zone reads it.
constexpr std::size_t MAX_DATAGRAM_BYTES = 1024;

bool same_address(sockaddr_in const& a, sockaddr_in const& b)
{
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

// The core packet that opens a connection: the client's key request.
bool connection_request(std::span<uint8_t const> datagram)
{
    return datagram.size() == 8 && datagram[0] == 0x00 && datagram[1] == 0x01;
}

}

// One connection's carrier: the seat's socket, answering the address that connected, and the datagrams the seat
// took from it.
class ZoneSeat::PeerCarrier final : public ZoneCarrier {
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

ZoneSeat::ZoneSeat(std::size_t number, uint16_t port, ZoneMaker make_zone, Say say)
    : m_who("player " + std::to_string(number))
    , m_make_zone(std::move(make_zone))
    , m_say(std::move(say))
{
    auto const bound = bind_loopback_udp(port);
    m_descriptor = bound.descriptor;
    m_port = bound.port;
}

ZoneSeat::~ZoneSeat()
{
    m_zone.reset();
    ::close(m_descriptor);
}

bool ZoneSeat::take_datagrams(int wait_ms, double now_ms)
{
    if (m_cut_until_ms && now_ms >= *m_cut_until_ms) {
        m_cut_until_ms.reset();
        m_say(m_who + " back on the network");
    }
    bool connected = false;
    pollfd watched { m_descriptor, POLLIN, 0 };
    for (int timeout = wait_ms; ::poll(&watched, 1, timeout) == 1; timeout = 0) {
        uint8_t buffer[MAX_DATAGRAM_BYTES] {};
        sockaddr_in from {};
        socklen_t length = sizeof from;
        ssize_t const received
            = ::recvfrom(m_descriptor, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (received < 0)
            break;
        // Lost on the failed network.
        if (m_cut_until_ms)
            continue;
        std::vector<uint8_t> datagram(buffer, buffer + received);
        bool const from_peer = m_peer && same_address(*m_peer, from);
        if (!from_peer || m_let_go) {
            // Only a new connection is heard from another address, or from a connection that has gone.
            if (!connection_request(datagram) || now_ms < m_deaf_until_ms) {
                if (from_peer)
                    answer_let_go(now_ms);
                continue;
            }
            connect(from);
            connected = true;
        }
        m_carrier->deliver(std::move(datagram));
    }
    return connected;
}

void ZoneSeat::connect(sockaddr_in const& peer)
{
    if (m_zone)
        m_say(m_who + " new connection");
    m_peer = peer;
    auto carrier = std::make_unique<PeerCarrier>(m_descriptor, m_port, peer);
    m_carrier = carrier.get();
    m_zone = m_make_zone(std::move(carrier));
    m_let_go = false;
    m_silenced = false;
    m_entered_ms.reset();
    m_drop_asked = false;
    m_silence_asked = false;
    m_at_drop = {};
    m_let_go_answered_ms.reset();
}

void ZoneSeat::answer_let_go(double now_ms)
{
    // A few times a second at most, whatever the old connection still sends.
    if (!m_zone || (m_let_go_answered_ms && now_ms - *m_let_go_answered_ms < LET_GO_ANSWER_EVERY_MS))
        return;
    m_let_go_answered_ms = now_ms;
    m_zone->send_disconnect();
}

void ZoneSeat::let_go()
{
    m_let_go = true;
    m_entered_ms.reset();
}

void ZoneSeat::order_off()
{
    if (!present())
        return;
    // The order, never lost.
    m_zone->send_disconnect();
    let_go();
}

void ZoneSeat::drop(std::function<void()> at_drop)
{
    m_drop_asked = true;
    m_at_drop = std::move(at_drop);
}

bool ZoneSeat::carry_out_losses(double now_ms)
{
    bool lost = false;
    if (m_drop_after_entry_ms && present() && m_entered_ms && now_ms - *m_entered_ms >= *m_drop_after_entry_ms)
        m_drop_asked = true;
    if (auto const until = std::exchange(m_cut_asked_until_ms, std::nullopt)) {
        // The zone no longer hears the player, and lets it go at once: its order is lost on the failed network.
        m_cut_until_ms = *until;
        if (present()) {
            let_go();
            lost = true;
        }
        m_say(m_who + " cut");
    }
    auto const at_drop = std::exchange(m_at_drop, {});
    if (std::exchange(m_drop_asked, false) && present()) {
        if (at_drop)
            at_drop();
        order_off();
        lost = true;
        m_say(m_who + " dropped");
    }
    if (std::exchange(m_silence_asked, false) && present()) {
        m_zone->set_silent(true);
        m_silenced = true;
        m_say(m_who + " silent");
    }
    return lost;
}

}
