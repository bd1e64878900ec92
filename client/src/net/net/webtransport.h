// The WebTransport form of the zone transport: zone datagrams as the session's datagrams (encrypted as over
// UDP), and file requests and file data as frames on the session's one bidirectional stream, re-emitted as
// stream chunks (net/stream_frames.h).
//
// Threads and ownership:
// - WebTransportShared is shared (std::shared_ptr) by the platform's session thread, which fills the receive
//   queues, drains the outgoing frame queue and sets the session slot, and the thread that runs the connection,
//   which does the rest. Each queue has its own mutex, held only for one push or one take; the session slot's
//   mutex is held only for one datagram send. No lock is taken while another is held, except that a datagram
//   send runs the platform's send under the session slot's lock.
// - The WebTransport record (the transport's data) and its StreamFrameBuffer belong to the connection's thread.
#pragma once

#include "base/result.h"
#include "net/packet/errors.h"
#include "net/reader_queue.h"
#include "net/stream_frames.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

namespace quellix::net {

/// Why a WebTransport operation failed; each has a fixed display text.
enum class WebTransportErrc {
    /// "WebTransport is not connected": no session is established (yet, or any more).
    NotConnected = 1,
    /// The zone or the client ended the session.
    SessionClosed,
    /// A datagram larger than the session accepts.
    DatagramTooLarge,
    /// The zone's stream was cut off (reset) rather than ended.
    StreamReset,
    /// The QUIC connection was lost: the zone stopped answering, or closed it with an error.
    ConnectionLost,
    /// The TLS handshake failed, the zone's certificate included.
    HandshakeFailed,
    /// The zone does not offer WebTransport, or refused the session request.
    SessionRefused,
    /// The zone broke the rules of HTTP/3 or WebTransport.
    ProtocolViolation,
};

std::error_category const& webtransport_category();
std::error_code make_error_code(WebTransportErrc);

}

template <>
struct std::is_error_code_enum<quellix::net::WebTransportErrc> : std::true_type {
};

namespace quellix::net {

/// The platform's established session, as the transport uses it.
class WebTransportSession {
public:
    virtual ~WebTransportSession() = default;
    /// Sends one unreliable datagram on the session; a failure carries a display text.
    virtual Result<void, std::error_code> send_datagram(std::span<uint8_t const> datagram) = 0;
};

/// Frames waiting to be written to the stream, oldest first. Unbounded: only the connection's own file requests
/// go in, one per pending file.
class OutgoingFrameQueue {
public:
    /// `wake` is called after each push, outside the lock, so that the writer takes the frame.
    explicit OutgoingFrameQueue(std::function<void()> wake = {})
        : m_wake(std::move(wake))
    {
    }
    /// Queues a frame; false, and the frame dropped, once the queue is closed.
    bool push(std::vector<uint8_t> frame);
    /// Every waiting frame, oldest first.
    std::vector<std::vector<uint8_t>> take_all();
    /// No frame is taken any more.
    void close();
    bool closed() const;

private:
    mutable std::mutex m_mutex;
    std::deque<std::vector<uint8_t>> m_frames;
    bool m_closed { false };
    std::function<void()> m_wake;
};

/// Bytes read from the stream, in order, then its end: a read error or the close.
class StreamReceiveQueue {
public:
    /// `on_taken` is called with the byte count after each take of bytes, outside the lock: the platform grants
    /// the zone that much more room to send (so what waits here stays within the stream's window).
    explicit StreamReceiveQueue(std::function<void(std::size_t)> on_taken = {})
        : m_on_taken(std::move(on_taken))
    {
    }

    struct Item {
        enum class Kind : uint8_t {
            /// Nothing waits and the stream is open.
            Empty,
            Bytes,
            /// The stream failed; the queue is closed after it.
            Error,
            /// The stream ended and everything before its end was taken.
            Closed,
        };
        Kind kind { Kind::Empty };
        std::vector<uint8_t> bytes {};
        std::error_code error {};
    };

    /// Bytes in the order read; ignored once the end was pushed.
    void push_bytes(std::vector<uint8_t> bytes);
    /// The stream failed: delivered after the bytes before it, then the queue reads as closed.
    void push_error(std::error_code error);
    /// The stream ended: once the bytes before the end are taken, the queue reads as closed.
    void close();
    /// The next item.
    Item take();
    /// Bytes waiting.
    std::size_t queued_bytes() const;

private:
    mutable std::mutex m_mutex;
    std::deque<std::vector<uint8_t>> m_chunks;
    std::size_t m_queued_bytes { 0 };
    std::optional<std::error_code> m_error;
    bool m_ended { false };
    std::function<void(std::size_t)> m_on_taken;
};

/// Entries that may wait in a datagram receive queue; more are dropped and counted until the connection reads.
inline constexpr std::size_t WEBTRANSPORT_DATAGRAM_QUEUE_CAPACITY = 256;
/// Datagrams one receive looks at, at most: the stale ones it skips and the fresh one it returns.
inline constexpr std::size_t WEBTRANSPORT_DATAGRAMS_PER_RECEIVE = 256;

/// Received session datagrams with their arrival time, oldest first, bounded.
class DatagramReceiveQueue {
public:
    /// Queues a datagram; false (counted as dropped) when WEBTRANSPORT_DATAGRAM_QUEUE_CAPACITY already wait.
    bool push(ReceivedPacket datagram);
    /// The oldest datagram, if any.
    std::optional<ReceivedPacket> take();
    uint64_t dropped_full() const;
    std::size_t size() const;

private:
    mutable std::mutex m_mutex;
    std::deque<ReceivedPacket> m_datagrams;
    uint64_t m_dropped_full { 0 };
};

/// What the platform's thread and the connection's thread share.
class WebTransportShared {
public:
    /// `wake_platform` is called (from any thread) when the platform has work: a frame to write, or stream
    /// bytes taken that it may grant room for; `on_stream_taken` receives the byte counts taken.
    WebTransportShared(std::function<void()> wake_platform = {}, std::function<void(std::size_t)> on_stream_taken = {})
        : outgoing(std::move(wake_platform))
        , stream(std::move(on_stream_taken))
    {
    }

    /// The session slot: set when the session is established, which also sets the ready flag; cleared when it
    /// ends. The session must stay alive while it is in the slot.
    void establish(WebTransportSession* session);
    void clear_session();
    /// The session is established: the handshake may begin.
    bool ready() const { return m_ready.load(std::memory_order_acquire); }

    OutgoingFrameQueue outgoing;
    StreamReceiveQueue stream;
    DatagramReceiveQueue datagrams;

private:
    friend Result<void, std::error_code> send_datagram(WebTransportShared&, std::span<uint8_t const>);

    std::mutex m_session_mutex;
    WebTransportSession* m_session { nullptr };
    std::atomic<bool> m_ready { false };
};

/// The owner of the platform's side of a session: dropping it ends the session and stops its thread.
class WebTransportPlatform {
public:
    virtual ~WebTransportPlatform() = default;
};

/// The WebTransport transport's data: the shared part, the stream frame buffer, and the platform's session.
class WebTransport {
public:
    explicit WebTransport(
        std::shared_ptr<WebTransportShared> shared, std::unique_ptr<WebTransportPlatform> platform = nullptr)
        : m_shared(std::move(shared))
        , m_platform(std::move(platform))
    {
    }
    WebTransport(WebTransport&&) noexcept = default;
    WebTransport& operator=(WebTransport&&) noexcept = default;
    /// Stops the platform's thread, then empties the session slot and closes the outgoing queue.
    ~WebTransport();

    WebTransportShared& shared() { return *m_shared; }
    bool ready() const { return m_shared->ready(); }
    StreamFrameBuffer& frames() { return m_frames; }

private:
    std::shared_ptr<WebTransportShared> m_shared;
    StreamFrameBuffer m_frames;
    std::unique_ptr<WebTransportPlatform> m_platform;
};

/// One datagram on the session: the platform's error on failure, or "WebTransport is not connected" when no
/// session is established.
Result<void, std::error_code> send_datagram(WebTransportShared& shared, std::span<uint8_t const> datagram);

/// Queues the file request frame (build_control_frame) for the stream's writer; dropped without an error when
/// the queue is closed.
void send_control_frame(WebTransportShared& shared, std::string_view name, uint32_t checksum, uint16_t index,
    std::span<uint8_t const> request);

/// The transport's one read: the next stream chunk of a buffered frame; else the stream queue's items in order
/// (bytes are buffered until a chunk comes out, which is the result; a read error is the error; a closed
/// stream is ProxyReceive); once the stream queue is empty, the first datagram not older than STALE_DATAGRAM_MS
/// at `now_ms`, looking at most at WEBTRANSPORT_DATAGRAMS_PER_RECEIVE. Chunks are plain packets stamped
/// `now_ms`; datagrams are encrypted.
Result<std::optional<ReceivedPacket>, packet::ConnectError> receive_webtransport(
    WebTransportShared& shared, StreamFrameBuffer& frames, double now_ms);

}
