// The move and the destructor of ServerPacket, instantiated once.
#include "net/packet/server_packet.h"

namespace quellix::net::packet {

ServerPacket::ServerPacket(ServerPacket&&) noexcept = default;
ServerPacket::~ServerPacket() = default;

}
