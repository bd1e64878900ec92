// lvz objects on the map and the screen.
#include "game_view/lvz_textures.h"
#include "game_view/lvz_view.h"
#include "support/recording_view_sink.h"

#include <gtest/gtest.h>

namespace quellix::test {
namespace {

using namespace quellix::game_view;

TEST(LvzView, AnimationFrames)
{
    LvzDrawObject object;
    object.frames_across = 4;
    object.frames_down = 2;
    object.animation_time = 80;
    object.start_tick = 1000;
    for (auto [clock, frame] : { std::pair { 1000u, 0u }, { 1009u, 0u }, { 1010u, 1u }, { 1079u, 7u }, { 1080u, 0u } })
        EXPECT_EQ(lvz_frame(object, clock), frame) << clock;
    object.animation_time = 0;
    EXPECT_EQ(lvz_frame(object, 1050), 0u);
    object.animation_time = 80;
    object.frames_across = 0;
    object.frames_down = 0;
    EXPECT_EQ(lvz_frame(object, 1050), 0u);
}

TEST(LvzView, MapAndScreenObjectsArePlaced)
{
    RecordingViewSink sink;
    sink.lvz["a.png"] = TextureInfo { 9, 64, 32 };
    sink.anchors[8] = { 1000, 700 };
    LvzDrawObject map_object { "a.png", 0, 100, 200, LVZ_MAP_ANCHOR, 0, 2, 1, 0, 0, 4 };
    std::vector<LvzDrawObject> const screen_objects {
        { "a.png", 0, -10, 5, 2, 1, 1, 1, 0, 0, 200 }, // right edge, middle; the zone's layer past the top
        { "a.png", 0, 3, 4, 8, 8, 1, 1, 0, 0, 14 }, // the radar's recorded point
        { "missing.png", 0, 0, 0, 0, 0, 1, 1, 0, 0, 14 },
        { "a.png", 0, 0, 0, LVZ_MAP_ANCHOR, 0, 1, 1, 0, 0, 14 }, // a map object in the screen list
    };
    LvzView const view { 50, { &map_object, 1 }, screen_objects };
    draw_lvz(view, sink.anchors, sink);
    ASSERT_EQ(sink.sprites.size(), 3u);
    EXPECT_EQ(sink.sprites[0].space, Space::World);
    EXPECT_EQ(sink.sprites[0].x, 100.0f);
    EXPECT_EQ(sink.sprites[0].frame.width, 32u);
    EXPECT_EQ(sink.sprites[0].layer, 4);
    EXPECT_EQ(sink.sprites[1].space, Space::Interface);
    EXPECT_EQ(sink.sprites[1].x, 1270.0f);
    EXPECT_EQ(sink.sprites[1].y, 485.0f);
    EXPECT_EQ(sink.sprites[1].layer, 18);
    EXPECT_EQ(sink.sprites[2].x, 1003.0f);
    EXPECT_EQ(sink.sprites[2].y, 704.0f);
}

TEST(LvzView, ImagesNamedLikeASheetOrAShipReplaceIt)
{
    using render::SheetId;
    struct Case {
        char const* name;
        std::optional<SheetId> sheet;
        std::optional<uint8_t> ship;
    };
    Case const cases[] {
        { "ships.png", SheetId::Ships, std::nullopt },
        { "over2.bm2", SheetId::AsteroidLarge, std::nullopt },
        { "icons.bm2", SheetId::Icons, std::nullopt },
        { "repel.bm2.old", SheetId::Repel, std::nullopt },
        { "Icons.bm2", std::nullopt, std::nullopt }, // letter case counts
        { "bombflsh.bm2", std::nullopt, std::nullopt }, // the bomb flash has no lvz name
        { "ship3.png", std::nullopt, 3 },
        { "ship9.png", std::nullopt, std::nullopt },
        { "shipx", std::nullopt, std::nullopt },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(lvz_sheet_name(c.name), c.sheet) << c.name;
        EXPECT_EQ(lvz_ship_name(c.name), c.ship) << c.name;
    }
}

}
}
