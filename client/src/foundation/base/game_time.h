// Game time: the tick of 10 ms that the zone, the simulation and the view count in, its conversions to and from
// milliseconds and seconds, the 31-bit tick arithmetic that stays right across the wrap with its deadline test, and
// the step of the sprites' animations.
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>

namespace quellix::base {

/// The length of a tick: the game's clock counts hundredths of a second.
inline constexpr int32_t MS_PER_TICK = 10;
inline constexpr int32_t TICKS_PER_SECOND = 1000 / MS_PER_TICK;

// Conversions with the fraction.

/// A time in milliseconds as ticks, with the fraction.
template <std::floating_point T>
constexpr T ms_to_ticks(T ms)
{
    return ms / static_cast<T>(MS_PER_TICK);
}

/// A number of ticks as milliseconds.
template <std::floating_point T>
constexpr T ticks_to_ms(T ticks)
{
    return ticks * static_cast<T>(MS_PER_TICK);
}

/// A number of ticks as seconds.
template <std::floating_point T>
constexpr T ticks_to_seconds(T ticks)
{
    return ticks / static_cast<T>(TICKS_PER_SECOND);
}

/// The milliseconds from `ms` (not negative) to the start of the next tick: a whole tick when `ms` is a tick's
/// start.
inline double ms_to_next_tick(double ms)
{
    return static_cast<double>(MS_PER_TICK) - std::fmod(ms, static_cast<double>(MS_PER_TICK));
}

// Whole-number conversions: what a report, a text or a count of steps carries. A fraction is dropped (toward
// zero) unless the name says otherwise.

/// Whole ticks in `ms` milliseconds.
template <std::integral T>
constexpr T ms_to_whole_ticks(T ms)
{
    return static_cast<T>(ms / static_cast<T>(MS_PER_TICK));
}

/// The whole ticks nearest to `ms` milliseconds (not negative), half a tick counting as a whole one.
template <std::integral T>
constexpr T ms_to_nearest_ticks(T ms)
{
    return static_cast<T>((ms + static_cast<T>(MS_PER_TICK / 2)) / static_cast<T>(MS_PER_TICK));
}

/// A number of ticks as milliseconds.
template <std::integral T>
constexpr T ticks_to_whole_ms(T ticks)
{
    return static_cast<T>(ticks * static_cast<T>(MS_PER_TICK));
}

/// Whole tenths of a second in `ticks`.
template <std::integral T>
constexpr T ticks_to_whole_tenths(T ticks)
{
    return static_cast<T>(ticks / static_cast<T>(TICKS_PER_SECOND / 10));
}

/// Whole seconds in `ticks`.
template <std::integral T>
constexpr T ticks_to_whole_seconds(T ticks)
{
    return static_cast<T>(ticks / static_cast<T>(TICKS_PER_SECOND));
}

/// The seconds that `ticks` (not negative) reach into: a part of a second counts as a whole one.
template <std::integral T>
constexpr T ticks_to_seconds_rounded_up(T ticks)
{
    return static_cast<T>(ticks_to_whole_seconds(ticks) + (ticks % static_cast<T>(TICKS_PER_SECOND) != 0 ? 1 : 0));
}

// Ticks: game times in hundredths of a second, kept in 31 bits. Differences are taken modulo 2^31 and read
// as signed 31-bit values, so comparisons stay right across the wrap.

inline constexpr uint32_t TICK_MASK = 0x7FFF'FFFFu;

/// `tick` advanced by `delta` ticks (which may be negative), wrapped to 31 bits.
constexpr uint32_t tick_add(uint32_t tick, int32_t delta) { return (tick + static_cast<uint32_t>(delta)) & TICK_MASK; }

/// a - b modulo 2^31, read as a signed 31-bit value in [-2^30, 2^30).
constexpr int32_t tick_diff(uint32_t a, uint32_t b)
{
    uint32_t const d = (a - b) & TICK_MASK;
    // Setting bit 31 sign-extends the 31-bit value: d + 2^31 read as int32 is d - 2^31.
    return static_cast<int32_t>(d >= 0x4000'0000u ? d | 0x8000'0000u : d);
}

/// True when tick a lies after tick b (within half the 31-bit range).
constexpr bool tick_after(uint32_t a, uint32_t b) { return tick_diff(a, b) > 0; }

/// True when tick t has reached deadline d: bit 30 of t - d clear, so the deadline's own tick counts.
constexpr bool tick_reached(uint32_t t, uint32_t d) { return tick_diff(t, d) >= 0; }

/// The ticks from `since` to `now` modulo 2^31, unsigned: a `since` after `now` reads as nearly 2^31 ticks.
constexpr uint32_t tick_elapsed(uint32_t now, uint32_t since) { return (now - since) & TICK_MASK; }

// Animation.

/// The sprites' animations (flags, prizes, ships' effects, the HUD's gauges, mines, bombs and balls) show a new
/// frame every this many ticks.
inline constexpr uint32_t ANIMATION_STEP_TICKS = 10;

/// The animation steps gone by at `tick`: an animation of n frames shows frame animation_step(tick) % n.
constexpr uint32_t animation_step(uint32_t tick) { return tick / ANIMATION_STEP_TICKS; }

}
