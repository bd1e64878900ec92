// Link-layer tests look at game packets only as bytes. This game packet parser keeps each packet whole, carried
// in the variant whose body is free bytes, so that what arrives can be compared byte for byte with what was
// sent, whatever type byte and length the test chose.
#pragma once

#include "net/packet/core_packet.h"

#include <cstdint>
#include <span>
#include <vector>

namespace quellix::test {

inline net::packet::IncomingPacket keep_game_bytes(std::span<uint8_t const> bytes)
{
    using net::packet::ServerPacket;
    return net::packet::IncomingPacket::Game { ServerPacket {
        ServerPacket::WordAndBytes { 0, std::vector<uint8_t>(bytes.begin(), bytes.end()) } } };
}

/// The bytes `keep_game_bytes` kept.
inline std::vector<uint8_t> const& kept_game_bytes(net::packet::ServerPacket const& packet)
{
    return std::get<net::packet::ServerPacket::WordAndBytes>(packet.value).bytes;
}

}
