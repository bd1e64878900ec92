// The type byte a parsed server packet was read from, worked out from its alternative by the numbering the
// parser keeps: types 1-32 are the alternatives 0-31, type 33 is 32 or 33, types 34-66 are the alternatives
// 34-66.
#pragma once

#include "net/packet/server_packet.h"

#include <cstdint>

namespace quellix::test {

inline uint8_t server_packet_type(net::packet::ServerPacket const& packet)
{
    auto const tag = packet.value.index();
    if (tag < 32)
        return static_cast<uint8_t>(tag + 1);
    if (tag == 32 || tag == 33)
        return 33;
    return static_cast<uint8_t>(tag);
}

}
