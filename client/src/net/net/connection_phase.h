// The phases of a zone connection, in a header of their own: the World copies the phase for the view, and
// neither needs the connection to name it.
#pragma once

#include <cstdint>
#include <string_view>

namespace quellix::net {

/// Where a connection stands. Authentication, Registering and ArenaLogin are never entered: the login and the
/// arena entry happen in EncryptionHandshake.
enum class ConnectionPhase : uint8_t {
    Initialization = 0,
    EncryptionHandshake = 1,
    Authentication = 2,
    Registering = 3,
    ArenaLogin = 4,
    MapDownload = 5,
    Playing = 6,
    Disconnected = 7,
};

/// The phase's name, "Initialization" ... "Disconnected".
std::string_view to_string(ConnectionPhase);

}
