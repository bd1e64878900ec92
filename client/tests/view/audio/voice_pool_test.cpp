// The output's source pool past its capacity, and its fades stepped through time.
#include "audio/voice_pool.h"

#include <gtest/gtest.h>

#include <set>

namespace quellix::audio {
namespace {

TEST(VoicePool, ABurstPastTheCapacityTakesFreedThenOldestOneShots)
{
    VoicePool pool(4);
    auto const loop = pool.claim(true);
    auto const first = pool.claim(false);
    auto const second = pool.claim(false);
    auto const third = pool.claim(false);
    ASSERT_TRUE(loop && first && second && third);
    std::set<std::size_t> const indices { loop->index, first->index, second->index, third->index };
    EXPECT_EQ(indices.size(), 4u);
    // Every source plays its own voice: none of the four claims took another's source.
    for (auto const* claim : { &loop, &first, &second, &third }) {
        EXPECT_FALSE((*claim)->replaced.has_value());
        EXPECT_EQ(pool.index_of((*claim)->voice), (*claim)->index);
    }

    // Full: a source freed by a sound that ended is taken before any that still plays.
    pool.release(second->index);
    auto const after_end = pool.claim(false);
    ASSERT_TRUE(after_end.has_value());
    EXPECT_EQ(after_end->index, second->index);
    EXPECT_FALSE(after_end->replaced.has_value());
    EXPECT_FALSE(pool.index_of(second->voice).has_value());

    // Nothing free: the oldest one-shot is cut off; the loop, older still, is never taken.
    auto const stolen = pool.claim(false);
    ASSERT_TRUE(stolen.has_value());
    EXPECT_EQ(stolen->index, first->index);
    EXPECT_EQ(stolen->replaced, first->voice);
    EXPECT_FALSE(pool.index_of(first->voice).has_value());
    EXPECT_EQ(pool.index_of(stolen->voice), first->index);
    EXPECT_EQ(pool.index_of(loop->voice), loop->index);
    EXPECT_NE(stolen->voice, first->voice);
    auto const next = pool.claim(false);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->replaced, third->voice);
}

TEST(VoicePool, LoopsAreNeverTakenUntilTheyFadeOut)
{
    VoicePool pool(2);
    auto const hum = pool.claim(true);
    auto const engine = pool.claim(true);
    ASSERT_TRUE(hum && engine);
    EXPECT_FALSE(pool.claim(false).has_value());
    pool.mark_ending(engine->index);
    auto const shot = pool.claim(false);
    ASSERT_TRUE(shot.has_value());
    EXPECT_EQ(shot->replaced, engine->voice);

    // A released source's old handle stays stopped, even when the source plays again.
    pool.release(hum->index);
    EXPECT_FALSE(pool.index_of(hum->voice).has_value());
    auto const again = pool.claim(false);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->index, hum->index);
    EXPECT_FALSE(pool.index_of(hum->voice).has_value());
    EXPECT_FALSE(pool.index_of(VoiceHandle { 0 }).has_value());
    EXPECT_FALSE(pool.index_of(VoiceHandle { 0xFFFFFFFFu }).has_value());
}

TEST(VoiceFades, StepLinearlyInDecibelsAndStopWhenAsked)
{
    VoiceFades fades;
    std::vector<VoiceFades::Step> steps;
    fades.start(3, -10.0f, -60.0f, 100.0, 10, true);
    fades.start(5, -20.0f, 0.0f, 100.0, 10, false);
    EXPECT_TRUE(fades.active(3));

    struct Case {
        double now_ms;
        float fade_out_db;
        float ramp_db;
        bool stops;
    };
    Case const cases[] = { { 100.0, -10.0f, -20.0f, false }, { 102.5, -22.5f, -15.0f, false },
        { 105.0, -35.0f, -10.0f, false }, { 110.0, -60.0f, 0.0f, true } };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.now_ms);
        fades.advance(test.now_ms, steps);
        ASSERT_EQ(steps.size(), 2u);
        EXPECT_EQ(steps[0].index, 3u);
        EXPECT_FLOAT_EQ(steps[0].volume_db, test.fade_out_db);
        EXPECT_EQ(steps[0].stop, test.stops);
        EXPECT_FLOAT_EQ(steps[1].volume_db, test.ramp_db);
        EXPECT_FALSE(steps[1].stop);
    }
    EXPECT_TRUE(fades.empty());

    // A new fade of a source replaces its old one; a cancelled fade gives no more steps.
    fades.start(1, 0.0f, -60.0f, 0.0, 10, true);
    fades.start(1, -6.0f, -12.0f, 0.0, 10, false);
    fades.start(2, 0.0f, -60.0f, 0.0, 10, true);
    fades.cancel(2);
    fades.advance(5.0, steps);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_FLOAT_EQ(steps[0].volume_db, -9.0f);
    EXPECT_FALSE(steps[0].stop);
}

}
}
