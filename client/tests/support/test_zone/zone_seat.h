// One seat of the test zone: a UDP port on 127.0.0.1 where one player connects, again and again, as a zone takes a
// pilot's new login over the old one, and the ways a zone loses that player. A connection request from another
// address (or from any address once the zone has let the connection go) opens a new connection, whose zone the
// seat's owner makes; the old one is heard no more. The zone may order the player off (the core disconnect), stop
// sending to it (as a network that fails on the way, after which the client's own watchdog ends its session), leave
// new connections unheard for a while, order it off each time it has been in the arena a while, or lose the network
// between them both ways for a while, letting the player go at once as one it no longer hears (so its order is lost
// on the way). A connection the zone let go is sent nothing more, and what it still sends is answered with the
// disconnect order, as a zone tells a client it no longer has.
//
// The losses a line asks for are carried out when the owner says (`carry_out_losses`), so that an arena can hold
// them for a moment of its choosing. The seat says what happens in lines, naming the player by the seat's number:
// "player <n> new connection", "player <n> dropped" (ordered off), "player <n> silent" (sent nothing more),
// "player <n> cut" (its network failed, and the zone let it go) and "player <n> back on the network".
#pragma once

#include "support/test_zone/udp_zone.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <stdexcept>
#include <string>

namespace quellix::test {

class ZoneSeat {
public:
    /// Makes the zone of a new connection, whose datagrams go over `carrier`.
    using ZoneMaker = std::function<std::unique_ptr<UdpZone>(std::unique_ptr<ZoneCarrier> carrier)>;
    /// Where the seat's lines go.
    using Say = std::function<void(std::string)>;

    /// Binds `port` on 127.0.0.1 (0: any free one; PortTaken when another program has it); the player is "player
    /// <number>" in the lines.
    ZoneSeat(std::size_t number, uint16_t port, ZoneMaker make_zone, Say say);
    ~ZoneSeat();
    ZoneSeat(ZoneSeat const&) = delete;
    ZoneSeat& operator=(ZoneSeat const&) = delete;

    uint16_t port() const { return m_port; }
    /// "player <number>", as the lines name the seat's player.
    std::string const& who() const { return m_who; }
    /// The latest connection's zone; none before the first.
    UdpZone* zone() const { return m_zone.get(); }
    /// A connection the zone serves: one came, and the zone has not let it go.
    bool present() const { return m_zone && !m_let_go; }
    /// The zone sends the present connection nothing.
    bool silenced() const { return m_silenced; }

    /// Takes what came on the port, waiting at most `wait_ms` for the first datagram, and hands the present
    /// connection's datagrams to its zone; true when a new connection took the seat.
    bool take_datagrams(int wait_ms, double now_ms);
    /// The player entered the arena at `now_ms`, or left it: a kick counts from its entry.
    void entered(double now_ms) { m_entered_ms = now_ms; }
    void left() { m_entered_ms.reset(); }
    /// The zone lets the present connection go (its client said goodbye, say), sending it nothing more.
    void let_go();
    /// Orders the present connection off at once and lets it go, saying nothing: a zone that shuts down.
    void order_off();

    /// Orders the player off at the next carrying out (nothing without a player there); `at_drop`, when given,
    /// runs at that moment, before the order goes (a test stops the player's program there, as a laptop's sleep
    /// does).
    void drop(std::function<void()> at_drop = {});
    /// From now on the zone orders the player off once it has been in the arena `after_ms`, this time and each time
    /// it comes; none stops it.
    void drop_after_entry(std::optional<double> after_ms) { m_drop_after_entry_ms = after_ms; }
    /// The network between the player and the zone fails both ways from the next carrying out until `until_ms`.
    void cut(double until_ms) { m_cut_asked_until_ms = until_ms; }
    /// Stops sending to the player at the next carrying out; a new connection is heard and answered as usual.
    void silence() { m_silence_asked = true; }
    /// New connections go unheard until `until_ms`, from now on (a zone still busy forgetting the old one).
    void deafen(double until_ms) { m_deaf_until_ms = until_ms; }
    /// Carries out the losses asked for, at `now_ms`; true when the zone let the player go (dropped or cut).
    bool carry_out_losses(double now_ms);

private:
    class PeerCarrier;

    void connect(sockaddr_in const& peer);
    void answer_let_go(double now_ms);

    std::string m_who;
    ZoneMaker m_make_zone;
    Say m_say;
    int m_descriptor { -1 };
    uint16_t m_port { 0 };
    std::optional<sockaddr_in> m_peer;
    /// The connection's carrier, owned by `m_zone`.
    PeerCarrier* m_carrier { nullptr };
    std::unique_ptr<UdpZone> m_zone;
    bool m_let_go { false };
    bool m_silenced { false };
    std::optional<double> m_entered_ms;
    bool m_drop_asked { false };
    bool m_silence_asked { false };
    std::function<void()> m_at_drop;
    std::optional<double> m_drop_after_entry_ms;
    /// The network is to fail until then, from the next carrying out; and fails until then.
    std::optional<double> m_cut_asked_until_ms;
    std::optional<double> m_cut_until_ms;
    /// When a connection the zone let go was last answered with the disconnect order.
    std::optional<double> m_let_go_answered_ms;
    double m_deaf_until_ms { 0.0 };
};

}
