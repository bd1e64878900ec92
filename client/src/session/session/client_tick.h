// client_tick: the heartbeat of a session, called once per simulation step. One call mirrors the settings,
// drains the connection and lets the session react to what arrived, runs up to eight 10 ms simulation ticks
// (players, controllers, weapons, flags, prizes, position reports) and hands on the next position packet; the
// view events and sound commands it queues are moved out by the simulation host with the step's snapshot.
//
// The order of the steps is fixed; the steps wired elsewhere are listed in session_steps.h.
#pragma once

#include "base/result.h"
#include "net/connection.h"
#include "net/packet/errors.h"
#include "persistence/game_settings.h"
#include "player/player.h"
#include "session/held_actions.h"
#include "session/session_steps.h"
#include "session/world.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quellix::session {

struct Client;

/// Simulation ticks one call runs at most; a backlog drains over several calls.
inline constexpr uint32_t MAX_TICKS_PER_CALL = 8;
/// Connection events one call takes at most.
inline constexpr uint32_t MAX_EVENTS_PER_CALL = 512;
/// Bricks the packets one call takes may lay or run out: once past it, the call takes no more packets (the one that
/// passed it is taken whole, at most a line across the map) and the rest wait for the next call. A line of 17 bytes
/// lays up to 1,449 bricks; without this, a burst of lines would cost its step as much as the burst asked. Four
/// lines of 1,024 bricks a step take in what a zone sending 7 KB of lines a second sends.
inline constexpr std::size_t MAX_BRICK_CHANGES_PER_CALL = 4096;
/// A backlog of this many ticks is reported once, and ...
inline constexpr int32_t UPDATE_GAP_WARN_TICKS = 501;
/// ... may be reported again once it has fallen below this.
inline constexpr int32_t UPDATE_GAP_CLOSED_TICKS = 9;
/// Elapsed ticks a tutorial call counts at most.
inline constexpr int32_t MAX_TUTORIAL_ELAPSED_TICKS = 100;
/// Local ticks between two sends of the own banner.
inline constexpr int32_t BANNER_RESEND_TICKS = 550;

/// The chat line that tells the player the zone went silent.
inline constexpr std::string_view NO_DATA_WARNING = "WARNING: Disconnected from server (no data)";
/// The chat line that tells the player a new connection took the lost one's place and the pilot is back.
inline constexpr std::string_view RECONNECTED_LINE = "Reconnected to the server: back in the arena.";

/// The chat line that tells the player why the connection ended: NO_DATA_WARNING for a silent zone, else
/// "WARNING: Disconnected from server (<reason>)".
std::string connection_end_line(net::packet::ConnectError const& reason);

/// The connection's figures the view shows, as they stand now.
ConnectionCopy connection_copy(net::Connection const& connection);

/// One simulation step of `client` with the application's settings and the keys' input, at the time of the
/// client's clock. Returns the simulation ticks run (0 to 8), or the error that ends the step: an offline-start
/// packet's, a received packet's handling, the arena entry's, a closed or failed connection's, or the position
/// packet's send. A send that fails ends the connection. Once the connection is over (the zone's disconnect
/// order, its silence, a failed send or receive, a refused login or map) every call fails at once with the reason
/// it ended, and nothing of the arena moves any more; the first such call tells the player in the chat.
Result<uint32_t, net::packet::ConnectError> client_tick(
    Client& client, persistence::GameSettings const& settings, SimInput& input);

/// The demonstration cosmetic (a burning name at the default intensity), one list that every wearer shares.
player::SharedPlayerEntries demo_cosmetic();
/// COSMETICS_DEMO: every player without a cosmetic, bots aside, wears the demonstration cosmetic.
void wear_demo_cosmetics(player::PlayerTable& players);

/// The ticks a tutorial call runs at local tick `now`: the elapsed ticks (0 to 100) at the tutorial's speed
/// with the fraction carried from the previous calls, at most 8; none while the tutorial is paused and not done.
uint32_t tutorial_catch_up(TutorialPace& pace, uint32_t now);

}
