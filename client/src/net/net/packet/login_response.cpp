// The wire codes of the login reply and the names of the answers.
#include "net/packet/login_response.h"

#include <array>

namespace quellix::net::packet {

namespace {

using enum LoginResponse;

// Index = wire code. The zone numbers PermissionOnly twice (5 and 9), so the codes after 9 sit one above
// their answer's place in the enumeration.
constexpr std::array<LoginResponse, 20> FROM_WIRE {
    Ok,
    Unregistered,
    BadPassword,
    ArenaFull,
    LockedOut,
    PermissionOnly,
    SpectateOnly,
    HighPoints,
    ConnectionSlow,
    PermissionOnly,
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

}

LoginResponse login_response_from_wire(uint8_t code) { return code < FROM_WIRE.size() ? FROM_WIRE[code] : Restricted; }

std::string_view to_string(LoginResponse response)
{
    switch (response) {
    case Ok:
        return "Ok";
    case Unregistered:
        return "Unregistered";
    case BadPassword:
        return "BadPassword";
    case ArenaFull:
        return "ArenaFull";
    case LockedOut:
        return "LockedOut";
    case PermissionOnly:
        return "PermissionOnly";
    case SpectateOnly:
        return "SpectateOnly";
    case HighPoints:
        return "HighPoints";
    case ConnectionSlow:
        return "ConnectionSlow";
    case ServerFull:
        return "ServerFull";
    case InvalidName:
        return "InvalidName";
    case OffensiveName:
        return "OffensiveName";
    case NoBiller:
        return "NoBiller";
    case ServerBusy:
        return "ServerBusy";
    case UsageLow:
        return "UsageLow";
    case Restricted:
        return "Restricted";
    case Demo:
        return "Demo";
    case TooManyDemo:
        return "TooManyDemo";
    case DemoDisabled:
        return "DemoDisabled";
    }
    return "Restricted";
}

}
