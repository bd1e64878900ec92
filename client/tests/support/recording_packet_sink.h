// An outgoing-packet sink for simulation tests: it keeps every packet the simulation sends, in order, and can
// be made to fail.
#pragma once

#include "simulation/packet_sink.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace quellix::test {

class RecordingPacketSink final : public simulation::OutgoingPacketSink {
public:
    using Bytes = std::vector<uint8_t>;

    Result<void, net::packet::SendError> send_reliable(net::packet::OutgoingPacket const& packet) override
    {
        return record(m_reliable, packet);
    }
    Result<void, net::packet::SendError> send_unreliable(net::packet::OutgoingPacket const& packet) override
    {
        return record(m_unreliable, packet);
    }

    /// Every later send fails with `error` (and is still recorded, as the attempt it was).
    void fail_with(net::packet::SendError error) { m_error = error; }

    std::vector<Bytes> const& reliable() const { return m_reliable; }
    std::vector<Bytes> const& unreliable() const { return m_unreliable; }

private:
    Result<void, net::packet::SendError> record(std::vector<Bytes>& list, net::packet::OutgoingPacket const& packet)
    {
        list.emplace_back(packet.bytes().begin(), packet.bytes().end());
        if (m_error)
            return Unexpected(*m_error);
        return {};
    }

    std::vector<Bytes> m_reliable;
    std::vector<Bytes> m_unreliable;
    std::optional<net::packet::SendError> m_error;
};

}
