// The heading table: each value is the f32 nearest to the exact cosine or sine, so the four right angles are
// exact.
#include "simulation/ship_direction.h"

#include <array>

namespace quellix::simulation {

namespace {

constexpr std::array<ShipDirection, ROTATION_STEPS> DIRECTIONS { {
    { 0.0f, 1.0f }, // 0: 90 degrees
    { 0.156434461f, 0.987688363f }, // 1: 81 degrees
    { 0.309017003f, 0.95105654f }, // 2: 72 degrees
    { 0.453990489f, 0.891006529f }, // 3: 63 degrees
    { 0.587785244f, 0.809017003f }, // 4: 54 degrees
    { 0.707106769f, 0.707106769f }, // 5: 45 degrees
    { 0.809017003f, 0.587785244f }, // 6: 36 degrees
    { 0.891006529f, 0.453990489f }, // 7: 27 degrees
    { 0.95105654f, 0.309017003f }, // 8: 18 degrees
    { 0.987688363f, 0.156434461f }, // 9: 9 degrees
    { 1.0f, 0.0f }, // 10: 0 degrees
    { 0.987688363f, -0.156434461f }, // 11: 351 degrees
    { 0.95105654f, -0.309017003f }, // 12: 342 degrees
    { 0.891006529f, -0.453990489f }, // 13: 333 degrees
    { 0.809017003f, -0.587785244f }, // 14: 324 degrees
    { 0.707106769f, -0.707106769f }, // 15: 315 degrees
    { 0.587785244f, -0.809017003f }, // 16: 306 degrees
    { 0.453990489f, -0.891006529f }, // 17: 297 degrees
    { 0.309017003f, -0.95105654f }, // 18: 288 degrees
    { 0.156434461f, -0.987688363f }, // 19: 279 degrees
    { 0.0f, -1.0f }, // 20: 270 degrees
    { -0.156434461f, -0.987688363f }, // 21: 261 degrees
    { -0.309017003f, -0.95105654f }, // 22: 252 degrees
    { -0.453990489f, -0.891006529f }, // 23: 243 degrees
    { -0.587785244f, -0.809017003f }, // 24: 234 degrees
    { -0.707106769f, -0.707106769f }, // 25: 225 degrees
    { -0.809017003f, -0.587785244f }, // 26: 216 degrees
    { -0.891006529f, -0.453990489f }, // 27: 207 degrees
    { -0.95105654f, -0.309017003f }, // 28: 198 degrees
    { -0.987688363f, -0.156434461f }, // 29: 189 degrees
    { -1.0f, 0.0f }, // 30: 180 degrees
    { -0.987688363f, 0.156434461f }, // 31: 171 degrees
    { -0.95105654f, 0.309017003f }, // 32: 162 degrees
    { -0.891006529f, 0.453990489f }, // 33: 153 degrees
    { -0.809017003f, 0.587785244f }, // 34: 144 degrees
    { -0.707106769f, 0.707106769f }, // 35: 135 degrees
    { -0.587785244f, 0.809017003f }, // 36: 126 degrees
    { -0.453990489f, 0.891006529f }, // 37: 117 degrees
    { -0.309017003f, 0.95105654f }, // 38: 108 degrees
    { -0.156434461f, 0.987688363f }, // 39: 99 degrees
} };

}

ShipDirection ship_direction(uint8_t rotation) { return DIRECTIONS[rotation % ROTATION_STEPS]; }

}
