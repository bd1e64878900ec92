// The flags', prizes' and balls' sprites and radar marks as the view computes them from the simulation's state.
#include "game_view/arena_items.h"

#include "session/client_event.h"
#include "support/world_builder.h"

#include <gtest/gtest.h>

namespace quellix::test {
namespace {

using namespace quellix::game_view;
using simulation::BallMotion;
using simulation::flag::FlagState;
using simulation::flag::FlagStatus;
using simulation::flag::FlagTable;

constexpr uint8_t ON_BOTH_RADARS = session::MARKER_STYLE_RADAR | session::MARKER_STYLE_FULL_MAP;
// What lies on a tile: on the small radar, at the tile's centre.
constexpr uint8_t ON_ITS_TILE = session::MARKER_STYLE_RADAR | session::MARKER_STYLE_TILE_CENTRED;

// The whole map and the tiles around it, in thousandths of a pixel.
constexpr VisibleRect EVERYWHERE { -1'000'000, -1'000'000, 20'000'000, 20'000'000 };

TEST(PrizeDrawing, EachPrizeIsASpriteAndARadarMark)
{
    simulation::prize::PrizeState state;
    state.prizes = { { 5, 2, 11, 11 }, { 5, 3, 10, 10 }, { 5, 4, 12, 12 } };
    auto const drawing = prize_drawing(state, 1234, EVERYWHERE);
    ASSERT_EQ(drawing.sprites.size(), 3u);
    EXPECT_EQ(drawing.sprites[0], (WorldSprite { 3, 176, 176, base::Layer::Items, 0.0f, 1.0f }));
    EXPECT_EQ(drawing.markers[1], (RadarMarker { 160'000, 160'000, 1234, ON_ITS_TILE, 23 }));
}

// A prize is a sprite only while its tile's corner lies inside the visible rectangle (edges excluded); every
// prize keeps its radar mark.
TEST(PrizeDrawing, OnlyPrizesInTheVisibleRectangleBecomeSprites)
{
    // Tiles 10 to 20 on each axis: corners 160'000 to 320'000.
    constexpr VisibleRect visible { 160'000, 160'000, 320'000, 320'000 };
    struct Case {
        char const* name;
        uint16_t tile_x;
        uint16_t tile_y;
        bool sprite;
    };
    Case const cases[] = {
        { "inside", 15, 15, true },
        { "one tile in from the left and top", 11, 11, true },
        { "one tile in from the right and bottom", 19, 19, true },
        { "on the left edge", 10, 15, false },
        { "on the top edge", 15, 10, false },
        { "on the right edge", 20, 15, false },
        { "on the bottom edge", 15, 20, false },
        { "far away", 1000, 1000, false },
        { "the largest tile the wire allows", 65535, 65535, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        simulation::prize::PrizeState state;
        state.prizes = { { 5, 2, c.tile_x, c.tile_y } };
        auto const drawing = prize_drawing(state, 0, visible);
        EXPECT_EQ(drawing.sprites.size(), c.sprite ? 1u : 0u);
        ASSERT_EQ(drawing.markers.size(), 1u);
        EXPECT_EQ(drawing.markers[0].x, int32_t { c.tile_x } * 16'000);
    }
}

TEST(BallViewMarkers, LooseAndCarriedBalls)
{
    // Tile centres in thousandths of a pixel: tile 1 at 24'000, tile 10 at 168'000.
    WorldBuilder world;
    world.add_player(5, "Carrier", 4, 2, 168, 168);
    simulation::BallState state;
    state.balls[0].motion = BallMotion::Moving;
    state.balls[0].in_play = true;
    state.balls[0].x = 24'000;
    state.balls[0].y = 24'000;
    state.balls[2].motion = BallMotion::Carried;
    state.balls[2].carrier = 5;
    state.balls[2].carrier_frequency = 2;
    state.balls[5].motion = BallMotion::Carried;
    state.balls[5].carrier = 9;
    state.balls[5].x = 77;
    state.balls[5].carrier_frequency = 3;
    auto const& players = world.get().players;
    auto const markers = ball_view_markers(state, players, 2, 123, 1);
    ASSERT_EQ(markers.size(), 3u);
    EXPECT_EQ(markers[0], (RadarMarker { 24'000, 24'000, 123, ON_BOTH_RADARS, 24 }));
    EXPECT_EQ(markers[1], (RadarMarker { 168'000, 168'000, 123, ON_BOTH_RADARS, 30 }));
    EXPECT_EQ(markers[2], (RadarMarker { 77, 0, 123, ON_BOTH_RADARS, 31 }));
    EXPECT_EQ(ball_view_markers(state, players, 2, 0, 0)[0].style, session::MARKER_STYLE_RADAR);
    // The setting's value lands on the style bits as the zone sent it.
    EXPECT_EQ(ball_view_markers(state, players, 2, 0, 2)[0].style,
        session::MARKER_STYLE_RADAR | session::MARKER_STYLE_TILE_CENTRED);
}

TEST(FlagStatusDrawing, TimerFlagsAndMarkers)
{
    FlagTable const flags {
        FlagState { FlagStatus::AtSpot, 0, 0, 0, 10, 20, 3 },
        FlagState { FlagStatus::Dropped, 0, 0, 0, 11, 21, 4 },
        FlagState { FlagStatus::Dropped, 0, 5, 0, 12, 22, 3 },
        FlagState { FlagStatus::Carried, 9, 0, 0, 13, 23, 3 },
        FlagState { FlagStatus::AtSpot, 0, 0, 0, 14, 24, 0xFFFF },
    };
    auto const drawing = flag_status_drawing(flags, 1234, 3, 1234);
    ASSERT_TRUE(drawing.carry_timer);
    EXPECT_EQ(*drawing.carry_timer, (CarryTimerDrawing { 3, "12.3" }));
    ASSERT_EQ(drawing.flags.size(), 3u);
    EXPECT_EQ(drawing.flags[0], (WorldSprite { 13, 160, 320, base::Layer::Items, 0.9f, 1.0f }));
    EXPECT_EQ(drawing.flags[1].frame, 3u);
    EXPECT_EQ(drawing.flags[2].frame, 3u);
    EXPECT_EQ(drawing.markers, (std::vector { RadarMarker { 160'000, 320'000, 1234, ON_ITS_TILE, 26 } }));
    EXPECT_FALSE(flag_status_drawing(flags, 0, 0xFFFF, 0).carry_timer);
    EXPECT_TRUE(flag_status_drawing(flags, 0, 0xFFFF, 0).markers.empty());
}

}
}
