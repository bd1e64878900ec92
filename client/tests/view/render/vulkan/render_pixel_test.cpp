#include "render/colors.h"
#include "render/image_texels.h"
#include "render/vulkan/device.h"
#include "render/vulkan/instance.h"
#include "render/vulkan/pixel_fixture.h"
#include "support/log_capture.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace quellix::render {
namespace {

using test::BLACK;
using test::BLUE;
using test::GREEN;
using test::GREY;
using test::near_colour;
using test::RED;
using test::Rgba;
using test::WHITE;

class RenderPixels : public test::PixelFixture { };

TEST_F(RenderPixels, AnEmptyFrameIsClearedToOpaqueBlack)
{
    auto const image = draw_frame();
    ASSERT_EQ(image.width, WIDTH);
    ASSERT_EQ(image.height, HEIGHT);
    EXPECT_TRUE(near_colour(at(image, 0, 0), BLACK));
    EXPECT_TRUE(near_colour(at(image, WIDTH - 1, HEIGHT - 1), BLACK));
    EXPECT_EQ(window->presented_frames(), 1u);
}

TEST_F(RenderPixels, PureBlackIsNeverDrawnAndTheDarkestRedIs)
{
    uint32_t const grey = solid(GREY);
    // Four texels, each stretched over 8 x 8 pixels: opaque black, transparent black, the darkest red, half-alpha
    // white.
    RgbaImage strip { 4, 1, {} };
    strip.pixels = { 0, 0, 0, 255, 0, 0, 0, 0, 1, 0, 0, 255, 255, 255, 255, 0 };
    uint32_t const texture = state->make_texture(strip);
    fill(grey, 0, 0, 32, 8, base::Layer::UnderTiles);
    fill(texture, 0, 0, 32, 8, base::Layer::Trails);
    auto const image = draw_frame();
    EXPECT_TRUE(near_colour(at(image, 4, 4), GREY)) << "opaque black is the colour key";
    EXPECT_TRUE(near_colour(at(image, 12, 4), GREY)) << "so is transparent black";
    EXPECT_TRUE(near_colour(at(image, 20, 4), Rgba { 1, 0, 0, 255 })) << "(1, 0, 0) is not black";
    // A texel with alpha 0 that is not black blends away to nothing.
    EXPECT_TRUE(near_colour(at(image, 28, 4), GREY));
}

TEST_F(RenderPixels, HigherLayersLieAboveAndLaterSpritesAboveEarlierOnesOfTheirLayer)
{
    uint32_t const red = solid(RED);
    uint32_t const green = solid(GREEN);
    uint32_t const blue = solid(BLUE);
    fill(red, 0, 0, 20, 20, base::Layer::Repels);
    fill(green, 10, 10, 20, 20, base::Layer::Repels);
    fill(blue, 5, 5, 30, 30, base::Layer::Weapons);
    fill(blue, 40, 0, 10, 10, base::Layer::ChatBack);
    fill(red, 40, 0, 10, 10, base::Layer::Hud);
    auto const image = draw_frame();
    EXPECT_TRUE(near_colour(at(image, 2, 2), RED));
    EXPECT_TRUE(near_colour(at(image, 15, 15), GREEN)) << "pushed later on the same layer";
    EXPECT_TRUE(near_colour(at(image, 25, 25), GREEN));
    EXPECT_TRUE(near_colour(at(image, 32, 32), BLUE)) << "the lower layer shows only where nothing lies above";
    EXPECT_TRUE(near_colour(at(image, 45, 5), BLUE)) << "the higher layer wins whatever the order";
}

TEST_F(RenderPixels, AtAFractionalInterfaceScaleInterfaceLevelsKeepTheirOrder)
{
    // At scale 1.5 interface sprites are blended at their edges and write no depth: their levels alone must still
    // order them, whichever texture was made first and whatever was pushed last, and the world stays under them.
    build(1.5f);
    uint32_t const red = solid(RED);
    uint32_t const green = solid(GREEN);
    uint32_t const blue = solid(BLUE);
    uint32_t const grey = solid(GREY);
    SpriteFrame const world { 0, 0, 1, 1, 64, 48, grey };
    push(state->frame().world_camera(), world, -32.0f, -24.0f, base::Layer::Items);
    fill(red, 0, 0, 20, 20, base::Layer::Radar);
    fill(green, 0, 0, 20, 20, base::Layer::Marks);
    fill(blue, 10, 10, 10, 10, base::Layer::StatboxText);
    fill(green, 30, 0, 10, 10, base::Layer::ChatBack);
    auto const image = draw_frame();
    // Interface units 0 to 20 are pixels 0 to 30; the blue square covers pixels 15 to 30.
    EXPECT_TRUE(near_colour(at(image, 6, 6), RED)) << "the higher level, though its texture came first";
    EXPECT_TRUE(near_colour(at(image, 24, 24), BLUE));
    EXPECT_TRUE(near_colour(at(image, 52, 6), GREEN)) << "an interface sprite over the world";
    EXPECT_TRUE(near_colour(at(image, 52, 30), GREY));
}

TEST_F(RenderPixels, AnAsymmetricSpriteLandsTheRightWayRound)
{
    RgbaImage quadrants { 2, 2, {} };
    quadrants.pixels = { 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255 };
    uint32_t const texture = state->make_texture(quadrants);
    SpriteFrame const frame { 0.0f, 0.0f, 1.0f, 1.0f, 8, 8, texture };

    // World: the camera's centre (1, 1) tiles = (16, 16) pixels lies at the window's centre (32, 24).
    state->frame().world_camera().centre = { 1.0f, 1.0f };
    push(state->frame().world_camera(), frame, 20.0f, 10.0f, base::Layer::Balls);
    // Interface: (2, 30) units are (2, 30) pixels at scale 1.
    push(state->frame().ui_camera(), frame, 2.0f, 30.0f, base::Layer::Radar);
    auto const image = draw_frame();

    struct Case {
        uint32_t x;
        uint32_t y;
        Rgba colour;
    };
    Case const cases[] = {
        { 37, 19, RED },
        { 42, 19, GREEN },
        { 37, 24, BLUE },
        { 42, 24, WHITE },
        { 3, 31, RED },
        { 8, 31, GREEN },
        { 3, 36, BLUE },
        { 8, 36, WHITE },
        { 35, 19, BLACK },
        { 44, 19, BLACK },
        { 37, 17, BLACK },
        { 37, 26, BLACK },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
        EXPECT_TRUE(near_colour(at(image, c.x, c.y), c.colour));
    }
}

TEST_F(RenderPixels, PanelsAndFillsFromTheColoursSheet)
{
    // A colours sheet of 4 columns: the border shades in rows 1 to 3, the fill in row 16.
    RgbaImage sheet = RgbaImage::filled(4, 20, { 9, 9, 9, 255 });
    for (uint32_t column = 0; column < 4; ++column) {
        test::set_texel(sheet, column, 1, { 200, 0, 0, 255 });
        test::set_texel(sheet, column, 2, { 0, 200, 0, 255 });
        test::set_texel(sheet, column, 3, { 0, 0, 200, 255 });
        test::set_texel(sheet, column, 16, { 40, 80, 120, 255 });
    }
    uint32_t const sheet_id = state->make_texture(sheet);
    Colors colors = Colors::build(*state, sheet_id, sheet.width, sheet.height, panel_colour_of(sheet));
    auto& sprites = state->frame().sprites();
    auto& camera = state->frame().ui_camera();
    colors.draw_panel(sprites, camera, base::Layer::Top, 10, 10, 30, 20, 1.0f);
    colors.draw_panel(sprites, camera, base::Layer::Top, 40, 10, 60, 20, 0.5f);
    colors.draw_outline(sprites, camera, base::Layer::StatboxText, 10, 30, 7, 1, 1.0f, false);
    auto const image = draw_frame();

    EXPECT_TRUE(near_colour(at(image, 15, 10), { 200, 0, 0, 255 })) << "row 1 on the edge";
    EXPECT_TRUE(near_colour(at(image, 15, 9), { 0, 200, 0, 255 })) << "row 2 outside it";
    EXPECT_TRUE(near_colour(at(image, 15, 8), { 0, 0, 200, 255 })) << "row 3 outermost";
    EXPECT_TRUE(near_colour(at(image, 8, 15), { 0, 0, 200, 255 })) << "left row 3";
    EXPECT_TRUE(near_colour(at(image, 32, 15), { 0, 0, 200, 255 })) << "right row 3";
    EXPECT_TRUE(near_colour(at(image, 15, 22), { 0, 0, 200, 255 })) << "bottom row 3";
    EXPECT_TRUE(near_colour(at(image, 20, 15), { 40, 80, 120, 255 })) << "the opaque fill from row 16";
    EXPECT_TRUE(near_colour(at(image, 7, 15), BLACK)) << "the panel ends two units out";

    // Half opacity comes from the ramp row 128 of the panel colour, blended in linear light over black.
    double const share = 128.0 / 255.0;
    Rgba const half { test::srgb_encode(share * test::srgb_decode(40)),
        test::srgb_encode(share * test::srgb_decode(80)), test::srgb_encode(share * test::srgb_decode(120)), 255 };
    EXPECT_TRUE(near_colour(at(image, 50, 15), half, 2));
    EXPECT_TRUE(near_colour(at(image, 50, 10), { 200, 0, 0, 255 })) << "the border stays opaque";

    // The dashed outline: units 0-1 and 4-5 lit, 2-3 dark, in the outline colour.
    EXPECT_TRUE(near_colour(at(image, 10, 30), { 176, 196, 208, 255 }));
    EXPECT_TRUE(near_colour(at(image, 11, 30), { 176, 196, 208, 255 }));
    EXPECT_TRUE(near_colour(at(image, 12, 30), BLACK));
    EXPECT_TRUE(near_colour(at(image, 14, 30), { 176, 196, 208, 255 }));
    EXPECT_TRUE(near_colour(at(image, 16, 30), BLACK));
    colors.release(*state);
}

TEST_F(RenderPixels, FractionalInterfaceScaleBlendsTexelEdges)
{
    struct Case {
        float dpi;
        Rgba middle;
    };
    // Two texels, white then red, one unit each. At scale 1.5 the middle pixel straddles both.
    Case const cases[] = {
        { 1.5f, { 255, test::srgb_encode(0.5), test::srgb_encode(0.5), 255 } },
        { 2.0f, WHITE },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.dpi);
        build(c.dpi);
        RgbaImage strip { 2, 1, {} };
        strip.pixels = { 255, 255, 255, 255, 255, 0, 0, 255 };
        uint32_t const texture = state->make_texture(strip);
        fill(texture, 0, 0, 2, 1, base::Layer::Hud);
        auto const image = draw_frame();
        EXPECT_TRUE(near_colour(at(image, 0, 0), WHITE));
        EXPECT_TRUE(near_colour(at(image, 1, 0), c.middle, 3));
        EXPECT_TRUE(near_colour(at(image, 2, 0), RED, 3));
    }
}

TEST_F(RenderPixels, ReleasedTexturesLiveUntilTheirFramesFinish)
{
    // Each frame draws with a texture released right after it, its id reused at once; the validation layer
    // reports any descriptor or image destroyed while a frame in flight still used it.
    Rgba last {};
    for (uint8_t i = 1; i <= 8; ++i) {
        Rgba const colour { static_cast<uint8_t>(i * 30), 0, 0, 255 };
        uint32_t const texture = solid(colour);
        fill(texture, 0, 0, 8, 8, base::Layer::Repels);
        if (i < 8) {
            EXPECT_EQ(state->render_frame(false), FrameResult::Handled);
        } else {
            auto const image = draw_frame();
            last = at(image, 4, 4);
        }
        state->release_texture(texture);
    }
    EXPECT_TRUE(near_colour(last, { 240, 0, 0, 255 }));
}

TEST_F(RenderPixels, TexturesUploadedOnAnotherThreadDrawOnceInstalled)
{
    // A picture uploaded on a worker, put behind a new id and then under that same id again (as the radar's pictures
    // are), with a frame in flight in between; the validation layer watches the two threads share the queue.
    auto const uploader = state->uploader();
    ASSERT_TRUE(uploader);
    uint32_t id = NO_TEXTURE;
    for (Rgba const colour : { RED, GREEN }) {
        std::shared_ptr<UploadedTexture> uploaded;
        std::thread worker([&] { uploaded = uploader->upload(RgbaImage::filled(4, 4, colour)); });
        EXPECT_EQ(state->render_frame(false), FrameResult::Handled);
        worker.join();
        ASSERT_TRUE(uploaded);
        uint32_t const installed = state->install_uploaded(id, uploaded);
        ASSERT_NE(installed, NO_TEXTURE);
        if (id != NO_TEXTURE) {
            EXPECT_EQ(installed, id);
        }
        id = installed;
        fill(id, 0, 0, 16, 16, base::Layer::Repels);
        auto const image = draw_frame();
        EXPECT_TRUE(near_colour(at(image, 8, 8), colour));
    }
    // Only what this render state's uploader made can be installed.
    EXPECT_EQ(state->install_uploaded(id, nullptr), NO_TEXTURE);
}

TEST_F(RenderPixels, ResizeMinimiseAndRestore)
{
    state->resize(32, 16);
    auto const smaller = draw_frame();
    EXPECT_EQ(smaller.width, 32u);
    EXPECT_EQ(smaller.height, 16u);

    uint64_t const presented = window->presented_frames();
    state->resize(0, 0);
    EXPECT_FALSE(state->configured());
    fill(solid(RED), 0, 0, 4, 4, base::Layer::Repels);
    EXPECT_EQ(state->render_frame(false), FrameResult::Handled);
    EXPECT_EQ(window->presented_frames(), presented) << "nothing is presented while minimised";

    state->resize(40, 30);
    auto const restored = draw_frame();
    EXPECT_EQ(restored.width, 40u);
    EXPECT_TRUE(near_colour(at(restored, 1, 1), BLACK)) << "sprites pushed while minimised are not drawn later";
}

// A window larger than the surface's largest image (an X server makes one 32767 pixels on a side, past this
// device's largest image) is drawn at the size of the images the surface makes, and the depth texture and the
// kept background follow them: nothing the size of the window is made, which the validation layer would report
// past the device's bounds. Back at a small size, the depth texture follows again.
TEST_F(RenderPixels, AWindowPastTheLargestImageIsDrawnAtTheSurfacesImageSize)
{
    constexpr uint32_t SIDE = 64;
    build(1.0f, nullptr, WIDTH, HEIGHT, true, SIDE);
    test::LogCapture log;
    struct Case {
        uint32_t width;
        uint32_t height;
        uint32_t drawn_width;
        uint32_t drawn_height;
    };
    Case const cases[] = {
        { 32767, 32767, SIDE, SIDE },
        { 40, 30, 40, 30 },
        { 100, 20, SIDE, 20 },
        { 32767, 32767, SIDE, SIDE },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        state->resize(c.width, c.height);
        EXPECT_EQ(state->frame().surface_size().first, c.width) << "the window's size is what was asked";
        // Twice, with the stars: the second frame copies the kept background, made at the drawn size. The whole
        // window's picture lands in the image, smaller.
        for (int frame = 0; frame < 2; ++frame) {
            fill(solid(RED), 0, 0, c.width, c.height, base::Layer::Repels);
            state->capture_next_frame();
            ASSERT_EQ(state->render_frame(true), FrameResult::Handled);
            auto const image = state->take_capture();
            ASSERT_TRUE(image);
            EXPECT_EQ(image->width, c.drawn_width);
            EXPECT_EQ(image->height, c.drawn_height);
            EXPECT_TRUE(near_colour(at(*image, 0, 0), RED));
            EXPECT_TRUE(near_colour(at(*image, c.drawn_width - 1, c.drawn_height - 1), RED));
        }
    }
    EXPECT_GE(state->background_cache_counts().copies, 1u);
    // Said once each time the drawn size comes to differ from the window's, not at every frame.
    EXPECT_EQ(
        log.count("quellix::render::render_state", "The window is 32767 x 32767; drawing at the surface's 64 x 64"),
        2u);
    EXPECT_EQ(
        log.count("quellix::render::render_state", "The window is 100 x 20; drawing at the surface's 64 x 20"), 1u);
}

TEST_F(RenderPixels, AWindowWithoutAreaAtConstructionStaysUnconfigured)
{
    state.reset();
    window->set_size(0, 0);
    auto const configured_before = window->configurations();
    auto created = RenderState::create(window, clock);
    ASSERT_TRUE(created) << to_string(created.error());
    auto& empty = **created;
    EXPECT_FALSE(empty.configured());
    empty.resize(0, 0);
    EXPECT_FALSE(empty.configured());
    EXPECT_EQ(empty.render_frame(false), FrameResult::Handled);
    EXPECT_EQ(window->configurations(), configured_before) << "the new render state's target is not configured";
    empty.resize(16, 8);
    EXPECT_TRUE(empty.configured());
}

TEST_F(RenderPixels, AnotherBackEndIsMentionedOnlyWhenAskedFor)
{
    state.reset();
    struct Case {
        std::optional<std::string> backend;
        std::size_t lines;
    };
    Case const cases[] = {
        { std::nullopt, 0 },
        { "vulkan", 0 },
        { "dx12", 1 },
        { "DX12", 1 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.backend.value_or("(unset)"));
        // As the launch environment reads QUELLIX_BACKEND.
        RenderOptions options;
        options.env.backend = parse_backend(c.backend);
        options.env.backend_asked = c.backend.has_value();
        test::LogCapture log;
        auto created = RenderState::create(window, clock, std::move(options));
        ASSERT_TRUE(created) << to_string(created.error());
        EXPECT_EQ(log.count("quellix::render::render_state",
                      "Direct3D 12 is not available on this system; rendering with Vulkan"),
            c.lines);
        EXPECT_EQ(log.contains("Direct3D"), c.lines != 0);
    }
}

TEST_F(RenderPixels, SkippedAndLostFrames)
{
    test::LogCapture log;
    window->script_next(AcquireStatus::Timeout);
    EXPECT_EQ(state->render_frame(false), FrameResult::Handled);
    window->set_size(0, 0);
    window->script_next(AcquireStatus::Outdated);
    EXPECT_EQ(state->render_frame(false), FrameResult::Skipped) << "no area to draw into";
    window->set_size(WIDTH, HEIGHT);
    state->resize(WIDTH, HEIGHT);
    window->script_next(AcquireStatus::DeviceLost);
    EXPECT_EQ(state->render_frame(false), FrameResult::Lost);
    EXPECT_EQ(state->render_frame(false), FrameResult::Lost);
    EXPECT_EQ(log.count("quellix::render::render_state", "the GPU device was lost; no further frame can be drawn"), 1u);
}

// Records the passes the frame asks for.
class RecordingPasses final : public vulkan::FramePasses {
public:
    void draw_background(vulkan::PassContext&, bool grid, float dpi, std::optional<StarFreePixels> exclude) override
    {
        calls.push_back(grid ? "grid" : "stars");
        zoom = dpi;
        excluded = exclude;
    }
    /// Keeps no background image: every frame draws its own.
    bool copy_background(
        vulkan::PassContext&, vulkan::CopyTarget const&, bool, float, std::optional<StarFreePixels>) override
    {
        return false;
    }
    void draw_map(vulkan::PassContext&) override { calls.emplace_back("map"); }
    void draw_aim_line(vulkan::PassContext&) override { calls.emplace_back("aim"); }
    void drop_frame() override { calls.emplace_back("drop"); }

    std::vector<std::string> calls;
    float zoom { 0.0f };
    std::optional<StarFreePixels> excluded;
};

class RecordingHooks final : public FrameHooks {
public:
    void dispatch_background(bool reused) override { dispatches.push_back(reused); }
    void end_frame_trace(uint64_t id) override { frames.push_back(id); }
    std::vector<bool> dispatches;
    std::vector<uint64_t> frames;
};

TEST_F(RenderPixels, PassesRunInOrderWithTheStarFreeRectangleInPixels)
{
    auto owned = std::make_unique<RecordingPasses>();
    auto& passes = *owned;
    build(1.5f, nullptr, WIDTH, HEIGHT, true, std::nullopt, std::move(owned));
    state->frame().inputs().world_shown = true;
    state->frame().set_star_free_rect({ 10, 4, 20, 14 });
    (void)draw_frame(true);
    EXPECT_EQ(passes.calls, (std::vector<std::string> { "stars", "map", "aim" }));
    EXPECT_EQ(passes.zoom, 1.5f);
    ASSERT_TRUE(passes.excluded);
    EXPECT_EQ(passes.excluded->left, 15.0f);
    EXPECT_EQ(passes.excluded->bottom, 21.0f);

    passes.calls.clear();
    (void)draw_frame(true);
    EXPECT_FALSE(passes.excluded) << "the rectangle lasts one frame";
    passes.calls.clear();
    state->frame().inputs().grid_backdrop = true;
    state->frame().inputs().world_shown = false;
    (void)draw_frame(false);
    EXPECT_EQ(passes.calls, (std::vector<std::string> { "grid", "aim" }));
}

TEST_F(RenderPixels, AnEarlyPassIsReusedOnlyWhenNothingChanged)
{
    RecordingHooks hooks;
    auto owned = std::make_unique<RecordingPasses>();
    auto& passes = *owned;
    build(1.0f, &hooks, WIDTH, HEIGHT, true, std::nullopt, std::move(owned));
    uint32_t const red = solid(RED);

    // An early redraw with no frame prepared draws nothing, so there is no pass for the next frame to reuse.
    state->frame().inputs().early_request = true;
    EXPECT_EQ(state->render_frame(true), FrameResult::Handled);
    state->frame().inputs().early_request = false;
    (void)draw_frame(true);
    EXPECT_TRUE(hooks.dispatches.empty());
    hooks.frames.clear();
    passes.calls.clear();

    ASSERT_FALSE(state->prepare_frame());
    state->frame().inputs().early_request = true;
    fill(red, 30, 0, 4, 4, base::Layer::Repels);
    EXPECT_EQ(state->render_frame(true), FrameResult::Handled);
    EXPECT_EQ(passes.calls, (std::vector<std::string> { "stars", "drop" })) << "the early pass draws no sprites";
    state->frame().inputs().early_request = false;

    passes.calls.clear();
    fill(red, 0, 0, 4, 4, base::Layer::Repels);
    auto const reused = draw_frame(true);
    EXPECT_EQ(hooks.dispatches, (std::vector<bool> { true }));
    EXPECT_EQ(passes.calls, (std::vector<std::string> { "aim" })) << "loaded: no background, no map";
    EXPECT_TRUE(near_colour(at(reused, 1, 1), RED));
    EXPECT_TRUE(near_colour(at(reused, 31, 1), BLACK)) << "sprites pushed during the early redraw are dropped";

    ASSERT_FALSE(state->prepare_frame());
    state->frame().inputs().early_request = true;
    (void)state->render_frame(true);
    state->frame().inputs().early_request = false;
    state->frame().inputs().tick += 1;
    passes.calls.clear();
    (void)draw_frame(true);
    EXPECT_EQ(hooks.dispatches, (std::vector<bool> { true, false }));
    EXPECT_EQ(passes.calls, (std::vector<std::string> { "stars", "aim" }));

    passes.calls.clear();
    (void)draw_frame(true);
    EXPECT_EQ(hooks.dispatches.size(), 2u) << "frames without an early pass report nothing";
    EXPECT_EQ(hooks.frames.size(), 3u);
    EXPECT_GT(hooks.frames[2], hooks.frames[1]);
}

TEST_F(RenderPixels, FramesPreparedByTheWorker)
{
    std::mutex mutex;
    std::condition_variable woken;
    int wakes = 0;
    auto const wake = [&] {
        // Notified under the lock, so the test cannot end (and drop the condition) while the worker notifies.
        std::lock_guard lock(mutex);
        ++wakes;
        woken.notify_all();
        return true;
    };
    EXPECT_EQ(state->prepare_frame_async(wake), AsyncPrepare::Pending);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(woken.wait_for(lock, std::chrono::seconds(10), [&] { return wakes >= 1; }));
    }
    EXPECT_EQ(state->prepare_frame_async(wake), AsyncPrepare::Ready);
    fill(solid(GREEN), 0, 0, 4, 4, base::Layer::Repels);
    auto const image = draw_frame();
    EXPECT_TRUE(near_colour(at(image, 1, 1), GREEN));
    // The worker configured the target once, under the first generation.
    EXPECT_EQ(window->configurations(), 2u) << "once by the first resize, once by the worker";
}

}
}

namespace quellix::render {
namespace {

// The pixel tests trust the validation layer to report misuse; this shows that a report reaches the handler.
TEST(ValidationLayer, ReportsMisuseToTheHandler)
{
    test::keep_validation_layer_loaded();
    std::vector<std::string> messages;
    auto instance
        = vulkan::Instance::create({}, true, [&](std::string_view message) { messages.emplace_back(message); });
    ASSERT_TRUE(instance) << instance.error();
    auto device = vulkan::Device::create(*instance, VK_NULL_HANDLE);
    ASSERT_TRUE(device) << device.error().text;
    VkBufferCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = 0; // not allowed
    info.usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    VkBuffer buffer = VK_NULL_HANDLE;
    if (vkCreateBuffer((*device)->handle(), &info, nullptr, &buffer) == VK_SUCCESS)
        vkDestroyBuffer((*device)->handle(), buffer, nullptr);
    EXPECT_FALSE(messages.empty());
}

}
}
