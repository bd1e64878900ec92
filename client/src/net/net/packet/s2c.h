// The server game packet parser: one decrypted game packet (type byte first) into a ServerPacket, Ignored or
// a PacketError.
#pragma once

#include "base/result.h"
#include "net/packet/core_packet.h"
#include "net/packet/errors.h"
#include "net/packet/server_packet.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace quellix::net::packet {

/// The lowest and highest server game packet types.
inline constexpr uint8_t FIRST_SERVER_TYPE = 1;
inline constexpr uint8_t LAST_SERVER_TYPE = 66;

/// The most a parsed packet owns per byte of the packet. The densest are the rich HUD's commands: each record of
/// 3 bytes is counted before the list is made at its size, and a command takes 88 bytes, about 30 bytes a byte
/// (a removal of all elements is a whole record of 3 bytes). The player entry lists of type 65 keep 16 bytes a
/// byte (a 3-byte record with one 3-byte entry and no data becomes a 24-byte record, a 32-byte entry and a shared
/// list of 40 bytes); the 3-byte records of an arena list or a select box row with an empty text (its NUL and a
/// u16) become 40-byte entries; every other record keeps less per byte. With the cap on reassembled packets this
/// bounds what one parse can take.
inline constexpr std::size_t MAX_PARSED_BYTES_PER_PACKET_BYTE = 32;

/// Parses one game packet, type byte included (never empty; reassembled packets may be far longer than 520
/// bytes). Gives `Game`, `Ignored` (types 62 to 66 when their body is malformed, a one-byte type 63) or
/// `Error`: an unknown type, a packet too short for its type, or a text fault. This is the protocol layer's
/// game packet parser.
IncomingPacket parse_s2c_packet(std::span<uint8_t const> bytes);

/// The fixed-width text field of `width` bytes at `offset` of a packet, as UTF-8: the bytes up to the first
/// NUL, or all of them. A field that passes the packet's end is the size error for the packet's type.
Result<std::string, PacketError> read_fixed_text(
    std::span<uint8_t const> packet, std::size_t offset, std::size_t width);

/// The optional tail of a position packet; never fails.
ItemBlock parse_item_block(std::span<uint8_t const> tail);

}
