// The test zone's answers to the customisation menu's requests, as a zone answers them: the cosmetics the player
// owns (one burning name lent to every pilot), equipped or taken off as the player last chose.
#pragma once

#include "support/test_zone/udp_zone.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace quellix::test {

/// The client's cosmetic request (0x3F: 1, the action, the cosmetic's id).
inline constexpr uint8_t COSMETIC_REQUEST_TYPE = 0x3F;

/// Answers a cosmetic request: the list for action 0; equipping (1) or taking off (2) the lent cosmetic changes its
/// mark (`equipped`) and sends the list again; any other id is refused with a status (kind 2) that it is not the
/// player's. Returns the line that tells it ("cosmetic request <action> <id>"), none for a request too short.
std::optional<std::string> answer_cosmetic_request(UdpZone& zone, std::span<uint8_t const> bytes, bool& equipped);

}
