// The keyed checksums and the security report.
#include "net/security.h"

#include "base/arith.h"
#include "base/game_time.h"
#include "net/packet/login_constants.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace quellix::net {

namespace {

constexpr int32_t MAP_ROW_STEP = 32;
constexpr int32_t MAP_COLUMN_STEP = 31;
constexpr uint8_t LAST_WALL_TILE = 160;
constexpr uint8_t SAFE_ZONE_TILE = 171;

bool tile_counts(uint8_t tile) { return (tile >= 1 && tile <= LAST_WALL_TILE) || tile == SAFE_ZONE_TILE; }

// The low 16 bits of a figure, as the answer's 16-bit fields carry it.
uint16_t cut_to_u16(int64_t value) { return static_cast<uint16_t>(static_cast<uint64_t>(value)); }

}

uint32_t settings_checksum(std::span<uint8_t const, SECURITY_SETTINGS_BYTES> record, uint32_t key)
{
    // The record's bytes are the zone's; its length is fixed by the type, and every word read lies inside it.
    uint32_t sum = 0;
    for (std::size_t offset = 0; offset + 4 <= record.size(); offset += 4) {
        uint32_t const word = uint32_t { record[offset] } | (uint32_t { record[offset + 1] } << 8)
            | (uint32_t { record[offset + 2] } << 16) | (uint32_t { record[offset + 3] } << 24);
        sum = base::wrap_add_u32(sum, word ^ key);
    }
    return sum;
}

uint32_t map_checksum(std::span<uint8_t const, SECURITY_MAP_TILES> loaded_tiles, uint32_t key)
{
    auto const signed_key = static_cast<int32_t>(key);
    constexpr auto side = static_cast<int32_t>(SECURITY_MAP_SIDE_TILES);
    // The starts lie in -31..31 and -30..30: a negative one reads from the far end of its axis, so every index
    // stays inside the grid.
    int32_t const first_row = signed_key % MAP_ROW_STEP;
    int32_t const first_column = signed_key % MAP_COLUMN_STEP;
    uint32_t sum = key;
    for (int32_t y = first_row; y < side; y += MAP_ROW_STEP) {
        auto const row = static_cast<std::size_t>(y < 0 ? y + side : y);
        for (int32_t x = first_column; x < side; x += MAP_COLUMN_STEP) {
            auto const column = static_cast<std::size_t>(x < 0 ? x + side : x);
            uint8_t const tile = loaded_tiles[row * SECURITY_MAP_SIDE_TILES + column];
            if (tile_counts(tile))
                sum = base::wrap_add_u32(sum, key ^ tile);
        }
    }
    return sum;
}

uint32_t client_checksum(uint32_t key)
{
    return base::wrap_mul_u32(key ^ packet::CLIENT_CHECKSUM_SALT, packet::CLIENT_CHECKSUM_MULTIPLIER);
}

void PositionLagStatistics::record(int32_t lag, int32_t threshold)
{
    // The lag is computed from times the zone sends: it may be anything, also the most negative value.
    if (std::llabs(int64_t { lag }) < threshold)
        ++m_on_time_count;
    else
        ++m_late_count;
    m_lag_sum = base::sat_add<uint64_t>(m_lag_sum, static_cast<uint64_t>(std::max(lag, 0)));
    m_latest_lag = base::sat_cast<uint16_t>(std::max(lag, 0));
}

void PositionLagStatistics::take_into(packet::SecurityReport& report)
{
    report.late_count = m_late_count;
    report.on_time_count = m_on_time_count;
    auto divisor = static_cast<uint16_t>(m_late_count + m_on_time_count);
    if (divisor == 0)
        divisor = 1;
    report.mean_lag = static_cast<uint16_t>(m_lag_sum / divisor);
    report.late_total = m_late_total;
    report.on_time_total = m_on_time_total;

    m_late_total = base::sat_add_u32(m_late_total, m_late_count);
    m_on_time_total = base::sat_add_u32(m_on_time_total, m_on_time_count);
    m_late_count = 0;
    m_on_time_count = 0;
    m_lag_sum = 0;
}

std::optional<packet::SecurityReport> answer_security_request(
    SecurityAnswerInputs const& inputs, PositionLagStatistics& lag_statistics)
{
    if (inputs.key == 0 || inputs.announced_map_checksum == 0)
        return std::nullopt;

    packet::SecurityReport report;
    report.weapon_count = inputs.weapon_count;
    report.settings_checksum = settings_checksum(inputs.settings_record, inputs.key);
    report.client_checksum = client_checksum(inputs.key);
    report.map_checksum = map_checksum(inputs.loaded_tiles, inputs.key);
    lag_statistics.take_into(report);

    // The report gives round trips in whole ticks.
    report.round_trip = cut_to_u16(base::ms_to_whole_ticks(inputs.mean_round_trip_ms));
    // The connection's ring holds at most 16 samples; a longer list is cut to its first 16 all the same.
    auto const samples = inputs.round_trips_ms.first(std::min<std::size_t>(inputs.round_trips_ms.size(), 16));
    if (!samples.empty()) {
        int64_t sum = 0;
        for (int32_t const sample : samples)
            sum += sample;
        auto const [smallest, largest] = std::minmax_element(samples.begin(), samples.end());
        report.round_trip_mean = cut_to_u16(base::ms_to_whole_ticks(sum / static_cast<int64_t>(samples.size())));
        report.round_trip_min = cut_to_u16(base::ms_to_whole_ticks(*smallest));
        report.round_trip_max = cut_to_u16(base::ms_to_whole_ticks(*largest));
    }
    return report;
}

}
