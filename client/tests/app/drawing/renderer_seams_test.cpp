// The renderer behind the application's seams, offscreen on the software driver: the classic sheets delivered
// once as the renderer's textures, interface text where the application asks for it, the display settings, a
// session's sprites drawing its running animations, and the sign-in form after a log-out free of the session's world.
#include "drawing/renderer_seams.h"

#include "app/app_fakes.h"
#include "drawing/game_view_drawing.h"
#include "map/map.h"
#include "render/image_files.h"
#include "render/vulkan/pixel_fixture.h"
#include "render/vulkan/render_state.h"
#include "support/world_builder.h"
#include "vulkan_renderer/vulkan_frame_renderer.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace quellix::test {
namespace {

// PixelFixture builds a render state; SetUp hands it to the application's frame renderer and keeps
// a raw pointer so the tests can still arm captures and inspect textures, animations and the
// camera.
class RendererSeams : public PixelFixture {
protected:
    void SetUp() override
    {
        PixelFixture::SetUp();
        // The pointer is taken before the move because afterwards the state is reached only
        // through the renderer. It is valid only while renderer holds it.
        render_state = state.get();
        renderer = app::make_frame_renderer(std::move(state));
    }
    void TearDown() override
    {
        // The renderer, and with it the render state it was given, is destroyed before the fixture
        // tears down what it built.
        renderer.reset();
        PixelFixture::TearDown();
    }

    /// Polls until the sheets arrive (the loader reads them on its worker), for at most a few seconds.
    app::Sprites wait_for_sheets(app::RendererSheets& sheets)
    {
        // The loop polls every 2 ms against a 20 second deadline and returns the first set that
        // poll delivers.
        auto const limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < limit) {
            if (auto sprites = sheets.poll(*renderer))
                return *sprites;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // On timeout, a non-fatal failure is recorded and null is returned; every caller checks
        // the result with ASSERT_TRUE.
        ADD_FAILURE() << "the sheets never arrived";
        return nullptr;
    }

    RgbaImage frame(app::SpriteSet const* sprites = nullptr)
    {
        // The capture is armed before rendering so that the frame read back is exactly this one.
        // render_frame must report Handled for the capture to be meaningful.
        render_state->capture_next_frame();
        EXPECT_EQ(renderer->render_frame(false, sprites), app::RedrawResult::Handled);
        auto image = render_state->take_capture();
        EXPECT_TRUE(image);
        // A missing capture yields an empty image, on which lit_texels counts 0 because its loops
        // stop at the image's width and height.
        return image ? std::move(*image) : RgbaImage {};
    }

    /// Texels of the rectangle that are not the cleared background.
    static uint32_t lit_texels(RgbaImage const& image, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)
    {
        uint32_t lit = 0;
        // Rectangles reaching past the image are cut at its edge, so a caller may pass WIDTH or
        // HEIGHT limits without further checks.
        for (uint32_t y = y0; y < std::min(y1, image.height); ++y) {
            for (uint32_t x = x0; x < std::min(x1, image.width); ++x) {
                auto const texel = image.texel(x, y);
                // Any non-zero red, green or blue channel counts as lit; alpha is ignored.
                lit += texel[0] != 0 || texel[1] != 0 || texel[2] != 0 ? 1 : 0;
            }
        }
        return lit;
    }

    std::unique_ptr<app::FrameRenderer> renderer;
    RenderState* render_state { nullptr };
};

TEST_F(RendererSeams, SheetsArriveOnceAsTheTexturesOfARendererWithARenderState)
{
    app::RendererSheets sheets(QUELLIX_CLASSIC_SHEETS_DIR);
    // A renderer without a render state (the scripted one) never receives them, however long it asks.
    FakeRenderer scripted;
    // FakeRenderer has no render state, so poll returns nothing for it even though loading has
    // started.
    EXPECT_FALSE(sheets.poll(scripted));

    auto const sprites = wait_for_sheets(sheets);
    ASSERT_TRUE(sprites);
    auto const* game = sprites->game_sprites();
    ASSERT_NE(game, nullptr);
    // For each sheet the game needs, the first frame's texture id must be below the render state's
    // texture count, showing that the frames point at installed textures.
    for (auto const id : { SheetId::Ships, SheetId::Bullets, SheetId::Bombs, SheetId::BombExplosion }) {
        SCOPED_TRACE(sheet_info(id).file);
        ASSERT_TRUE(game->sheet(id).has_frames());
        EXPECT_LT(game->sheet(id).frames.front().texture_id, render_state->frame().sprites().texture_count());
    }
    // A second poll on the same loader returns nothing: the sheets are delivered only once.
    EXPECT_FALSE(sheets.poll(*renderer));
    // A set without sheets has none to give.
    EXPECT_EQ(app::SpriteSet().game_sprites(), nullptr);
}

TEST_F(RendererSeams, InterfaceTextIsFontOneAtTheTruncatedPosition)
{
    // Interface text needs neither a clock nor the optional argument.
    app::GameViewDrawing drawing(nullptr, std::nullopt);
    auto const cell = static_cast<uint32_t>(drawing.cell_width());
    ASSERT_EQ(cell, 8u);
    auto const blank = frame();
    // A blank first frame shows that any texel lit afterwards comes from the text.
    ASSERT_EQ(lit_texels(blank, 0, 0, WIDTH, HEIGHT), 0u);

    // The position 10.9, 20.2 truncates to (10, 20), so three 8 x 12 cells fill x 10 to 34 and y
    // 20 to 32. The four checks below require every band around that box to stay dark.
    drawing.draw_text(*renderer, "MMM", 10.9f, 20.2f, base::Layer::Top, simulation::TextColour::Red);
    auto const image = frame();
    // Font 1 is 8 x 12: three cells from (10, 20).
    EXPECT_GT(lit_texels(image, 10, 20, 10 + 3 * cell, 32), 0u);
    EXPECT_EQ(lit_texels(image, 0, 0, WIDTH, 20), 0u);
    EXPECT_EQ(lit_texels(image, 0, 32, WIDTH, HEIGHT), 0u);
    EXPECT_EQ(lit_texels(image, 0, 0, 10, HEIGHT), 0u);
    EXPECT_EQ(lit_texels(image, 10 + 3 * cell, 0, WIDTH, HEIGHT), 0u);

    // Positions nowhere near the window draw nothing there and do not wrap into it.
    drawing.draw_text(*renderer, "MMM", std::numeric_limits<float>::quiet_NaN(), -1.0e30f, base::Layer::Top,
        simulation::TextColour::Red);
    // Out-of-range and NaN positions are drawn in the same frame as each other, so the read-back
    // covers both calls.
    drawing.draw_text(*renderer, "MMM", 3.0e9f, 1.0e30f, base::Layer::Top, simulation::TextColour::Red);
    EXPECT_EQ(lit_texels(frame(), 8, 0, WIDTH, HEIGHT), 0u);
}

TEST_F(RendererSeams, TextureSmoothingFollowsTheSetting)
{
    app::GameViewDrawing drawing(nullptr, std::nullopt);
    persistence::GameSettings settings;
    // Repeating true and switching both ways shows that each call sets smoothing from the current
    // value rather than toggling it.
    for (bool const bilinear : { true, true, false, true }) {
        settings.bilinear = bilinear;
        // A NaN brightness goes in with every pass; only the smoothing flag is checked, so the NaN
        // must not stop the setting from being applied.
        settings.sprite_brightness = std::numeric_limits<float>::quiet_NaN();
        drawing.apply_display_settings(*renderer, settings);
        EXPECT_EQ(render_state->frame().sprites().bilinear(), bilinear);
    }
    // Nothing to apply them to without a render state.
    FakeRenderer scripted;
    // On a renderer without a render state these calls have nothing to act on; the test only
    // requires that they return.
    drawing.apply_display_settings(scripted, settings);
    drawing.prepare_sprites(scripted, app::SpriteSet {});
    drawing.advance_animations(scripted, 5);
}

TEST_F(RendererSeams, ASessionsSpritesDrawItsRunningAnimations)
{
    app::RendererSheets sheets(QUELLIX_CLASSIC_SHEETS_DIR);
    auto const sprites = wait_for_sheets(sheets);
    ASSERT_TRUE(sprites);
    app::GameViewDrawing drawing(nullptr, std::nullopt);
    // A bomb explosion centred on the middle of the view, 80 x 80 pixels: it covers the whole window.
    render_state->frame().animations().animations().push_back(
        RunningAnimation::start(SheetId::BombExplosion, 0, 44, 132, 1000, 32, 24, base::Layer::Repels));
    render_state->frame().world_camera().centre = { 2.0f, 1.5f };
    // Animations advance through the renderer's render state, which is why the result is read back
    // through render_state.
    drawing.advance_animations(*renderer, 1003);
    EXPECT_EQ(render_state->frame().animations().animations().front().current_frame, 1u);

    // The animation is drawn only when the frame receives a sprite set with sheets: null and an
    // empty set both leave the window dark.
    EXPECT_EQ(lit_texels(frame(nullptr), 0, 0, WIDTH, HEIGHT), 0u);
    EXPECT_GT(lit_texels(frame(sprites.get()), 0, 0, WIDTH, HEIGHT), 0u);
    // A set without sheets draws none.
    app::SpriteSet const empty;
    EXPECT_EQ(lit_texels(frame(&empty), 0, 0, WIDTH, HEIGHT), 0u);

    // By tick 1132 the animation has finished and has been removed from the list.
    drawing.advance_animations(*renderer, 1132);
    EXPECT_TRUE(render_state->frame().animations().animations().empty());
}

TEST_F(RendererSeams, TheGameViewDrawsTheSnapshotsOwnShipWithTheSessionsSheets)
{
    app::RendererSheets sheets(QUELLIX_CLASSIC_SHEETS_DIR);
    auto const sprites = wait_for_sheets(sheets);
    ASSERT_TRUE(sprites);
    WorldBuilder builder;
    builder.add_player(1, "Pilot", 1, 0, 512 * 16, 512 * 16);
    builder.flying(1);
    session::World const& view = builder.get();
    // A fixed manual clock gives the drawing a known time, so repeated draws do not depend on wall
    // time.
    ManualClock view_clock { 100000.0 };
    app::GameViewDrawing drawing(&view_clock, std::nullopt);
    persistence::GameSettings const settings;

    // Without the renderer's sheets there is nothing to draw.
    app::SpriteSet no_sheets;
    // Both the game view and the frame get no sheets here, so nothing from either path may appear.
    drawing.draw_game_view(*renderer, view, settings, input::KeyMap {}, no_sheets, false);
    EXPECT_EQ(lit_texels(frame(), 0, 0, WIDTH, HEIGHT), 0u);

    // The camera follows the own ship, so it lies at the middle of the view.
    drawing.draw_game_view(*renderer, view, settings, input::KeyMap {}, *sprites, false);
    auto const image = frame(sprites.get());
    EXPECT_GT(lit_texels(image, WIDTH / 2 - 8, HEIGHT / 2 - 8, WIDTH / 2 + 8, HEIGHT / 2 + 8), 0u);
    // The drawing's layout source must equal the conversion of its own view state's feedback, so
    // the rectangles the client receives come from this draw.
    EXPECT_EQ(drawing.layout_source().rects, app::layout_rects(drawing.view_state().feedback));
}

TEST_F(RendererSeams, ThePlayersOwnShipPictureIsDrawnInPlaceOfTheClassicShip)
{
    app::RendererSheets sheets(QUELLIX_CLASSIC_SHEETS_DIR);
    auto const sprites = wait_for_sheets(sheets);
    ASSERT_TRUE(sprites);
    WorldBuilder builder;
    builder.add_player(1, "Pilot", 1, 0, 512 * 16, 512 * 16);
    builder.flying(1);
    session::World const& view = builder.get();
    ManualClock view_clock { 100000.0 };
    app::GameViewDrawing drawing(&view_clock, std::nullopt);
    persistence::GameSettings const settings;
    // Counts strongly red texels in the 16 x 16 box at the middle of the view, so a full match is
    // 256.
    auto const red_texels = [&](RgbaImage const& image) {
        uint32_t red = 0;
        for (uint32_t y = HEIGHT / 2 - 8; y < HEIGHT / 2 + 8; ++y) {
            for (uint32_t x = WIDTH / 2 - 8; x < WIDTH / 2 + 8; ++x) {
                auto const texel = image.texel(x, y);
                red += texel[0] > 200 && texel[1] < 60 && texel[2] < 60 ? 1 : 0;
            }
        }
        return red;
    };
    // Each call redraws the game view and then renders and captures a frame with the session's
    // sheets.
    auto const drawn = [&] {
        drawing.draw_game_view(*renderer, view, settings, input::KeyMap {}, *sprites, false);
        return frame(sprites.get());
    };
    EXPECT_EQ(red_texels(drawn()), 0u) << "the classic ship has no pure red";

    // Ship 1's forty rotations, all a red square.
    auto const red_ship = test::encode_png(RgbaImage::filled(360, 144, { 255, 0, 0, 255 }));
    // A picture cut to its first 100 bytes is refused and leaves the classic ship in place.
    EXPECT_FALSE(drawing.apply_custom_graphic(*renderer, *sprites, "ship1", std::span(red_ship).first(100)))
        << "a damaged picture is refused";
    EXPECT_FALSE(drawing.apply_custom_graphic(*renderer, *sprites, "ship9", std::span(red_ship))) << "no such slot";
    // Neither refused picture changed the drawing: the centre still has no red.
    EXPECT_EQ(red_texels(drawn()), 0u);
    ASSERT_TRUE(drawing.apply_custom_graphic(*renderer, *sprites, "ship1", std::span(red_ship)));
    EXPECT_EQ(red_texels(drawn()), 16u * 16u) << "the own ship at the middle of the view is the picture";

    // Cleared, the classic ship is back.
    EXPECT_FALSE(drawing.apply_custom_graphic(*renderer, *sprites, "warbird", std::nullopt));
    ASSERT_TRUE(drawing.apply_custom_graphic(*renderer, *sprites, "ship1", std::nullopt));
    EXPECT_EQ(red_texels(drawn()), 0u);

    // Without the renderer's sheets there is nothing to put it in.
    app::SpriteSet no_sheets;
    EXPECT_FALSE(drawing.apply_custom_graphic(*renderer, no_sheets, "ship1", std::span(red_ship)));
}

TEST_F(RendererSeams, TheSignInFormAfterALogOutShowsNoneOfTheWorldTheSessionDrew)
{
    // The window's size, so the application's frames fill the target.
    renderer.reset();
    build(1.0f, nullptr, 800, 600);
    render_state = state.get();
    renderer = app::make_frame_renderer(std::move(state));
    app::Seams parts;
    parts.sheets = std::make_shared<app::RendererSheets>(QUELLIX_CLASSIC_SHEETS_DIR);
    app::LaunchConfig launch;
    launch.show_connect_form = true;
    // Acquired on the main thread, so each redraw draws at once.
    launch.environment.async_acquire = false;
    AppRig rig(launch, std::move(parts));
    // The rig takes the fixture's renderer by move, leaving renderer empty, so TearDown's reset
    // has nothing to release.
    rig.real_renderer = [this] { return std::move(renderer); };
    rig.resume();
    // Frames are driven every millisecond for up to 20 seconds until the session slot reaches
    // AwaitingSignIn.
    auto const limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::holds_alternative<app::slot::AwaitingSignIn>(rig.state().session)
        && std::chrono::steady_clock::now() < limit) {
        rig.frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(std::holds_alternative<app::slot::AwaitingSignIn>(rig.state().session));
    auto const captured = [&] {
        render_state->capture_next_frame();
        rig.frame();
        auto image = render_state->take_capture();
        EXPECT_TRUE(image);
        return image ? std::move(*image) : RgbaImage {};
    };
    // Gives the lit share of the whole image; the max with 1 keeps an empty capture from dividing
    // by zero.
    auto const lit_share = [&](RgbaImage const& image) {
        return static_cast<double>(lit_texels(image, 0, 0, image.width, image.height))
            / static_cast<double>(std::max<uint64_t>(uint64_t { image.width } * image.height, 1));
    };
    // The form's lit share before any session is the baseline for the frames after log-out.
    double const form_before = lit_share(captured());

    // Credentials are submitted, one frame picks them up, and finish_connecting completes the
    // start, after which an active session must exist.
    rig.form->credentials = std::pair<std::string, std::string> { "Pilot", "token" };
    rig.frame();
    rig.finish_connecting();
    auto* session = app::active_session(rig.state().session);
    ASSERT_NE(session, nullptr);
    // The own ship in the middle of a field of walls, which fills the screen.
    auto& world = rig.host().builder;
    world.add_player(1, "Pilot", 1, 0, 512 * 16, 512 * 16);
    world.flying(1);
    map::Map map;
    // The own ship is at tile 512 on both axes, so tiles 470 to 554 give an 85-tile square of
    // walls around it that covers the screen.
    for (uint32_t y = 470; y < 555; ++y)
        for (uint32_t x = 470; x < 555; ++x)
            map.grid.set(x, y, 1);
    render_state->install_map(map, {});
    double const playing = lit_share(captured());
    EXPECT_GT(playing, 0.5) << "the walls are on the screen";

    // After the log-out, three frames in a row must each be nearly dark and within 0.02 of the
    // form's baseline, so no wall from the session survives on any of them.
    session->log_out_requested = true;
    rig.frame();
    ASSERT_TRUE(std::holds_alternative<app::slot::AwaitingSignIn>(rig.state().session));
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        double const form_after = lit_share(captured());
        EXPECT_LT(form_after, 0.05) << "only the stars";
        EXPECT_NEAR(form_after, form_before, 0.02);
    }
}

TEST(RendererDrawing, TheProbeLoadComesFromTheEnvironment)
{
    struct Case {
        char const* probe;
        char const* load;
        std::optional<uint32_t> ships;
    };
    // Probe unset gives nothing. "1" with busy gives 200 ships, and an empty probe with stress
    // gives 1000, so a set but empty probe still counts. "Busy" is not recognised, and no load
    // gives nothing.
    Case const cases[] = {
        { nullptr, "busy", std::nullopt },
        { "1", "busy", 200u },
        { "", "stress", 1000u },
        { "1", "Busy", std::nullopt },
        { "1", nullptr, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.probe ? c.probe : "unset") + "/" + (c.load ? c.load : "unset"));
        std::map<std::string, std::string> variables;
        for (auto const& [name, value] :
            { std::pair { "QUELLIX_NATIVE_PROBE", c.probe }, std::pair { "QUELLIX_NATIVE_LOAD", c.load } }) {
            // Null entries are left out of the map, so the variable is absent rather than set to
            // an empty string.
            if (value)
                variables[name] = value;
        }
        auto const found = test::environment_of(variables).probe.load;
        ASSERT_EQ(found.has_value(), c.ships.has_value());
        if (found) {
            EXPECT_EQ(found->ships, *c.ships);
        }
    }
}

TEST(GameViewDrawing, TheViewsRectanglesReachTheClientSlotBySlot)
{
    // Only the chat slot is filled; converting slot by slot must carry it across and leave the
    // radar slot empty.
    tutorial::HudSlotArray<std::optional<render::RectF>> drawn {};
    drawn[tutorial::HudSlot::Chat] = render::RectF { 1.0f, 2.0f, 30.0f, 40.0f };
    auto const converted = app::layout_rects(drawn);
    EXPECT_EQ(converted[tutorial::HudSlot::Chat], (session::LayoutRect { 1.0f, 2.0f, 30.0f, 40.0f }));
    EXPECT_FALSE(converted[tutorial::HudSlot::Radar]);
}

}
}
