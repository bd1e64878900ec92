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

}
