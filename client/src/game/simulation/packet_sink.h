// Where the simulation's routines put the packets they send (prize pickups, flag requests): the client
// implements it over its connection, tests with a recorder. The simulation never holds a connection.
#pragma once

#include "base/log.h"
#include "base/result.h"
#include "net/packet/errors.h"
#include "net/packet/packet_buffer.h"

namespace quellix::simulation {

class OutgoingPacketSink {
public:
    virtual ~OutgoingPacketSink() = default;

    /// Queues `packet` for reliable delivery.
    virtual Result<void, net::packet::SendError> send_reliable(net::packet::OutgoingPacket const& packet) = 0;
    /// Sends `packet` once, without delivery guarantee.
    virtual Result<void, net::packet::SendError> send_unreliable(net::packet::OutgoingPacket const& packet) = 0;
};

/// Sends `packet` reliably; a failure is logged at error level under `target` with the error's text, and the
/// caller goes on as though it had been sent.
void send_reliable_logged(
    OutgoingPacketSink& sink, net::packet::OutgoingPacket const& packet, base::LogTarget const& target);

}
