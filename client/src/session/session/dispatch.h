// What the session does with each server packet. The packets are the zone's, parsed and bounded by the
// protocol layer; the dispatch adds no allocation of its own per packet byte.
//
// The cases live by family: the players' packets in dispatch_players.cpp, the arena's in dispatch_arena.cpp (the
// login answer in login.cpp). Extension: a packet type acted on gets an overload in its family's visitor; every
// type without one is passed over.
#pragma once

#include "base/result.h"
#include "net/connection.h"
#include "net/packet/server_packet.h"
#include "persistence/game_settings.h"

#include <optional>

namespace quellix::session {

struct Client;

/// Rebuilds the statbox when a packet since the last rebuild asked for it. The packets of a step only mark it:
/// a zone that sends hundreds of score or arrival packets in a step, with thousands of players listed, costs one
/// rebuild rather than one a packet. The box then shows the rows of the step's end; a selected player who left
/// during the step hands the selection to whoever stands in the row the box last showed it in.
void rebuild_stale_statbox(Client& client);

/// Acts on one server packet. `answered_file` is the pending file a downloaded file answered.
Result<void, net::packet::ConnectError> dispatch_server_packet(Client& client,
    persistence::GameSettings const& settings, net::packet::ServerPacket const& packet,
    std::optional<net::PendingFile> const& answered_file);

}
