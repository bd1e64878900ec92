/*
 * Tests how running animations advance by absolute tick and which ones get drawn. The bomb helper
 * starts frames 0 up to 44 over 132 ticks. advance_animations is called with tick numbers, and the
 * tests read back current_frame and remaining; ended animations are expected to be removed by
 * moving the last entry into their slot. The AnimationDrawing fixture installs two solid sheets
 * through a recording maker and a 640 x 480 camera, then counts the sprites draw_animations
 * records. The drawing tests cover the off-screen margin, hidden queued trails, and missing sheets
 * or frames.
 */
#include "render/animations.h"
#include "render/recording_maker.h"

#include <gtest/gtest.h>

namespace quellix::render {
namespace {

// A bomb explosion as the client makes one: 44 frames over 132 ticks.
RunningAnimation bomb(uint32_t start_tick, int32_t x = 100, int32_t y = 100)
{
    // Frames 0 up to 44 over 132 ticks gives 3 ticks per frame.
    return RunningAnimation::start(SheetId::BombExplosion, 0, 44, 132, start_tick, x, y, base::Layer::Repels);
}

TEST(Animations, EachFrameShowsForItsShareOfTheDurationAndTheLastHoldsToTheEnd)
{
    AnimationRenderer animations;
    animations.animations().push_back(bomb(1000));
    struct Step {
        uint32_t tick;
        uint16_t frame;
        uint32_t remaining;
    };
    // Three ticks per frame: 3 ticks in is frame 1, 30 ticks in is frame 10, and 129 ticks in is
    // frame 43, the last. Frame 43 holds until 1131 with 1 tick left.
    Step const steps[]
        = { { 1000, 0, 132 }, { 1002, 0, 130 }, { 1003, 1, 129 }, { 1030, 10, 102 }, { 1129, 43, 3 }, { 1131, 43, 1 } };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.tick);
        animations.advance_animations(step.tick);
        ASSERT_EQ(animations.animations().size(), 1u);
        EXPECT_EQ(animations.animations()[0].current_frame, step.frame);
        EXPECT_EQ(animations.animations()[0].remaining, step.remaining);
    }
    animations.advance_animations(1132);
    EXPECT_TRUE(animations.animations().empty()) << "gone at 132 ticks";
}

TEST(Animations, TheSameTickTwiceChangesNothingAndEndedOnesMakeRoom)
{
    AnimationRenderer animations;
    animations.animations().push_back(bomb(0));
    animations.animations().push_back(
        RunningAnimation::start(SheetId::BulletExplosion, 0, 7, 7, 0, 5, 5, base::Layer::Repels));
    animations.animations().push_back(bomb(5));
    animations.advance_animations(10);
    auto const after_once = animations.animations()[0].remaining;
    // Advancing to the same tick again must change nothing.
    animations.advance_animations(10);
    EXPECT_EQ(animations.animations()[0].remaining, after_once);
    // The bullet explosion (7 ticks) has ended; the last animation moved into its place.
    ASSERT_EQ(animations.animations().size(), 2u);
    // start_tick now reads 10, the tick last advanced to, not the 5 it started at. remaining is
    // 132 - 5 = 127.
    EXPECT_EQ(animations.animations()[1].start_tick, 10u);
    EXPECT_EQ(animations.animations()[1].remaining, 127u);
}

TEST(Animations, AnAnimationStartedAheadIsLengthenedOnceByItsLead)
{
    AnimationRenderer animations;
    // An event that names tick 1010 reaches a view still drawing tick 1000.
    animations.animations().push_back(bomb(1010));
    // The 10-tick lead is added to the duration: 132 + 10 = 142. The frame stays at 0 until the
    // animation's own tick.
    animations.advance_animations(1000);
    EXPECT_EQ(animations.animations()[0].remaining, 142u);
    EXPECT_EQ(animations.animations()[0].current_frame, 0);
    // The view catches up one tick at a time; the lead is not added again on the way.
    for (uint32_t tick = 1001; tick <= 1010; ++tick)
        animations.advance_animations(tick);
    EXPECT_EQ(animations.animations()[0].remaining, 132u) << "it starts in full at its own tick";
    // 1010 + 132 = 1142, so the animation still runs at 1141 and is gone at 1142.
    animations.advance_animations(1141);
    ASSERT_EQ(animations.animations().size(), 1u);
    animations.advance_animations(1142);
    EXPECT_TRUE(animations.animations().empty()) << "and ends 132 ticks after it";
}

TEST(Animations, AnimationsOutsideTheInvariantDoNotStall)
{
    AnimationRenderer animations;
    // No frames at all, and fewer ticks than frames.
    animations.animations().push_back(RunningAnimation::start(SheetId::Flash, 3, 3, 10, 0, 0, 0, base::Layer::Repels));
    // 18 frames over 6 ticks. The frame follows the tick, 1 at tick 1 and 5 at tick 5, so every
    // tick advances at least one frame.
    animations.animations().push_back(RunningAnimation::start(SheetId::Flash, 0, 18, 6, 0, 0, 0, base::Layer::Repels));
    animations.advance_animations(1);
    ASSERT_EQ(animations.animations().size(), 1u);
    EXPECT_EQ(animations.animations()[0].current_frame, 1);
    animations.advance_animations(5);
    EXPECT_EQ(animations.animations()[0].current_frame, 5);
}

class AnimationDrawing : public testing::Test {
protected:
    AnimationDrawing()
        : maker(renderer)
    {
        LoadedSheets loaded;
        loaded.sheets.push_back({ SheetId::BombExplosion, RgbaImage::filled(320, 880, { 1, 1, 1, 255 }) });
        loaded.sheets.push_back({ SheetId::Trail, RgbaImage::filled(160, 80, { 1, 1, 1, 255 }) });
        sheets = install_sheets(std::move(loaded), maker);
        // A 640 x 480 view at scale 1 centred on (320, 240) pixels: x from 0 to 640, y from 0 to 480.
        Camera ui = Camera::interface();
        (void)update_projection(camera, ui, 640, 480, {});
        // 20 and 15 tiles at 16 pixels per tile put the centre at those pixel coordinates.
        camera.centre = { 20.0f, 15.0f };
    }

    // Returns how many sprites the renderer recorded for the animations currently in the list.
    std::size_t drawn()
    {
        animations.draw_animations(camera, renderer, sheets);
        return test::drawn_sprites(renderer).size();
    }

    SpriteRenderer renderer;
    test::RecordingMaker maker;
    GameSprites sheets;
    Camera camera = Camera::world();
    AnimationRenderer animations;
};

TEST_F(AnimationDrawing, TheViewHasAMarginOf128Pixels)
{
    struct Case {
        int32_t x;
        int32_t y;
        bool drawn;
    };
    // With the 0 to 640 view and a 128-pixel margin, x = -127 and 767 are drawn while -128 and 768
    // are not, so both limits are exclusive. y = 609 lies past 480 + 128.
    Case const cases[] = { { -127, 200, true }, { -128, 200, false }, { -129, 200, false }, { 767, 200, true },
        { 768, 200, false }, { 300, -127, true }, { 300, 609, false } };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        // Replaces the whole list each time so that only one animation is counted.
        animations.animations() = { bomb(0, c.x, c.y) };
        EXPECT_EQ(drawn(), c.drawn ? 1u : 0u);
    }
}

TEST_F(AnimationDrawing, AQueuedTrailIsHiddenForItsOwnTickOnly)
{
    auto trail = RunningAnimation::start(SheetId::Trail, 0, 10, 20, 500, 300, 200, base::Layer::Balls);
    trail.queued = true;
    trail.queued_tick = 500;
    // The trail is queued for tick 500. The bomb also starts at 500 but is not queued.
    animations.animations() = { trail, bomb(500, 300, 200) };
    animations.hide_queued = true;
    animations.hidden_tick = 500;
    EXPECT_EQ(drawn(), 1u) << "the bomb explosion that started at 500 is drawn";
    // Hiding needs both hide_queued and hidden_tick matching the trail's queued tick. Changing
    // either one shows the trail again.
    animations.hidden_tick = 501;
    EXPECT_EQ(drawn(), 2u);
    animations.hide_queued = false;
    animations.hidden_tick = 500;
    EXPECT_EQ(drawn(), 2u);

    // A sheet that is absent, or a frame past its end, draws nothing.
    animations.animations() = { RunningAnimation::start(SheetId::Ships, 0, 4, 4, 0, 300, 200, base::Layer::Balls) };
    EXPECT_EQ(drawn(), 0u);
    auto past = bomb(0, 300, 200);
    // Frame 44 is one past the last of 44 frames, 0 to 43.
    past.current_frame = 44;
    animations.animations() = { past };
    EXPECT_EQ(drawn(), 0u);
}

}
}
