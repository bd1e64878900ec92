// What the test zone passes on of a chat line one of its players sent, as a zone does: a public line to every
// other player, a team line to the others of the sender's team, a private line to the one player it names, each as
// the zone's chat packet carrying the sender's player id.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quellix::test {

/// A player of the arena as the relay sees it.
struct ChatMember {
    uint16_t id { 0 };
    uint16_t frequency { 0 };
};

/// One zone chat packet for one player.
struct RelayedChat {
    uint16_t to { 0 };
    std::vector<uint8_t> packet;

    bool operator==(RelayedChat const&) const = default;
};

/// The zone's chat packets (type 7) for the client chat packet `packet` (type 6: chat type, sound, target id, text
/// ending in NUL) that `from` sent, for `others`, the arena's other players. Public lines (2) go to every other
/// player, team lines (3) to the others of the sender's frequency, lines to a player's team (4) to the others of
/// the target's frequency, private lines (5) to the target alone when it is another player here. Nothing for other
/// chat types, an unknown target or a packet too short to hold its header. The text is passed on up to its NUL or
/// the packet's end, at most 250 bytes.
std::vector<RelayedChat> relay_chat(
    std::span<uint8_t const> packet, ChatMember const& from, std::span<ChatMember const> others);

}
