// The pilots of the test zone's arenas, who circle a point at three radii, facing the way they fly, and fire bullets
// and bombs straight ahead; the walled square they circle in; and the arenas' settings, in which no weapon does
// damage, so that no shot of theirs can end a player's ship, whatever the timing.
#pragma once

#include "support/arena_settings_builder.h"
#include "support/test_zone/udp_zone.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace quellix::test {

// Weapon words: the type in bits 0-4, the level in bits 5-6; bit 15 is a bullet's multifire flag.
inline constexpr uint16_t PILOT_BULLET = 1;
inline constexpr uint16_t PILOT_BOMB = 3;
inline constexpr uint16_t PILOT_MULTIFIRE = 0x8000;
constexpr uint16_t weapon_level(uint16_t value) { return static_cast<uint16_t>(value << 5); }

/// A pilot circling a point. Its shots alternate between its two weapon words.
struct Orbiter {
    uint16_t id;
    char const* name;
    uint8_t ship;
    double radius_px;
    /// Seconds per turn; a negative period turns anticlockwise.
    double period_s;
    /// Where on the circle it starts, in turns clockwise from straight above.
    double phase;
    std::array<uint16_t, 2> weapons;
    double fire_every_ms;
};

inline constexpr std::array<Orbiter, 3> ORBITERS { {
    { 2, "Wingman", 2, 96.0, 5.0, 0.25, { PILOT_BULLET | weapon_level(1), PILOT_BULLET | weapon_level(1) }, 200.0 },
    { 3, "Falcon", 3, 176.0, -7.0, 0.6,
        { PILOT_BOMB | weapon_level(1), PILOT_BULLET | weapon_level(2) | PILOT_MULTIFIRE }, 300.0 },
    { 4, "Nova", 5, 256.0, 9.0, 0.85,
        { PILOT_BOMB | weapon_level(2), PILOT_BULLET | weapon_level(0) | PILOT_MULTIFIRE }, 400.0 },
} };

/// Where a pilot is `elapsed_s` after the start, with its velocity and heading, as a position packet gives them.
struct OrbitPoint {
    uint16_t x;
    uint16_t y;
    int16_t velocity_x;
    int16_t velocity_y;
    uint8_t rotation;
};

/// The pilot's point on its circle around `centre` (pixels).
OrbitPoint orbit_point(Orbiter const& pilot, std::pair<uint16_t, uint16_t> centre, double elapsed_s);

/// The settings of the test zone's arenas: a ship starts at the map's middle (spawn point 0 with no spread), and no
/// weapon does damage.
ArenaSettingsBuilder circling_arena_settings();

/// Walls around the middle of the map, where the ship starts: the left and right ones show in the window.
std::vector<ZoneTile> walled_square();

}
