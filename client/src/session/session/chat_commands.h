// What the player asks of the session by typed commands, menus and keys: the chat line's commands (frequency,
// arena, chat channels, chat lines, sound level, public chat, zoom, ignore list), the ship change and the
// cosmetics requests, with every refusal and reply the player sees.
#pragma once

#include "base/result.h"
#include "chat/chat_input.h"
#include "net/packet/errors.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace quellix::session {

struct Client;

/// Most chat lines the ?lines command sets.
inline constexpr uint8_t MAX_CHAT_LINES = 20;
/// Highest sound level of the ?sound command.
inline constexpr uint8_t MAX_SOUND_LEVEL = 10;
/// The zoom range of the ?scale command.
inline constexpr float MIN_ZOOM = 0.25f;
inline constexpr float MAX_ZOOM = 8.0f;

/// The timed messages of refused requests.
inline constexpr std::string_view SAME_FREQUENCY_MESSAGE = "You are already on that frequency.";
inline constexpr std::string_view FREQUENCY_ENERGY_MESSAGE = "Not enough energy to change frequencies.";
inline constexpr std::string_view ARENA_ENERGY_MESSAGE = "Must have full energy to change arenas.";
inline constexpr std::string_view SAME_SHIP_MESSAGE = "You are already in that type of ship.";
inline constexpr std::string_view SHIP_ENERGY_MESSAGE = "Must have full energy to change ship types.";
/// The tutorial has no zone to hand out another ship or a spectator's seat.
inline constexpr std::string_view TUTORIAL_SHIP_MESSAGE = "The tutorial flies one ship.";

/// Carries out a command that the chat line gave: a frequency or arena change sent to the zone (or refused with
/// a timed message), the subscribed channels replaced, or a setting asked for and answered in the chat.
void run_chat_command(Client& client, chat::ChatCommand const& command);

/// Asks the zone for ship `ship` (1 to 8, or arena_settings::SPECTATOR_SHIP for the spectator's seat). Any request
/// in the tutorial, one for the ship the own player is in, or one while the own ship lacks energy, is refused with a
/// timed message and sends nothing; any other ship number sends nothing. The send's failure is logged and returned.
Result<void, net::packet::SendError> request_ship_change(Client& client, uint8_t ship);

/// What the customisation menu asks the zone about the player's cosmetics.
enum class CosmeticAction : uint8_t {
    /// The list of the owned and the equipped cosmetics.
    FetchList,
    Equip,
    Unequip,
};

struct CosmeticRequest {
    CosmeticAction action { CosmeticAction::FetchList };
    /// The cosmetic equipped or taken off; not sent with a list request.
    uint32_t item { 0 };
    bool operator==(CosmeticRequest const&) const = default;
};

/// Asks the zone for the cosmetics list or to equip or take off a cosmetic. A spectate-only session cannot own
/// cosmetics, and outside the playing phase or in the tutorial the request is refused; both only change the
/// cosmetics state. After a send the state waits for the zone's answer.
Result<void, net::packet::SendError> request_cosmetic(Client& client, CosmeticRequest request);

/// `value` with two decimals, without trailing zeros and then without a trailing point: 1.50 is "1.5", 2.00 is
/// "2", 0.25 stays "0.25".
std::string format_compact_number(float value);

}
