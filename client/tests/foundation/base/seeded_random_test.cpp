#include "base/seeded_random.h"

#include <gtest/gtest.h>

namespace quellix::base {
namespace {

// Values worked out by hand from the definitions (exact integer arithmetic).
TEST(SeededRandom, SchrageStepKnownValues)
{
    EXPECT_EQ(schrage_step(1), 16807 + 123);
    EXPECT_EQ(schrage_step(0), 123);
    // 127773 * 16807 = 2147480811; minus one modulus: -2836, plus 123: -2713, not positive, so + modulus.
    EXPECT_EQ(schrage_step(127773), -2713 + PARK_MILLER_MODULUS);
    // A negative seed: -1 * 16807 - 0 = -16807; + 123 = -16684; + modulus.
    EXPECT_EQ(schrage_step(-1), -16684 + PARK_MILLER_MODULUS);
}

TEST(SeededRandom, DoorStepKnownValues)
{
    EXPECT_EQ(door_generator_step(1), 16807 + 123);
    EXPECT_EQ(door_generator_step(0), 123);
    EXPECT_EQ(door_generator_step(127773), 2147480811 + 123);
    // The largest remainder, modulus - 1, plus the addend passes the modulus and comes back down.
    EXPECT_EQ(door_generator_step(739806647), 122);
    // -1 * 16807 has the non-negative remainder modulus - 16807.
    EXPECT_EQ(door_generator_step(-1), PARK_MILLER_MODULUS - 16807 + 123);
}

TEST(SeededRandom, StepsStayInTheirRanges)
{
    int32_t schrage = 0x1234567;
    int32_t door = -5;
    for (int i = 0; i < 100000; ++i) {
        schrage = schrage_step(schrage);
        door = door_generator_step(door);
        ASSERT_GT(schrage, 0);
        ASSERT_GE(door, 1);
    }
}

TEST(SeededRandom, DoorJumpEqualsStepping)
{
    constexpr int32_t seeds[] = { 0, 1, -1, 123456789, PARK_MILLER_MODULUS, INT32_MIN, 739806647 };
    for (int32_t const seed : seeds) {
        SCOPED_TRACE(seed);
        EXPECT_EQ(door_generator_jump(seed, 0), seed);
        int32_t stepped = seed;
        for (uint64_t steps = 1; steps <= 3000; ++steps) {
            stepped = door_generator_step(stepped);
            ASSERT_EQ(door_generator_jump(seed, steps), stepped) << steps;
        }
        for (uint64_t steps = 3001; steps <= 200000; ++steps)
            stepped = door_generator_step(stepped);
        EXPECT_EQ(door_generator_jump(seed, 200000), stepped);
    }
}

// Stepping a billion times takes seconds, too long for every test run: these values were recorded once by
// stepping door_generator_step that many times.
TEST(SeededRandom, DoorJumpOverBillionsOfSteps)
{
    struct Case {
        int32_t seed;
        uint64_t steps;
        int32_t expected;
    };
    constexpr Case cases[] = {
        { 0, 1'000'000'000, 1659039376 },
        { 1, 1'000'000'000, 445313432 },
        { -1, 1'000'000'000, 725281673 },
        { 123456789, 1'000'000'000, 1170727916 },
        // The modulus and 0 are the same residue; so are INT32_MIN and -1.
        { PARK_MILLER_MODULUS, 1'000'000'000, 1659039376 },
        { INT32_MIN, 1'000'000'000, 725281673 },
        { 5, 7'000'000'000, 208535346 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.seed << " x " << c.steps);
        EXPECT_EQ(door_generator_jump(c.seed, c.steps), c.expected);
    }
}

}
}
