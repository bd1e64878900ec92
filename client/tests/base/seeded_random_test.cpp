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

}
}
