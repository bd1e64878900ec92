// The test zone's chat relay.
#include "support/test_zone/chat_relay.h"

#include "support/wire_bytes.h"

#include <algorithm>

namespace quellix::test {

namespace {

constexpr uint8_t CLIENT_CHAT_TYPE = 0x06;
constexpr uint8_t ZONE_CHAT_TYPE = 0x07;
constexpr std::size_t HEADER_BYTES = 5;
/// The most text a zone passes on; a client's line holds 249 bytes.
constexpr std::size_t MAX_TEXT_BYTES = 250;

constexpr uint8_t PUBLIC = 2;
constexpr uint8_t TEAM = 3;
constexpr uint8_t TARGET_TEAM = 4;
constexpr uint8_t PRIVATE = 5;

}

std::vector<RelayedChat> relay_chat(
    std::span<uint8_t const> packet, ChatMember const& from, std::span<ChatMember const> others)
{
    // The packet is the client's: its length, chat type, target and text are whatever it sent.
    if (packet.size() < HEADER_BYTES || packet[0] != CLIENT_CHAT_TYPE)
        return {};
    uint8_t const chat_type = packet[1];
    uint8_t const sound = packet[2];
    uint16_t const target = read_u16(packet, 3);
    auto const text_bytes = packet.subspan(HEADER_BYTES, std::min(packet.size() - HEADER_BYTES, MAX_TEXT_BYTES));
    auto const text_end = std::find(text_bytes.begin(), text_bytes.end(), uint8_t { 0 });

    auto const target_member = std::find_if(
        others.begin(), others.end(), [target](ChatMember const& member) { return member.id == target; });
    std::vector<uint16_t> recipients;
    switch (chat_type) {
    case PUBLIC:
        for (auto const& member : others)
            recipients.push_back(member.id);
        break;
    case TEAM:
    case TARGET_TEAM: {
        uint16_t frequency = from.frequency;
        if (chat_type == TARGET_TEAM) {
            if (target_member == others.end())
                return {};
            frequency = target_member->frequency;
        }
        for (auto const& member : others) {
            if (member.frequency == frequency)
                recipients.push_back(member.id);
        }
        break;
    }
    case PRIVATE:
        if (target_member != others.end())
            recipients.push_back(target_member->id);
        break;
    default:
        return {};
    }

    std::vector<uint8_t> relayed { ZONE_CHAT_TYPE, chat_type, sound };
    append_u16(relayed, from.id);
    relayed.insert(relayed.end(), text_bytes.begin(), text_end);
    relayed.push_back(0);
    std::vector<RelayedChat> out;
    for (uint16_t const id : recipients)
        out.push_back(RelayedChat { id, relayed });
    return out;
}

}
