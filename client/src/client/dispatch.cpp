// The dispatch of server packets; so far the login answer.
#include "client/dispatch.h"

#include "client/client.h"
#include "client/login.h"

namespace quellix::client {

Result<void, net::packet::ConnectError> dispatch_server_packet(Client& client, persistence::GameSettings const&,
    net::packet::ServerPacket const& packet, std::optional<net::PendingFile> const&)
{
    using SP = net::packet::ServerPacket;
    if (auto const* reply = packet.get_if<SP::LoginReply>())
        return handle_login_reply(client, *reply);
    return {};
}

}
