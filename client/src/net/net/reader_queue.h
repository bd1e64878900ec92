// The hand-over of received datagrams from the UDP reader thread to the thread that runs the connection: the
// bounded reader queue, and the connection's own queue of received packets that the simulation host
// fills from it.
//
// Ownership: a ReaderQueue is shared (std::shared_ptr) by exactly one reader thread, which pushes, and the
// simulation thread, which drains; one mutex guards all of it and is held only for one push or one drain, with
// no other lock taken inside. A ReceivedPacketQueue belongs to the connection and is used only by the thread
// that runs it.
#pragma once

#include "net/packet/packet_buffer.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

namespace quellix::net {

/// Datagrams that may wait in a reader queue; more are dropped and counted until the consumer drains.
inline constexpr std::size_t READER_QUEUE_CAPACITY = 256;
/// Entries that may wait in the connection's received-packet queue.
inline constexpr std::size_t RECEIVED_QUEUE_CAPACITY = 512;
/// A datagram older than this when it is drained or taken is dropped: its news is stale and the reliable layer
/// recovers what matters.
inline constexpr double STALE_DATAGRAM_MS = 1000.0;

/// One received datagram, or the receive error that ended a reader, as it travels between threads.
struct ReceivedPacket {
    enum class Kind : uint8_t {
        Data,
        ReceiveError,
    };

    Kind kind { Kind::Data };
    /// Process clock at arrival, ms.
    double received_ms { 0.0 };
    /// The bytes as received (still encrypted for datagrams).
    packet::PacketBuffer packet {};
    /// True for datagrams, which must be decrypted before they are parsed.
    bool encrypted { true };
    /// For ReceiveError.
    std::error_code error {};

    /// A datagram as it came off the wire.
    static ReceivedPacket data(double received_ms, packet::PacketBuffer bytes)
    {
        return { Kind::Data, received_ms, bytes, true, {} };
    }
    /// The error that ended a reader.
    static ReceivedPacket receive_error(double received_ms, std::error_code error)
    {
        return { Kind::ReceiveError, received_ms, {}, false, error };
    }
};

class ReaderQueue {
public:
    ReaderQueue() = default;
    ReaderQueue(ReaderQueue const&) = delete;
    ReaderQueue& operator=(ReaderQueue const&) = delete;

    /// Queues a datagram, or a receive error, which first empties the queue and is never refused; a datagram
    /// finding READER_QUEUE_CAPACITY waiting is dropped. True when the consumer must be woken: only the first push
    /// after a drain asks, so one wake-up covers any number of datagrams.
    bool push(ReceivedPacket entry);

    /// Takes every waiting entry, oldest first. Datagrams older than STALE_DATAGRAM_MS at `now_ms` are dropped;
    /// error entries are always delivered.
    std::vector<ReceivedPacket> drain(double now_ms);

private:
    std::mutex m_mutex;
    std::deque<ReceivedPacket> m_entries;
    /// A wake-up was asked for and the consumer has not drained since.
    bool m_wake_pending { false };
};

/// The connection's queue of received packets in reader mode, filled by the simulation host from the reader
/// queue's drains and read by the connection's receive.
class ReceivedPacketQueue {
public:
    /// Appends a drained entry. An error entry first empties the queue and is always kept; a datagram is
    /// dropped when RECEIVED_QUEUE_CAPACITY entries already wait. True when the entry was kept.
    bool deliver(ReceivedPacket entry);

    /// The oldest entry that is not a datagram older than STALE_DATAGRAM_MS at `now_ms`; stale datagrams in
    /// front of it are discarded.
    std::optional<ReceivedPacket> take(double now_ms);

private:
    std::deque<ReceivedPacket> m_entries;
};

}
