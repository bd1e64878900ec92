// New zone clients for the Reconnect and BackgroundConnect commands, and the name lookups they start from. A client
// factory runs on the simulation thread, so it must never wait for a name lookup: the lookup is done first, off that
// thread (the session start's connect worker, or a lookup thread of `ZoneLookups::resolve_then_send`), and the
// factory only opens a socket to the numeric address. The system's resolver may take as long as it likes, or never
// answer: the lookups a program waits on at once are bounded, nothing waits for a lookup thread (not even the
// program's end), and an answer that comes after its try was given up builds no client.
#pragma once

#include "net/udp_socket.h"
#include "session/client.h"
#include "sim_host/sim_command.h"
#include "sim_host/sim_host.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quellix::sim_host {

/// A factory that opens a UDP transport to the resolved address (no lookup) and builds a client on it, whose zone
/// files go to the cache folder of that address and port (whatever folder `options` named).
ClientFactory zone_client_factory(net::ResolvedZone zone, session::ClientOptions options);

/// Where a zone's name is looked up: the system's resolver (net::resolve_zone), which may block for as long as it
/// takes, or for ever.
class NameLookup {
public:
    virtual ~NameLookup() = default;
    virtual Result<net::ResolvedZone, net::packet::ConnectError> resolve(std::string const& host, uint16_t port) = 0;
};

/// The system's resolver.
std::shared_ptr<NameLookup> system_name_lookup();

/// Lookups waiting for the resolver at once, at most: a resolver that never answers holds this many threads and no
/// more, however many tries and starts follow.
inline constexpr std::size_t MAX_ZONE_LOOKUPS = 2;

/// A try's hold on the answer of its lookup. Once let go, the answer is dropped whenever it comes: it builds no
/// client, so the zone never sees a connection the program no longer counts.
class LookupTicket {
public:
    LookupTicket(CommandSender commands, bool background);
    /// The answer is not wanted any more. Once this returns, the lookup sends nothing; an answer it sent before is
    /// already in the command channel, ahead of anything sent after this.
    void let_go();
    /// Sends Reconnect (or BackgroundConnect) with `factory` unless the ticket was let go; false when it was.
    bool deliver(ClientFactory factory);

private:
    std::mutex m_mutex;
    std::optional<CommandSender> m_commands;
    bool m_background { false };
};

/// The zone name lookups of one program, at most MAX_ZONE_LOOKUPS waiting on the resolver at once.
class ZoneLookups {
public:
    explicit ZoneLookups(std::shared_ptr<NameLookup> lookup);

    /// Looks `host` up on the calling thread (the session start's connect worker). Fails at once, without asking
    /// the resolver, while MAX_ZONE_LOOKUPS earlier lookups still wait for it.
    Result<net::ResolvedZone, net::packet::ConnectError> resolve(std::string const& host, uint16_t port) const;
    /// On a thread of its own that nothing waits for: resolves `host`, then sends Reconnect (or BackgroundConnect
    /// when `background`) with a factory to the address through `commands`, unless the ticket it returns was let go
    /// by then. A failed lookup, or one that cannot start while MAX_ZONE_LOOKUPS wait, is sent as a factory that
    /// fails with why, so the host reports it as it reports any failed connect. None when no thread could start.
    std::shared_ptr<LookupTicket> resolve_then_send(
        CommandSender commands, std::string host, uint16_t port, session::ClientOptions options, bool background) const;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

}
