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
/// The modulus divided by the multiplier, Schrage's quotient.
inline constexpr int32_t PARK_MILLER_QUOTIENT = 127773;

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

}
