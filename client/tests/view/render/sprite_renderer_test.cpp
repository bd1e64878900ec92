#include "render/sprite_renderer.h"
#include "render/uploaded_batches.h"

#include "support/log_capture.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <span>
#include <vector>

namespace quellix::render {
namespace {

// A renderer with `textures` registered 16 x 16 textures and an orthographic identity view.
struct Sprites {
    explicit Sprites(uint32_t textures, uint32_t capacity = SPRITE_CAPACITY)
        : renderer(capacity)
    {
        for (uint32_t i = 0; i < textures; ++i)
            renderer.register_texture(16, 16, false);
    }

    void push(uint32_t texture, float depth, float x = 0.0f, float opacity = 1.0f)
    {
        SpriteFrame const frame { 0.0f, 0.0f, 0.5f, 0.5f, 8, 4, texture };
        renderer.push_sprite(Mat4::identity(), 1.0f, frame, x, 0.0f, depth, opacity);
    }

    std::vector<SpriteDraw> upload(double now_ms = 0.0)
    {
        buffer.assign(renderer.capacity(), {});
        std::vector<SpriteDraw> draws;
        renderer.build_upload(buffer, draws, now_ms);
        return draws;
    }

    SpriteRenderer renderer;
    std::vector<SpriteInstance> buffer;
};

TEST(SpriteRenderer, InstanceHoldsTheTransformedCornersAndTheFrame)
{
    Sprites sprites(1);
    Mat4 const scale_by_two = Mat4::from_columns({ 2, 0, 0, 0 }, { 0, 2, 0, 0 }, { 0, 0, 1, 0 }, { 1, 1, 0, 1 });
    SpriteFrame const frame { 0.25f, 0.5f, 0.125f, 0.25f, 8, 4, 0 };
    sprites.renderer.push_sprite(scale_by_two, 0.5f, frame, 10.0f, 20.0f, 3.0f, 0.75f);
    auto const batch = upload_by_texture(sprites.renderer)[0];
    ASSERT_EQ(batch.size(), 1u);
    auto const& s = batch[0];
    // Corners at (5, 10) and (9, 12) in drawing units, then through the matrix.
    EXPECT_EQ(s.x0, 11.0f);
    EXPECT_EQ(s.y0, 21.0f);
    EXPECT_EQ(s.x1, 19.0f);
    EXPECT_EQ(s.y1, 25.0f);
    EXPECT_EQ(s.u0, 0.25f);
    EXPECT_EQ(s.v0, 0.5f);
    EXPECT_EQ(s.u1, 0.375f);
    EXPECT_EQ(s.v1, 0.75f);
    EXPECT_EQ(s.z, 3.0f);
    EXPECT_EQ(s.alpha, 0.75f);
    EXPECT_EQ(s.brightness, 1.0f);
    EXPECT_EQ(s.coverage, 0.0f);
}

TEST(SpriteRenderer, LaterSpritesLieAboveEarlierOnesAndHigherLayersAboveLowerOnes)
{
    Sprites sprites(2);
    sprites.push(0, 11.0f);
    sprites.push(0, 11.0f);
    sprites.push(1, 9.0f);
    sprites.push(1, 10.0f);
    auto batches = upload_by_texture(sprites.renderer);
    auto const first = batches[0];
    auto const second = batches[1];
    // Depth values grow with the submission count; larger values lie nearer the viewer.
    EXPECT_LT(first[0].z, first[1].z);
    EXPECT_EQ(first[1].z - first[0].z, 1.0f / 65536.0f);
    EXPECT_EQ(second[1].z, 10.0f + 3.0f / 65536.0f) << "the fourth sprite pushed comes after three";
    // A level-10 sprite pushed last still lies below every level-11 sprite.
    EXPECT_LT(second[1].z, first[0].z);
    EXPECT_GT(second[1].z, second[0].z);
}

TEST(SpriteRenderer, DepthOffsetStopsAtTheLastOrderableSprite)
{
    Sprites sprites(1, 70000);
    for (int i = 0; i < 65537; ++i)
        sprites.push(0, 5.0f);
    sprites.push(0, 2.0f);
    auto const batch = upload_by_texture(sprites.renderer)[0];
    ASSERT_EQ(batch.size(), 65538u);
    EXPECT_EQ(batch[65534].z, 5.0f + 65534.0f / 65536.0f);
    // From the 65536th sprite on, every sprite gets the same offset, whatever its level.
    EXPECT_EQ(batch[65535].z, 5.0f + 65535.0f / 65536.0f);
    EXPECT_EQ(batch[65536].z, batch[65535].z);
    EXPECT_EQ(batch.back().z, 2.0f + 65535.0f / 65536.0f);
    sprites.push(0, 5.0f);
    EXPECT_EQ(upload_by_texture(sprites.renderer)[0][0].z, 5.0f) << "the upload starts the count again";
}

TEST(SpriteRenderer, UploadPlanDrawsOneBatchPerTextureThenTheCoverageRuns)
{
    Sprites sprites(3);
    sprites.renderer.set_bilinear(true);
    uint32_t const linear = sprites.renderer.register_texture(4, 4, true);
    // Depth as the cameras map it: a higher level nearer (a smaller clip depth).
    Mat4 const interface_view
        = Mat4::from_columns({ 0.5f, 0, 0, 0 }, { 0, 0.5f, 0, 0 }, { 0, 0, -1.0f / 38.0f, 0 }, { 0, 0, 0.5f, 1 });
    sprites.renderer.set_ui_coverage(interface_view);

    sprites.push(2, 1.0f, 1.0f);
    sprites.push(0, 1.0f, 2.0f);
    sprites.push(2, 1.0f, 3.0f);
    sprites.push(linear, 1.0f, 4.0f);
    SpriteFrame const frame { 0, 0, 0, 0, 1, 1, 1 };
    SpriteFrame const frame_of_0 { 0, 0, 0, 0, 1, 1, 0 };
    sprites.renderer.push_sprite(interface_view, 1.0f, frame, 5.0f, 0.0f, 14.0f, 1.0f);
    sprites.renderer.push_sprite(interface_view, 1.0f, frame_of_0, 6.0f, 0.0f, 14.0f, 1.0f);
    // Pushed last on a lower level: drawn first.
    sprites.renderer.push_sprite(interface_view, 1.0f, frame, 7.0f, 0.0f, 9.0f, 1.0f);
    // Not exactly the interface matrix: an ordinary sprite.
    Mat4 almost = interface_view;
    almost.m[15] = 1.0001f;
    sprites.renderer.push_sprite(almost, 1.0f, frame, 8.0f, 0.0f, 14.0f, 1.0f);

    auto const draws = sprites.upload();
    struct Expected {
        bool coverage;
        uint32_t texture;
        bool linear;
        uint32_t first;
        uint32_t count;
    };
    Expected const expected[] = {
        { false, 0, false, 0, 1 },
        { false, 1, false, 1, 1 },
        { false, 2, false, 2, 2 },
        { false, linear, true, 4, 1 },
        // Coverage sprites from the farthest to the nearest (they write no depth), one draw per run of a texture.
        { true, 1, false, 5, 2 },
        { true, 0, false, 7, 1 },
    };
    ASSERT_EQ(draws.size(), std::size(expected));
    for (std::size_t i = 0; i < draws.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(draws[i].coverage, expected[i].coverage);
        EXPECT_EQ(draws[i].texture_id, expected[i].texture);
        EXPECT_EQ(draws[i].linear, expected[i].linear);
        EXPECT_EQ(draws[i].first_instance, expected[i].first);
        EXPECT_EQ(draws[i].instance_count, expected[i].count);
    }
    EXPECT_EQ(sprites.buffer[2].x0, 1.0f);
    EXPECT_EQ(sprites.buffer[3].x0, 3.0f);
    EXPECT_EQ(sprites.buffer[6].coverage, 1.0f);
    EXPECT_EQ(sprites.buffer[5].x0, 3.5f);
    EXPECT_EQ(sprites.buffer[6].x0, 2.5f);
    EXPECT_EQ(sprites.buffer[7].x0, 3.0f);
    // The next frame starts empty.
    EXPECT_TRUE(sprites.upload().empty());
}

TEST(SpriteRenderer, BatchesThatDoNotFitAreDroppedWholeWithAWarning)
{
    test::LogCapture log;
    Sprites sprites(3, 10);
    for (int i = 0; i < 4; ++i)
        sprites.push(0, 1.0f);
    for (int i = 0; i < 8; ++i)
        sprites.push(1, 1.0f);
    for (int i = 0; i < 6; ++i)
        sprites.push(2, 1.0f);
    auto const draws = sprites.upload(1'000.0);
    // The 8 of texture 1 pass the end; the 6 of texture 2 still fit after the 4 of texture 0.
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].texture_id, 0u);
    EXPECT_EQ(draws[1].texture_id, 2u);
    EXPECT_EQ(draws[1].first_instance, 4u);
    EXPECT_EQ(log.count("quellix::render::sprite_renderer",
                  "sprite instance buffer full (480 bytes); dropping 8 sprites this frame"),
        1u);
    EXPECT_TRUE(sprites.upload().empty()) << "what did not fit is dropped, not kept for the next frame";

    Mat4 interface_view = Mat4::identity();
    interface_view.m[0] = 0.5f;
    // Depth as the cameras map it: the first pushed is the farthest.
    interface_view.m[10] = -1.0f / 38.0f;
    interface_view.m[14] = 0.5f;
    sprites.renderer.set_ui_coverage(interface_view);
    for (int i = 0; i < 9; ++i)
        sprites.push(0, 1.0f);
    SpriteFrame const frame { 0, 0, 0, 0, 1, 1, 1 };
    for (int i = 0; i < 3; ++i)
        sprites.renderer.push_sprite(interface_view, 1.0f, frame, static_cast<float>(i), 0.0f, 14.0f, 1.0f);
    auto const second = sprites.upload(2'000.0);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_TRUE(second[1].coverage);
    EXPECT_EQ(second[1].instance_count, 1u);
    EXPECT_EQ(sprites.buffer[9].x0, 0.0f) << "the first coverage sprites are kept";
    EXPECT_EQ(log.lines().size(), 1u) << "a second overflow within the minute is counted, not told";
}

// A buffer that overflows every frame (a crowded arena) writes one line a minute, counting the frames and the sprites
// between; frames that fit count nothing.
TEST(SpriteRenderer, AnOverflowEveryFrameIsToldOnceAMinuteWithItsCounts)
{
    test::LogCapture log;
    Sprites sprites(2, 10);
    auto const frame = [&](double now_ms, int sprites_of_texture_1) {
        for (int i = 0; i < 6; ++i)
            sprites.push(0, 1.0f);
        for (int i = 0; i < sprites_of_texture_1; ++i)
            sprites.push(1, 1.0f);
        sprites.upload(now_ms);
    };
    double now_ms = 5'000.0;
    frame(now_ms, 7);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.lines()[0].ends_with("] sprite instance buffer full (480 bytes); dropping 7 sprites this frame\n"));
    // 50 frames a second for a minute, each dropping 5 but one in between, which fits.
    for (int i = 1; i < 3000; ++i) {
        now_ms += 20.0;
        frame(now_ms, i == 100 ? 4 : 5);
    }
    EXPECT_EQ(log.lines().size(), 1u) << "nothing more within the minute";
    now_ms += 20.0;
    frame(now_ms, 5);
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_TRUE(log.lines()[1].ends_with(
        "] sprite instance buffer full (480 bytes) in 2999 frames of the last 60 s; 14995 sprites dropped\n"))
        << log.lines()[1];
}

TEST(SpriteRenderer, WorldTexturesTakeTheBrightnessOnlyOnTheWorldLevels)
{
    Sprites sprites(2);
    sprites.renderer.set_world_texture(0, true);
    sprites.renderer.set_world_brightness(0.5f);
    struct Case {
        uint32_t texture;
        float depth;
        float brightness;
    };
    Case const cases[] = { { 0, 10.0f, 0.5f }, { 0, 4.0f, 0.5f }, { 0, 10.99f, 0.5f }, { 0, 11.0f, 1.0f },
        { 0, 3.99f, 1.0f }, { 1, 10.0f, 1.0f } };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << "texture " << c.texture << " depth " << c.depth);
        sprites.renderer.clear_frame();
        sprites.push(c.texture, c.depth);
        EXPECT_EQ(upload_by_texture(sprites.renderer)[c.texture][0].brightness, c.brightness);
    }
}

TEST(SpriteRenderer, TextureIdsAreReusedLastReleasedFirst)
{
    Sprites sprites(0);
    uint32_t const a = sprites.renderer.register_texture(1, 1, false);
    uint32_t const b = sprites.renderer.register_texture(1, 1, true);
    uint32_t const c = sprites.renderer.register_texture(1, 1, false);
    sprites.renderer.set_world_texture(b, true);
    EXPECT_TRUE(sprites.renderer.release_texture(a));
    EXPECT_TRUE(sprites.renderer.release_texture(b));
    EXPECT_FALSE(sprites.renderer.has_linear(b));
    EXPECT_EQ(sprites.renderer.register_texture(1, 1, false), b);
    EXPECT_EQ(sprites.renderer.register_texture(1, 1, false), a);
    EXPECT_EQ(sprites.renderer.register_texture(1, 1, false), c + 1);

    // The reused id's world flag starts cleared.
    sprites.renderer.set_world_brightness(0.25f);
    sprites.push(b, 6.0f);
    EXPECT_EQ(upload_by_texture(sprites.renderer)[b][0].brightness, 1.0f);

    EXPECT_FALSE(sprites.renderer.release_texture(99));
    EXPECT_FALSE(sprites.renderer.replace_texture(99, 2, 2));
}

TEST(SpriteRenderer, UnknownTexturesDrawNothing)
{
    Sprites sprites(1);
    sprites.push(NO_TEXTURE, 1.0f);
    sprites.push(1, 1.0f);
    EXPECT_TRUE(sprites.upload().empty());
    // Nor do they take a place in the depth order: the next sprite is still the frame's first.
    sprites.push(NO_TEXTURE, 1.0f);
    sprites.push(1, 1.0f);
    sprites.push(0, 1.0f);
    auto const batch = upload_by_texture(sprites.renderer)[0];
    ASSERT_EQ(batch.size(), 1u);
    EXPECT_EQ(batch[0].z, 1.0f);
}

// As the game view's sink pushes a sprite: through the camera's view, at its layer's depth.
TEST(SpriteRenderer, ASpriteThroughACameraTakesItsViewAndTheLayersDepth)
{
    Sprites sprites(1);
    Camera camera = Camera::interface();
    camera.projection = Mat4::identity();
    camera.centre = { 1.0f, 2.0f };
    SpriteFrame const frame { 0, 0, 1, 1, 3, 5, 0 };
    sprites.renderer.push_sprite(
        view_matrix(camera), camera.units_per_pixel, frame, 10.0f, 20.0f, base::layer_depth(base::Layer::Tiles), 1.0f);
    auto const s = upload_by_texture(sprites.renderer)[0][0];
    EXPECT_EQ(s.x0, 9.0f);
    EXPECT_EQ(s.y0, 18.0f);
    EXPECT_EQ(s.x1, 12.0f);
    EXPECT_EQ(s.y1, 23.0f);
    EXPECT_EQ(s.z, 3.0f);
    EXPECT_EQ(s.alpha, 1.0f);
}

// Sprites prepared through an interface-like view (640 x 480 drawing units onto clip space) and pushed in runs.
struct PreparedCase {
    uint32_t texture { 0 };
    float x { 0.0f };
    float y { 0.0f };
    /// Whether any of it lies on the screen.
    bool shown { true };
};

bool same_instances(std::span<SpriteInstance const> a, std::span<SpriteInstance const> b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(SpriteInstance)) == 0;
}

Mat4 interface_view()
{
    return Mat4::from_columns(
        { 2.0f / 640.0f, 0, 0, 0 }, { 0, -2.0f / 480.0f, 0, 0 }, { 0, 0, 0.03125f, 0 }, { -1.0f, 1.0f, 0.25f, 1.0f });
}

TEST(PreparedSprites, RunsPushUploadBitForBitAsTheSameSpritesPushedOneByOne)
{
    Mat4 const view = interface_view();
    ASSERT_TRUE(SpriteRenderer::prepares(view));
    // Two textures; runs wholly off screen to the right, the left and below (left out, yet still counted); one on
    // the right edge (kept); a texture never registered (neither drawn nor counted); the split marks where a
    // sprite is pushed on its own between two pushes of prepared runs.
    std::vector<PreparedCase> const cases {
        { 0, 10.0f, 10.0f },
        { 0, 18.0f, 10.0f },
        { 0, 700.0f, 10.0f, false },
        { 0, 708.0f, 10.0f, false },
        { 1, 26.0f, 10.0f },
        { 1, -50.0f, 10.0f, false },
        { 7, 30.0f, 30.0f, false },
        { 0, 40.0f, 600.0f, false },
        { 0, 632.0f, 470.0f },
        { 1, 48.0f, 20.0f },
    };
    std::size_t const split = 5;
    for (bool const coverage : { false, true }) {
        SCOPED_TRACE(coverage ? "coverage sampling" : "plain sampling");
        Sprites one_by_one(2);
        Sprites in_runs(2);
        if (coverage) {
            one_by_one.renderer.set_ui_coverage(view);
            in_runs.renderer.set_ui_coverage(view);
        }
        auto glyphs = std::make_shared<PreparedSprites>();
        auto const frame_of = [](PreparedCase const& c) {
            return SpriteFrame { 0.0f, 0.25f, 0.5f, 0.5f, 8, 12, c.texture };
        };
        for (std::size_t i = 0; i < cases.size(); ++i) {
            if (i == split)
                glyphs->cut();
            auto const frame = frame_of(cases[i]);
            one_by_one.renderer.push_sprite(view, 1.0f, frame, cases[i].x, cases[i].y, 13.0f, 0.5f);
            glyphs->append(SpriteRenderer::prepare_sprite(view, 1.0f, frame, cases[i].x, cases[i].y));
            if (i + 1 == split)
                one_by_one.renderer.push_sprite(view, 1.0f, frame_of({ 0 }), 100.0f, 100.0f, 13.0f, 1.0f);
        }
        std::size_t const split_run = [&] {
            std::size_t runs = 0;
            for (std::size_t i = 0; i < split; ++i)
                runs += i == 0 || cases[i].texture != cases[i - 1].texture || cases[i].shown != cases[i - 1].shown;
            return runs;
        }();
        auto const runs = glyphs->runs();
        in_runs.renderer.push_prepared(view, glyphs, runs.first(split_run), 13.0f, 0.5f);
        in_runs.renderer.push_sprite(view, 1.0f, frame_of({ 0 }), 100.0f, 100.0f, 13.0f, 1.0f);
        in_runs.renderer.push_prepared(view, glyphs, runs.subspan(split_run), 13.0f, 0.5f);
        // A sprite pushed after the runs comes after as many as after the same sprites pushed one by one.
        for (auto* sprites : { &one_by_one, &in_runs })
            sprites->renderer.push_sprite(view, 1.0f, frame_of({ 0 }), 200.0f, 100.0f, 13.0f, 1.0f);

        // What the frame uploads is what it held, so a later change to the kept sprites cannot reach it.
        glyphs.reset();
        auto const expected_draws = one_by_one.upload();
        auto const draws = in_runs.upload();
        // The sprites pushed one by one, less the ones off screen, in the upload's order.
        std::vector<SpriteInstance> expected;
        std::size_t dropped_before = 0;
        for (auto const& draw : expected_draws) {
            for (uint32_t k = 0; k < draw.instance_count; ++k) {
                auto const& instance = one_by_one.buffer[draw.first_instance + k];
                bool const off_screen = std::max(instance.x0, instance.x1) < -1.0f
                    || std::min(instance.x0, instance.x1) > 1.0f || std::max(instance.y0, instance.y1) < -1.0f
                    || std::min(instance.y0, instance.y1) > 1.0f;
                if (off_screen)
                    ++dropped_before;
                else
                    expected.push_back(instance);
            }
        }
        EXPECT_EQ(dropped_before, 4u);
        std::size_t uploaded = 0;
        for (auto const& draw : draws)
            uploaded += draw.instance_count;
        EXPECT_TRUE(same_instances(std::span(in_runs.buffer).first(uploaded), expected));
    }
}

TEST(PreparedSprites, AFrameHoldsThePreparedSpritesItPushedUntilItIsUploadedOrCleared)
{
    Mat4 const view = interface_view();
    SpriteFrame const frame { 0.0f, 0.0f, 0.5f, 0.5f, 8, 12, 0 };
    for (bool const upload : { true, false }) {
        Sprites sprites(1);
        auto glyphs = std::make_shared<PreparedSprites>();
        glyphs->append(SpriteRenderer::prepare_sprite(view, 1.0f, frame, 10.0f, 10.0f));
        sprites.renderer.push_prepared(view, glyphs, glyphs->runs(), 13.0f, 1.0f);
        std::weak_ptr<PreparedSprites const> const held = glyphs;
        glyphs.reset();
        EXPECT_FALSE(held.expired());
        if (upload) {
            auto const draws = sprites.upload();
            ASSERT_EQ(draws.size(), 1u);
            EXPECT_EQ(sprites.buffer[0].x0, SpriteRenderer::prepare_sprite(view, 1.0f, frame, 10.0f, 10.0f).x0);
        } else {
            sprites.renderer.clear_frame();
        }
        EXPECT_TRUE(held.expired());
    }
}

}
}
