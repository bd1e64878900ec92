// The transport's sends and reads, the reader thread, and the connection's read of one datagram.
#include "net/transport.h"

#include <array>
#include <string>
#include <utility>

namespace quellix::net {

Result<void, std::error_code> Transport::send_datagram(std::span<uint8_t const> datagram)
{
    if (m_port)
        return m_port->send_datagram(datagram);
    if (m_webtransport)
        return net::send_datagram(m_webtransport->shared(), datagram);
    if (!m_socket)
        return {};
    return m_socket->send(datagram);
}

Result<std::optional<ReceivedPacket>, packet::ConnectError> Transport::try_receive(double now_ms)
{
    auto const io_error
        = [](std::error_code error) { return packet::ConnectError { packet::ConnectError::Io { error } }; };
    if (m_port) {
        auto received = m_port->try_receive(now_ms);
        if (!received)
            return Unexpected(io_error(received.error()));
        return std::move(*received);
    }
    if (m_webtransport)
        return receive_webtransport(m_webtransport->shared(), m_webtransport->frames(), now_ms);
    if (!m_socket)
        return std::optional<ReceivedPacket> {};
    // The zone's bytes: the read is bounded by the 520-byte buffer, and only the length received is copied.
    std::array<uint8_t, packet::MAX_PACKET_BYTES> buffer {};
    auto const received = m_socket->try_receive(buffer);
    if (!received)
        return Unexpected(io_error(received.error()));
    auto const length = *received;
    if (!length)
        return std::optional<ReceivedPacket> {};
    return std::optional { ReceivedPacket::data(
        now_ms, packet::PacketBuffer::copy_of(std::span(buffer).first(*length))) };
}

Result<Transport, packet::ConnectError> open_udp_socket(std::string_view host, uint16_t port)
{
    return Transport::udp(TRY(UdpSocket::open(host, port)));
}

void UdpReader::stop()
{
    if (m_stop)
        m_stop->store(true, std::memory_order_release);
    join();
}

void UdpReader::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

Result<UdpReader, std::error_code> start_udp_reader(Transport const& transport, ReaderWake wake,
    std::shared_ptr<ReaderQueue> queue, std::shared_ptr<std::atomic<bool>> stop_flag, ArrivalClock clock)
{
    UdpSocket const* socket = transport.udp_socket();
    if (socket == nullptr)
        return Unexpected(std::make_error_code(std::errc::not_a_socket));
    // The thread owns the duplicate; when it cannot start, the duplicate is closed with the closure.
    auto duplicate = std::make_shared<UdpSocket>(TRY(socket->duplicate()));
    auto thread = base::Thread::spawn(std::string(UDP_READER_THREAD_NAME),
        [duplicate = std::move(duplicate), wake = std::move(wake), queue, stop_flag, clock = &clock]() {
            udp_reader_main(*duplicate, wake, queue, *stop_flag, *clock);
        });
    if (!thread)
        return Unexpected(std::make_error_code(std::errc::resource_unavailable_try_again));
    return UdpReader(std::move(stop_flag), std::move(*thread));
}

void udp_reader_main(UdpSocket const& socket, ReaderWake const& wake, std::shared_ptr<ReaderQueue> const& queue,
    std::atomic<bool> const& stop_flag, ArrivalClock clock)
{
    auto const push = [&](ReceivedPacket entry) {
        if (queue->push(std::move(entry)) && wake)
            wake(queue);
    };
    while (!stop_flag.load(std::memory_order_acquire)) {
        auto const ready = socket.wait_readable(READER_RECEIVE_TIMEOUT);
        if (!ready) {
            push(ReceivedPacket::receive_error(clock.now_ms(), ready.error()));
            return;
        }
        if (!*ready)
            continue;
        // A fresh zeroed buffer per datagram; the zone's bytes are copied only up to the length received, which
        // the buffer bounds at 520.
        std::array<uint8_t, packet::MAX_PACKET_BYTES> buffer {};
        auto const received = socket.try_receive(buffer);
        if (!received) {
            push(ReceivedPacket::receive_error(clock.now_ms(), received.error()));
            return;
        }
        if (!*received)
            continue;
        push(ReceivedPacket::data(clock.now_ms(), packet::PacketBuffer::copy_of(std::span(buffer).first(**received))));
    }
}

Result<std::optional<ReceivedDatagram>, packet::ConnectError> receive_datagram(
    Transport& transport, Link& link, ReceivedPacketQueue& received, bool reader_mode, double now_ms)
{
    std::optional<ReceivedPacket> entry;
    if (reader_mode)
        entry = received.take(now_ms);
    else
        entry = TRY(transport.try_receive(now_ms));
    if (!entry)
        return std::optional<ReceivedDatagram> {};
    if (entry->kind == ReceivedPacket::Kind::ReceiveError)
        return Unexpected(packet::ConnectError { packet::ConnectError::Io { entry->error } });
    // Datagrams come as they were on the wire; the stream chunks of a WebTransport session come plain. Either is
    // counted as received.
    if (entry->encrypted)
        link.decrypt_received(entry->packet.mutable_bytes());
    else
        link.count_plain_received();
    return std::optional { ReceivedDatagram { entry->packet, entry->received_ms } };
}

}
