#include "net/reader_queue.h"

#include <gtest/gtest.h>
#include <system_error>
#include <vector>

namespace quellix::net {
namespace {

using packet::PacketBuffer;

ReceivedPacket datagram(double received_ms, uint8_t marker)
{
    std::vector<uint8_t> const bytes { marker, 0x2A };
    return ReceivedPacket::data(received_ms, PacketBuffer::copy_of(bytes));
}

ReceivedPacket refused(double received_ms)
{
    return ReceivedPacket::receive_error(received_ms, std::make_error_code(std::errc::connection_refused));
}

// Takes entries until none is left.
std::vector<ReceivedPacket> take_all(ReceivedPacketQueue& queue, double now_ms)
{
    std::vector<ReceivedPacket> taken;
    while (auto entry = queue.take(now_ms))
        taken.push_back(std::move(*entry));
    return taken;
}

std::vector<uint8_t> markers(std::vector<ReceivedPacket> const& entries)
{
    std::vector<uint8_t> found;
    for (auto const& entry : entries)
        found.push_back(entry.kind == ReceivedPacket::Kind::Data ? entry.packet[0] : uint8_t { 0xEE });
    return found;
}

// A stalled consumer: 256 datagrams wait, the rest are dropped, and one wake-up covers them all.
TEST(ReaderQueue, BoundsWaitingDatagramsAndWakesOncePerDrain)
{
    ReaderQueue queue;
    std::size_t wake_requests = 0;
    for (std::size_t i = 0; i < 300; ++i)
        wake_requests += queue.push(datagram(100.0, static_cast<uint8_t>(i))) ? 1 : 0;
    EXPECT_EQ(wake_requests, 1u) << "the 255 kept after the first found the wake-up pending";

    auto const delivered = queue.drain(150.0);
    ASSERT_EQ(delivered.size(), 256u) << "the 44 past the 256 waiting were dropped";
    for (std::size_t i = 0; i < delivered.size(); ++i)
        ASSERT_EQ(delivered[i].packet[0], static_cast<uint8_t>(i)) << "the oldest 256 are kept, in order";
    EXPECT_DOUBLE_EQ(delivered.back().received_ms, 100.0);
    EXPECT_TRUE(queue.drain(150.0).empty());

    // After a drain the next push asks again, once.
    EXPECT_TRUE(queue.push(datagram(200.0, 1)));
    EXPECT_FALSE(queue.push(datagram(200.0, 2)));
}

// The reader's last word replaces whatever waited, even a full queue, and still wakes the consumer once.
TEST(ReaderQueue, ErrorEntryReplacesAFullQueue)
{
    ReaderQueue queue;
    for (std::size_t i = 0; i < 256; ++i)
        queue.push(datagram(10.0, 1));
    EXPECT_FALSE(queue.push(refused(20.0))) << "the wake-up asked for by the first datagram is still pending";

    auto const delivered = queue.drain(30.0);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].kind, ReceivedPacket::Kind::ReceiveError);
    EXPECT_EQ(delivered[0].error, std::make_error_code(std::errc::connection_refused));
    // The error was not refused as a datagram on a full queue would be: what comes after it waits again.
    EXPECT_TRUE(queue.push(datagram(40.0, 2)));
    EXPECT_EQ(markers(queue.drain(40.0)), (std::vector<uint8_t> { 2 }));

    ReaderQueue drained;
    EXPECT_TRUE(drained.push(refused(0.0))) << "an error after a drain wakes the consumer";
}

TEST(ReaderQueue, DrainDropsStaleDatagramsButNeverErrors)
{
    ReaderQueue queue;
    queue.push(refused(0.0)); // first, or it would empty the queue of what follows
    queue.push(datagram(0.0, 1)); // 1500 ms old at the drain
    queue.push(datagram(500.0, 2)); // exactly 1000 ms: still fresh
    queue.push(datagram(1400.0, 3));
    queue.push(datagram(2000.0, 4)); // after the drain's time: age 0

    auto const delivered = queue.drain(1500.0);
    EXPECT_EQ(markers(delivered), (std::vector<uint8_t> { 0xEE, 2, 3, 4 })) << "only the one 1500 ms old is dropped";
    EXPECT_TRUE(queue.drain(1500.0).empty()) << "and is gone, not kept for later";
}

// The connection's own queue in reader mode: bounded at 512 waiting entries, errors always kept.
TEST(ReceivedPacketQueue, BoundsEntriesAndKeepsErrors)
{
    ReceivedPacketQueue queue;
    for (std::size_t i = 0; i < RECEIVED_QUEUE_CAPACITY; ++i)
        EXPECT_TRUE(queue.deliver(datagram(0.0, 1)));
    EXPECT_FALSE(queue.deliver(datagram(0.0, 2)));
    EXPECT_EQ(markers(take_all(queue, 0.0)), std::vector<uint8_t>(RECEIVED_QUEUE_CAPACITY, 1));

    for (std::size_t i = 0; i < RECEIVED_QUEUE_CAPACITY; ++i)
        EXPECT_TRUE(queue.deliver(datagram(0.0, 1)));
    EXPECT_TRUE(queue.deliver(refused(0.0)));
    EXPECT_TRUE(queue.deliver(datagram(0.0, 3)));
    EXPECT_EQ(markers(take_all(queue, 0.0)), (std::vector<uint8_t> { 0xEE, 3 }))
        << "an error entry empties the queue first";
}

TEST(ReceivedPacketQueue, TakeSkipsStaleDatagramsInFront)
{
    ReceivedPacketQueue queue;
    queue.deliver(datagram(0.0, 1));
    queue.deliver(datagram(500.0, 2));
    queue.deliver(datagram(900.0, 3));

    auto const first = queue.take(1600.0);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->packet[0], 3) << "two stale datagrams were discarded";
    EXPECT_FALSE(queue.take(1600.0).has_value());

    queue.deliver(refused(0.0));
    auto const error = queue.take(99999.0);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind, ReceivedPacket::Kind::ReceiveError);
}

}
}
