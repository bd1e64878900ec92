// The numbers by which the login packet identifies this client build to the zone. They are chosen once and
// sent unchanged by every login (both the first login and the new-user login): a zone that checks them sees one
// build, and changing any of them makes the zone see a different client.
#pragma once

#include <cstdint>

namespace quellix::net::packet {

/// The client version word of the login packet.
inline constexpr uint16_t LOGIN_CLIENT_VERSION = 134;

/// The machine id of the login packet, the same on every machine.
inline constexpr uint32_t LOGIN_MACHINE_ID = 0x5158'0105;

/// The two build words and the build number of the login packet.
inline constexpr uint16_t LOGIN_BUILD_WORD_A = 0x5158;
inline constexpr uint16_t LOGIN_BUILD_WORD_B = 0x0105;
inline constexpr uint32_t LOGIN_BUILD_NUMBER = 0x0000'0105;

/// The fixed id of the login packet (the login record's `fixed_id`).
inline constexpr uint32_t LOGIN_FIXED_ID = 0x5158'4C43;

/// The two fixed numbers of the security answer's client checksum, (key XOR salt) times the multiplier,
/// wrapping at 32 bits. Like the numbers above they identify this client build: a zone that checks the checksum
/// must be given the value this function yields, and changing them makes the zone see another client.
inline constexpr uint32_t CLIENT_CHECKSUM_SALT = 0x5158'0105;
/// Odd, so that different keys give different checksums.
inline constexpr uint32_t CLIENT_CHECKSUM_MULTIPLIER = 0x9E37'79B1;

}
