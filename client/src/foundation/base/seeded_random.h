// The seeded pseudo-random steps that client and zone must compute identically: the Park-Miller minimal
// standard generator with the protocol's addend, in the two forms the game uses.
#pragma once

#include "base/arith.h"

#include <cstdint>

namespace quellix::base {

/// The constant added after each Park-Miller step. Zone servers use the same value; the key schedule, the
/// prize generator and the door generator must all take this one.
inline constexpr int32_t SEEDED_GENERATOR_ADDEND = 123;

/// 2^31 - 1, the Park-Miller modulus.
inline constexpr int32_t PARK_MILLER_MODULUS = 2147483647;
inline constexpr int32_t PARK_MILLER_MULTIPLIER = 16807;
/// The modulus divided by the multiplier, Schrage's quotient, and what that division leaves, Schrage's remainder.
inline constexpr int32_t PARK_MILLER_QUOTIENT = 127773;
inline constexpr int32_t PARK_MILLER_REMAINDER = 2836;

/// One step of the key schedule and prize generator: Schrage's form in wrapping 32-bit arithmetic,
/// seed * 16807 - (seed / 127773) * (2^31 - 1), plus the addend; a sum that is not positive is moved up by
/// the modulus (wrapping).
constexpr int32_t schrage_step(int32_t seed)
{
    int32_t const product = wrap_sub_i32(
        wrap_mul_i32(seed, PARK_MILLER_MULTIPLIER), wrap_mul_i32(seed / PARK_MILLER_QUOTIENT, PARK_MILLER_MODULUS));
    int32_t const sum = wrap_add_i32(product, SEEDED_GENERATOR_ADDEND);
    return sum > 0 ? sum : wrap_add_i32(sum, PARK_MILLER_MODULUS);
}

/// One step of the door generator (doors, shrapnel directions, spawn positions): the exact product
/// 16807 * seed reduced to a non-negative remainder modulo 2^31 - 1, plus the addend, less the modulus once
/// when the sum exceeds it. The result lies in [1, 2^31 - 1].
constexpr int32_t door_generator_step(int32_t seed)
{
    int64_t const remainder = rem_euclid<int64_t>(int64_t { seed } * PARK_MILLER_MULTIPLIER, PARK_MILLER_MODULUS);
    int64_t sum = remainder + SEEDED_GENERATOR_ADDEND;
    if (sum > PARK_MILLER_MODULUS)
        sum -= PARK_MILLER_MODULUS;
    return static_cast<int32_t>(sum);
}

/// The door generator stepped `steps` times in O(log steps). Each step is the affine map s -> 16807 s + 123
/// modulo 2^31 - 1, with the residue 0 represented by 2^31 - 1 itself, so any number of steps composes into a
/// single affine map (by repeated squaring) whose result is exactly that of stepping one by one. Zero steps
/// give the seed back unchanged, even one outside [1, 2^31 - 1].
constexpr int32_t door_generator_jump(int32_t seed, uint64_t steps)
{
    if (steps == 0)
        return seed;
    constexpr uint64_t modulus = PARK_MILLER_MODULUS;
    // The map x -> multiplier * x + addend accumulated so far, and the map for the current power of two.
    uint64_t multiplier = 1;
    uint64_t addend = 0;
    uint64_t power_multiplier = PARK_MILLER_MULTIPLIER;
    uint64_t power_addend = SEEDED_GENERATOR_ADDEND;
    // Both factors are below 2^31, so every product fits in 62 bits.
    for (uint64_t remaining = steps; remaining != 0; remaining >>= 1) {
        if ((remaining & 1) != 0) {
            multiplier = multiplier * power_multiplier % modulus;
            addend = (power_multiplier * addend + power_addend) % modulus;
        }
        power_addend = (power_multiplier * power_addend + power_addend) % modulus;
        power_multiplier = power_multiplier * power_multiplier % modulus;
    }
    auto const start = static_cast<uint64_t>(rem_euclid<int64_t>(seed, PARK_MILLER_MODULUS));
    uint64_t const residue = (multiplier * start + addend) % modulus;
    return residue == 0 ? PARK_MILLER_MODULUS : static_cast<int32_t>(residue);
}

}
