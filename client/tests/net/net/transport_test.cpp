#include "net/transport.h"

#include "base/channel.h"
#include "base/thread.h"
#include "support/socket_address_text.h"
#include "support/thread_names.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quellix::net {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

constexpr auto WAIT_LIMIT = 10s;

// The zone's end: a UDP socket on 127.0.0.1 that learns the client's address from its first datagram.
class LoopbackZone {
public:
    LoopbackZone()
    {
        m_descriptor = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(m_descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        socklen_t length = sizeof address;
        ::getsockname(m_descriptor, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~LoopbackZone() { close(); }

    uint16_t port() const { return m_port; }

    // Waits for the client's first datagram and answers only that client from then on.
    Bytes accept_client()
    {
        pollfd watched { m_descriptor, POLLIN, 0 };
        EXPECT_EQ(::poll(&watched, 1, 10000), 1);
        uint8_t buffer[600] {};
        sockaddr_in client {};
        socklen_t length = sizeof client;
        ssize_t const received
            = ::recvfrom(m_descriptor, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&client), &length);
        EXPECT_GT(received, 0);
        EXPECT_EQ(::connect(m_descriptor, reinterpret_cast<sockaddr*>(&client), length), 0);
        return Bytes(buffer, buffer + std::max<ssize_t>(received, 0));
    }

    void send(Bytes const& datagram)
    {
        EXPECT_EQ(::send(m_descriptor, datagram.data(), datagram.size(), 0), std::ssize(datagram));
    }

    // No one listens on the port any more: the client's next datagram draws a port-unreachable answer.
    void close()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = -1;
    }

private:
    int m_descriptor { -1 };
    uint16_t m_port { 0 };
};

// The arrival clock the reader stamps each datagram and error with, read once for each it takes: how many the
// reader has taken.
class CountingArrival final : public base::Clock {
public:
    double now_ms() const override
    {
        m_reads.fetch_add(1);
        return 1000.0;
    }
    // Waits (without sleeping) until the reader has taken `count` entries. The entry before the last counted one
    // has surely reached the queue: the reader stamps an entry only once it has pushed the one before.
    bool wait_for_taken(uint64_t count) const
    {
        auto const deadline = std::chrono::steady_clock::now() + WAIT_LIMIT;
        while (m_reads.load() < count) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
        return true;
    }
    uint64_t taken() const { return m_reads.load(); }

private:
    mutable std::atomic<uint64_t> m_reads { 0 };
};

class FixedArrival final : public base::Clock {
public:
    double now_ms() const override { return 1000.0; }
};
FixedArrival const fixed_arrival;

struct Wakes {
    std::pair<base::Sender<std::string>, base::Receiver<std::string>> channel = base::make_channel<std::string>();

    // The wake callback records the OS's name of the thread it runs on.
    ReaderWake callback()
    {
        return [sender = channel.first](
                   std::shared_ptr<ReaderQueue> const&) { (void)sender.send(test::os_name_of_calling_thread()); };
    }
    std::vector<std::string> received() { return channel.second.drain(); }
};

TEST(UdpSocket, ChoosesTheFirstIpv4Address)
{
    using F = AddressFamily;
    struct Case {
        std::vector<F> resolved;
        std::size_t chosen;
    };
    Case const cases[] = {
        { { F::Ipv6, F::Ipv4 }, 1 },
        { { F::Ipv4, F::Ipv6 }, 0 },
        { { F::Ipv6, F::Ipv6 }, 0 },
        { { F::Ipv6, F::Ipv6, F::Ipv4, F::Ipv4 }, 2 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.resolved.size());
        EXPECT_EQ(choose_peer_address(c.resolved), c.chosen);
    }
}

TEST(Transport, OpensAUdpSocketToTheZone)
{
    LoopbackZone zone;
    auto transport = open_udp_socket("localhost", zone.port());
    ASSERT_TRUE(transport.has_value()) << packet::to_string(transport.error());
    EXPECT_EQ(transport->kind(), TransportKind::Udp);
    auto const peer = transport->udp_socket()->peer_address();
    ASSERT_TRUE(peer.has_value());
    EXPECT_EQ(test::socket_address_text(*peer), "127.0.0.1:" + std::to_string(zone.port()));

    ASSERT_TRUE(transport->send_datagram(Bytes { 0, 1, 2, 3 }).has_value());
    EXPECT_EQ(zone.accept_client(), (Bytes { 0, 1, 2, 3 }));

    auto const unknown = open_udp_socket("", 5000);
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(packet::to_string(unknown.error()), "no address found for ");
}

TEST(Transport, OfflineSendsNothingAndReceivesNothing)
{
    auto transport = Transport::offline();
    EXPECT_TRUE(transport.is_offline());
    EXPECT_TRUE(transport.send_datagram(Bytes { 0, 1 }).has_value());
    auto const received = transport.try_receive(0.0);
    ASSERT_TRUE(received.has_value());
    EXPECT_FALSE(received->has_value());

    auto const reader
        = start_udp_reader(transport, {}, std::make_shared<ReaderQueue>(), std::make_shared<std::atomic<bool>>(false));
    EXPECT_FALSE(reader.has_value()) << "only a UDP transport has a socket to read";
}

// Without a reader the connection reads its socket itself; in reader mode it reads only what the reader queued.
TEST(Transport, ReceiveDatagramReadsTheSocketOrTheQueue)
{
    LoopbackZone zone;
    auto transport = open_udp_socket("127.0.0.1", zone.port()).value();
    ASSERT_TRUE(transport.send_datagram(Bytes { 1 }).has_value());
    zone.accept_client();
    Link link(transport);
    ReceivedPacketQueue queue;

    auto const nothing = receive_datagram(transport, link, queue, false, 5.0);
    ASSERT_TRUE(nothing.has_value());
    EXPECT_FALSE(nothing->has_value());

    zone.send(Bytes { 0x2A, 7, 7 });
    ASSERT_TRUE(transport.udp_socket()->wait_readable(WAIT_LIMIT).value());
    EXPECT_FALSE(receive_datagram(transport, link, queue, true, 5.0).value().has_value())
        << "in reader mode the socket is left to the reader";
    auto const polled = receive_datagram(transport, link, queue, false, 42.0);
    ASSERT_TRUE(polled.has_value() && polled->has_value());
    EXPECT_EQ(Bytes((*polled)->bytes.bytes().begin(), (*polled)->bytes.bytes().end()), (Bytes { 0x2A, 7, 7 }));
    EXPECT_DOUBLE_EQ((*polled)->received_ms, 42.0);
    EXPECT_EQ(link.packets_received(), 1u);

    queue.deliver(ReceivedPacket::data(100.0, packet::PacketBuffer::copy_of(Bytes { 0x2B })));
    queue.deliver(ReceivedPacket::data(1200.0, packet::PacketBuffer::copy_of(Bytes { 0x2C })));
    auto const queued = receive_datagram(transport, link, queue, true, 1200.0);
    ASSERT_TRUE(queued.has_value() && queued->has_value());
    EXPECT_EQ((*queued)->bytes[0], 0x2C) << "the datagram queued 1100 ms ago is stale";
    EXPECT_DOUBLE_EQ((*queued)->received_ms, 1200.0);
    EXPECT_EQ(link.packets_received(), 2u);

    queue.deliver(ReceivedPacket::receive_error(0.0, std::make_error_code(std::errc::connection_refused)));
    auto const failed = receive_datagram(transport, link, queue, true, 5000.0);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(),
        packet::ConnectError { packet::ConnectError::Io { std::make_error_code(std::errc::connection_refused) } });
}

// 300 datagrams while the consumer is stalled: 256 wait, 44 are counted as dropped, one wake-up is sent. Then the
// zone goes away; the port-unreachable answer to our next datagram is the reader's last entry, which replaces
// the waiting datagrams, and the reader ends by itself.
TEST(UdpReader, FeedsTheQueueFromARealSocketUntilAReceiveError)
{
    LoopbackZone zone;
    auto transport = open_udp_socket("127.0.0.1", zone.port()).value();
    ASSERT_TRUE(transport.send_datagram(Bytes { 1 }).has_value());
    zone.accept_client();

    auto queue = std::make_shared<ReaderQueue>();
    Wakes wakes;
    CountingArrival arrival;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto reader = start_udp_reader(transport, wakes.callback(), queue, stop, arrival);
    ASSERT_TRUE(reader.has_value());

    // The reader waits on a duplicate of the socket; the connection's own reads still never block.
    auto const idle = transport.try_receive(0.0);
    ASSERT_TRUE(idle.has_value());
    EXPECT_FALSE(idle->has_value());

    // In batches small enough for the socket's receive buffer, so that the system drops nothing.
    uint64_t sent = 0;
    while (sent < 300) {
        for (int i = 0; i < 25; ++i, ++sent)
            zone.send(Bytes { 0x2A, static_cast<uint8_t>(sent), static_cast<uint8_t>(sent >> 8) });
        ASSERT_TRUE(arrival.wait_for_taken(sent)) << "the reader took " << arrival.taken();
    }
    // Stopped, so that everything it took has reached the queue.
    stop->store(true);
    reader->join();
    EXPECT_EQ(wakes.received(), (std::vector<std::string> { base::os_thread_name("quellix-udp-reader") }));
    // A stalled consumer: the 256 oldest waited, in order, and the other 44 were dropped.
    auto const waited = queue->drain(1000.0);
    ASSERT_EQ(waited.size(), 256u);
    for (std::size_t i = 0; i < waited.size(); ++i)
        ASSERT_EQ(waited[i].packet[1], static_cast<uint8_t>(i)) << i;

    // A reader again: the first datagram after the drain wakes the consumer; the error after it does not.
    auto again
        = start_udp_reader(transport, wakes.callback(), queue, std::make_shared<std::atomic<bool>>(false), arrival);
    ASSERT_TRUE(again.has_value());
    zone.send(Bytes { 0x2A, 0xFF, 0xFF });
    ASSERT_TRUE(arrival.wait_for_taken(sent + 1));
    zone.close();
    ASSERT_TRUE(transport.send_datagram(Bytes { 2 }).has_value());
    again->join(); // returns only because the reader ended after the error

    auto const delivered = queue->drain(1000.0);
    ASSERT_EQ(delivered.size(), 1u) << "the error empties the queue of the datagram before it";
    EXPECT_EQ(delivered[0].kind, ReceivedPacket::Kind::ReceiveError);
    EXPECT_TRUE(delivered[0].error == std::errc::connection_refused) << delivered[0].error.message();
    EXPECT_EQ(wakes.received(), (std::vector<std::string> { base::os_thread_name("quellix-udp-reader") }))
        << "the wake-up sent for the datagram still covers the error";
}

TEST(UdpReader, WakesForAReceiveErrorAfterADrainAndStopsWhenAsked)
{
    uint16_t port = 0;
    {
        LoopbackZone gone;
        port = gone.port();
    }
    auto transport = open_udp_socket("127.0.0.1", port).value();
    auto queue = std::make_shared<ReaderQueue>();
    Wakes wakes;
    auto reader = start_udp_reader(
        transport, wakes.callback(), queue, std::make_shared<std::atomic<bool>>(false), fixed_arrival);
    ASSERT_TRUE(reader.has_value());

    ASSERT_TRUE(transport.send_datagram(Bytes { 0, 1 }).has_value());
    auto const woken = wakes.channel.second.recv_until(std::chrono::steady_clock::now() + WAIT_LIMIT);
    ASSERT_TRUE(woken.has_value());
    EXPECT_EQ(*woken, base::os_thread_name("quellix-udp-reader"));
    reader->join();
    auto const delivered = queue->drain(fixed_arrival.now_ms());
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_TRUE(delivered[0].error == std::errc::connection_refused) << delivered[0].error.message();

    // A reader that sees nothing ends once its stop flag is set.
    LoopbackZone zone;
    auto quiet = open_udp_socket("127.0.0.1", zone.port()).value();
    auto stop_flag = std::make_shared<std::atomic<bool>>(false);
    auto idle_reader = start_udp_reader(quiet, {}, std::make_shared<ReaderQueue>(), stop_flag);
    ASSERT_TRUE(idle_reader.has_value());
    idle_reader->stop();
    EXPECT_TRUE(stop_flag->load());
}

}
}
