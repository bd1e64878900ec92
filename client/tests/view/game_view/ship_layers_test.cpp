// Ship layers and name-tag text: explosion and warp frames, ship frames, tag texts with their suffixes and
// colours, hitboxes, the own energy number, the banner and the burning name.
#include "game_view/name_text.h"
#include "game_view/ship_layers.h"
#include "simulation/position_queries.h"
#include "support/recording_view_sink.h"
#include "support/view_rig.h"
#include "support/world_builder.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace quellix::test {
namespace {

using namespace quellix::game_view;

// Each case pins explosion_frame(frames, total, timer). The elapsed ticks are total minus timer,
// so 36 frames over 72 ticks advance one frame every two ticks: timer 70 is 2 ticks elapsed, which
// is frame 1, and timer 0 lands on frame 35. A timer above total, or a frame count of 0 or 1,
// gives frame 0.
TEST(ShipLayers, ExplosionFrames)
{
    struct Case {
        uint32_t frames;
        uint32_t total;
        uint32_t timer;
        uint32_t frame;
    };
    // The 100-frame case caps the frames at the 72 ticks, so the last tick shows frame 71 rather
    // than a frame the animation never reaches.
    Case const cases[] {
        { 36, 72, 72, 0 }, // just exploded
        { 36, 72, 71, 0 }, // each frame lasts two ticks
        { 36, 72, 70, 1 },
        { 36, 72, 0, 35 }, // the last frame at the end
        { 36, 72, 500, 0 }, // a timer past the animation starts it
        { 18, 54, 54, 0 }, // the warp-in
        { 18, 54, 0, 17 },
        { 100, 72, 0, 71 }, // more frames than ticks: one frame a tick, never past the animation
        { 1, 72, 30, 0 },
        { 0, 72, 30, 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames, timer " << c.timer);
        EXPECT_EQ(explosion_frame(c.frames, c.total, c.timer), c.frame);
    }
}

// Positions are in thousandths of a pixel. pixel_x truncates the position advanced by offset ticks
// of velocity, or moved back along tick_motion for a negative offset. world_x keeps the tick's
// position plus the faded correction. Worked: a correction of 8'000 fading an eighth per tick
// loses 500 in half a tick, so world_x is 8'000'500 + 7'500 = 8'008'000, and the half pixel of
// motion gives 8'008'500, pixel 8008.
TEST(ShipLayers, ShipsArePlacedByTheSimulationsExtrapolationHeldBackByTheirLag)
{
    struct Case {
        char const* what;
        float offset;
        uint16_t lag;
        int32_t correction;
        int32_t world_x;
        int32_t pixel_x;
    };
    // At 8000.5 pixels moving 1 pixel a tick; the last tick moved it 2 pixels.
    Case const cases[] {
        { "on the tick: truncated", 0.0f, 0, 0, 8'000'500, 8000 },
        { "half a tick ahead", 0.5f, 0, 0, 8'000'500, 8001 },
        { "a lag of one tick holds it on the tick", 0.5f, 1, 0, 8'000'500, 8000 },
        { "a whole tick ahead", 1.0f, 0, 0, 8'000'500, 8001 },
        { "behind the tick along the last tick's motion", -1.0f, 0, 0, 8'000'500, 7998 },
        { "a lag never pulls it behind", -1.0f, 3, 0, 8'000'500, 8000 },
        { "the correction fades by an eighth over the tick", 0.5f, 0, 8'000, 8'008'000, 8008 },
        { "and not at all while the lag holds it", 0.5f, 2, 8'000, 8'008'500, 8008 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        player::Player ship;
        ship.position_valid = 1;
        ship.position = { 8'000'500, 4'000'000 };
        ship.velocity = { 1'000, 0 };
        ship.tick_motion = { 2'000, 0 };
        ship.display_correction = { c.correction, 0 };
        // The lag is read from the second field of the received extra block; a ship without a
        // block has lag 0, as the check below shows for the zero cases.
        if (c.lag != 0)
            ship.extra_block = player::ReceivedExtraBlock { player::PlayerExtraBlock { 0, c.lag, 0, 0 }, 0 };
        EXPECT_EQ(player_lag_ticks(ship), c.lag);
        auto const drawn = player_draw_position(ship, c.offset);
        ASSERT_TRUE(drawn);
        EXPECT_EQ(drawn->world_x, c.world_x);
        EXPECT_EQ(drawn->pixel_x, c.pixel_x);
        // The view asks the simulation; both answer alike.
        EXPECT_EQ(simulation::extrapolate_position(ship, c.offset, c.lag, ship.tick_motion)->pixels.x, c.pixel_x);
    }
    // A default Player, its position never marked valid, gets no draw position at all.
    player::Player gone;
    EXPECT_FALSE(player_draw_position(gone, 0.5f));
}

// Frames run forty per ship: (3 - 1) * 40 + 17 = 97. A ship of 0 counts as the first. A ship past
// 8 or a second value past 39 is clamped to the last frame, 7 * 40 + 39 = 319.
TEST(ShipLayers, ShipFramesClampTheZonesValues)
{
    EXPECT_EQ(ship_frame(1, 0), 0u);
    EXPECT_EQ(ship_frame(3, 17), 97u);
    EXPECT_EQ(ship_frame(8, 39), 319u);
    EXPECT_EQ(ship_frame(0, 5), 5u);
    EXPECT_EQ(ship_frame(200, 250), 319u);
}

// The bracket is the mean latency sample times 20: {5, 6, 7} averages 6, giving 120, and {1, 2}
// averages 1.5, giving 30. It shows only when ping is asked for, and as [0] with no samples.
// Carried flags add (n) only when non-zero. With the viewer on frequency 0, frequency 0 is Yellow,
// another frequency Blue, and a ball carrier Red.
TEST(ShipLayers, TagTextSuffixesAndColours)
{
    struct Case {
        char const* name;
        uint16_t flags;
        bool ball;
        bool ping;
        std::vector<uint8_t> samples;
        uint16_t frequency;
        std::string text;
        TextColour colour;
    };
    Case const cases[] {
        { "all three", 3, true, true, { 5, 6, 7 }, 1, "Name(3)[120] (Ball)", TextColour::Red },
        { "no samples", 0, false, true, {}, 1, "Name[0]", TextColour::Blue },
        { "a team mate with flags", 2, false, false, {}, 0, "Name(2)", TextColour::Yellow },
        { "rounded mean", 0, false, true, { 1, 2 }, 1, "Name[30]", TextColour::Blue },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto player = player::new_player(2, "Name", "", 1, c.frequency, 0, 0, false);
        player.flags_carried = c.flags;
        player.ball_carrier = c.ball;
        for (std::size_t i = 0; i < c.samples.size(); ++i)
            player.latency_samples[i] = c.samples[i];
        // Samples fill the array from its start, and the count is set apart from them, so it
        // decides how many of the entries are averaged.
        player.latency_sample_count = c.samples.size();
        EXPECT_EQ(tag_text(player, "Name", c.ping), c.text);
        EXPECT_EQ(tag_colour(player, 0), c.colour);
    }
}

// The newline in the name becomes a space, so the tag stays on one text row.
TEST(ShipLayers, ANameWithALineBreakTagsItsShipOnOneRow)
{
    auto const player = player::new_player(2, "Evil\nTwin", "", 1, 0, 0, 0, false);
    EXPECT_EQ(tag_text(player, player.name, true), "Evil Twin[0]");
}

// Records are a tag byte, a length byte and that many bytes. The first tag-1 record, when one byte
// long, gives its value / 100 clamped to 0.5..2.0: 250 gives 2.0 and 20 gives 0.5. A first tag-1
// record of another length, a truncated buffer, bytes left over or no bytes leave the default 1.0.
// A record of another tag before it is skipped.
TEST(ShipLayers, BurningIntensityFromItsRecords)
{
    struct Case {
        std::vector<uint8_t> bytes;
        float intensity;
    };
    Case const cases[] {
        { { 1, 1, 250 }, 2.0f },
        { { 1, 1, 20 }, 0.5f },
        { { 1, 1, 150 }, 1.5f },
        { { 1, 2, 100, 0 }, 1.0f }, // the first tag-1 record is not one byte long
        { { 1, 1 }, 1.0f }, // truncated
        { { 2, 1, 9, 1, 1, 80 }, 0.8f }, // another record first
        { { 1, 1, 80, 7 }, 1.0f }, // bytes left over
        { {}, 1.0f },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_FLOAT_EQ(burning_intensity(c.bytes), c.intensity);
    }
}

// Each iteration draws a new name with a burning cosmetic, three times the cap in all, and clears
// the sink so only the cache carries state across draws. The bound is checked after every draw, so
// it must hold at each step and not only at the end.
TEST(ShipLayers, TheBurningNamesCacheStaysBoundedAsNamesComeAndGo)
{
    RecordingViewSink sink;
    BurnCache cache;
    std::vector<Cosmetic> const cosmetics { { 1, { 1, 1, 100 } } };
    for (std::size_t i = 0; i < 3 * BurnCache::MAX_MASKS; ++i) {
        std::string const name = fmt::format("Pilot{}", i);
        TagText tag;
        tag.text = name;
        tag.raw_name = name;
        tag.cosmetics = cosmetics;
        (void)draw_font_text(sink, sink.screen(), tag, 0.0f, 0.0f, Layer::Marks, 1.0, cache);
        sink.clear();
        ASSERT_LE(cache.masks.size(), BurnCache::MAX_MASKS);
    }
}

TEST(ShipLayers, FontTextBannerShiftsTheTextAndOnlyTheFirstBurningEntryBurns)
{
    RecordingViewSink sink;
    BurnCache cache;
    TagText tag;
    tag.text = "Pilot";
    tag.raw_name = "Pilot";
    // The plain tag returns the x after its text, 8 units a character: 100 + 5 * 8.
    float const plain = draw_font_text(sink, sink.screen(), tag, 100.0f, 50.0f, Layer::Marks, 1.0, cache);
    EXPECT_EQ(plain, 100.0f + 5 * 8);
    ASSERT_EQ(sink.texts.size(), 1u);
    EXPECT_EQ(sink.texts[0].x, 100);
    EXPECT_TRUE(sink.particles.empty());

    sink.clear();
    tag.banner_texture = 77;
    std::vector<Cosmetic> const cosmetics { { 1, { 1, 1, 200 } }, { 1, { 1, 1, 50 } } };
    tag.cosmetics = cosmetics;
    // A banner moves the text 16 units right and is drawn as one sprite a unit below the text's y,
    // at 51.
    float const bannered = draw_font_text(sink, sink.screen(), tag, 100.0f, 50.0f, Layer::Marks, 1.0, cache);
    EXPECT_EQ(bannered, 116.0f + 5 * 8);
    ASSERT_EQ(sink.sprites.size(), 1u);
    EXPECT_EQ(sink.sprites[0].source, SpriteSource::Banner);
    EXPECT_EQ(sink.sprites[0].frame.texture_id, 77u);
    EXPECT_EQ(sink.sprites[0].y, 51.0f);
    EXPECT_EQ(sink.texts[0].x, 116);
    EXPECT_FALSE(sink.particles.empty());

    // The same name, time and intensity give the same pixels: only the first entry's intensity counts.
    auto const first = sink.particles;
    sink.clear();
    std::vector<Cosmetic> const only_first { { 1, { 1, 1, 200 } } };
    tag.cosmetics = only_first;
    (void)draw_font_text(sink, sink.screen(), tag, 100.0f, 50.0f, Layer::Marks, 1.0, cache);
    ASSERT_EQ(sink.particles.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(sink.particles[i].x, first[i].x);
        EXPECT_EQ(sink.particles[i].a, first[i].a);
    }
}

// An outline is drawn only in the Ships and All modes. For a radius of 14 around (100, 200) it
// starts at (86, 186), is 2 * 14 + 1 = 29 wide and hollow, and lies on the Marks layer.
TEST(ShipLayers, HitboxOutlineOnlyForShipsOrAll)
{
    using persistence::HitboxMode;
    for (auto mode : { HitboxMode::Off, HitboxMode::ProxWeapons, HitboxMode::Ships, HitboxMode::All }) {
        ViewRig rig;
        rig.settings.hitboxes = mode;
        auto context = rig.context();
        draw_ship_hitbox(context, 100, 200, 14);
        bool const expected = mode == HitboxMode::Ships || mode == HitboxMode::All;
        ASSERT_EQ(rig.sink.outlines.size(), expected ? 1u : 0u);
        if (expected) {
            auto const& outline = rig.sink.outlines[0];
            EXPECT_EQ(outline.x, 86);
            EXPECT_EQ(outline.y, 186);
            EXPECT_EQ(outline.width, 29);
            EXPECT_EQ(outline.layer, Layer::Marks);
            EXPECT_FALSE(outline.solid);
        }
    }
}

// The threshold is a percent of the 1'000'000 maximum passed to flying. At 50 the number shows for
// 500'000 and below, 600'000 stays hidden, and a threshold of 0 never shows it. Energy prints in
// thousands, so 250'000 shows as 250. Half is Yellow, 250'000 Red and full Grey. A shown number
// moves the next row down 12, from 20 to 32.
TEST(ShipLayers, OwnEnergyNumberFollowsTheThreshold)
{
    struct Case {
        uint8_t threshold;
        uint32_t energy;
        std::optional<std::pair<std::string, TextColour>> shown;
    };
    Case const cases[] {
        { 0, 100'000, std::nullopt },
        { 50, 600'000, std::nullopt },
        { 50, 500'000, std::pair { std::string("500"), TextColour::Yellow } },
        { 50, 250'000, std::pair { std::string("250"), TextColour::Red } },
        { 100, 1'000'000, std::pair { std::string("1000"), TextColour::Grey } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << int { c.threshold } << " " << c.energy);
        ViewRig rig;
        rig.world.add_player(1, "Pilot", 1, 0, 8000, 8000);
        rig.world.flying(1, c.energy, 1'000'000);
        auto context = rig.context();
        float const next = draw_own_energy(context, 10.0f, 20.0f, c.threshold);
        EXPECT_EQ(next, c.shown ? 32.0f : 20.0f);
        ASSERT_EQ(rig.sink.texts.size(), c.shown ? 1u : 0u);
        if (c.shown) {
            EXPECT_EQ(rig.sink.texts[0].text, c.shown->first);
            EXPECT_EQ(rig.sink.texts[0].colour, c.shown->second);
            EXPECT_EQ(rig.sink.texts[0].layer, SHIP_TEXT_LAYER);
        }
    }
}

// King is on frequency 1 and the viewer on 0, so the tag is Blue. The crown sits 3 units past the
// four 8-unit characters of the text and 5 units above it. The points shield follows 16 units
// further right.
TEST(ShipLayers, NameTagCrownAndLeaderFollowTheText)
{
    ViewRig rig;
    auto& player = rig.world.add_player(4, "King", 1, 1, 100, 100);
    player.crown = true;
    auto context = rig.context();
    context.viewer_frequency = 0;
    draw_name_tag(context, player, "King", true, 0.0f, 0.0f, true, false);
    ASSERT_EQ(rig.sink.texts.size(), 1u);
    auto const& tag = rig.sink.texts[0];
    EXPECT_EQ(tag.colour, TextColour::Blue);
    auto const crowns = rig.sink.of_sheet(render::SheetId::Crown);
    ASSERT_EQ(crowns.size(), 1u);
    // Tick 1000: frame (1000 / 10) mod 10 = 0.
    EXPECT_EQ(crowns[0].frame_index, 0u);
    EXPECT_EQ(crowns[0].x, static_cast<float>(tag.x + 4 * 8 + 3));
    EXPECT_EQ(crowns[0].y, static_cast<float>(tag.y - 5));
    auto const shields = rig.sink.of_sheet(render::SheetId::PointsShield);
    ASSERT_EQ(shields.size(), 1u);
    EXPECT_EQ(shields[0].x, static_cast<float>(tag.x + 4 * 8 + 3 + 16));
}

}
}
