/*
 * Tests the banner texture cache and the customisation preview that uses it. BannerCache turns a
 * BANNER_BYTES run of palette indices into a 12 x 8 opaque texture per player through a recording
 * maker. It reuses a player's texture for a new banner and, on release, moves the last entry into
 * the freed slot. The fixture's expect_consistent checks that each listed player has a distinct
 * texture and that the maker holds no others. The preview tests drive advance_preview with
 * millisecond times and step_preview directly, checking the step clock, the exhaust points and the
 * upload of the player's own banner.
 */
#include "render/banner.h"
#include "render/customisation_preview.h"
#include "render/recording_maker.h"

#include <cmath>
#include <gtest/gtest.h>
#include <set>

namespace quellix::render {
namespace {

// Every pixel uses the same palette index, so banners can be told apart by their first texel.
std::vector<uint8_t> banner_of(uint8_t index) { return std::vector<uint8_t>(BANNER_BYTES, index); }

class Banners : public testing::Test {
protected:
    Banners()
        : maker(renderer)
    {
    }

    // Each of the players has a banner texture of its own, and the cache holds no other.
    void expect_consistent(std::vector<uint16_t> const& players)
    {
        // A set drops duplicates, so its size equals the player count only when no two players
        // share a texture id.
        std::set<uint32_t> ids;
        for (auto const player : players) {
            auto const id = cache.banner_texture(player);
            EXPECT_TRUE(id) << player;
            if (id)
                ids.insert(*id);
        }
        EXPECT_EQ(ids.size(), players.size());
        EXPECT_EQ(maker.by_id.size(), players.size()) << "textures made and not released";
    }

    SpriteRenderer renderer;
    test::RecordingMaker maker;
    BannerCache cache;
};

TEST_F(Banners, TexelsComeFromThePaletteOpaque)
{
    std::vector<uint8_t> bytes(BANNER_BYTES, 0);
    // In a 12-wide image, byte 13 is texel (1, 1), since 1 * 12 + 1 = 13. Byte 95 is the last
    // texel, (11, 7).
    bytes[13] = 34;
    bytes[95] = 255;
    cache.upload_banner(maker, 4, bytes);
    auto const id = cache.banner_texture(4);
    ASSERT_TRUE(id);
    auto const& image = maker.by_id.at(*id);
    EXPECT_EQ(image.width, 12u);
    EXPECT_EQ(image.height, 8u);
    EXPECT_EQ(image.texel(1, 1), (std::array<uint8_t, 4> { 0xCE, 0x08, 0x08, 255 }));
    EXPECT_EQ(image.texel(11, 7), (std::array<uint8_t, 4> { 255, 255, 255, 255 }));
    EXPECT_EQ(image.texel(0, 0), (std::array<uint8_t, 4> { 0, 0, 0, 255 })) << "index 0 is the colour key";
}

TEST_F(Banners, ANewBannerReusesThePlayersTextureAndBadInputIsIgnored)
{
    cache.upload_banner(maker, 4, banner_of(1));
    auto const id = cache.banner_texture(4);
    // The second upload replaces the image under the same id instead of making a new texture.
    cache.upload_banner(maker, 4, banner_of(2));
    EXPECT_EQ(cache.banner_texture(4), id);
    EXPECT_EQ(maker.by_id.size(), 1u);
    EXPECT_EQ(maker.replaced, (std::vector<uint32_t> { *id }));
    EXPECT_EQ(maker.by_id.at(*id).texel(0, 0)[0], 0x42) << "palette index 2";

    // 95 and 97 bytes are each one off the required length, and both are ignored.
    cache.upload_banner(maker, 4, std::vector<uint8_t>(95, 3));
    cache.upload_banner(maker, 4, std::vector<uint8_t>(97, 3));
    EXPECT_EQ(maker.by_id.at(*id).texel(0, 0)[0], 0x42) << "a banner of another length leaves the old one";
    // NO_PLAYER is ignored on upload and on release. Releasing player 77, who has no banner,
    // releases nothing, so the released list stays empty.
    cache.upload_banner(maker, NO_PLAYER, banner_of(1));
    cache.release_banner(maker, NO_PLAYER);
    cache.release_banner(maker, 77);
    EXPECT_FALSE(cache.banner_texture(NO_PLAYER));
    expect_consistent({ 4 });
    EXPECT_TRUE(maker.released.empty());
}

TEST_F(Banners, ReleasingMovesTheLastEntryAndKeepsTheSlotsConsistent)
{
    for (uint16_t player : { 10, 20, 30 })
        cache.upload_banner(maker, player, banner_of(5));
    auto const id30 = cache.banner_texture(30);
    // 30 is the last entry, so nothing has to move into its slot.
    cache.release_banner(maker, 30);
    EXPECT_FALSE(cache.banner_texture(30)) << "the last entry leaves its own slot empty";
    expect_consistent({ 10, 20 });
    cache.upload_banner(maker, 30, banner_of(5));
    // Uploading 30 again hands out the id that was just released.
    EXPECT_EQ(cache.banner_texture(30), id30) << "the released id is handed out again";
    // Releasing 10 moves the last entry, 30, into its slot. 30 must keep its texture id through
    // the move.
    cache.release_banner(maker, 10);
    EXPECT_FALSE(cache.banner_texture(10));
    expect_consistent({ 20, 30 });
    EXPECT_EQ(cache.banner_texture(30), id30);

    // Clearing releases every texture, so none remain in the maker.
    cache.clear_banners(maker);
    expect_consistent({});
    for (uint16_t player : { 10, 20, 30 })
        EXPECT_FALSE(cache.banner_texture(player));
}

TEST(CustomisationPreview, StepsComeEveryTenMillisecondsAndAPauseReplaysAtMost25)
{
    PreviewState state;
    SpriteRenderer renderer;
    test::RecordingMaker maker(renderer);
    BannerCache banners;
    // The first call sets the anchor at 1000 ms and takes no step.
    advance_preview(state, maker, banners, std::nullopt, 1000.0);
    EXPECT_EQ(state.step, 0u);
    advance_preview(state, maker, banners, std::nullopt, 1005.0);
    EXPECT_EQ(state.step, 0u) << "5 ms: no step yet";
    // 35 ms after 1000 gives 3 whole steps, so the anchor advances by 30 to 1030.
    advance_preview(state, maker, banners, std::nullopt, 1035.0);
    EXPECT_EQ(state.step, 3u);
    EXPECT_EQ(state.anchor_ms, 1030.0) << "5 ms left over";
    // 10005 ms later would be 1000 steps, but only 25 are replayed: 3 + 25 = 28. The anchor still
    // moves by all 1000 steps, to 11030, so the time not replayed is dropped.
    advance_preview(state, maker, banners, std::nullopt, 11035.0);
    EXPECT_EQ(state.step, 28u);
    EXPECT_EQ(state.anchor_ms, 11030.0);
}

TEST(CustomisationPreview, TheShipThrustsFromStep200AndEmitsEveryEighthStep)
{
    PreviewState state;
    // 199 steps from rest: no thrust yet, so no exhaust points and no velocity.
    for (int i = 0; i < 199; ++i)
        step_preview(state);
    EXPECT_TRUE(state.exhaust_points.empty());
    EXPECT_EQ(state.velocity, (std::array<int32_t, 2> { 0, 0 })) << "coasting from rest";
    step_preview(state);
    ASSERT_EQ(state.step, 200u);
    ASSERT_EQ(state.exhaust_points.size(), 1u) << "emitted at once: the countdown starts at 0";
    auto const& first = state.exhaust_points[0];
    EXPECT_EQ(first.life, 38);
    EXPECT_EQ(first.rocket, 0);
    EXPECT_EQ(first.x % 1000, 0) << "on a whole pixel";
    // Seven more steps reach 207 without emitting. The eighth, at 208, emits the second point.
    for (int i = 0; i < 7; ++i)
        step_preview(state);
    EXPECT_EQ(state.exhaust_points.size(), 1u);
    step_preview(state);
    EXPECT_EQ(state.step, 208u);
    EXPECT_EQ(state.exhaust_points.size(), 2u);
    // A fresh point spurts: after its first even-life step it has moved by twice its velocity.
    EXPECT_EQ(state.exhaust_points[0].life, 30);

    // Runs on to step 500, past the step 480 from which the test expects the rocket to burn.
    while (state.step != 500)
        step_preview(state);
    EXPECT_EQ(state.exhaust_points.back().rocket, 1) << "the rocket burns from step 480";
    float const speed = std::hypot(static_cast<float>(state.velocity[0]), static_cast<float>(state.velocity[1]));
    // After 300 steps of thrust, the velocity's length must lie between 2000 and 4000.
    EXPECT_LE(speed, 4000.0f);
    EXPECT_GT(speed, 2000.0f);
}

TEST(CustomisationPreview, TheOwnBannerIsUploadedOnceAndABlankOneReleased)
{
    PreviewState state;
    SpriteRenderer renderer;
    test::RecordingMaker maker(renderer);
    BannerCache banners;
    auto const banner = banner_of(9);
    // The same bytes at 0 ms and 1 ms should produce a single upload, stored under
    // OWN_BANNER_PREVIEW.
    advance_preview(state, maker, banners, banner, 0.0);
    advance_preview(state, maker, banners, banner, 1.0);
    EXPECT_EQ(maker.images.size(), 1u) << "the same banner twice is uploaded once";
    ASSERT_TRUE(banners.banner_texture(OWN_BANNER_PREVIEW));
    auto const blank = banner_of(0);
    // An all-zero banner releases the preview texture and makes no new image.
    advance_preview(state, maker, banners, blank, 2.0);
    EXPECT_FALSE(banners.banner_texture(OWN_BANNER_PREVIEW)) << "96 zero bytes release the preview";
    EXPECT_EQ(maker.images.size(), 1u);
}

}
}
