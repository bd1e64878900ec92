// The process clock (milliseconds since the process first read it), the 31-bit tick clock of game time, and
// the local time zone's bias. Code that keeps time takes a Clock so that tests can drive it.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <utility>

namespace quellix::base {

/// Milliseconds on the process clock, which is monotonic: it never goes back, whatever the system's wall clock
/// does. The first call in the process fixes the epoch.
double monotonic_ms();

/// Game time in ticks of 10 ms: floor(ms / 10) saturated to 32 bits, plus `offset` (wrapping), masked to 31 bits.
uint32_t ticks_from_ms(double process_ms, uint32_t offset);

/// The zone's tick at `process_ms` under a clock offset of `offset` whole ticks and `fraction` of a tick: the
/// fraction moves the process time, the whole ticks move the tick it falls in.
uint32_t offset_tick(double process_ms, int32_t offset, float fraction);

/// The ticks of `process_ms` moved by `fraction` of a tick, before the offset's whole ticks and the wrap: its part
/// after the point is the part of the zone's tick gone by.
double offset_ticks(double process_ms, float fraction);

/// The current tick on the process clock, moved by `offset`.
uint32_t tick_clock(uint32_t offset);

/// Minutes that must be added to local time to give UTC, as two's complement 16 bits (UTC+2 gives 65416).
/// 0 when the time cannot be broken down.
uint16_t timezone_bias_minutes();

/// The bias between two breakdowns of the same instant; the day difference reads across a year's end as 1.
uint16_t timezone_bias_minutes(std::tm const& utc, std::tm const& local);

/// The local wall-clock hour (0 to 23) and minute now; none when the time cannot be broken down.
std::optional<std::pair<int, int>> local_hour_minute();

/// A source of process-clock time.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double now_ms() const = 0;
    uint32_t tick(uint32_t offset = 0) const { return ticks_from_ms(now_ms(), offset); }
};

/// The real process clock.
class ProcessClock final : public Clock {
public:
    double now_ms() const override { return monotonic_ms(); }
};

/// The process's one ProcessClock, for code that takes a Clock and runs on the real time.
Clock const& process_clock();

}
