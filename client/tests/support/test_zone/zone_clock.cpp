// The zone's clock and its sync answers.
#include "support/test_zone/zone_clock.h"

#include "support/wire_bytes.h"

#include <cmath>
#include <cstring>

namespace quellix::test {

ZoneClock::ZoneClock(double offset_ms, double drift_ppm)
    : m_offset_ms(offset_ms)
    , m_drift_ppm(drift_ppm)
{
}

double ZoneClock::zone_ms(double local_ms) const { return local_ms * (1.0 + m_drift_ppm / 1e6) + m_offset_ms; }

uint32_t ZoneClock::zone_tick(double local_ms) const
{
    return static_cast<uint32_t>(static_cast<uint64_t>(std::floor(zone_ms(local_ms) / 10.0)) & 0x7FFF'FFFFu);
}

std::optional<std::vector<uint8_t>> ZoneClock::answer(
    std::span<uint8_t const> request, double arrival_ms, double departure_ms) const
{
    bool const legacy = request.size() == 14;
    bool const precise = request.size() == 22 && std::memcmp(request.data() + 14, "TMS1", 4) == 0;
    if (request.size() < 2 || request[0] != 0x00 || request[1] != 0x05 || !(legacy || precise))
        return std::nullopt;
    // The precise answer's bytes 2 to 9 are not read by clients; this zone fills them as in the legacy answer.
    std::vector<uint8_t> reply { 0x00, 0x06 };
    append_le(reply, read_u32(request, 2), 4);
    append_le(reply, zone_tick(departure_ms), 4);
    if (legacy || !m_precise)
        return reply;
    reply.insert(reply.end(), { 'T', 'M', 'S', '1' });
    append_le(reply, read_u32(request, 18), 4);
    append_le(reply, static_cast<uint64_t>(std::llround(zone_ms(arrival_ms) * 1000.0)), 8);
    append_le(reply, static_cast<uint64_t>(std::llround(zone_ms(departure_ms) * 1000.0)), 8);
    return reply;
}

}
