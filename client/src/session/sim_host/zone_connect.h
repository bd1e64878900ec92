// New zone clients for the Reconnect and BackgroundConnect commands. A client factory runs on the simulation
// thread, so it must never wait for a name lookup: the lookup is done first, off that thread (the application's
// connect worker, or `resolve_then_send`), and the factory only opens a socket to the numeric address.
#pragma once

#include "base/result.h"
#include "net/packet/errors.h"
#include "session/client.h"
#include "sim_host/sim_command.h"
#include "sim_host/sim_host.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace quellix::sim_host {

/// A zone's address as numbers ("127.0.0.1", "::1") and its port.
struct ResolvedZone {
    std::string address;
    uint16_t port { 0 };
    bool operator==(ResolvedZone const&) const = default;
};

/// Looks `host` up (this may block for as long as the system's resolver takes) and picks the address a UDP
/// connection would use: the first IPv4 address, else the first. "no address found for <host>" when none.
Result<ResolvedZone, net::packet::ConnectError> resolve_zone(std::string_view host, uint16_t port);

/// A factory that opens a UDP transport to the resolved address (no lookup) and builds a client on it, whose zone
/// files go to the cache folder of that address and port (whatever folder `options` named).
ClientFactory zone_client_factory(ResolvedZone zone, session::ClientOptions options);

/// On a short-lived worker: resolves `host`, then sends Reconnect (or BackgroundConnect when `background`)
/// with a factory to the address through `commands`; a failed lookup is sent as a factory that fails with it,
/// so the host reports it as it reports any failed connect. False when the worker could not start.
bool resolve_then_send(
    CommandSender commands, std::string host, uint16_t port, session::ClientOptions options, bool background);

}
