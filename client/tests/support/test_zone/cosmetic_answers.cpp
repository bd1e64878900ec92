// The test zone's answers to the customisation menu's requests.
#include "support/test_zone/cosmetic_answers.h"

#include "support/wire_bytes.h"

#include <string_view>
#include <vector>

namespace quellix::test {

namespace {

/// The zone's answer (type 66): the cosmetics the player owns, here the one every pilot is lent.
constexpr uint8_t COSMETICS_TYPE = 66;
constexpr uint32_t LENT_COSMETIC_ID = 1;
/// The burning name, the nametag the menu knows.
constexpr uint16_t BURNING_NAME_KEY = 1;
constexpr std::string_view LENT_COSMETIC_NAME = "Lent by the test zone";

// The owned list (kind 0) with the one lent cosmetic: permanent, no data.
std::vector<uint8_t> owned_cosmetics_packet(bool equipped)
{
    std::vector<uint8_t> packet { COSMETICS_TYPE, 1, 0, 0, 1 };
    append_u32(packet, LENT_COSMETIC_ID);
    append_u16(packet, BURNING_NAME_KEY);
    packet.push_back(equipped ? 1 : 0);
    append_u32(packet, 0);
    packet.push_back(0);
    packet.push_back(static_cast<uint8_t>(LENT_COSMETIC_NAME.size()));
    packet.insert(packet.end(), LENT_COSMETIC_NAME.begin(), LENT_COSMETIC_NAME.end());
    return packet;
}

}

std::optional<std::string> answer_cosmetic_request(UdpZone& zone, std::span<uint8_t const> bytes, bool& equipped)
{
    if (bytes.size() < 7 || bytes[0] != COSMETIC_REQUEST_TYPE || bytes[1] != 1)
        return std::nullopt;
    uint8_t const action = bytes[2];
    uint32_t const id = read_u32(bytes, 3);
    std::string line = "cosmetic request " + std::to_string(action) + " " + std::to_string(id);
    if (action != 0 && id != LENT_COSMETIC_ID) {
        zone.send_game({ COSMETICS_TYPE, 1, 2, 2, 0 });
        return line;
    }
    if (action == 1 || action == 2)
        equipped = action == 1;
    zone.send_game(owned_cosmetics_packet(equipped));
    return line;
}

}
