// The logged send shared by the routines that write to the outgoing-packet sink.
#include "simulation/packet_sink.h"

namespace quellix::simulation {

void send_reliable_logged(
    OutgoingPacketSink& sink, net::packet::OutgoingPacket const& packet, base::LogTarget const& target)
{
    auto const sent = sink.send_reliable(packet);
    if (!sent)
        target.error("{}", net::packet::to_string(sent.error()));
}

}
