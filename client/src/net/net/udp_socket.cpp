// The POSIX side of the zone's UDP socket, and the wake-up (an eventfd) of a thread that waits on one.
//
// How the socket errors of the Windows client map here:
// - WSAEWOULDBLOCK (10035), "nothing to read now": EAGAIN or EWOULDBLOCK from a receive with MSG_DONTWAIT.
// - The reader's blocking read with a 250 ms time-out (WSAETIMEDOUT on expiry): poll() with the time-out, which
//   returns 0 when it expires. A duplicated descriptor shares the file status flags (O_NONBLOCK) with the
//   original, so the reader never switches the socket to blocking mode; it waits in poll() and then reads with
//   MSG_DONTWAIT, and the connection's sends use MSG_DONTWAIT too.
// - WSAECONNRESET after an ICMP port-unreachable: ECONNREFUSED on a connected socket. Like every error that is
//   not "nothing to read", it ends the reader.
// - WSAEMSGSIZE for a datagram longer than the buffer: Linux cuts the datagram to the buffer without an error,
//   and the first 520 bytes are kept; everything that parses them checks its own bounds.
// - EINTR has no Windows counterpart: an interrupted call is simply made again.
#include "net/udp_socket.h"

#include "base/verify.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace quellix::net {

namespace {

std::error_code last_error() { return { errno, std::system_category() }; }

bool nothing_waiting(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

packet::ConnectError no_address(std::string_view host)
{
    return { packet::ConnectError::Message { fmt::format("no address found for {}", host) } };
}

packet::ConnectError os_error(std::error_code error) { return { packet::ConnectError::Io { error } }; }

// The resolver's list, freed on every path.
struct AddressList {
    addrinfo* head { nullptr };
    AddressList() = default;
    AddressList(AddressList const&) = delete;
    AddressList& operator=(AddressList const&) = delete;
    ~AddressList()
    {
        if (head != nullptr)
            freeaddrinfo(head);
    }
};

// The one lookup of a zone's host: the resolver's list into `list`, and the entry a UDP socket connects to.
Result<addrinfo const*, packet::ConnectError> look_up(std::string_view host, uint16_t port, AddressList& list)
{
    // The host comes from the command line or the saved settings: a text with a NUL inside would be cut short
    // by the resolver, so it names nothing.
    std::string const host_text { host };
    if (host_text.find('\0') != std::string::npos)
        return Unexpected(no_address(host));

    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    hints.ai_flags = AI_NUMERICSERV;
    std::string const service = std::to_string(port);
    if (getaddrinfo(host_text.c_str(), service.c_str(), &hints, &list.head) != 0 || list.head == nullptr)
        return Unexpected(no_address(host));

    std::vector<addrinfo const*> candidates;
    std::vector<AddressFamily> families;
    for (addrinfo const* entry = list.head; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6)
            continue;
        candidates.push_back(entry);
        families.push_back(entry->ai_family == AF_INET ? AddressFamily::Ipv4 : AddressFamily::Ipv6);
    }
    if (candidates.empty())
        return Unexpected(no_address(host));
    return candidates[choose_peer_address(families)];
}

}

std::size_t choose_peer_address(std::span<AddressFamily const> resolved)
{
    QX_VERIFY(!resolved.empty());
    for (std::size_t i = 0; i < resolved.size(); ++i) {
        if (resolved[i] == AddressFamily::Ipv4)
            return i;
    }
    return 0;
}

UdpSocket::UdpSocket(UdpSocket&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1))
{
}

UdpSocket::~UdpSocket() { close(); }

void UdpSocket::close()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
}

Result<ResolvedZone, packet::ConnectError> resolve_zone(std::string_view host, uint16_t port)
{
    AddressList list;
    addrinfo const* chosen = TRY(look_up(host, port, list));
    char text[NI_MAXHOST] {};
    if (getnameinfo(chosen->ai_addr, chosen->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0)
        return Unexpected(no_address(host));
    return ResolvedZone { text, port };
}

Result<UdpSocket, packet::ConnectError> UdpSocket::open(std::string_view host, uint16_t port)
{
    AddressList list;
    addrinfo const* peer = TRY(look_up(host, port, list));

    int const descriptor = ::socket(peer->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (descriptor < 0)
        return Unexpected(os_error(last_error()));
    UdpSocket socket(descriptor);

    sockaddr_storage local {};
    socklen_t local_length = 0;
    if (peer->ai_family == AF_INET) {
        auto* any = reinterpret_cast<sockaddr_in*>(&local);
        any->sin_family = AF_INET;
        any->sin_addr.s_addr = htonl(INADDR_ANY);
        local_length = sizeof(sockaddr_in);
    } else {
        auto* any = reinterpret_cast<sockaddr_in6*>(&local);
        any->sin6_family = AF_INET6;
        any->sin6_addr = in6addr_any;
        local_length = sizeof(sockaddr_in6);
    }
    if (::bind(descriptor, reinterpret_cast<sockaddr const*>(&local), local_length) != 0)
        return Unexpected(os_error(last_error()));
    if (::connect(descriptor, peer->ai_addr, peer->ai_addrlen) != 0)
        return Unexpected(os_error(last_error()));

    int const status_flags = ::fcntl(descriptor, F_GETFL);
    if (status_flags < 0 || ::fcntl(descriptor, F_SETFL, status_flags | O_NONBLOCK) != 0)
        return Unexpected(os_error(last_error()));
    return socket;
}

Result<void, std::error_code> UdpSocket::send(std::span<uint8_t const> datagram) const
{
    for (;;) {
        ssize_t const sent = ::send(m_descriptor, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent >= 0)
            return {};
        // No room in the socket's buffers for now: the datagram is lost, as the network may lose any, and the
        // reliable layer sends again what must arrive. Only a failure of the link itself ends a session.
        if (nothing_waiting(errno) || errno == ENOBUFS)
            return {};
        if (errno != EINTR)
            return Unexpected(last_error());
    }
}

Result<std::optional<std::size_t>, std::error_code> UdpSocket::try_receive(std::span<uint8_t> buffer) const
{
    for (;;) {
        ssize_t const received = ::recv(m_descriptor, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (received >= 0)
            return std::optional<std::size_t> { static_cast<std::size_t>(received) };
        int const error = errno;
        if (nothing_waiting(error))
            return std::optional<std::size_t> {};
        if (error != EINTR)
            return Unexpected(std::error_code(error, std::system_category()));
    }
}

Result<bool, std::error_code> UdpSocket::wait_readable(std::chrono::milliseconds timeout) const
{
    pollfd watched { m_descriptor, POLLIN, 0 };
    int const ready = ::poll(&watched, 1, static_cast<int>(timeout.count()));
    if (ready > 0)
        return true; // a datagram, or an error (POLLERR) that the next read reports
    if (ready == 0 || errno == EINTR)
        return false;
    return Unexpected(last_error());
}

Result<UdpSocket::WaitResult, std::error_code> UdpSocket::wait_readable(
    std::chrono::milliseconds timeout, SocketWaker const& waker) const
{
    std::array<pollfd, 2> watched { { { m_descriptor, POLLIN, 0 }, { waker.m_descriptor, POLLIN, 0 } } };
    int const ready = ::poll(watched.data(), watched.size(), static_cast<int>(timeout.count()));
    if (ready < 0 && errno != EINTR)
        return Unexpected(last_error());
    WaitResult result;
    if (ready > 0) {
        result.readable = watched[0].revents != 0;
        result.woken = watched[1].revents != 0 && waker.consume();
    }
    return result;
}

namespace {

Result<SocketAddress, std::error_code> socket_address(int descriptor, bool peer)
{
    SocketAddress address;
    socklen_t length = sizeof address.storage;
    auto* raw = reinterpret_cast<sockaddr*>(address.storage.data());
    if ((peer ? ::getpeername(descriptor, raw, &length) : ::getsockname(descriptor, raw, &length)) != 0)
        return Unexpected(last_error());
    address.length = static_cast<uint32_t>(length);
    return address;
}

}

Result<SocketAddress, std::error_code> UdpSocket::local_address() const { return socket_address(m_descriptor, false); }

Result<SocketAddress, std::error_code> UdpSocket::peer_address() const { return socket_address(m_descriptor, true); }

Result<UdpSocket, std::error_code> UdpSocket::duplicate() const
{
    int const copy = ::fcntl(m_descriptor, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return Unexpected(last_error());
    return UdpSocket(copy);
}

// --- The wake-up ---

SocketWaker::SocketWaker(SocketWaker&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1))
{
}

SocketWaker& SocketWaker::operator=(SocketWaker&& other) noexcept
{
    if (this != &other) {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = std::exchange(other.m_descriptor, -1);
    }
    return *this;
}

SocketWaker::~SocketWaker()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

Result<SocketWaker, std::error_code> SocketWaker::create()
{
    int const descriptor = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (descriptor < 0)
        return Unexpected(last_error());
    return SocketWaker(descriptor);
}

void SocketWaker::wake() const
{
    uint64_t const one = 1;
    // The counter only saturates after 2^64 - 2 wake-ups nobody took; a failed write then loses nothing.
    while (::write(m_descriptor, &one, sizeof one) < 0 && errno == EINTR) { }
}

bool SocketWaker::consume() const
{
    uint64_t count = 0;
    while (::read(m_descriptor, &count, sizeof count) < 0) {
        if (errno != EINTR)
            return false;
    }
    return count != 0;
}

}
