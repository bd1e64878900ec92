/*
 * Tests the rotation smoother, which turns a ship's facing (40 facings to the circle, so 0 follows
 * 39) into a smoothed heading and keeps a timed trail of recent headings, along with the
 * environment override for position interpolation. The tests call smooth_rotation with explicit
 * millisecond times and inspect the trail through sweep(0.0). A first call, a change of ship, a
 * long pause or too large a jump restarts both the heading and the trail.
 */
#include "render/rotation_smoother.h"

#include "support/env_guard.h"

#include <gtest/gtest.h>
#include <span>

namespace quellix::render {
namespace {

// The spring rate used by most calls here; the reset cases with rate 0 probe the jump limit on its
// own.
constexpr float RATE = 0.02f;

// The trail the aim line's arch is drawn from, as the frame hands it over.
std::span<HeadingSample const> trail(RotationSmoother const& smoother) { return smoother.sweep(0.0).samples; }

// The turn from 39 to 0 is one step forward across the top, not 39 steps back. After that, 61
// calls 16 ms apart must land exactly on 0.0.
TEST(RotationSmoother, TurnsTheShortWayThroughTheTop)
{
    RotationSmoother smoother;
    EXPECT_EQ(smoother.smooth_rotation(1, 39, RATE, 0.0), 39.0f);
    float const heading = smoother.smooth_rotation(1, 0, RATE, 16.0);
    // Between 39 and 40 (= 0), never back towards 20.
    EXPECT_TRUE(heading > 39.0f && heading < 40.0f) << heading;
    EXPECT_EQ(trail(smoother).size(), 2u);
    // Left alone, the spring settles on the target.
    float settled = heading;
    double now = 32.0;
    for (; now < 1000.0; now += 16.0)
        settled = smoother.smooth_rotation(1, 0, RATE, now);
    EXPECT_EQ(settled, 0.0f);
    // Settled, it is at rest: its next turn is that of a smoother that starts at the target.
    RotationSmoother at_rest;
    (void)at_rest.smooth_rotation(1, 0, RATE, now - 16.0);
    EXPECT_EQ(smoother.smooth_rotation(1, 1, RATE, now), at_rest.smooth_rotation(1, 1, RATE, now));
}

// A reset returns the new facing as the heading and starts a one-sample trail; otherwise the
// heading lags below the target and the trail holds two. The rows sit on the limits: a gap of
// exactly 100 ms still smooths but 100.5 ms resets; at rate 0, one facing in 16 ms is turned but
// two reset; 10 to 30 is half the circle and resets.
TEST(RotationSmoother, ResetsOnAnotherShipAPauseOrAJumpTooLargeToTurn)
{
    struct Case {
        char const* name;
        uint16_t player;
        uint8_t rotation;
        float rate;
        double now;
        bool reset;
    };
    // Each case follows a first call for ship 1 at facing 10 at time 1000.
    Case const cases[] = {
        { "another ship", 2, 11, RATE, 1016.0, true },
        { "a pause over 100 ms", 1, 11, RATE, 1100.5, true },
        { "a pause of exactly 100 ms", 1, 11, RATE, 1100.0, false },
        { "rate 0: 2 facings in 16 ms", 1, 12, 0.0f, 1016.0, true },
        { "rate 0: 1 facing in 16 ms", 1, 11, 0.0f, 1016.0, false },
        { "a warp across the circle", 1, 30, RATE, 1016.0, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        RotationSmoother smoother;
        (void)smoother.smooth_rotation(1, 10, RATE, 1000.0);
        float const heading = smoother.smooth_rotation(c.player, c.rotation, c.rate, c.now);
        if (c.reset) {
            EXPECT_EQ(heading, static_cast<float>(c.rotation));
            EXPECT_EQ(trail(smoother).size(), 1u) << "the trail starts afresh";
        } else {
            EXPECT_LT(heading, static_cast<float>(c.rotation));
            EXPECT_EQ(trail(smoother).size(), 2u);
        }
    }
}

// The trail is newest first, so after the 1030 call, index 0 is 1030, and the duplicate 1020 is
// the one thinned out.
TEST(RotationSmoother, TheSameTimeKeepsTheHeadingButAddsASample)
{
    RotationSmoother smoother;
    (void)smoother.smooth_rotation(1, 10, RATE, 1000.0);
    float const moving = smoother.smooth_rotation(1, 11, RATE, 1020.0);
    EXPECT_EQ(smoother.smooth_rotation(1, 11, RATE, 1020.0), moving);
    EXPECT_EQ(trail(smoother).size(), 3u);
    // The next call drops the middle one of two samples less than 14 ms apart.
    (void)smoother.smooth_rotation(1, 11, RATE, 1030.0);
    EXPECT_EQ(trail(smoother).size(), 3u);
    EXPECT_EQ(trail(smoother)[1].time_ms, 1020.0);
    EXPECT_EQ(trail(smoother)[2].time_ms, 1000.0);
}

// 400 calls 8 ms apart, with the facing advancing one step every 20 calls. The trail must never
// pass 32 samples and must keep its spacing and age limits, yet it still ends with more than ten
// samples.
TEST(RotationSmoother, TheTrailIsSpacedBoundedAndShort)
{
    RotationSmoother smoother;
    double now = 0.0;
    for (int i = 0; i < 400; ++i, now += 8.0) {
        (void)smoother.smooth_rotation(1, static_cast<uint8_t>((i / 20) % 40), 0.05f, now);
        auto const samples = trail(smoother);
        ASSERT_LE(samples.size(), 32u);
        for (std::size_t k = 2; k < samples.size(); ++k)
            ASSERT_GE(samples[k - 1].time_ms - samples[k].time_ms, 14.0) << "besides the newest, 14 ms apart";
        int old = 0;
        for (auto const& sample : samples)
            old += now - sample.time_ms >= 200.0 ? 1 : 0;
        ASSERT_LE(old, 1) << "at most one sample 200 ms old or older";
    }
    EXPECT_GT(trail(smoother).size(), 10u);
}

// Each case sets the variable through its own EnvGuard. The value is trimmed and matched without
// regard to case; an unknown word, an empty value or no value gives no override.
TEST(PositionInterpolation, TheOverrideIsTrimmedAndCaseInsensitive)
{
    struct Case {
        std::optional<std::string> value;
        std::optional<PositionInterpolation> result;
    };
    Case const cases[] = {
        { std::nullopt, std::nullopt },
        { "classic", PositionInterpolation::Classic },
        { "  Predictive\t", PositionInterpolation::Predictive },
        { "PREDICTIVE", PositionInterpolation::Predictive },
        { "smooth", std::nullopt },
        { "", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value.value_or("(unset)"));
        test::EnvGuard env;
        env.assign(persistence::POSITION_INTERPOLATION_VARIABLE, c.value);
        EXPECT_EQ(persistence::position_interpolation_from_environment(), c.result);
    }
}

}
}
