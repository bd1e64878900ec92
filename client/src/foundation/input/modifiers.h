// Modifier bits: one bit per modifier key, so the left and right keys of a family differ.
#pragma once

#include "input/key_code.h"

#include <bit>
#include <cstdint>
#include <optional>

namespace quellix::input {

/// A set of modifier keys, one bit each; only bits 0 to 5 are defined.
using ModifierBits = uint8_t;

inline constexpr ModifierBits MODIFIER_LCTRL = 1;
inline constexpr ModifierBits MODIFIER_RCTRL = 2;
inline constexpr ModifierBits MODIFIER_LSHIFT = 4;
inline constexpr ModifierBits MODIFIER_RSHIFT = 8;
inline constexpr ModifierBits MODIFIER_LALT = 16;
inline constexpr ModifierBits MODIFIER_RALT = 32;

/// Number of defined modifier bits.
inline constexpr unsigned MODIFIER_BIT_COUNT = 6;

/// The bit number (0 to 5) of one of the six modifier keys; none for every other key.
constexpr std::optional<unsigned> modifier_bit_number(KeyCode key)
{
    switch (key) {
    case KeyCode::ControlLeft:
        return 0;
    case KeyCode::ControlRight:
        return 1;
    case KeyCode::ShiftLeft:
        return 2;
    case KeyCode::ShiftRight:
        return 3;
    case KeyCode::AltLeft:
        return 4;
    case KeyCode::AltRight:
        return 5;
    default:
        return std::nullopt;
    }
}

/// The modifier key of a bit number 0 to 5.
constexpr KeyCode modifier_key(unsigned bit_number)
{
    constexpr KeyCode keys[MODIFIER_BIT_COUNT] = { KeyCode::ControlLeft, KeyCode::ControlRight, KeyCode::ShiftLeft,
        KeyCode::ShiftRight, KeyCode::AltLeft, KeyCode::AltRight };
    return keys[bit_number % MODIFIER_BIT_COUNT];
}

/// The other side of the same family: bit number ^ 1.
constexpr unsigned twin_bit_number(unsigned bit_number) { return bit_number ^ 1u; }

/// Number of set bits.
constexpr unsigned modifier_count(ModifierBits bits) { return static_cast<unsigned>(std::popcount(bits)); }

}
