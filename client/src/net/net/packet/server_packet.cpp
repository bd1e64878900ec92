// The small members of ServerPacket.
#include "net/packet/server_packet.h"

namespace quellix::net::packet {

namespace {

constexpr std::size_t BRICK_DROP_TAG = 32;
constexpr std::size_t KIND_33_EMPTY_TAG = 33;

}

ServerPacket::ServerPacket(ServerPacket const&) = default;
ServerPacket::ServerPacket(ServerPacket&&) noexcept = default;
ServerPacket& ServerPacket::operator=(ServerPacket const&) = default;
ServerPacket& ServerPacket::operator=(ServerPacket&&) noexcept = default;
ServerPacket::~ServerPacket() = default;
bool ServerPacket::operator==(ServerPacket const&) const = default;

uint8_t ServerPacket::type() const
{
    std::size_t const tag = value.index();
    if (tag < BRICK_DROP_TAG)
        return static_cast<uint8_t>(tag + 1);
    if (tag == BRICK_DROP_TAG || tag == KIND_33_EMPTY_TAG)
        return 33;
    return static_cast<uint8_t>(tag);
}

bool ServerPacket::ArenaSettings::operator==(ArenaSettings const& other) const
{
    // The decoded fields all come from the record, so equal records are equal settings.
    if (!settings || !other.settings)
        return !settings && !other.settings;
    return settings->record == other.settings->record;
}

}
