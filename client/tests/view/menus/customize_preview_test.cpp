// The customisation menu's preview box as recorded draw commands: the backdrop, two star layers that drift with
// the ship's travel, the exhaust, the chosen ship at its heading and the name tag wearing what is tried on, with
// nothing of it outside the box (puffs cut at the edge, a long name cut with a tilde).
#include "menus/customize_menu.h"
#include "menus/customize_preview.h"

#include "render/banner.h"
#include "render/exhaust.h"
#include "support/recording_view_sink.h"

#include <gtest/gtest.h>

namespace quellix::menus {
namespace {

using game_view::Swatch;
using input::KeyCode;

// On the recording sink's 1280 x 960 screen with its 8 x 12 cell: the panel is 532 wide from x 374, its top at
// 351, the content rule at 385, so the box's inside starts at (380, 392).
constexpr int32_t BOX_LEFT = 380;
constexpr int32_t BOX_TOP = 392;
constexpr int32_t SHIP_CENTRE_X = BOX_LEFT + 80;
constexpr int32_t SHIP_CENTRE_Y = BOX_TOP + 70;

CustomizeStore preview_store(bool equipped)
{
    CustomizeStore store;
    store.state = CustomizeStore::State::Loaded;
    store.items.push_back({ 41, 1, equipped, std::nullopt, "", { 1, 1, 150 } });
    return store;
}

struct PreviewRig {
    PreviewRig()
    {
        view.store = preview_store(true);
        view.pilot_name = "Pilot";
        view.player_id = 5;
        view.sprites = &sprites;
    }
    void draw()
    {
        sink.clear();
        menu.draw(sink, view);
    }
    /// The rect commands of one swatch.
    std::vector<game_view::RectCommand> rects_of(Swatch swatch) const
    {
        std::vector<game_view::RectCommand> found;
        for (auto const& rect : sink.rects) {
            if (rect.swatch == swatch)
                found.push_back(rect);
        }
        return found;
    }
    static bool inside(float x, float y, float width, float height)
    {
        return x >= BOX_LEFT && y >= BOX_TOP && x + width <= BOX_LEFT + PREVIEW_WIDTH
            && y + height <= BOX_TOP + PREVIEW_HEIGHT;
    }
    /// Every sprite, preview fill, font pixel and the tag's text lie inside the box.
    void expect_all_inside() const
    {
        for (auto const& sprite : sink.sprites) {
            EXPECT_TRUE(inside(
                sprite.x, sprite.y, static_cast<float>(sprite.frame.width), static_cast<float>(sprite.frame.height)))
                << "sprite of sheet " << static_cast<int>(sprite.sheet) << " at " << sprite.x << "," << sprite.y;
        }
        for (auto const swatch : { Swatch::PreviewBackdrop, Swatch::PreviewStar }) {
            for (auto const& rect : rects_of(swatch)) {
                EXPECT_TRUE(inside(static_cast<float>(rect.x), static_cast<float>(rect.y),
                    static_cast<float>(rect.width), static_cast<float>(rect.height)));
            }
        }
        for (auto const& pixel : sink.particles)
            EXPECT_TRUE(inside(static_cast<float>(pixel.x), static_cast<float>(pixel.y), 1.0f, 1.0f));
        for (auto const& text : sink.texts) {
            if (text.colour != game_view::TextColour::Blue)
                continue;
            EXPECT_TRUE(inside(static_cast<float>(text.x), static_cast<float>(text.y),
                static_cast<float>(text.text.size() * 8), 12.0f))
                << text.text;
        }
    }

    render::GameSprites sprites = test::grid_sprites();
    CustomizeMenu menu;
    CustomizeView view;
    test::RecordingViewSink sink;
};

TEST(CustomizePreview, DrawsBackdropStarsShipExhaustAndTagInsideTheBox)
{
    PreviewRig rig;
    // Into the thrust of the cycle, so that exhaust has been left behind.
    for (int i = 0; i < 330; ++i)
        render::step_preview(rig.menu.preview());
    ASSERT_FALSE(rig.menu.preview().exhaust_points.empty());
    rig.menu.key(KeyCode::Digit3, true, rig.view.store, false);
    // The burning name's flames need a moment to rise.
    for (double ms = 1000.0; ms <= 3000.0; ms += 500.0) {
        rig.menu.preview().anchor_ms = ms;
        rig.draw();
    }

    auto const backdrop = rig.rects_of(Swatch::PreviewBackdrop);
    ASSERT_EQ(backdrop.size(), 1u);
    EXPECT_EQ((std::array { backdrop[0].x, backdrop[0].y, backdrop[0].width, backdrop[0].height }),
        (std::array { BOX_LEFT, BOX_TOP, PREVIEW_WIDTH, PREVIEW_HEIGHT }));
    auto const stars = rig.rects_of(Swatch::PreviewStar);
    ASSERT_EQ(stars.size(), 68u);
    EXPECT_EQ(std::count_if(stars.begin(), stars.end(), [](auto const& star) { return star.opacity == 0.3f; }), 48);
    EXPECT_EQ(std::count_if(stars.begin(), stars.end(), [](auto const& star) { return star.opacity == 0.5f; }), 20);

    auto const ships = rig.sink.of_sheet(render::SheetId::Ships);
    ASSERT_EQ(ships.size(), 1u);
    auto const facing = static_cast<uint32_t>(rig.menu.preview().heading);
    EXPECT_EQ(ships[0].frame_index, 2 * 40 + facing);
    EXPECT_EQ(ships[0].x, SHIP_CENTRE_X - 18);
    EXPECT_EQ(ships[0].y, SHIP_CENTRE_Y - 18);
    EXPECT_EQ(ships[0].layer, Layer::Top);
    EXPECT_FALSE(rig.sink.of_sheet(render::SheetId::Exhaust).empty());

    auto const tag = rig.sink.find_text("Pilot");
    ASSERT_TRUE(tag);
    EXPECT_EQ((std::array { tag->x, tag->y }), (std::array { SHIP_CENTRE_X + 18, SHIP_CENTRE_Y + 18 }));
    EXPECT_EQ(tag->colour, game_view::TextColour::Blue);
    // The equipped burning name burns in the preview too.
    EXPECT_FALSE(rig.sink.particles.empty());
    rig.expect_all_inside();
    // The ship lies over its exhaust: later on the same layer.
    EXPECT_EQ(rig.sink.sprites.back().sheet, render::SheetId::Ships);
}

TEST(CustomizePreview, StarsDriftWithTheTravelAtTheirLayersShare)
{
    PreviewRig rig;
    rig.draw();
    auto const resting = rig.rects_of(Swatch::PreviewStar);
    // Star 0 of the far layer hashes to (0, 0); star 0 of the near layer (seed 977) to (192, 34).
    EXPECT_EQ((std::array { resting[0].x, resting[0].y }), (std::array { BOX_LEFT, BOX_TOP }));
    EXPECT_EQ((std::array { resting[48].x, resting[48].y }), (std::array { BOX_LEFT + 192, BOX_TOP + 34 }));

    rig.menu.preview().travel = { 400.0f, -100.0f };
    rig.draw();
    auto const moved = rig.rects_of(Swatch::PreviewStar);
    // Far: 0 - 100 wraps to 100 across, 0 + 25 down. Near: 192 - 200 wraps to 192, 34 + 50 = 84.
    EXPECT_EQ((std::array { moved[0].x, moved[0].y }), (std::array { BOX_LEFT + 100, BOX_TOP + 25 }));
    EXPECT_EQ((std::array { moved[48].x, moved[48].y }), (std::array { BOX_LEFT + 192, BOX_TOP + 84 }));
    EXPECT_EQ(star_hash(2), 0xd1132181u);

    // A hair of travel wraps star 0 to just below the far side, which rounds to the side itself: it stays in.
    rig.menu.preview().travel = { 1.0e-6f, 1.0e-6f };
    rig.draw();
    auto const wrapped = rig.rects_of(Swatch::PreviewStar);
    EXPECT_EQ((std::array { wrapped[0].x, wrapped[0].y }),
        (std::array { BOX_LEFT + PREVIEW_WIDTH - 1, BOX_TOP + PREVIEW_HEIGHT - 1 }));
}

TEST(CustomizePreview, PuffsAtTheEdgeAreCutAndALongNameIsFitted)
{
    PreviewRig rig;
    rig.view.store = preview_store(false);
    rig.view.pilot_name = "AVeryLongPilotNameHere";
    // One fresh puff pair 77 pixels left of the ship: its 16-pixel frames straddle the box's left edge.
    simulation::ExhaustPoint point;
    point.life = simulation::EXHAUST_LIFE;
    point.x = render::PREVIEW_CENTRE - 77000;
    point.y = render::PREVIEW_CENTRE;
    point.direction_x = 1.0f;
    rig.menu.preview().exhaust_points.push_back(point);
    rig.draw();

    auto const puffs = rig.sink.of_sheet(render::SheetId::Exhaust);
    ASSERT_EQ(puffs.size(), 2u);
    // Puff centres at x 383, y 459 and 465: the frame's left 5 columns are cut away.
    for (auto const& puff : puffs) {
        EXPECT_EQ(puff.x, BOX_LEFT);
        EXPECT_EQ(puff.frame.width, 11u);
        auto const whole = *rig.sprites.sheet(render::SheetId::Exhaust).frame(0);
        EXPECT_FLOAT_EQ(puff.frame.u0, whole.u0 + whole.du * 5.0f / 16.0f);
        EXPECT_FLOAT_EQ(puff.frame.du, whole.du * 11.0f / 16.0f);
        EXPECT_EQ(puff.frame.height, 16u);
    }
    // 102 pixels from the tag to the box's right edge: 12 cells.
    EXPECT_TRUE(rig.sink.find_text("AVeryLongPi~"));
    rig.expect_all_inside();

    // With a banner that shows, the banner takes 16 of them.
    rig.view.own_banner = std::vector<uint8_t>(96, 7);
    rig.sink.banners[render::OWN_BANNER_PREVIEW] = 42;
    rig.draw();
    EXPECT_TRUE(rig.sink.find_text("AVeryLong~"));
    auto const banner = std::find_if(rig.sink.sprites.begin(), rig.sink.sprites.end(),
        [](auto const& sprite) { return sprite.source == game_view::SpriteSource::Banner; });
    ASSERT_NE(banner, rig.sink.sprites.end());
    EXPECT_EQ(banner->frame.texture_id, 42u);
    EXPECT_EQ((std::array { banner->x, banner->y }),
        (std::array { float { SHIP_CENTRE_X + 18 }, float { SHIP_CENTRE_Y + 19 } }));
    rig.expect_all_inside();

    // An all-zero banner shows nothing, whatever the slot holds.
    rig.view.own_banner = std::vector<uint8_t>(96, 0);
    rig.draw();
    EXPECT_TRUE(rig.sink.find_text("AVeryLongPi~"));
}

TEST(CustomizePreview, WearsWhatThePageTriesOn)
{
    PreviewRig rig;
    rig.view.store = preview_store(false);
    using Worn = std::vector<game_view::Cosmetic>;
    Worn const flames { { 1, { 1, 1, 150 } } };
    EXPECT_EQ(rig.menu.preview_set(rig.view), Worn {}) << "the None row is tried on";
    rig.menu.key(KeyCode::ArrowDown, true, rig.view.store, false);
    EXPECT_EQ(rig.menu.preview_set(rig.view), flames) << "the item is tried on before it is equipped";
    for (double ms = 1000.0; ms <= 3000.0; ms += 500.0) {
        rig.menu.preview().anchor_ms = ms;
        rig.draw();
    }
    EXPECT_FALSE(rig.sink.particles.empty());

    // On another page the nametag is what is equipped.
    rig.menu.key(KeyCode::ArrowLeft, true, rig.view.store, false);
    EXPECT_EQ(rig.menu.preview_set(rig.view), Worn {});
    rig.view.store = preview_store(true);
    EXPECT_EQ(rig.menu.preview_set(rig.view), flames);

    // Without a loaded store, what the session says the own player wears.
    rig.view.store.state = CustomizeStore::State::Loading;
    rig.view.equipped = { { 1, { 1, 1, 60 } } };
    EXPECT_EQ(rig.menu.preview_set(rig.view), rig.view.equipped);
}

TEST(CustomizePreview, WithoutSheetsTheTagTakesTheMissingShipsSize)
{
    PreviewRig rig;
    rig.view.sprites = nullptr;
    rig.draw();
    EXPECT_TRUE(rig.sink.of_sheet(render::SheetId::Ships).empty());
    auto const tag = rig.sink.find_text("Pilot");
    ASSERT_TRUE(tag);
    EXPECT_EQ((std::array { tag->x, tag->y }), (std::array { SHIP_CENTRE_X + 18, SHIP_CENTRE_Y + 18 }));
}

}
}
