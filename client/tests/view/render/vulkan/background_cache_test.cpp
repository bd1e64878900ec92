// The kept background against drawing it every frame: the same scenes (grid and stars, at rest and changing) are
// drawn by a render state that keeps the background and by one that does not, and every frame read back must be
// the same to the bit; the counts show when the kept image was drawn again.
#include "render/vulkan/pixel_fixture.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quellix::render {
namespace {

using test::Rgba;

constexpr uint32_t KEPT_WIDTH = 256;
constexpr uint32_t KEPT_HEIGHT = 192;

// One step of a scene: a change made before its frames, one made before each of them, the number of frames, and
// the kept image's counts after them.
struct KeptStep {
    char const* what;
    std::function<void(RenderState&, vulkan::OffscreenWindow&)> change;
    std::function<void(RenderState&)> each_frame;
    int frames;
    vulkan::BackgroundCacheCounts after;
};

void resize_kept(RenderState& state, vulkan::OffscreenWindow& window, uint32_t width, uint32_t height)
{
    window.set_size(width, height);
    state.resize(width, height);
}

// A frame whose inputs are new draws directly; the next one with the same inputs draws the kept image once and
// copies it; later ones only copy.
std::vector<KeptStep> const KEPT_SCENE {
    { "the grid at rest", [](RenderState& s, auto&) { s.frame().inputs().grid_backdrop = true; }, nullptr, 3,
        { 1, 2 } },
    { "the camera moved",
        [](RenderState& s, auto&) {
            s.frame().world_camera().centre = { 3.5f, -2.25f };
        },
        nullptr, 3, { 2, 4 } },
    { "stars instead of the grid",
        [](RenderState& s, auto&) {
            s.frame().inputs().grid_backdrop = false;
            s.frame().world_camera().centre = { 37.0f, -12.0f };
        },
        nullptr, 3, { 3, 6 } },
    { "a moving camera keeps nothing", nullptr, [](RenderState& s) { s.frame().world_camera().centre[0] += 0.5f; }, 3,
        { 3, 6 } },
    { "a star-free rectangle", nullptr,
        [](RenderState& s) {
            s.frame().set_star_free_rect({ 0, 0, 120, 90 });
        },
        3, { 4, 8 } },
    { "the window resized",
        [](RenderState& s, vulkan::OffscreenWindow& w) { resize_kept(s, w, KEPT_WIDTH - 32, KEPT_HEIGHT + 8); },
        nullptr, 3, { 5, 10 } },
    { "the grid again", [](RenderState& s, auto&) { s.frame().inputs().grid_backdrop = true; }, nullptr, 3, { 6, 12 } },
    // (Stars keep their size whatever the zoom; the grid's lines spread out.)
    { "the world zoomed",
        [](RenderState& s, vulkan::OffscreenWindow& w) {
            s.frame().set_render_scale(2.0f);
            auto const [width, height] = w.client_size().value();
            s.frame().update_projection(width, height);
        },
        nullptr, 3, { 7, 14 } },
};

class KeptBackground : public test::PixelFixture {
protected:
    // Every frame of `steps`, drawn by a render state that keeps the background or by one that does not.
    std::vector<RgbaImage> draw_scene(std::vector<KeptStep> const& steps, bool keep, bool refuse_copies = false)
    {
        build(1.0f, nullptr, KEPT_WIDTH, KEPT_HEIGHT, keep);
        if (refuse_copies) {
            // Images made from the next configuration on.
            window->refuse_copies_in();
            resize_kept(*state, *window, KEPT_WIDTH, KEPT_HEIGHT + 2);
        }
        uint32_t const red = solid(test::RED);
        std::vector<RgbaImage> frames;
        for (auto const& step : steps) {
            SCOPED_TRACE(step.what);
            if (step.change)
                step.change(*state, *window);
            for (int i = 0; i < step.frames; ++i) {
                if (step.each_frame)
                    step.each_frame(*state);
                // A sprite above the background: the pass must keep what the copy put there.
                fill(red, 4, 4, 6, 6, base::Layer::Repels);
                frames.push_back(draw_frame(!state->frame().inputs().grid_backdrop));
            }
            if (keep && !refuse_copies) {
                auto const counts = state->background_cache_counts();
                EXPECT_EQ(counts.builds, step.after.builds);
                EXPECT_EQ(counts.copies, step.after.copies);
            }
        }
        if (refuse_copies) {
            EXPECT_EQ(state->background_cache_counts().copies, 0u) << "a target that takes no copies draws";
        }
        return frames;
    }

    static int lit_pixels(RgbaImage const& image)
    {
        int lit = 0;
        for (uint32_t y = 0; y < image.height; ++y) {
            for (uint32_t x = 0; x < image.width; ++x) {
                auto const texel = image.texel(x, y);
                lit += texel[0] != 0 || texel[1] != 0 || texel[2] != 0 ? 1 : 0;
            }
        }
        return lit;
    }
};

TEST_F(KeptBackground, DrawsTheSamePixelsAsDrawingEveryFrameAndIsRedrawnWhenItsInputsChange)
{
    auto const drawn = draw_scene(KEPT_SCENE, false);
    auto const kept = draw_scene(KEPT_SCENE, true);
    ASSERT_EQ(drawn.size(), kept.size());
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(kept[i].width, drawn[i].width);
        EXPECT_EQ(kept[i].height, drawn[i].height);
        EXPECT_TRUE(kept[i].pixels == drawn[i].pixels);
        // More than the red square: the background itself is on the screen.
        EXPECT_GT(lit_pixels(drawn[i]), 36 + 4);
    }
}

TEST_F(KeptBackground, ATargetThatTakesNoCopiesHasItsBackgroundDrawn)
{
    auto const drawn = draw_scene(KEPT_SCENE, false, true);
    auto const refused = draw_scene(KEPT_SCENE, true, true);
    ASSERT_EQ(drawn.size(), refused.size());
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_TRUE(refused[i].pixels == drawn[i].pixels);
    }
}

}
}
