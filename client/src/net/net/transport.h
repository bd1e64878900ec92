// The transport a connection reaches its zone through (a connected UDP socket, a WebTransport session, the
// offline transport of the tutorial, or an in-process carrier for protocol tests), the "quellix-udp-reader"
// thread that feeds the reader queue, and the connection's one read of a datagram.
//
// Threads: the transport, its socket and the connection's received-packet queue are used only by the thread
// that runs the connection. The reader thread owns a duplicate of the socket and talks to the connection only
// through the shared ReaderQueue and the wake callback. A WebTransport session's platform thread talks to it
// only through the queues of net/webtransport.h.
#pragma once

#include "base/clock.h"
#include "base/result.h"
#include "base/thread.h"
#include "net/link.h"
#include "net/packet/errors.h"
#include "net/packet/packet_buffer.h"
#include "net/reader_queue.h"
#include "net/udp_socket.h"
#include "net/webtransport.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>

namespace quellix::net {

enum class TransportKind : uint8_t {
    /// A UDP socket connected to the zone.
    Udp,
    /// No socket: sends succeed without effect, nothing is ever received, the handshake never starts.
    Offline,
    /// A datagram carrier inside the process (the links of protocol tests); the connection treats it as UDP.
    InProcess,
    /// A WebTransport session: datagrams on the session, files on its stream.
    WebTransport,
};

/// A datagram carrier that is not a socket: it sends as a DatagramSink and is read without blocking.
class DatagramPort : public DatagramSink {
public:
    /// The next datagram that has arrived, stamped `now_ms`; nothing when none waits, or the receive error.
    virtual Result<std::optional<ReceivedPacket>, std::error_code> try_receive(double now_ms) = 0;
};

/// Where a connection's datagrams go and come from. The connection sends through it as its DatagramSink.
class Transport final : public DatagramSink {
public:
    /// The transport of the offline tutorial.
    static Transport offline() { return Transport(std::nullopt); }
    /// A transport over an opened socket.
    static Transport udp(UdpSocket socket) { return Transport(std::move(socket)); }
    /// A transport over an in-process carrier, which the caller may keep a handle on.
    static Transport in_process(std::shared_ptr<DatagramPort> port)
    {
        Transport transport(std::nullopt);
        transport.m_port = std::move(port);
        return transport;
    }

    /// A transport over a WebTransport session, which may still be being established.
    static Transport webtransport(WebTransport session)
    {
        Transport transport(std::nullopt);
        transport.m_webtransport.emplace(std::move(session));
        return transport;
    }

    TransportKind kind() const
    {
        if (m_socket)
            return TransportKind::Udp;
        if (m_webtransport)
            return TransportKind::WebTransport;
        return m_port ? TransportKind::InProcess : TransportKind::Offline;
    }
    bool is_offline() const { return kind() == TransportKind::Offline; }
    /// The socket of a UDP transport; nullptr for the others.
    UdpSocket const* udp_socket() const { return m_socket ? &*m_socket : nullptr; }
    /// The session data of a WebTransport transport; nullptr for the others.
    WebTransport* webtransport() { return m_webtransport ? &*m_webtransport : nullptr; }
    /// The handshake may begin: any transport but the offline one, a WebTransport one once its session is
    /// established.
    bool ready_for_handshake() const
    {
        if (m_webtransport)
            return m_webtransport->ready();
        return !is_offline();
    }

    /// One datagram to the zone, without blocking. The offline transport accepts it and does nothing.
    Result<void, std::error_code> send_datagram(std::span<uint8_t const> datagram) override;

    /// One datagram read without blocking, stamped `now_ms`, for a connection that reads its socket itself:
    /// nothing when none waits (always for the offline transport), or the receive error. A WebTransport
    /// transport gives its next datagram or stream chunk (receive_webtransport).
    Result<std::optional<ReceivedPacket>, packet::ConnectError> try_receive(double now_ms);

private:
    explicit Transport(std::optional<UdpSocket> socket)
        : m_socket(std::move(socket))
    {
    }

    std::optional<UdpSocket> m_socket;
    std::shared_ptr<DatagramPort> m_port;
    std::optional<WebTransport> m_webtransport;
};

/// A UDP transport to `host` and `port` (see UdpSocket::open for the address chosen and the errors).
Result<Transport, packet::ConnectError> open_udp_socket(std::string_view host, uint16_t port);

/// The full name of the reader thread; the OS is given a shortened one.
inline constexpr std::string_view UDP_READER_THREAD_NAME = "quellix-udp-reader";
/// How long the reader waits for a datagram before it looks at its stop flag again.
inline constexpr std::chrono::milliseconds READER_RECEIVE_TIMEOUT { 250 };

/// Called on the reader thread when a push asks for the consumer to wake, with the queue it pushed to. The
/// simulation host passes a callback that sends it its packets command; an empty callback wakes nobody, and the
/// queue then waits for whoever drains it.
using ReaderWake = std::function<void(std::shared_ptr<ReaderQueue> const&)>;

/// The clock that stamps arriving datagrams: the clock the session runs on, so that arrival stamps and the
/// simulation's steps read the same time (tests pass a fixed one). It must outlive the reader thread.
using ArrivalClock = base::Clock const&;

/// The handle of a running reader thread. Dropping it (or `stop`) sets the stop flag and waits for the thread,
/// which notices within about READER_RECEIVE_TIMEOUT.
class UdpReader {
public:
    /// Takes over a started reader thread and the stop flag it watches.
    UdpReader(std::shared_ptr<std::atomic<bool>> stop_flag, base::Thread thread)
        : m_stop(std::move(stop_flag))
        , m_thread(std::move(thread))
    {
    }
    UdpReader(UdpReader&&) noexcept = default;
    UdpReader(UdpReader const&) = delete;
    UdpReader& operator=(UdpReader const&) = delete;
    ~UdpReader() { stop(); }

    /// Sets the stop flag and waits for the thread to end.
    void stop();
    /// Waits for the thread to end by itself, which it does only after a receive error.
    void join();

private:
    std::shared_ptr<std::atomic<bool>> m_stop;
    base::Thread m_thread;
};

/// Starts the reader thread on a duplicate of the UDP transport's socket. It pushes every datagram it receives
/// into `queue` and calls `wake` when the push asks for it; a receive error is pushed as the final entry and
/// ends the thread. Fails for the offline transport, and when the socket cannot be duplicated or the thread
/// cannot start.
Result<UdpReader, std::error_code> start_udp_reader(Transport const& transport, ReaderWake wake,
    std::shared_ptr<ReaderQueue> queue, std::shared_ptr<std::atomic<bool>> stop_flag,
    ArrivalClock clock = base::process_clock());

/// The reader thread's body; runs until `stop_flag` is set (checked before every wait) or a receive fails.
void udp_reader_main(UdpSocket const& socket, ReaderWake const& wake, std::shared_ptr<ReaderQueue> const& queue,
    std::atomic<bool> const& stop_flag, ArrivalClock clock);

/// A received datagram, decrypted, with its arrival time.
struct ReceivedDatagram {
    packet::PacketBuffer bytes;
    double received_ms { 0.0 };
};

/// The connection's read of one datagram. In reader mode it takes the next entry of `received` that is not
/// stale (the socket is not read); otherwise it reads the transport once without blocking. A datagram is
/// decrypted (when it came encrypted) and counted by `link`. The result is the datagram, nothing, or the receive
/// error; on an error the caller moves a playing connection to disconnected.
Result<std::optional<ReceivedDatagram>, packet::ConnectError> receive_datagram(
    Transport& transport, Link& link, ReceivedPacketQueue& received, bool reader_mode, double now_ms);

}
