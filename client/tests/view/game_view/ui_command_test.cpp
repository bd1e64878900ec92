// The session's events applied to the renderer's animations, markers, banners and map.
#include "game_view/ui_command.h"
#include "render/recording_maker.h"
#include "support/world_builder.h"

#include <gtest/gtest.h>

namespace quellix::test {
namespace {

using namespace quellix::game_view;
using render::SheetId;

// Checks that apply_ui_command turns session events into animations, markers, banner textures and
// map installs. Target bundles the renderer state that the command writes into, with a recording
// texture maker and an install callback standing in for the real map and texture side. Each test
// applies events in turn against a WorldBuilder world, then reads back the stored animations,
// markers, banner textures and install sizes.
struct Target {
    render::SpriteRenderer sprites;
    // Records every texture the banner cache makes and releases, so by_id shows whether any banner
    // texture is still held.
    RecordingMaker maker { sprites };
    render::AnimationRenderer animations;
    std::vector<render::Marker> markers;
    render::BannerCache banners;
    std::vector<std::size_t> installed;
    // The install callback keeps only the level's byte count, so a test can count installs and
    // check which buffer each one got.
    UiCommandTarget target { animations, markers, banners, maker,
        [this](map::Map const&, std::span<uint8_t const> level) { installed.push_back(level.size()); } };
};

TEST(UiCommand, ExplosionsAndFlashesBecomeAnimations)
{
    struct Case {
        char const* name;
        session::ClientEvent event;
        SheetId sheet;
        uint16_t end;
        uint32_t duration;
        Layer layer;
    };
    // Type 3 with emp_flag set is what moves a bomb explosion from the BombExplosion sheet to the
    // shorter EmpExplosion one.
    simulation::WeaponDescription emp;
    emp.type = 3;
    emp.emp_flag = 1;
    Case const cases[] {
        { "bomb", { session::BombExplosion { {}, 16'500, 32'999, 70 } }, SheetId::BombExplosion, 44, 132,
            Layer::Repels },
        { "emp bomb", { session::BombExplosion { emp, 16'500, 32'999, 70 } }, SheetId::EmpExplosion, 10, 40,
            Layer::Repels },
        { "small", { session::SmallExplosion { 16'500, 32'999, 70 } }, SheetId::BulletExplosion, 7, 42, Layer::Marks },
        { "warp flash", { session::WarpFlash { 16'500, 32'999, 70 } }, SheetId::Flash, 18, 54, Layer::Marks },
    };
    WorldBuilder world;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Target per case keeps earlier animations from piling up, so each case expects
        // exactly one.
        Target t;
        apply_ui_command(world.get(), t.target, c.event);
        ASSERT_EQ(t.animations.animations().size(), 1u);
        auto const& a = t.animations.animations()[0];
        EXPECT_EQ(a.sheet, c.sheet);
        EXPECT_EQ(a.first_frame, 0);
        EXPECT_EQ(a.end_frame, c.end);
        EXPECT_EQ(a.duration, c.duration);
        // A new animation starts with its whole duration left.
        EXPECT_EQ(a.remaining, c.duration);
        EXPECT_EQ(a.layer, c.layer);
        // Event coordinates 16'500 and 32'999 land at 16 and 32, so the scaling truncates instead
        // of rounding 32'999 up to 33.
        EXPECT_EQ(a.x, 16);
        EXPECT_EQ(a.y, 32);
        EXPECT_EQ(a.start_tick, 70u);
        // One-shot explosions and flashes play at once and are never queued.
        EXPECT_FALSE(a.queued);
    }
}

TEST(UiCommand, QueuedAnimationsKeepTheirTickAndStayInsideTheirSheet)
{
    WorldBuilder world;
    Target t;
    apply_ui_command(
        world.get(), t.target, { session::AnimationEvent { 42, 56, 500, 14, 100, 200, 19, Layer::Trails } });
    ASSERT_EQ(t.animations.animations().size(), 1u);
    auto const& trail = t.animations.animations()[0];
    // An AnimationEvent is queued and keeps its own tick of 500.
    EXPECT_TRUE(trail.queued);
    EXPECT_EQ(trail.queued_tick, 500u);
    EXPECT_EQ(trail.sheet, SheetId::Gradient);
    EXPECT_EQ(trail.end_frame, 56);

    // Frames past the gradient's 112 are cut to it; a sheet past the table is dropped.
    apply_ui_command(
        world.get(), t.target, { session::AnimationEvent { 100, 1u << 20, 500, 14, 0, 0, 19, Layer::Trails } });
    // A frame count of 1<<20 is cut to the gradient's 112 frames.
    EXPECT_EQ(t.animations.animations()[1].end_frame, 112);
    apply_ui_command(world.get(), t.target, { session::AnimationEvent { 0, 4, 500, 14, 0, 0, 200, Layer::Trails } });
    // Sheet 200 lies past the table, so the event adds nothing and the count stays at two.
    EXPECT_EQ(t.animations.animations().size(), 2u);

    apply_ui_command(world.get(), t.target, { session::ClearAnimations {} });
    EXPECT_TRUE(t.animations.animations().empty());
}

TEST(UiCommand, MarkersBannersAndMaps)
{
    WorldBuilder world;
    Target t;
    apply_ui_command(
        world.get(), t.target, { session::MarkerEvent { 5000, 6000, 1132, session::MARKER_STYLE_RADAR, 37 } });
    ASSERT_EQ(t.markers.size(), 1u);
    EXPECT_EQ(t.markers[0].expiry_tick, 1132u);
    EXPECT_EQ(t.markers[0].style, session::MARKER_STYLE_RADAR);
    EXPECT_EQ(t.markers[0].colour, 37);

    session::Banner banner {};
    banner[0] = 7;
    apply_ui_command(world.get(), t.target, { session::PlayerBanner { 12, banner } });
    // The banner texture is looked up by player id 12.
    EXPECT_TRUE(t.banners.banner_texture(12));
    apply_ui_command(world.get(), t.target, { session::BannerGone { 12 } });
    EXPECT_FALSE(t.banners.banner_texture(12));
    apply_ui_command(world.get(), t.target, { session::PlayerBanner { 13, banner } });
    // ClearBanners drops the banner still held for player 13.
    apply_ui_command(world.get(), t.target, { session::ClearBanners {} });
    EXPECT_FALSE(t.banners.banner_texture(13));
    EXPECT_TRUE(t.maker.by_id.empty()) << "every banner texture went back";

    auto level = std::make_shared<std::vector<uint8_t> const>(std::vector<uint8_t>(40, 1));
    apply_ui_command(world.get(), t.target, { session::MapData { level } });
    // Map data without a buffer is ignored, so only the 40-byte level reaches the callback.
    apply_ui_command(world.get(), t.target, { session::MapData { nullptr } });
    EXPECT_EQ(t.installed, std::vector<std::size_t> { 40 });
}

}
}
