// Named helpers for the wrapping, saturating and truncating arithmetic of the protocol and the simulation, so
// that no code relies on signed overflow or on the platform's float-to-integer conversion.
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

namespace quellix::base {

// Wrapping arithmetic: the result modulo 2^N, read back in the operand's type.

constexpr uint32_t wrap_add_u32(uint32_t a, uint32_t b) { return a + b; }
constexpr uint32_t wrap_sub_u32(uint32_t a, uint32_t b) { return a - b; }
constexpr uint32_t wrap_mul_u32(uint32_t a, uint32_t b) { return a * b; }
constexpr uint16_t wrap_add_u16(uint16_t a, uint16_t b) { return static_cast<uint16_t>(a + b); }
constexpr int32_t wrap_add_i32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
constexpr int32_t wrap_sub_i32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
constexpr int32_t wrap_mul_i32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// Saturating arithmetic: the exact result clamped to the type's range.

template <std::integral T>
constexpr T sat_add(T a, T b)
{
    T result {};
    if (!__builtin_add_overflow(a, b, &result))
        return result;
    if constexpr (std::is_signed_v<T>)
        return b < 0 ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
    else
        return std::numeric_limits<T>::max();
}

template <std::integral T>
constexpr T sat_sub(T a, T b)
{
    T result {};
    if (!__builtin_sub_overflow(a, b, &result))
        return result;
    if constexpr (std::is_signed_v<T>)
        return b > 0 ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
    else
        return T { 0 };
}

template <std::integral T>
constexpr T sat_mul(T a, T b)
{
    T result {};
    if (!__builtin_mul_overflow(a, b, &result))
        return result;
    if constexpr (std::is_signed_v<T>)
        return (a < 0) != (b < 0) ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
    else
        return std::numeric_limits<T>::max();
}

constexpr int32_t sat_add_i32(int32_t a, int32_t b) { return sat_add(a, b); }
constexpr int32_t sat_sub_i32(int32_t a, int32_t b) { return sat_sub(a, b); }
constexpr uint32_t sat_add_u32(uint32_t a, uint32_t b) { return sat_add(a, b); }

/// An integer converted to a narrower or differently signed integer type, clamped to its range.
template <std::integral To, std::integral From>
constexpr To sat_cast(From value)
{
    if (std::cmp_less(value, std::numeric_limits<To>::min()))
        return std::numeric_limits<To>::min();
    if (std::cmp_greater(value, std::numeric_limits<To>::max()))
        return std::numeric_limits<To>::max();
    return static_cast<To>(value);
}

/// A float converted to an integer by truncation toward zero, clamped to the type's range; NaN gives 0.
template <std::integral To, std::floating_point From>
constexpr To trunc_sat_cast(From value)
{
    if (std::isnan(value))
        return To { 0 };
    // The bounds as floats: min is a power of two (exact); max + 1 is a power of two (exact), so compare with >=.
    constexpr auto min_bound = static_cast<From>(std::numeric_limits<To>::min());
    constexpr auto max_bound_exclusive = static_cast<From>(std::numeric_limits<To>::max() / 2 + 1) * From { 2 };
    if (value <= min_bound)
        return std::numeric_limits<To>::min();
    if (value >= max_bound_exclusive)
        return std::numeric_limits<To>::max();
    return static_cast<To>(value);
}

/// A float rounded half away from zero, then clamped to the integer type's range; NaN gives 0.
template <std::integral To, std::floating_point From>
To round_sat_cast(From value)
{
    return trunc_sat_cast<To>(std::round(value));
}

/// Integer division truncating toward zero; dividing the minimum by -1 saturates instead of trapping.
template <std::signed_integral T>
constexpr T trunc_div(T a, T b)
{
    if (a == std::numeric_limits<T>::min() && b == T { -1 })
        return std::numeric_limits<T>::max();
    return static_cast<T>(a / b);
}

/// The least non-negative remainder of a by b (b != 0): the result lies in [0, |b|).
template <std::signed_integral T>
constexpr T rem_euclid(T a, T b)
{
    if (b == T { -1 })
        return T { 0 };
    T const r = static_cast<T>(a % b);
    if (r >= 0)
        return r;
    return b < 0 ? static_cast<T>(r - b) : static_cast<T>(r + b);
}

/// The quotient that goes with rem_euclid: a = b * div_euclid(a, b) + rem_euclid(a, b).
template <std::signed_integral T>
constexpr T div_euclid(T a, T b)
{
    T const quotient = trunc_div(a, b);
    T const remainder = b == T { -1 } ? T { 0 } : static_cast<T>(a % b);
    if (remainder >= 0)
        return quotient;
    return b > 0 ? static_cast<T>(quotient - 1) : static_cast<T>(quotient + 1);
}

/// Floating remainder in [0, |b|).
template <std::floating_point T>
T rem_euclid(T a, T b)
{
    T const r = std::fmod(a, b);
    return r < 0 ? r + std::fabs(b) : r;
}

}
