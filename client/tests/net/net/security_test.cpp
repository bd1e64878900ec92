#include "net/security.h"

#include <array>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace quellix::net {
namespace {

using Tiles = std::array<uint8_t, SECURITY_MAP_TILES>;
using Record = std::array<uint8_t, SECURITY_SETTINGS_BYTES>;

struct PlacedTile {
    std::size_t x;
    std::size_t y;
    uint8_t tile;
};

std::unique_ptr<Tiles> map_with(std::vector<PlacedTile> const& placed)
{
    auto tiles = std::make_unique<Tiles>();
    tiles->fill(0);
    for (auto const& p : placed)
        (*tiles)[p.y * SECURITY_MAP_SIDE_TILES + p.x] = p.tile;
    return tiles;
}

// The expected sums below were worked out by hand from the rules (sum from the key, rows from key rem 32 in steps
// of 32, columns from key rem 31 in steps of 31, tiles 1-160 and 171 add key XOR tile).
TEST(SecurityChecksum, MapChecksumOfAPositiveKey)
{
    // Key 100: rows 4, 36, ...; columns 7, 38, 69, 100, 131, 162, 193, ...
    auto const tiles = map_with({
        { 7, 4, 1 }, // counts: 100 ^ 1 = 101
        { 38, 4, 160 }, // counts: 100 ^ 160 = 196
        { 69, 4, 161 }, // first tile past the walls: does not count
        { 100, 4, 170 }, // open door: does not count
        { 131, 4, 171 }, // safe zone counts: 100 ^ 171 = 207
        { 162, 4, 250 }, // brick: does not count
        { 8, 4, 5 }, // not on the lattice
        { 7, 5, 5 }, // not on the lattice
    });
    EXPECT_EQ(map_checksum(*tiles, 100), 100u + 101u + 196u + 207u);
    EXPECT_EQ(map_checksum(*map_with({}), 100), 100u) << "an empty map gives the key";
}

TEST(SecurityChecksum, MapChecksumOfANegativeKeyReadsAcrossTheEdges)
{
    // Key 0xFFFFFF9C is -100: rows start at -100 rem 32 = -4 (read as row 1020), columns at -100 rem 31 = -7 (read
    // as column 1017). Rows run -4, 28, ..., 1020, so row 1020 is visited twice: once as -4, once as itself.
    uint32_t const key = 0xFFFF'FF9C;
    auto const tiles = map_with({
        { 1017, 1020, 1 }, // (x -7, y -4) and (x -7, y 1020): twice 0xFFFFFF9D
        { 24, 1020, 171 }, // (x 24, y -4) and (x 24, y 1020): twice 0xFFFFFF37
        { 1017, 28, 160 }, // (x -7, y 28): once 0xFFFFFF3C; column 1017 is never reached from the left
        { 55, 28, 161 }, { 86, 28, 170 }, { 117, 28, 250 },
        { 1017, 27, 5 }, // where a shifted linear index would land for (x -7, y 28)
        { 1017, 1019, 6 }, // and for (x -7, y -4)
    });
    // -100 - 2 * 99 - 2 * 201 - 196 = -896, modulo 2^32.
    EXPECT_EQ(map_checksum(*tiles, key), 0xFFFF'FC80u);
}

TEST(SecurityChecksum, SettingsChecksumSumsKeyedWords)
{
    Record record {};
    record[0] = 0x0F; // the type byte belongs to word 0
    record[4] = 0x12;
    record[5] = 0x34;
    record[6] = 0x56;
    record[7] = 0x78;
    record[1424] = record[1425] = record[1426] = record[1427] = 0xFF;

    struct Case {
        uint32_t key;
        uint32_t expected;
    };
    Case const cases[] = {
        // 0x0C + 0x78563411 + 0xFFFFFFFC + 354 * 3
        { 3, 0x7856'383F },
        // 0xFFFFFFF1 + 0x87A9CBEC + 1 + 354 * 0xFFFFFFFE, modulo 2^32
        { 0xFFFF'FFFE, 0x87A9'C91A },
        { 0, 0x0F + 0x7856'3412 + 0xFFFF'FFFF },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(settings_checksum(record, c.key), c.expected);
    }
}

TEST(SecurityChecksum, ClientChecksumIsAFixedFunctionOfTheKey)
{
    EXPECT_EQ(client_checksum(0x1234'5678), client_checksum(0x1234'5678));
    EXPECT_NE(client_checksum(1), client_checksum(2));
    EXPECT_NE(client_checksum(0x1234'5678), 0x1234'5678u);
}

class SecurityAnswer : public ::testing::Test {
protected:
    SecurityAnswerInputs inputs(uint32_t key, uint32_t announced = 0xCAFE)
    {
        return { key, announced, 7, settings, *tiles, round_trips, mean_round_trip };
    }

    Record settings {};
    std::unique_ptr<Tiles> tiles = map_with({ { 0, 0, 1 } });
    std::vector<int32_t> round_trips;
    int32_t mean_round_trip { 0 };
    PositionLagStatistics lag;
};

TEST_F(SecurityAnswer, NoAnswerForKeyZeroOrBeforeAMapChecksumWasAnnounced)
{
    lag.record(5, 10);
    EXPECT_FALSE(answer_security_request(inputs(0), lag).has_value());
    EXPECT_FALSE(answer_security_request(inputs(77, 0), lag).has_value());

    auto const report = answer_security_request(inputs(77), lag);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->on_time_count, 1u) << "the lag period goes on until an answer is sent";
    EXPECT_EQ(report->mean_lag, 5u);
    EXPECT_EQ(report->weapon_count, 7u);
    EXPECT_EQ(report->settings_checksum, settings_checksum(settings, 77));
    EXPECT_EQ(report->map_checksum, map_checksum(*tiles, 77));
    EXPECT_EQ(report->client_checksum, client_checksum(77));
}

// The second answer counts only the position packets between the two, and its totals include the first's.
TEST_F(SecurityAnswer, TwoRequestsInARowReportTheirOwnPeriods)
{
    lag.record(3, 10); // on time
    lag.record(-4, 10); // on time (|lag| below the threshold), adds nothing to the sum
    lag.record(10, 10); // late: not below the threshold
    lag.record(-15, 10); // late
    auto const first = answer_security_request(inputs(9), lag).value();
    EXPECT_EQ(first.late_count, 2u);
    EXPECT_EQ(first.on_time_count, 2u);
    EXPECT_EQ(first.mean_lag, (3 + 10) / 4);
    EXPECT_EQ(first.late_total, 0u);
    EXPECT_EQ(first.on_time_total, 0u);

    EXPECT_EQ(lag.latest_lag(), 0u) << "a negative lag is kept as 0";
    lag.record(70000, 10);
    EXPECT_EQ(lag.latest_lag(), 0xFFFFu) << "kept within 16 bits";
    auto const second = answer_security_request(inputs(9), lag).value();
    EXPECT_EQ(second.late_count, 1u);
    EXPECT_EQ(second.on_time_count, 0u);
    EXPECT_EQ(second.mean_lag, 70000 & 0xFFFF) << "cut to 16 bits";
    EXPECT_EQ(second.late_total, 2u);
    EXPECT_EQ(second.on_time_total, 2u);

    auto const third = answer_security_request(inputs(9), lag).value();
    EXPECT_EQ(third.mean_lag, 0u) << "no packets: the divisor is 1";
    EXPECT_EQ(third.late_total, 3u);
}

TEST_F(SecurityAnswer, RoundTripFiguresComeFromTheFirstSixteenSamples)
{
    mean_round_trip = 123;
    auto const none = answer_security_request(inputs(5), lag).value();
    EXPECT_EQ(none.round_trip, 12u);
    EXPECT_EQ(none.round_trip_mean, 0u);
    EXPECT_EQ(none.round_trip_min, 0u);
    EXPECT_EQ(none.round_trip_max, 0u);

    // 16 samples 100, 110, ..., 250, then four that must not count.
    for (int32_t i = 0; i < 16; ++i)
        round_trips.push_back(100 + 10 * i);
    round_trips.insert(round_trips.end(), { 5, 9000, 9000, 9000 });
    auto const report = answer_security_request(inputs(5), lag).value();
    EXPECT_EQ(report.round_trip_mean, 17u); // mean 175, / 10 truncated
    EXPECT_EQ(report.round_trip_min, 10u);
    EXPECT_EQ(report.round_trip_max, 25u);
}

}
}
