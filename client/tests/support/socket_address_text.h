// A socket address as text, "127.0.0.1:5000" or "[::1]:5000", for the tests that check where a socket is connected.
#pragma once

#include "net/udp_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>

namespace quellix::test {

inline std::string socket_address_text(net::SocketAddress const& address)
{
    char text[INET6_ADDRSTRLEN] {};
    auto const* raw = reinterpret_cast<sockaddr const*>(address.storage.data());
    if (raw->sa_family == AF_INET) {
        auto const* ipv4 = reinterpret_cast<sockaddr_in const*>(raw);
        inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text);
        return std::string(text) + ":" + std::to_string(ntohs(ipv4->sin_port));
    }
    auto const* ipv6 = reinterpret_cast<sockaddr_in6 const*>(raw);
    inet_ntop(AF_INET6, &ipv6->sin6_addr, text, sizeof text);
    return "[" + std::string(text) + "]:" + std::to_string(ntohs(ipv6->sin6_port));
}

}
