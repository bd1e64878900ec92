// The timed centre messages' slots; and the fixed sines that weapon directions are built from.
#include "simulation/fixed_trig.h"
#include "simulation/ship_direction.h"
#include "simulation/timed_messages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace quellix::simulation {
namespace {

TEST(TimedMessages, SlotChoice)
{
    // A fresh list has every slot at timer 0, yellow and with no text.
    auto list = timed_messages_default();
    for (auto const& slot : list.slots) {
        EXPECT_EQ(slot.timer, 0u);
        EXPECT_EQ(slot.colour, TextColour::Yellow);
        EXPECT_TRUE(slot.text.empty());
    }
    // Seven messages in one tick fill slots 0 to 6 in turn, because each new one takes the
    // earliest of the slots with the least time left, and an empty slot's 0 is the least.
    for (int i = 0; i < 7; ++i)
        show_timed_message(list, "m" + std::to_string(i), TextColour::Green);
    EXPECT_EQ(list.slots[6].text, "m6");
    // Every slot now holds TIMED_MESSAGE_TICKS, so the tie goes to the earliest slot, 0.
    show_timed_message(list, "eighth", TextColour::Blue);
    EXPECT_EQ(list.slots[0].text, "eighth") << "all shown in the same tick: the earliest slot";
    EXPECT_EQ(list.slots[0].colour, TextColour::Blue);

    // One tick takes one from every timer. The ninth message then finds all slots equal and takes
    // slot 0. The tenth finds slot 0 full and the rest one lower, so it takes slot 1.
    tick_timed_messages(list);
    show_timed_message(list, "ninth", TextColour::Red);
    EXPECT_EQ(list.slots[0].text, "ninth") << "all at 499: the earliest slot again";
    show_timed_message(list, "tenth", TextColour::Red);
    EXPECT_EQ(list.slots[1].text, "tenth") << "the least time left";
    EXPECT_EQ(list.slots[0].timer, TIMED_MESSAGE_TICKS);
    EXPECT_EQ(list.slots[3].timer, TIMED_MESSAGE_TICKS - 1);

    // A zero timer is lower than the TIMED_MESSAGE_TICKS - 1 that slots 3 to 6 still hold, so slot
    // 2 is chosen. The owned-string variant follows the same rule.
    list.slots[2].timer = 0;
    show_timed_message_owned(list, std::string("into the gap"), TextColour::Yellow);
    EXPECT_EQ(list.slots[2].text, "into the gap");
    EXPECT_EQ(list.slots[2].timer, TIMED_MESSAGE_TICKS);

    // Clearing zeroes only the timers, and a tick afterwards still leaves the text in place.
    clear_timed_messages(list);
    for (auto const& slot : list.slots)
        EXPECT_EQ(slot.timer, 0u);
    tick_timed_messages(list);
    EXPECT_EQ(list.slots[2].text, "into the gap");
}

TEST(FixedTrig, AgreesWithTheHeadingTableAndTheExactValues)
{
    for (uint8_t rotation = 0; rotation < ROTATION_STEPS; ++rotation) {
        SCOPED_TRACE(int { rotation });
        // The heading table's angle for a rotation step: step 0 gives 450 degrees, straight up
        // (sin 1, cos 0), and step 10 gives 360 degrees (cos 1). Both pairs must match exactly,
        // not just nearly.
        auto const angle = sin_cos_degrees((40.0 - rotation) * 9.0 + 90.0);
        auto const table = ship_direction(rotation);
        EXPECT_EQ(angle.cos, table.cos_a);
        EXPECT_EQ(angle.sin, table.sin_a);
    }
    // Every seventh thousandth of a 9-degree step across a full turn (40'000 x 9 / 1000 = 360
    // degrees) must agree with the long double sine and cosine to within 6e-8.
    for (uint32_t step = 0; step < 40'000; step += 7) {
        double const degrees = step * 9.0 / 1000.0;
        auto const angle = sin_cos_degrees(degrees);
        long double const radians = static_cast<long double>(degrees) * std::numbers::pi_v<long double> / 180.0L;
        EXPECT_NEAR(angle.sin, static_cast<float>(std::sin(radians)), 6e-8f) << step;
        EXPECT_NEAR(angle.cos, static_cast<float>(std::cos(radians)), 6e-8f) << step;
    }
    // Angles outside 0 to 360 reduce to exact values, and NaN gives a cosine of exactly 1.
    EXPECT_EQ(sin_cos_degrees(-90.0).sin, -1.0f);
    EXPECT_EQ(sin_cos_degrees(720.0).cos, 1.0f);
    EXPECT_EQ(sin_cos_degrees(std::nan("")).cos, 1.0f);
}

}
}
