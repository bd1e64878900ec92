// A transport for connection tests: it records every datagram the connection sends and hands it the datagrams
// the test lets arrive, stamped as the test says; sends and receives can be made to fail.
#pragma once

#include "net/transport.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

namespace quellix::test {

class RecordingPort final : public net::DatagramPort {
public:
    using Bytes = std::vector<uint8_t>;

    Result<void, std::error_code> send_datagram(std::span<uint8_t const> datagram) override
    {
        if (m_send_error)
            return Unexpected(*m_send_error);
        m_sent.emplace_back(datagram.begin(), datagram.end());
        return {};
    }

    Result<std::optional<net::ReceivedPacket>, std::error_code> try_receive(double) override
    {
        ++m_reads;
        if (m_arriving.empty())
            return std::optional<net::ReceivedPacket> {};
        auto entry = std::move(m_arriving.front());
        m_arriving.pop_front();
        if (entry.kind == net::ReceivedPacket::Kind::ReceiveError)
            return Unexpected(entry.error);
        return std::optional { std::move(entry) };
    }

    /// A datagram (as the zone sent it, so encrypted when encryption is on) that arrived at `received_ms`.
    void arrive(Bytes const& datagram, double received_ms)
    {
        m_arriving.push_back(net::ReceivedPacket::data(received_ms, net::packet::PacketBuffer::copy_of(datagram)));
    }
    /// The next read fails with `error`.
    void fail_receive(std::error_code error) { m_arriving.push_back(net::ReceivedPacket::receive_error(0.0, error)); }
    /// Every send fails with `error` from now on; none makes them succeed again.
    void fail_sends(std::optional<std::error_code> error) { m_send_error = error; }

    std::vector<Bytes> const& sent() const { return m_sent; }
    /// The sent datagrams from `first` on.
    std::vector<Bytes> sent_since(std::size_t first) const
    {
        return first >= m_sent.size()
            ? std::vector<Bytes> {}
            : std::vector<Bytes>(m_sent.begin() + static_cast<std::ptrdiff_t>(first), m_sent.end());
    }
    std::size_t waiting() const { return m_arriving.size(); }
    /// Reads the connection made, with or without a datagram.
    uint64_t reads() const { return m_reads; }

private:
    std::deque<net::ReceivedPacket> m_arriving;
    std::vector<Bytes> m_sent;
    std::optional<std::error_code> m_send_error;
    uint64_t m_reads { 0 };
};

}
