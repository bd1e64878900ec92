// Zone clients for reconnection: the bounded name lookups off the simulation thread, and the factory.
#include "sim_host/zone_connect.h"

#include "base/neutralise.h"
#include "base/thread.h"
#include "net/transport.h"
#include "net/udp_socket.h"
#include "platform/zone_files.h"
#include "sim_host/sim_host_log_targets.h"

#include <fmt/format.h>
#include <utility>

namespace quellix::sim_host {

namespace {

constexpr char const* RESOLVE_THREAD_NAME = "zone-resolve";

using ConnectError = net::packet::ConnectError;

class SystemNameLookup final : public NameLookup {
public:
    Result<net::ResolvedZone, ConnectError> resolve(std::string const& host, uint16_t port) override
    {
        return net::resolve_zone(host, port);
    }
};

ClientFactory failing_factory(ConnectError error)
{
    return [error = std::move(error)]() -> Result<std::unique_ptr<session::Client>, ConnectError> {
        return Unexpected(error);
    };
}

ConnectError lookups_busy(std::string_view host)
{
    return { ConnectError::Message {
        fmt::format("the name lookup of {} was not started: {} earlier lookups still wait for the system's answer",
            host, MAX_ZONE_LOOKUPS) } };
}

}

ClientFactory zone_client_factory(net::ResolvedZone zone, session::ClientOptions options)
{
    // The zone's files are cached and looked up only under its own address and port.
    options.zone_name = platform::zone_folder_name(zone.address, zone.port);
    return [zone = std::move(zone),
               options = std::move(options)]() -> Result<std::unique_ptr<session::Client>, ConnectError> {
        auto transport = TRY(net::open_udp_socket(zone.address, zone.port));
        return session::client_new(std::move(transport), options);
    };
}

std::shared_ptr<NameLookup> system_name_lookup() { return std::make_shared<SystemNameLookup>(); }

LookupTicket::LookupTicket(CommandSender commands, bool background)
    : m_commands(std::move(commands))
    , m_background(background)
{
}

void LookupTicket::let_go()
{
    // The sender goes with it: a lookup that never answers keeps nothing of the session alive.
    std::lock_guard lock(m_mutex);
    m_commands.reset();
}

bool LookupTicket::deliver(ClientFactory factory)
{
    // Sent under the lock, so that a let_go that returned first is never overtaken by the answer.
    std::lock_guard lock(m_mutex);
    if (!m_commands)
        return false;
    if (m_background)
        m_commands->send(command::BackgroundConnect { std::move(factory) });
    else
        m_commands->send(command::Reconnect { std::move(factory) });
    return true;
}

struct ZoneLookups::Shared {
    std::shared_ptr<NameLookup> lookup;
    std::mutex mutex;
    std::size_t waiting { 0 };

    bool take_place()
    {
        std::lock_guard lock(mutex);
        if (waiting >= MAX_ZONE_LOOKUPS)
            return false;
        ++waiting;
        return true;
    }
    void give_place()
    {
        std::lock_guard lock(mutex);
        --waiting;
    }
};

ZoneLookups::ZoneLookups(std::shared_ptr<NameLookup> lookup)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->lookup = std::move(lookup);
}

Result<net::ResolvedZone, ConnectError> ZoneLookups::resolve(std::string const& host, uint16_t port) const
{
    if (!m_shared->take_place())
        return Unexpected(lookups_busy(host));
    auto resolved = m_shared->lookup->resolve(host, port);
    m_shared->give_place();
    return resolved;
}

std::shared_ptr<LookupTicket> ZoneLookups::resolve_then_send(
    CommandSender commands, std::string host, uint16_t port, session::ClientOptions options, bool background) const
{
    auto ticket = std::make_shared<LookupTicket>(std::move(commands), background);
    if (!m_shared->take_place()) {
        // Answered at once as a failed lookup: the try fails with why, and no more threads wait on the resolver.
        (void)ticket->deliver(failing_factory(lookups_busy(host)));
        return ticket;
    }
    auto worker = base::Thread::spawn(RESOLVE_THREAD_NAME,
        [shared = m_shared, ticket, host = std::move(host), port, options = std::move(options)]() mutable {
            auto resolved = shared->lookup->resolve(host, port);
            auto factory = resolved ? zone_client_factory(std::move(*resolved), std::move(options))
                                    : failing_factory(resolved.error());
            if (!ticket->deliver(std::move(factory)))
                SIM_HOST_LOG.info("The name lookup of {} answered after its try was given up: the answer is dropped",
                    base::Neutralised { host });
            // The place is given back last: once another lookup may start, this one's answer is sent or dropped.
            shared->give_place();
        });
    if (!worker) {
        m_shared->give_place();
        return nullptr;
    }
    worker->detach();
    return ticket;
}

}
