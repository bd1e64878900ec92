// What the passes and drawing modules put on the screen, read back from the software driver: glyphs, sheet
// frames told apart by their marker texels, map tiles with their border, doors and fly-under order, the star
// field against the shader's rule, the aim line, banners, animations, custom graphics and the default panel's
// colour cycle.
#include "assets/embedded_assets.h"
#include "assets/frame_marker.h"
#include "map/map.h"
#include "render/animations.h"
#include "render/banner.h"
#include "render/game_sprites.h"
#include "render/image_decode.h"
#include "render/image_files.h"
#include "render/map_tiles.h"
#include "render/vulkan/pixel_fixture.h"
#include "support/log_capture.h"
#include "support/star_rule.h"

#include <gtest/gtest.h>

namespace quellix::render {
namespace {

using test::BLACK;
using test::BLUE;
using test::near_colour;
using test::RED;
using test::Rgba;

// Only the three colour channels are compared, so a texel with zero RGB counts as black whatever
// its alpha; the tests use this both for read-back pixels and for sheet texels that are
// see-through.
bool is_black(Rgba colour) { return colour[0] == 0 && colour[1] == 0 && colour[2] == 0; }

// Keeps the RGB and sets alpha to 255, so a sheet or tileset texel can be compared with a
// read-back pixel without its own alpha getting in the way.
Rgba opaque(std::array<uint8_t, 4> texel) { return { texel[0], texel[1], texel[2], 255 }; }

// Drops the alpha of one read-back pixel and hands its RGB to assets::decode_frame_markers, which
// turns a pair of such colours into a sheet and frame number.
assets::MarkerColor marker_at(RgbaImage const& image, uint32_t x, uint32_t y)
{
    auto const texel = image.texel(x, y);
    return { texel[0], texel[1], texel[2] };
}

// Every test starts from a 128 x 96 scene built at scale 1.0; a test that needs another size calls
// build again, as the star test does with 256 x 192.
class WorldPixels : public test::PixelFixture {
protected:
    static constexpr uint32_t SCENE_WIDTH = 128;
    static constexpr uint32_t SCENE_HEIGHT = 96;

    void SetUp() override { build(1.0f, nullptr, SCENE_WIDTH, SCENE_HEIGHT); }

    // The sheets come from QUELLIX_CLASSIC_SHEETS_DIR and are installed into the render state, so
    // the returned GameSprites' frames can be pushed straight away.
    GameSprites load_classic_sheets() { return install_sheets(load_sprite_sheets(QUELLIX_CLASSIC_SHEETS_DIR), *state); }

    // The screen column of world pixel x with the world camera at its centre (scale 1).
    int64_t screen_x(float world_pixel_x) const
    {
        // The camera centre is in tiles, so it is multiplied by 16 to reach world pixels. With the
        // centre at x 2 and world pixel 64: 64 − 32 + 64 = 96. The cast truncates the result.
        return static_cast<int64_t>(
            world_pixel_x - state->frame().world_camera().centre[0] * 16.0f + SCENE_WIDTH / 2.0f);
    }
    int64_t screen_y(float world_pixel_y) const
    {
        // The same for rows with half the scene height: centre y 1 and world pixel 16 give 16 − 16
        // + 48 = 48.
        return static_cast<int64_t>(
            world_pixel_y - state->frame().world_camera().centre[1] * 16.0f + SCENE_HEIGHT / 2.0f);
    }
};

TEST_F(WorldPixels, TextRowsShowTheFontsGlyphsWhereTheLayoutPutsThem)
{
    // The expected glyph texels are read from the same font sheet the text renderer draws from, so
    // the test follows the sheet's content rather than fixed colours.
    auto const sheet = decode_image(assets::font_sheet_bmp(1, assets::FontSheet::Ascii), OUTSIDE_IMAGE_LIMITS);
    ASSERT_TRUE(sheet);
    // Colour row 2, two lines, the second centred on x = 40: "Hi" at (10, 10), then "ABC" starting at 28.
    uint32_t const width = state->frame().text().draw_text(state->frame().sprites(), state->frame().ui_camera(), 1,
        "Hi\nABC", 40, 10, base::Layer::ChatBack, 2, TextAlign::Centre, 1.0f);
    // The returned width is that of the widest line: "ABC" is three 8-pixel cells.
    EXPECT_EQ(width, 24u);
    auto const image = draw_frame();
    test::save_screenshot(image, "text_rows");

    struct Glyph {
        char byte;
        uint32_t left;
        uint32_t top;
    };
    // Centred on x 40, "Hi" (16 pixels) starts at 32 and "ABC" (24 pixels) at 28; the second line
    // is one 12-pixel row lower, at 22.
    Glyph const glyphs[] = { { 'H', 32, 10 }, { 'i', 40, 10 }, { 'A', 28, 22 }, { 'B', 36, 22 }, { 'C', 44, 22 } };
    for (auto const& glyph : glyphs) {
        SCOPED_TRACE(glyph.byte);
        // The sheet starts at the space character and holds 48 glyphs a row in 8 x 12 cells: 'H'
        // (72) is index 40, column 40; 'i' (105) is index 73, column 25 of the next row.
        uint32_t const index = static_cast<uint32_t>(glyph.byte) - 32;
        uint32_t const column = index % 48;
        // Colour row 2 starts at sheet row 2 × 2 = 4, so 'H' is read from sheet row 4 and 'i' from
        // row 5.
        uint32_t const row = 2 * 2 + index / 48;
        int ink = 0;
        for (uint32_t y = 0; y < 12; ++y) {
            for (uint32_t x = 0; x < 8; ++x) {
                auto const expected = sheet->texel(column * 8 + x, row * 12 + y);
                // Black sheet texels are see-through and show the black background; every other
                // texel must appear in its own colour.
                Rgba const want = is_black(opaque(expected)) ? BLACK : opaque(expected);
                ink += is_black(want) ? 0 : 1;
                ASSERT_TRUE(near_colour(at(image, glyph.left + x, glyph.top + y), want)) << x << ", " << y;
            }
        }
        // More than four inked texels, so a glyph cell holding only background cannot pass.
        EXPECT_GT(ink, 4) << "the glyph has ink";
    }
    // Nothing outside the two rows.
    EXPECT_TRUE(near_colour(at(image, 27, 25), BLACK));
    // Column 52 is the first past "ABC" (28 + 24), and column 27 on the line above is the last
    // before it.
    EXPECT_TRUE(near_colour(at(image, 52, 25), BLACK));
    // Row 34 is the first below the second line (22 + 12).
    EXPECT_TRUE(near_colour(at(image, 35, 34), BLACK));
}

TEST_F(WorldPixels, AShipFrameIsReadBackByItsMarkerTexels)
{
    auto const sprites = load_classic_sheets();
    auto const& ships = sprites.sheet(SheetId::Ships);
    // 320 frames at 40 per ship, with the index 40 × (ship − 1) + rotation used below, make eight
    // ships.
    ASSERT_EQ(ships.frames.size(), 320u);
    struct Case {
        uint32_t ship;
        uint32_t rotation;
        int32_t x;
        int32_t y;
    };
    // Positions 42 pixels apart across and 48 down keep the 36-pixel frames apart, so each frame's
    // markers are read from its own texels; ship 8 rotation 39 is the last frame, 319.
    Case const cases[] = { { 1, 0, 2, 2 }, { 2, 7, 44, 2 }, { 8, 39, 86, 2 }, { 3, 20, 2, 50 } };
    for (auto const& c : cases)
        push(state->frame().ui_camera(), ships.frames[40 * (c.ship - 1) + c.rotation], static_cast<float>(c.x),
            static_cast<float>(c.y), base::Layer::AfterShips);
    auto const image = draw_frame();
    test::save_screenshot(image, "ship_frames");
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << "ship " << c.ship << " rotation " << c.rotation);
        auto const x = static_cast<uint32_t>(c.x);
        auto const y = static_cast<uint32_t>(c.y);
        // The markers are the frame's top-left texel and its top-right one at x + 35, the last
        // column of a 36-wide frame; the ships sheet decodes as sheet 0.
        auto const id = assets::decode_frame_markers(marker_at(image, x, y), marker_at(image, x + 35, y), 10);
        ASSERT_TRUE(id);
        EXPECT_EQ(id->sheet, 0u);
        // For example ship 3 rotation 20 is frame 40 × 2 + 20 = 100.
        EXPECT_EQ(id->frame, 40 * (c.ship - 1) + c.rotation);
    }
}

TEST_F(WorldPixels, MapTilesTheBorderOnBothSidesAndDoorsAsSprites)
{
    auto const tileset = default_tileset();
    auto const texel = [&](uint8_t tile, uint32_t u, uint32_t v) {
        uint32_t const k = tile - 1u;
        return opaque(tileset.texel(16 * (k % 19) + u, 16 * (k / 19) + v));
    };
    auto map = map::new_map("pixels");
    map.grid.set(0, 0, 1);
    map.grid.set(1, 0, 171);
    map.grid.set(2, 0, 170);
    map.grid.set(3, 0, 172);
    map.grid.set(4, 0, 162);
    // Row 2 and 3: the ends of the ranges the map pass draws, the fly-under tiles (drawn by it too) and numbers
    // past the tileset.
    uint8_t const row_two[] = { 0, 161, 169, 173, 176, 190 };
    for (uint32_t x = 0; x < std::size(row_two); ++x)
        map.grid.set(x, 2, row_two[x]);
    map.grid.set(0, 3, 191);
    map.grid.set(1, 3, 250);
    // Tile 5 in the last column, 1023, is checked later beside the right border.
    map.grid.set(1023, 1, 5);
    {
        // The capture lives only around install_map, so only the install's log lines are searched.
        test::LogCapture log;
        state->install_map(map, {});
        ASSERT_FALSE(log.contains("map tiles not uploaded")) << "the map is in place to be drawn";
    }
    // After the install the door sheet holds eight frames; its first is pushed below.
    ASSERT_EQ(state->frame().door_sheet().frames.size(), 8u);

    struct Expect {
        uint8_t tile;
        float world_x;
        float world_y;
        bool drawn;
    };
    // The left border lies at x -1 to 0.
    Expect const left_side[] = { { 20, -1.0f, 0.0f, true }, { 1, 0.0f, 0.0f, true }, { 171, 1.0f, 0.0f, true },
        { 170, 2.0f, 0.0f, false }, { 172, 3.0f, 0.0f, false }, { 162, 4.0f, 0.0f, false }, { 0, 0.0f, 2.0f, false },
        { 161, 1.0f, 2.0f, true }, { 169, 2.0f, 2.0f, false }, { 173, 3.0f, 2.0f, true }, { 176, 4.0f, 2.0f, true },
        { 190, 5.0f, 2.0f, true }, { 191, 0.0f, 3.0f, false }, { 250, 1.0f, 3.0f, false } };
    state->frame().inputs().world_shown = true;
    // With the centre at tile (2, 1), world pixel (0, 0) lands on screen (32, 32): the border tile
    // at −16 covers columns 16 to 31, tile 190 at x 5 columns 112 to 127, and map rows 2 and 3
    // screen rows 64 and 80.
    state->frame().world_camera().centre = { 2.0f, 1.0f };
    // The door is drawn by the game view as a sprite of the door sheet, on the tiles' level.
    auto const& door = state->frame().door_sheet().frames[0];
    // World pixels (64, 16) are tile (4, 1), straight below tile 162 at (4, 0), which the
    // expectations leave undrawn by the map pass.
    push(state->frame().world_camera(), door, 4 * 16.0f, 16.0f, base::Layer::Tiles);
    auto const image = draw_frame();
    test::save_screenshot(image, "map_left");
    for (auto const& e : left_side) {
        SCOPED_TRACE(testing::Message() << "tile " << int { e.tile });
        int differing = 0;
        for (uint32_t v = 0; v < 16; ++v) {
            for (uint32_t u = 0; u < 16; ++u) {
                auto const x = static_cast<uint32_t>(screen_x(e.world_x * 16 + static_cast<float>(u)));
                auto const y = static_cast<uint32_t>(screen_y(e.world_y * 16 + static_cast<float>(v)));
                // An undrawn tile must leave black; a drawn one shows its texels with black ones
                // staying black. The && keeps texel from being called for undrawn tiles such as 0.
                Rgba const want = e.drawn && !is_black(texel(e.tile, u, v)) ? texel(e.tile, u, v) : BLACK;
                differing += near_colour(at(image, x, y), want) ? 0 : 1;
            }
        }
        // Counting mismatches instead of asserting reports every failing tile, not only the first.
        EXPECT_EQ(differing, 0);
    }
    // The door sprite, one tile lower, shows tile 162's image.
    for (uint32_t v = 0; v < 16; ++v) {
        for (uint32_t u = 0; u < 16; ++u) {
            auto const x = static_cast<uint32_t>(screen_x(64.0f + static_cast<float>(u)));
            auto const y = static_cast<uint32_t>(screen_y(16.0f + static_cast<float>(v)));
            // The door frame shows tile 162's texels at the door's place, its black texels
            // see-through to the black background.
            Rgba const want = is_black(texel(162, u, v)) ? BLACK : texel(162, u, v);
            ASSERT_TRUE(near_colour(at(image, x, y), want)) << u << ", " << v;
        }
    }

    // The right edge: x from 1024 to 1025 is the border too, not a tile past the grid.
    state->frame().world_camera().centre = { 1024.0f, 2.0f };
    // Centre x 1024 puts world pixel 1023 × 16 at column 48 and 1024 × 16 at column 64; with
    // centre y 2, world pixel 16 is screen row 32.
    auto const right = draw_frame();
    test::save_screenshot(right, "map_right");
    int differing = 0;
    for (uint32_t v = 0; v < 16; ++v) {
        for (uint32_t u = 0; u < 16; ++u) {
            auto const y = static_cast<uint32_t>(screen_y(16.0f + static_cast<float>(v)));
            auto const inside = static_cast<uint32_t>(screen_x(1023 * 16.0f + static_cast<float>(u)));
            auto const border = static_cast<uint32_t>(screen_x(1024 * 16.0f + static_cast<float>(u)));
            differing += near_colour(at(right, inside, y), is_black(texel(5, u, v)) ? BLACK : texel(5, u, v)) ? 0 : 1;
            // The column past the grid shows tile 20's image, the same texels the left border
            // showed at x −1.
            differing += near_colour(at(right, border, y), is_black(texel(20, u, v)) ? BLACK : texel(20, u, v)) ? 0 : 1;
        }
    }
    EXPECT_EQ(differing, 0);
}

TEST_F(WorldPixels, ShipsFlyUnderTheFlyUnderTilesAndAboveTheOthers)
{
    auto const tileset = default_tileset();
    auto map = map::new_map("flyunder");
    map.grid.set(0, 0, 1);
    map.grid.set(1, 0, 180);
    state->install_map(map, {});
    state->frame().inputs().world_shown = true;
    // Centre (1, 0.5) puts world pixel (0, 0) at screen (48, 40): tile 0 covers columns 48 to 63
    // and tile 180 columns 64 to 79, both on rows 40 to 55.
    state->frame().world_camera().centre = { 1.0f, 0.5f };
    uint32_t const red = solid(RED);
    uint32_t const blue = solid(BLUE);
    // A ship-level sprite over both tiles, and a level-9 sprite over the lower half of the fly-under tile.
    SpriteFrame const red_frame { 0, 0, 1, 1, 32, 16, red };
    SpriteFrame const blue_frame { 0, 0, 1, 1, 16, 8, blue };
    push(state->frame().world_camera(), red_frame, 0.0f, 0.0f, base::Layer::Weapons);
    push(state->frame().world_camera(), blue_frame, 16.0f, 8.0f, base::Layer::Marks);
    auto const image = draw_frame();
    test::save_screenshot(image, "flyunder");

    int truss_texels = 0;
    for (uint32_t v = 0; v < 16; ++v) {
        for (uint32_t u = 0; u < 16; ++u) {
            auto const y = static_cast<uint32_t>(screen_y(static_cast<float>(v)));
            // Every texel of the ordinary tile is covered by the red ship-level sprite.
            ASSERT_TRUE(near_colour(at(image, static_cast<uint32_t>(screen_x(static_cast<float>(u))), y), RED))
                << "a ship lies above an ordinary tile";
            // k 179 lies at column 179 % 19 = 8 and row 179 / 19 = 9 of the tileset.
            auto const truss = opaque(tileset.texel(16 * (179 % 19) + u, 16 * (179 / 19) + v));
            // Where the truss is black the red ship shows through it; elsewhere the truss is drawn
            // over the ship. The lower half belongs to the blue level-9 sprite, which lies above
            // the fly-under tile.
            Rgba want = is_black(truss) ? RED : truss;
            if (v >= 8)
                want = BLUE;
            truss_texels += v < 8 && !is_black(truss) ? 1 : 0;
            ASSERT_TRUE(near_colour(at(image, static_cast<uint32_t>(screen_x(16.0f + static_cast<float>(u))), y), want))
                << u << ", " << v;
        }
    }
    // More than ten truss texels in the upper half, so the order is checked where the truss really
    // covers the ship.
    EXPECT_GT(truss_texels, 10) << "the truss covers part of the ship";
}

TEST_F(WorldPixels, StarsAreWhereTheRuleSaysAndTheStarFreeRectangleIsHalfOpen)
{
    // The rebuilt 256 x 192 scene puts the screen centre at (128, 96), the values the reference
    // below uses.
    build(1.0f, nullptr, 256, 192);
    state->frame().world_camera().centre = { 37.0f, -12.0f };
    auto const& camera = state->frame().world_camera();
    // The layers as the renderer makes them for its target and the fixture's seeds.
    BackgroundRenderer background(state->srgb(), STAR_SEEDS);
    // The layers come from a separate BackgroundRenderer with the state's sRGB setting and
    // STAR_SEEDS, and frame_layers is handed a copy of the camera, so the camera draw_frame uses
    // stays the frame's own.
    Camera layer_camera = camera;
    auto const [layer1, layer2] = background.frame_layers(layer_camera, false, 1.0f, std::nullopt);
    // The colour each layer draws (stored in linear light), encoded by the sRGB target.
    auto const grey = [](float linear) {
        // Each layer's colour is a linear grey, so it is encoded as the sRGB target stores it
        // before comparing.
        uint8_t const level = test::srgb_encode(linear);
        return Rgba { level, level, level, 255 };
    };
    Rgba const star1 = grey(layer1.color);
    Rgba const star2 = grey(layer2.color);

    // The reference: the world pixel under each screen pixel's centre, moved by each layer's parallax.
    std::vector<Rgba> expected(256 * 192, BLACK);
    // Counts the reference's star pixels, so a view with no stars cannot pass trivially.
    int stars = 0;
    for (uint32_t j = 0; j < 192; ++j) {
        for (uint32_t i = 0; i < 256; ++i) {
            // Pixel centres are at i + 0.5; divided by 16 pixels a tile they give the world tile
            // coordinate, so column 128 is centre + 1/32.
            float const x = camera.centre[0] + (static_cast<float>(i) + 0.5f - 128.0f) / 16.0f;
            float const y = camera.centre[1] + (static_cast<float>(j) + 0.5f - 96.0f) / 16.0f;
            // Each layer is shifted by the camera centre times its speed; layer 1 is tested first,
            // so where both have a star layer 1's colour is expected.
            if (test::star_at(x - camera.centre[0] * layer1.speed, y - camera.centre[1] * layer1.speed, layer1.seed))
                expected[j * 256 + i] = star1;
            else if (test::star_at(
                         x - camera.centre[0] * layer2.speed, y - camera.centre[1] * layer2.speed, layer2.seed))
                expected[j * 256 + i] = star2;
            stars += is_black(expected[j * 256 + i]) ? 0 : 1;
        }
    }
    // At least two stars in the reference, so a frame drawn without stars fails here.
    ASSERT_GE(stars, 2) << "the fixed seeds put stars in this view";
    auto const image = draw_frame(true);
    test::save_screenshot(image, "stars");
    int differing = 0;
    std::optional<std::pair<uint32_t, uint32_t>> a_star;
    for (uint32_t j = 0; j < 192; ++j) {
        for (uint32_t i = 0; i < 256; ++i) {
            auto const want = expected[j * 256 + i];
            // A tolerance of 1 allows for rounding in the sRGB encode.
            if (!near_colour(at(image, i, j), want, 1))
                ++differing;
            // The first star in row order is the one the rectangle checks use.
            if (!is_black(want) && !a_star)
                a_star = { i, j };
        }
    }
    EXPECT_EQ(differing, 0);

    // The rectangle excludes [left, right) x [top, bottom): a star on its right edge stays, one inside goes.
    auto const [sx, sy] = *a_star;
    // The rectangle spans the whole height and ends at the star's column, its left end clamped at
    // 0 by std::min; as the right edge is excluded, the star must still show.
    state->frame().set_star_free_rect({ sx - std::min(sx, 5u), 0, sx, 192 });
    EXPECT_FALSE(is_black(at(draw_frame(true), sx, sy))) << "on the right edge";
    // This one-row rectangle [sx − 5, sx + 1) x [sy, sy + 1) includes the star.
    state->frame().set_star_free_rect({ sx - std::min(sx, 5u), sy, sx + 1, sy + 1 });
    EXPECT_TRUE(is_black(at(draw_frame(true), sx, sy))) << "inside";
    // No rectangle is set before this frame, so the star is back.
    EXPECT_FALSE(is_black(at(draw_frame(true), sx, sy))) << "the rectangle lasts one frame";
}

TEST_F(WorldPixels, TheTutorialGridDrawsDashedLinesEverySixTiles)
{
    // With the camera at the origin both layers' lines run through x = 0 (screen column 64) and y = 0 (row 48).
    state->frame().inputs().grid_backdrop = true;
    auto const image = draw_frame(true);
    test::save_screenshot(image, "grid");
    int lit_on_line = 0;
    int lit_between = 0;
    for (uint32_t y = 0; y < SCENE_HEIGHT; ++y) {
        lit_on_line += is_black(at(image, 64, y)) ? 0 : 1;
        // Column 104, 40 pixels right of the x = 0 line, meets only the horizontal line, so rows
        // 46 to 50 are the only ones allowed to be lit there.
        bool const lit = !is_black(at(image, 64 + 40, y));
        lit_between += lit ? 1 : 0;
        EXPECT_TRUE(!lit || (y >= 46 && y <= 50)) << "between lines only the horizontal line is lit, not row " << y;
    }
    // More than a third of the 96 rows of column 64 are lit, yet not all of them, which is how a
    // dashed line shows.
    EXPECT_GT(lit_on_line, static_cast<int>(SCENE_HEIGHT) / 3) << "a dashed line";
    EXPECT_LT(lit_on_line, static_cast<int>(SCENE_HEIGHT)) << "with gaps";
    EXPECT_GT(lit_between, 0);
}

TEST_F(WorldPixels, TheAimLineIsLitAheadAndDarkBehind)
{
    // Centre (4, 3) tiles is world pixel (64, 48), the ship's place, so the ship sits at the
    // screen centre (64, 48).
    state->frame().world_camera().centre = { 4.0f, 3.0f };
    float const ship_x = 64.0f;
    float const ship_y = 48.0f;
    // Facing 10 points right; the arch covers the turn from facing 8 over the last 100 ms.
    std::array<HeadingSample, 3> const samples { { { 1000.0, 10.0f }, { 950.0, 9.0f }, { 900.0, 8.0f } } };
    // The samples run newest first, one every 50 ms back from 1000, and the current time passed
    // beside them is 1000.0.
    state->frame().aim_line().fill_aim_uniform(
        state->frame().world_camera(), { ship_x, ship_y, 20.0f, 200.0f, 1.0f }, { samples, 1000.0 });
    auto const image = draw_frame();
    test::save_screenshot(image, "aim_line");
    auto const cx = static_cast<uint32_t>(screen_x(ship_x));
    auto const cy = static_cast<uint32_t>(screen_y(ship_y));
    for (uint32_t ahead : { 25u, 40u, 60u }) {
        auto const lit = at(image, cx + ahead, cy);
        EXPECT_FALSE(is_black(lit)) << ahead << " pixels ahead";
        // The lit pixels have more blue than red.
        EXPECT_GT(lit[2], lit[0]) << "light blue";
    }
    for (uint32_t behind : { 25u, 40u, 60u })
        EXPECT_TRUE(is_black(at(image, cx - behind, cy))) << behind << " pixels behind";
    // 10 pixels ahead is before the line starts, while 25 pixels ahead is already lit.
    EXPECT_TRUE(is_black(at(image, cx + 10, cy))) << "inside the start distance";
    // 20 pixels below the line, where neither the line nor the arch reaches.
    EXPECT_TRUE(is_black(at(image, cx + 40, cy + 20))) << "beside the line, outside the arch";
    // Facing 9 lies 9 degrees above the line (y up is negative): the arch glows there.
    EXPECT_FALSE(is_black(at(image, cx + 40, cy - 6))) << "inside the arch";

    // A frame without a fill draws no line.
    EXPECT_TRUE(is_black(at(draw_frame(), cx + 40, cy)));
}

TEST_F(WorldPixels, BannersShowThePaletteWithIndexZeroSeeThrough)
{
    uint32_t const grey = solid({ 128, 128, 128, 255 });
    // A grey square on a lower layer under the banner's place shows wherever the banner has index
    // 0.
    fill(grey, 0, 0, 40, 40, base::Layer::UnderTiles);
    std::array<uint8_t, BANNER_BYTES> bytes {};
    // Every third byte is 0 and the others take their position cut to a byte, so position 256 also
    // gives index 0 and 257 gives 1.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i % 3 == 0 ? 0 : i);
    auto& banners = state->frame().banners();
    banners.upload_banner(*state, 7, bytes);
    auto const id = banners.banner_texture(7);
    ASSERT_TRUE(id);
    // The frame is the banner's own pixel size, so each banner pixel is compared with one screen
    // pixel from (10, 10).
    SpriteFrame const whole { 0, 0, 1, 1, BANNER_WIDTH, BANNER_HEIGHT, *id };
    push(state->frame().ui_camera(), whole, 10.0f, 10.0f, base::Layer::StatboxText);
    auto const image = draw_frame();
    test::save_screenshot(image, "banner");
    for (uint32_t y = 0; y < BANNER_HEIGHT; ++y) {
        for (uint32_t x = 0; x < BANNER_WIDTH; ++x) {
            uint8_t const index = bytes[y * BANNER_WIDTH + x];
            // Palette entries hold red, green and blue in bits 16–23, 8–15 and 0–7, as the shifts
            // below take them apart.
            uint32_t const colour = BANNER_PALETTE[index];
            // Index 0 lets the grey square through, wherever it occurs.
            Rgba const want = index == 0 ? Rgba { 128, 128, 128, 255 }
                                         : Rgba { static_cast<uint8_t>(colour >> 16), static_cast<uint8_t>(colour >> 8),
                                               static_cast<uint8_t>(colour), 255 };
            ASSERT_TRUE(near_colour(at(image, 10 + x, 10 + y), want)) << x << ", " << y;
        }
    }
    // A new banner for the same player keeps its texture id and shows at once.
    bytes.fill(255);
    // Uploads again for player 7 after every byte was set to index 255.
    banners.upload_banner(*state, 7, bytes);
    // The texture id is unchanged, so the frame built earlier with *id now draws the new banner.
    EXPECT_EQ(banners.banner_texture(7), id);
    push(state->frame().ui_camera(), whole, 10.0f, 10.0f, base::Layer::StatboxText);
    // The test expects palette entry 255 to draw white.
    EXPECT_TRUE(near_colour(at(draw_frame(), 10, 10), { 255, 255, 255, 255 }));
    // Removes the banners through the state before the fixture is torn down.
    banners.clear_banners(*state);
}

TEST_F(WorldPixels, AnAnimationShowsTheFrameItsTimeHasReached)
{
    auto const sprites = load_classic_sheets();
    AnimationRenderer animations;
    // A bomb explosion: 44 frames over 132 ticks, each shown for 3 ticks.
    animations.animations().push_back(
        RunningAnimation::start(SheetId::BombExplosion, 0, 44, 132, 1000, 64, 48, base::Layer::Repels));
    // Centre (4, 3) tiles puts world pixel (64, 48), where the animation was started, at the
    // screen centre.
    state->frame().world_camera().centre = { 4.0f, 3.0f };
    struct Case {
        uint32_t tick;
        unsigned frame;
    };
    // The frame is (tick − 1000) / 3: tick 1002 is still 0, 1003 is 1, 1022 is 22 / 3 = 7, and
    // 1131, the last tick of the 132, is 43.
    Case const cases[] = { { 1000, 0 }, { 1002, 0 }, { 1003, 1 }, { 1022, 7 }, { 1131, 43 } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.tick);
        // The time is advanced before the FrameAnimations wrapper is built, so each frame reads
        // the animation at that tick.
        animations.advance_animations(c.tick);
        FrameAnimations frame(animations, sprites);
        // The capture is requested before render_frame and taken after it; render_frame gets the
        // animations for this frame through the pointer.
        state->capture_next_frame();
        ASSERT_EQ(state->render_frame(false, &frame), FrameResult::Handled);
        auto const image = state->take_capture();
        ASSERT_TRUE(image);
        // The 80 x 80 frame is centred on (64, 48): its corners at 24 and 103.
        auto const id = assets::decode_frame_markers(marker_at(*image, 24, 8), marker_at(*image, 103, 8), 4);
        ASSERT_TRUE(id);
        EXPECT_EQ(id->sheet, sheet_index(SheetId::BombExplosion));
        EXPECT_EQ(id->frame, c.frame);
    }
    // At tick 1132 = 1000 + 132 the run is over and it has been removed from the list.
    animations.advance_animations(1132);
    EXPECT_TRUE(animations.animations().empty());
}

TEST_F(WorldPixels, TheDefaultPanelShimmersWithTheColourCycle)
{
    auto sprites = load_classic_sheets();
    // The colour-cycle sheet must be loaded for the panel to draw at all.
    ASSERT_NE(sprites.colors.sheet_texture, NO_TEXTURE);
    // Each call sets the cycle tick, queues the panel at (20, 20) sized 100 x 70 and draws a
    // frame, so the three frames of one tick differ only in the tick.
    auto const panel_at = [&](uint32_t tick) {
        sprites.colors.set_cycle_tick(tick);
        sprites.colors.draw_panel(
            state->frame().sprites(), state->frame().ui_camera(), base::Layer::Panels, 20, 20, 100, 70, 1.0f);
        return draw_frame();
    };
    // The cycle takes one column a tick: two looks half a second apart, wherever in the cycle, differ in the
    // panel's rims; the same tick draws the same panel.
    for (uint32_t const tick : { 0u, 25u, 90u, 1'000'003u }) {
        SCOPED_TRACE(tick);
        auto const first = panel_at(tick);
        auto const again = panel_at(tick);
        auto const later = panel_at(tick + 50);
        // Three rows at column 60 at and just above the panel's top edge, where the cycle's
        // colours show.
        for (auto const& [x, y] : { std::pair { 60u, 20u }, std::pair { 60u, 19u }, std::pair { 60u, 18u } }) {
            SCOPED_TRACE(y);
            ASSERT_FALSE(is_black(first.texel(x, y)));
            EXPECT_EQ(first.texel(x, y), again.texel(x, y));
            EXPECT_NE(first.texel(x, y), later.texel(x, y));
        }
    }
}

TEST_F(WorldPixels, ACustomShipGraphicReplacesOneShipAndRefusalsChangeNothing)
{
    auto sprites = load_classic_sheets();
    LvzTextures lvz;
    // 360 x 144 is the 10 x 4 grid of 36 x 36 frames the refusal message asks for.
    RgbaImage custom = RgbaImage::filled(360, 144, { 30, 200, 90, 255 });
    // A wrongly sized picture is refused with the message as the returned string; no value means
    // the picture was taken.
    auto const refused = apply_custom_graphic(
        sprites, *state, lvz, "ship3", test::encode_png(RgbaImage::filled(100, 80, { 1, 1, 1, 255 })));
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused,
        "Hornet must be 360 \u00d7 144 pixels (10 \u00d7 4 frames of 36 \u00d7 36); this image is 100 \u00d7 80.");
    // The green picture has the right size, so it is taken and ship 3 now uses it.
    EXPECT_FALSE(apply_custom_graphic(sprites, *state, lvz, "ship3", test::encode_png(custom)));

    auto const& ships = sprites.sheet(SheetId::Ships);
    // Frame 87 is ship 3 rotation 7 (40 × 2 + 7); frame 47 is ship 2 rotation 7.
    push(state->frame().ui_camera(), ships.frames[87], 2.0f, 2.0f, base::Layer::AfterShips);
    push(state->frame().ui_camera(), ships.frames[47], 44.0f, 2.0f, base::Layer::AfterShips);
    auto const image = draw_frame();
    test::save_screenshot(image, "custom_ship");
    EXPECT_TRUE(near_colour(at(image, 2, 2), { 30, 200, 90, 255 })) << "ship 3 from the custom picture";
    // (37, 37) is the far corner of the 36-pixel frame drawn at (2, 2), so the whole frame takes
    // the custom colour.
    EXPECT_TRUE(near_colour(at(image, 37, 37), { 30, 200, 90, 255 }));
    // Ship 2 still carries its marker texels, read at its two top corners.
    auto const id = assets::decode_frame_markers(marker_at(image, 44, 2), marker_at(image, 79, 2), 10);
    ASSERT_TRUE(id) << "ship 2 still from ships.bm2";
    EXPECT_EQ(id->frame, 47u);

    // Cleared, ship 3 is the classic one again.
    EXPECT_FALSE(apply_custom_graphic(sprites, *state, lvz, "ship3", std::nullopt));
    // After std::nullopt cleared the graphic without a refusal, the ships sheet is looked up again
    // instead of through the reference taken before.
    push(state->frame().ui_camera(), sprites.sheet(SheetId::Ships).frames[87], 2.0f, 2.0f, base::Layer::AfterShips);
    auto const cleared = draw_frame();
    auto const back = assets::decode_frame_markers(marker_at(cleared, 2, 2), marker_at(cleared, 37, 2), 10);
    ASSERT_TRUE(back);
    // The classic frame's markers are back at ship 3's place.
    EXPECT_EQ(back->frame, 87u);
}

}
}
