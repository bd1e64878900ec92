// LoginResponse: the zone's answer to a login, as the login reply packet carries it.
#pragma once

#include <cstdint>
#include <string_view>

namespace quellix::net::packet {

/// The 19 answers a zone gives to a login; their order is part of the protocol layer's contract.
enum class LoginResponse : uint8_t {
    Ok,
    Unregistered,
    BadPassword,
    ArenaFull,
    LockedOut,
    PermissionOnly,
    SpectateOnly,
    HighPoints,
    ConnectionSlow,
    ServerFull,
    InvalidName,
    OffensiveName,
    NoBiller,
    ServerBusy,
    UsageLow,
    Restricted,
    Demo,
    TooManyDemo,
    DemoDisabled,
};

/// The answer a wire code stands for. Codes 5 and 9 both mean PermissionOnly; every code above 19 means
/// Restricted.
LoginResponse login_response_from_wire(uint8_t code);

/// The answer's name ("BadPassword"), which is also how login failures show it.
std::string_view to_string(LoginResponse);

}
