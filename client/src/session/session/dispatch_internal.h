// What the dispatch's families share: the helpers every family calls and each family's entry. Only the dispatch
// files include this.
#pragma once

#include "base/result.h"
#include "net/connection.h"
#include "net/packet/server_packet.h"
#include "persistence/game_settings.h"
#include "session/client.h"
#include "sound/sound_table.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quellix::session::dispatch_detail {

using DispatchResult = Result<void, net::packet::ConnectError>;
using SP = net::packet::ServerPacket;

/// A family's answer: none when the packet is not one of its types.
using FamilyResult = std::optional<DispatchResult>;

/// A packet handled with nothing to report.
inline DispatchResult done() { return {}; }

/// The position gate's answers.
enum class GateResult : uint8_t {
    Applied = 0,
    NotNewer = 1,
    /// Refused: stamped in the future, or far out and still newer than the last update.
    RefusedFuture = 2,
    /// Refused: too old and not newer.
    RefusedStale = 3,
};

/// The age window of a position stamp against the server clock: older or further ahead is refused.
inline constexpr int32_t POSITION_AGE_MIN_TICKS = -30;
inline constexpr int32_t POSITION_AGE_MAX_TICKS = 200;

/// Tells the zone the own ship leaves its host; a failed send is logged.
void send_detach_request(Client& client);
/// `text` as the player asked to see it: a timed message, a chat line, or nothing.
void announce(Client& client, persistence::NotifyArea area, std::string text);
void rebuild_statbox(Client& client);
/// True when the name ends with "[Bot]" (never for names shorter than 5 bytes).
bool is_bot_name(std::string_view name);

/// The session's current tick (the connection's counter).
uint32_t current_tick(Client const& client);
/// The zone's tick now.
uint32_t server_now(Client const& client);

/// The players' packets; none for any other type.
FamilyResult dispatch_player_packet(Client& client, persistence::GameSettings const& settings, SP const& packet);
/// The arena's packets; none for any other type.
FamilyResult dispatch_arena_packet(Client& client, persistence::GameSettings const& settings, SP const& packet,
    std::optional<net::PendingFile> const& answered_file);

/// The stamp a 16-bit packet time stands for: the 31-bit tick nearest to `server_tick` with those low bits.
uint32_t widen_stamp16(uint32_t server_tick, uint16_t stamp);
/// The stamp a 10-bit batched time stands for, from `base` (the server tick).
uint32_t widen_stamp10(uint32_t base, uint16_t stamp10);

}
