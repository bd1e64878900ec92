// New zone clients for the Reconnect and BackgroundConnect commands. A client factory runs on the simulation
// thread, so it must never wait for a name lookup: the lookup (net::resolve_zone) is done first, off that thread
// (the session start's connect worker, or `resolve_then_send`), and the factory only opens a socket to the
// numeric address.
#pragma once

#include "net/udp_socket.h"
#include "session/client.h"
#include "sim_host/sim_command.h"
#include "sim_host/sim_host.h"

#include <cstdint>
#include <string>

namespace quellix::sim_host {

/// A factory that opens a UDP transport to the resolved address (no lookup) and builds a client on it, whose zone
/// files go to the cache folder of that address and port (whatever folder `options` named).
ClientFactory zone_client_factory(net::ResolvedZone zone, session::ClientOptions options);

/// On a short-lived worker: resolves `host`, then sends Reconnect (or BackgroundConnect when `background`)
/// with a factory to the address through `commands`; a failed lookup is sent as a factory that fails with it,
/// so the host reports it as it reports any failed connect. False when the worker could not start.
bool resolve_then_send(
    CommandSender commands, std::string host, uint16_t port, session::ClientOptions options, bool background);

}
