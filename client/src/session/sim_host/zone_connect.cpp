// Zone clients for reconnection: the name lookup off the simulation thread, and the factory.
#include "sim_host/zone_connect.h"

#include "base/thread.h"
#include "net/transport.h"
#include "net/udp_socket.h"
#include "platform/zone_files.h"

#include <netdb.h>
#include <sys/socket.h>
#include <vector>

namespace quellix::sim_host {

namespace {

constexpr char const* RESOLVE_THREAD_NAME = "zone-resolve";

net::packet::ConnectError no_address(std::string_view host)
{
    return { net::packet::ConnectError::Message { "no address found for " + std::string(host) } };
}

}

Result<ResolvedZone, net::packet::ConnectError> resolve_zone(std::string_view host, uint16_t port)
{
    // A host with a NUL inside would be cut short by the resolver and name another one.
    if (host.find('\0') != host.npos)
        return Unexpected(no_address(host));
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    hints.ai_flags = AI_NUMERICSERV;
    std::string const host_text(host);
    std::string const service = std::to_string(port);
    addrinfo* list = nullptr;
    if (getaddrinfo(host_text.c_str(), service.c_str(), &hints, &list) != 0 || list == nullptr)
        return Unexpected(no_address(host));
    std::vector<addrinfo const*> candidates;
    std::vector<net::AddressFamily> families;
    for (addrinfo const* entry = list; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6)
            continue;
        candidates.push_back(entry);
        families.push_back(entry->ai_family == AF_INET ? net::AddressFamily::Ipv4 : net::AddressFamily::Ipv6);
    }
    std::optional<ResolvedZone> resolved;
    if (!candidates.empty()) {
        addrinfo const* chosen = candidates[net::choose_peer_address(families)];
        char text[NI_MAXHOST] {};
        if (getnameinfo(chosen->ai_addr, chosen->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0)
            resolved = ResolvedZone { text, port };
    }
    freeaddrinfo(list);
    if (!resolved)
        return Unexpected(no_address(host));
    return *resolved;
}

ClientFactory zone_client_factory(ResolvedZone zone, session::ClientOptions options)
{
    // The zone's files are cached and looked up only under its own address and port.
    options.zone_name = platform::zone_folder_name(zone.address, zone.port);
    return [zone = std::move(zone),
               options = std::move(options)]() -> Result<std::unique_ptr<session::Client>, net::packet::ConnectError> {
        auto transport = TRY(net::open_udp_socket(zone.address, zone.port));
        return session::client_new(std::move(transport), options);
    };
}

bool resolve_then_send(
    CommandSender commands, std::string host, uint16_t port, session::ClientOptions options, bool background)
{
    auto worker = base::Thread::spawn(RESOLVE_THREAD_NAME,
        [commands = std::move(commands), host = std::move(host), port, options = std::move(options), background] {
            ClientFactory factory;
            if (auto resolved = resolve_zone(host, port)) {
                factory = zone_client_factory(std::move(*resolved), options);
            } else {
                factory
                    = [error
                          = resolved.error()]() -> Result<std::unique_ptr<session::Client>, net::packet::ConnectError> {
                    return Unexpected(error);
                };
            }
            if (background)
                commands.send(command::BackgroundConnect { std::move(factory) });
            else
                commands.send(command::Reconnect { std::move(factory) });
        });
    if (!worker)
        return false;
    worker->detach();
    return true;
}

}
