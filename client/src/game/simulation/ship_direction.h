// The 40 headings of a ship, from a fixed table so that every result built on them is the same on every
// system, whatever its maths library.
#pragma once

#include <cstdint>

namespace quellix::simulation {

/// Rotation steps of a full turn: 9 degrees each, 0 pointing up, clockwise.
inline constexpr uint8_t ROTATION_STEPS = 40;

/// cos A and sin A of a rotation's angle A = ((40 - rotation) x 9 + 90) degrees, as f32; the heading in screen
/// coordinates (y down) is (cos A, -sin A).
struct ShipDirection {
    float cos_a { 0.0f };
    float sin_a { 0.0f };
};

/// The direction of a rotation, taken modulo 40.
ShipDirection ship_direction(uint8_t rotation);

}
