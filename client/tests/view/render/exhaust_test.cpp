/*
 * Tests draw_exhaust and the synthetic classic load. draw_exhaust turns the simulation's exhaust
 * points into puff sprites taken from the exhaust or rocket sheet. The classic load fills one
 * frame with ships, bullets, bombs and lines of text. The Exhaust fixture installs both sheets as
 * the classic set; draw() passes its points and a preferred set, then keeps the texture, left u
 * and position of each puff handed to the callback. A sheet present in the preferred set wins over
 * the classic one.
 */
#include "render/classic_load.h"
#include "render/exhaust.h"
#include "render/recording_maker.h"
#include "render/uploaded_batches.h"

#include <gtest/gtest.h>

namespace quellix::render {
namespace {

// One puff as the callback reports it.
struct Puff {
    uint32_t texture;
    float u;
    int32_t x;
    int32_t y;
};

class Exhaust : public testing::Test {
protected:
    Exhaust()
        : maker(renderer)
    {
        LoadedSheets loaded;
        loaded.sheets.push_back({ SheetId::Exhaust, RgbaImage::filled(304, 32, { 1, 1, 1, 255 }) });
        loaded.sheets.push_back({ SheetId::Rocket, RgbaImage::filled(312, 48, { 1, 1, 1, 255 }) });
        classic = install_sheets(std::move(loaded), maker);
    }

    std::vector<Puff> draw(std::vector<simulation::ExhaustPoint> const& points, GameSprites const& preferred)
    {
        std::vector<Puff> puffs;
        // The callback's fourth argument is not used here.
        draw_exhaust(points, classic, preferred, [&](SpriteFrame const& frame, int32_t x, int32_t y, int32_t) {
            puffs.push_back({ frame.texture_id, frame.u0, x, y });
        });
        return puffs;
    }

    // Every point sits at (100000, 200000), so the offsets checked below are the puff spread
    // alone.
    static simulation::ExhaustPoint point(int32_t life, bool rocket)
    {
        simulation::ExhaustPoint p;
        p.life = life;
        p.x = 100000;
        p.y = 200000;
        // Heading right: the spread is vertical.
        p.direction_x = 1.0f;
        p.direction_y = 0.0f;
        p.exhaust_velocity_x = -3200.0f;
        p.rocket = rocket ? 1 : 0;
        return p;
    }

    SpriteRenderer renderer;
    test::RecordingMaker maker;
    GameSprites classic;
    // An empty set, with no sheets installed.
    GameSprites none;
};

TEST_F(Exhaust, PuffsSpreadWithAgeAndStepThroughTheFrames)
{
    EXPECT_TRUE(draw({}, none).empty());
    struct Case {
        char const* name;
        int32_t life;
        bool rocket;
        int32_t spread;
        uint32_t frame;
    };
    // Non-rocket puffs come as a pair above and below the point, spreading from 3000 when fresh
    // (life 38) to 7000 at life 28. Rocket points spread to 12000 by life 20 and add a third puff
    // 2400 behind the point. The frame index rises as life falls, and a life above 38 is drawn as
    // frame 25 of the rocket sheet.
    Case const cases[] = {
        { "fresh", 38, false, 3000, 0 },
        { "full spread at 28", 28, false, 7000, 5 },
        { "rocket full spread", 20, true, 12000, 9 },
        { "the last frames", 1, false, 7000, 18 },
        { "a life past 38 counts as very old", 40, true, 12000, 25 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const puffs = draw({ point(c.life, c.rocket) }, none);
        ASSERT_EQ(puffs.size(), c.rocket ? 3u : 2u);
        // Frames are looked up in the sheet that the point uses.
        auto const& sheet = classic.sheet(c.rocket ? SheetId::Rocket : SheetId::Exhaust);
        EXPECT_EQ(puffs[0].texture, sheet.texture_id);
        EXPECT_FLOAT_EQ(puffs[0].u, sheet.frames[c.frame].u0);
        EXPECT_EQ(puffs[0].x, 100000);
        EXPECT_EQ(puffs[0].y, 200000 - c.spread);
        EXPECT_EQ(puffs[1].y, 200000 + c.spread);
        if (c.rocket) {
            EXPECT_EQ(puffs[2].x, 100000 - 2400);
            EXPECT_EQ(puffs[2].y, 200000);
        }
    }
}

TEST_F(Exhaust, APreferredSetOverridesOnlyTheSheetsItHas)
{
    LoadedSheets custom_only;
    custom_only.sheets.push_back({ SheetId::Exhaust, RgbaImage::filled(304, 32, { 2, 2, 2, 255 }) });
    auto const preferred = install_sheets(std::move(custom_only), maker);
    // First come two exhaust puffs from the preferred set, then three rocket puffs from the
    // classic set, because the preferred set has no rocket sheet.
    auto const puffs = draw({ point(38, false), point(38, true) }, preferred);
    ASSERT_EQ(puffs.size(), 5u);
    EXPECT_EQ(puffs[0].texture, preferred.sheet(SheetId::Exhaust).texture_id);
    EXPECT_EQ(puffs[2].texture, classic.sheet(SheetId::Rocket).texture_id);

    // Without either sheet nothing is drawn; a sheet too short for a puff skips that puff.
    EXPECT_TRUE(draw({ point(38, false) }, none).size() == 2u);
    // This copy is passed as the preferred set, with none as the classic one. With only three
    // rocket frames, the life-20 puff at frame 9 has no frame and is skipped, while the fresh puff
    // at frame 0 draws all three of its pieces.
    GameSprites short_rocket = classic;
    short_rocket.effective[sheet_index(SheetId::Rocket)].frames.resize(3);
    std::vector<Puff> puffs2;
    draw_exhaust(std::vector { point(20, true), point(38, true) }, none, short_rocket,
        [&](SpriteFrame const& frame, int32_t x, int32_t y, int32_t) {
            puffs2.push_back({ frame.texture_id, 0, x, y });
        });
    EXPECT_EQ(puffs2.size(), 3u) << "only the fresh rocket puff";
    std::vector<Puff> puffs3;
    draw_exhaust(
        std::vector { point(38, false) }, none, none, [&](SpriteFrame const& frame, int32_t x, int32_t y, int32_t) {
            puffs3.push_back({ frame.texture_id, 0, x, y });
        });
    EXPECT_TRUE(puffs3.empty());
}

TEST(ClassicLoad, PlacementAndFramesFollowTheFrameNumber)
{
    SpriteRenderer renderer;
    test::RecordingMaker maker(renderer);
    LoadedSheets loaded;
    for (auto const id : { SheetId::Ships, SheetId::Bullets, SheetId::Bombs, SheetId::BombExplosion }) {
        auto const& info = sheet_info(id);
        // Each sheet has eight pixels per cell of its layout, all in one colour.
        loaded.sheets.push_back({ id, RgbaImage::filled(info.columns * 8, info.rows * 8, { 1, 1, 1, 255 }) });
    }
    auto const sheets = install_sheets(std::move(loaded), maker);
    auto const text = TextRenderer::create(maker);
    Camera world = Camera::world();
    Camera ui = Camera::interface();

    struct Counted {
        std::size_t ships;
        std::size_t bullets;
        std::size_t bombs;
        std::size_t glyphs;
    };
    // Sets the projection for a window of the given width by 200, draws the load, then counts
    // sprites per texture. Glyphs are counted on the texture of the first ASCII glyph of font 1.
    auto const run = [&](uint32_t width, uint32_t frame, ClassicLoad const& load) {
        (void)update_projection(world, ui, width, 200, {});
        synthetic_classic_load(renderer, world, ui, text, sheets, sheets, load, frame);
        // The upload empties the frame for the next run.
        auto batches = upload_by_texture(renderer);
        auto const& ships = batches[sheets.sheet(SheetId::Ships).texture_id];
        std::vector<SpriteInstance> copy(ships.begin(), ships.end());
        Counted const counted { ships.size(), batches[sheets.sheet(SheetId::Bullets).texture_id].size(),
            batches[sheets.sheet(SheetId::Bombs).texture_id].size(), batches[text.font(1).ascii[0].texture_id].size() };
        return std::pair { counted, copy };
    };

    // The load { 3, 2001, 1, 20 } is expected to give 3 ships, 1001 bullets, 1000 bombs and 20
    // copies of the text.
    auto const [counted, ships] = run(800, 100, { 3, 2001, 1, 20 });
    EXPECT_EQ(counted.ships, 3u);
    EXPECT_EQ(counted.bullets, 1001u);
    EXPECT_EQ(counted.bombs, 1000u);
    EXPECT_EQ(counted.glyphs, 20u * CLASSIC_LOAD_TEXT.size()) << "every byte of every line, blanks included";

    // Frame numbers 100 to 103 share frames; positions move with every number.
    auto const [_, next] = run(800, 101, { 3, 0, 0, 0 });
    EXPECT_EQ(next[0].u0, ships[0].u0);
    EXPECT_NE(next[0].x0, ships[0].x0);
    auto const [__, later] = run(800, 104, { 3, 0, 0, 0 });
    EXPECT_NE(later[0].u0, ships[0].u0);

    // A window narrower than 128 world pixels puts every ship on the centre column.
    auto const [___, narrow] = run(100, 7, { 5, 0, 0, 0 });
    for (auto const& sprite : narrow)
        EXPECT_FLOAT_EQ(sprite.x0, narrow[0].x0);

    // classic_load_frame turns milliseconds into a frame number: 0 ms is frame 0 and 1060 ms is
    // frame 63. The count starts over every 600000 ms, so 50 ms into the next cycle is frame 3.
    EXPECT_EQ(classic_load_frame(0.0), 0u);
    EXPECT_EQ(classic_load_frame(1060.0), 63u);
    EXPECT_EQ(classic_load_frame(600000.0 + 50.0), 3u) << "a ten-minute cycle";
    // A name lookup returns that load's values; a name it does not know gives nothing.
    EXPECT_EQ(classic_load_named("stress")->shots, 10000u);
    EXPECT_FALSE(classic_load_named("Busy"));
}

}
}
