// A zone's clock for tests, and its answers to the client's clock sync requests (legacy and precise), written
// from the packet tables and apart from the client's code. The zone's time runs from the test's local time with
// an offset, a drift and steps the test chooses.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quellix::test {

class ZoneClock {
public:
    /// The zone's clock reads `offset_ms` more than ours at local time 0 and runs `drift_ppm` faster.
    ZoneClock(double offset_ms, double drift_ppm);

    /// The zone's clock jumps by `ms` from now on.
    void step(double ms) { m_offset_ms += ms; }
    /// Whether 22-byte requests get the precise answer (else they get the legacy one, as from an older zone).
    void set_precise(bool precise) { m_precise = precise; }

    /// The zone's time in ms at local time `local_ms`.
    double zone_ms(double local_ms) const;
    /// The zone's tick at local time `local_ms`, 31 bits.
    uint32_t zone_tick(double local_ms) const;

    /// The answer to a plain (decrypted) sync request that reached the zone at local time `arrival_ms` and is
    /// answered at `departure_ms`: 10 bytes with the echoed stamp and the zone's tick, or for a precise request
    /// 34 bytes with its sequence and the zone's receive and transmit times in microseconds. None for anything
    /// that is not a sync request.
    std::optional<std::vector<uint8_t>> answer(
        std::span<uint8_t const> request, double arrival_ms, double departure_ms) const;

private:
    double m_offset_ms;
    double m_drift_ppm;
    bool m_precise { true };
};

}
