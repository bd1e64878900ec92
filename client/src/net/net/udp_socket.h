// A zone's name looked up, a connected UDP socket to a zone, and the wake-up a thread waiting on it can be given.
// Every operating-system call of the zone transports (the name lookup, UDP, and the QUIC connection under
// WebTransport) lives in udp_socket.cpp.
#pragma once

#include "base/result.h"
#include "net/packet/errors.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace quellix::net {

enum class AddressFamily : uint8_t {
    Ipv4,
    Ipv6,
};

/// The index of the address a zone host is reached at: the first IPv4 address of the resolved list, or the
/// first address when there is none. `resolved` must not be empty.
std::size_t choose_peer_address(std::span<AddressFamily const> resolved);

/// A zone's address as numbers ("127.0.0.1", "::1") and its port.
struct ResolvedZone {
    std::string address;
    uint16_t port { 0 };
    bool operator==(ResolvedZone const&) const = default;
};

/// Looks `host` up (this may block for as long as the system's resolver takes) and picks the address a UDP
/// socket would connect to (`choose_peer_address`). "no address found for <host>" when there is none. Opening a
/// socket to the numeric address that comes back does no lookup that could block.
Result<ResolvedZone, packet::ConnectError> resolve_zone(std::string_view host, uint16_t port);

/// A socket address as the system's socket interface holds it (a sockaddr of `length` bytes), for libraries that
/// take one.
struct SocketAddress {
    alignas(8) std::array<std::byte, 128> storage {};
    uint32_t length { 0 };
};

/// A wake-up for a thread that waits on a socket: any thread may call `wake`; the waiting thread's
/// `UdpSocket::wait_readable` then returns at once. Wake-ups before the wait are not lost; several count as one.
/// Move-only; closes its descriptor.
class SocketWaker {
public:
    SocketWaker() = default;
    SocketWaker(SocketWaker&& other) noexcept;
    SocketWaker& operator=(SocketWaker&& other) noexcept;
    SocketWaker(SocketWaker const&) = delete;
    SocketWaker& operator=(SocketWaker const&) = delete;
    ~SocketWaker();

    static Result<SocketWaker, std::error_code> create();
    void wake() const;

private:
    friend class UdpSocket;
    explicit SocketWaker(int descriptor)
        : m_descriptor(descriptor)
    {
    }
    // Takes the pending wake-ups; true when there were any.
    bool consume() const;

    int m_descriptor { -1 };
};

/// A UDP socket connected to one peer, so that the system delivers only that peer's datagrams. Its blocking
/// mode never changes after it is opened: every send and every receive asks for non-blocking behaviour itself,
/// and waiting is done with `wait_readable`, so a duplicate used on another thread cannot change how this one
/// behaves. Move-only; closes its descriptor.
class UdpSocket {
public:
    UdpSocket() = default;
    UdpSocket(UdpSocket&& other) noexcept;
    UdpSocket(UdpSocket const&) = delete;
    UdpSocket& operator=(UdpSocket const&) = delete;
    ~UdpSocket();

    /// Resolves `host` and `port`, picks the address (`choose_peer_address`), binds to the wildcard address of
    /// its family with port 0, connects, and makes the socket non-blocking. Only the chosen address is tried. A
    /// host that resolves to nothing is the error "no address found for <host>"; any other failure is the
    /// operating system's error.
    static Result<UdpSocket, packet::ConnectError> open(std::string_view host, uint16_t port);

    /// Sends one datagram without blocking. A full send buffer loses the datagram (as the network would) without an
    /// error; any other failure is the error.
    Result<void, std::error_code> send(std::span<uint8_t const> datagram) const;

    /// Reads one waiting datagram into `buffer` without blocking: its length (a longer datagram is cut to the
    /// buffer), nothing when none waits, or the receive error.
    Result<std::optional<std::size_t>, std::error_code> try_receive(std::span<uint8_t> buffer) const;

    /// Waits until a datagram or an error can be read, at most `timeout`: true when one can, false on time-out.
    Result<bool, std::error_code> wait_readable(std::chrono::milliseconds timeout) const;

    struct WaitResult {
        /// A datagram or an error can be read.
        bool readable { false };
        /// `waker` was woken (the wake-ups are taken).
        bool woken { false };
    };
    /// As `wait_readable`, and also returning when `waker` is woken.
    Result<WaitResult, std::error_code> wait_readable(
        std::chrono::milliseconds timeout, SocketWaker const& waker) const;

    /// The address the socket is bound to, and the peer's.
    Result<SocketAddress, std::error_code> local_address() const;
    Result<SocketAddress, std::error_code> peer_address() const;

    /// A second descriptor for the same socket, for the reader thread.
    Result<UdpSocket, std::error_code> duplicate() const;

private:
    explicit UdpSocket(int descriptor)
        : m_descriptor(descriptor)
    {
    }
    void close();

    int m_descriptor { -1 };
};

}
