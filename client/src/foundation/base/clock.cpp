// The process clock's epoch is taken once, on first use, under the language's one-time initialisation.
#include "base/clock.h"

#include "base/arith.h"
#include "base/game_time.h"

#include <chrono>
#include <cmath>

namespace quellix::base {

namespace {

std::chrono::steady_clock::time_point process_epoch()
{
    // A function-local static is initialised once, even when threads race to it, so the first call
    // here that reads the process clock sets the epoch for the rest of the process.
    static auto const epoch = std::chrono::steady_clock::now();
    return epoch;
}

}

double monotonic_ms()
{
    auto const epoch = process_epoch();
    // The epoch is read before now(), so on the very first call the elapsed time is about zero and
    // never negative on the steady clock.
    auto const elapsed = std::chrono::steady_clock::now() - epoch;
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

uint32_t ticks_from_ms(double process_ms, uint32_t offset)
{
    // For example, 12345.6 ms is 1234.56 ticks, which floors to 1234; the offset is then added
    // modulo 2^32 and bit 31 is cleared.
    auto const ticks = trunc_sat_cast<uint32_t>(std::floor(ms_to_ticks(process_ms)));
    return wrap_add_u32(ticks, offset) & TICK_MASK;
}

uint32_t offset_tick(double process_ms, int32_t offset, float fraction)
{
    // A negative offset becomes its two's complement, so the wrapping add subtracts: 1000 ms with
    // fraction 0.5 is 1005 ms, which is tick 100, and an offset of -5 gives 95.
    return ticks_from_ms(process_ms + ticks_to_ms(static_cast<double>(fraction)), static_cast<uint32_t>(offset));
}

double offset_ticks(double process_ms, float fraction)
{
    return ms_to_ticks(process_ms + ticks_to_ms(static_cast<double>(fraction)));
}

uint32_t tick_clock(uint32_t offset) { return ticks_from_ms(monotonic_ms(), offset); }

uint16_t timezone_bias_minutes(std::tm const& utc, std::tm const& local)
{
    int day_difference = local.tm_yday - utc.tm_yday;
    // Around New Year the days of the year lie far apart although the dates are one day apart.
    if (day_difference > 1)
        day_difference = -1;
    else if (day_difference < -1)
        day_difference = 1;
    // For UTC+2 at 10:00 UTC and 12:00 local on the same day, 600 - 720 = -120; at 23:00 UTC and
    // 01:00 local the next day, 1380 - 60 - 1440 = -120 too.
    int const bias = (utc.tm_hour * 60 + utc.tm_min) - (local.tm_hour * 60 + local.tm_min) - 1440 * day_difference;
    return static_cast<uint16_t>(bias);
}

uint16_t timezone_bias_minutes()
{
    std::time_t const now = std::time(nullptr);
    std::tm utc {};
    std::tm local {};
#if defined(_WIN32)
    // A failed breakdown reads as a bias of 0, the same as UTC.
    if (gmtime_s(&utc, &now) != 0 || localtime_s(&local, &now) != 0)
        return 0;
#else
    if (gmtime_r(&now, &utc) == nullptr || localtime_r(&now, &local) == nullptr)
        return 0;
#endif
    return timezone_bias_minutes(utc, local);
}

Clock const& process_clock()
{
    static ProcessClock const clock;
    return clock;
}

std::optional<std::pair<int, int>> local_hour_minute()
{
    std::time_t const now = std::time(nullptr);
    std::tm local {};
#if defined(_WIN32)
    if (localtime_s(&local, &now) != 0)
        return std::nullopt;
#else
    if (localtime_r(&now, &local) == nullptr)
        return std::nullopt;
#endif
    return std::pair { local.tm_hour, local.tm_min };
}

}
