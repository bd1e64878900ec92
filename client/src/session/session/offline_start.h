// The first tick of a session without a zone (the offline tutorial): the client plays the zone's part, logging
// itself in and feeding the packets a zone would send (own id, settings, the two players, the map, the security
// request, the own ship) through the same door as the zone's.
#pragma once

#include "arena_settings/arena_settings.h"
#include "base/result.h"
#include "net/packet/errors.h"
#include "persistence/game_settings.h"

#include <cstdint>
#include <string_view>

namespace quellix::session {

struct Client;

inline constexpr std::string_view OFFLINE_PILOT_NAME = "Pilot";
inline constexpr std::string_view OFFLINE_DRONE_NAME = "Drone";
inline constexpr std::string_view OFFLINE_MAP_NAME = "tutorial.lvl";
inline constexpr uint16_t OFFLINE_PILOT_ID = 1;
inline constexpr uint16_t OFFLINE_DRONE_ID = 2;
/// Where the drone waits, in thousandths of a pixel.
inline constexpr int32_t OFFLINE_DRONE_X = 8'200'000;
inline constexpr int32_t OFFLINE_DRONE_Y = 7'816'000;

/// The built-in settings as the offline session changes them: one spawn point at tile (512, 512) with radius 4,
/// no prizes 4 to 6 and no prize generation, and ship 1 with a 250-tick rocket, at least 3 of each item to
/// collect but none to start with, no cloak, stealth, XRadar or antiwarp, and the training ship's gentler flight
/// and hungrier gun (so that the energy lesson takes seconds rather than minutes).
arena_settings::ArenaSettings offline_arena_settings();

/// The offline start; the first error of a packet's handling ends it.
Result<void, net::packet::ConnectError> run_offline_start(Client& client, persistence::GameSettings const& settings);

}
