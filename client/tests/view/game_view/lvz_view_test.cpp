// lvz objects on the map and the screen.
#include "game_view/game_view.h"
#include "game_view/lvz_textures.h"
#include "game_view/lvz_view.h"
#include "game_view/lvz_world.h"
#include "support/recording_view_sink.h"
#include "support/world_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>

namespace quellix::test {
namespace {

using namespace quellix::game_view;

TEST(LvzView, AnimationFrames)
{
    // Four columns by two rows give eight frames, and 80 ticks of animation time spread over them
    // give 10 ticks per frame, counted from start_tick.
    LvzDrawObject object;
    object.frames_across = 4;
    object.frames_down = 2;
    object.animation_time = 80;
    object.start_tick = 1000;
    // Ticks since start divided by 10 pick the frame: 1009 is 9 ticks in, so frame 0; 1010 is
    // frame 1; 1079 is 79 ticks, so frame 7. At 1080 the full 80 ticks have passed and the cycle
    // wraps back to frame 0.
    for (auto [clock, frame] : { std::pair { 1000u, 0u }, { 1009u, 0u }, { 1010u, 1u }, { 1079u, 7u }, { 1080u, 0u } })
        EXPECT_EQ(lvz_frame(object, clock), frame) << clock;
    // With no animation time the object stays on its first frame instead of dividing by zero.
    object.animation_time = 0;
    EXPECT_EQ(lvz_frame(object, 1050), 0u);
    object.animation_time = 80;
    // With no frames across or down there is no sheet to step through, so the result is also frame
    // 0.
    object.frames_across = 0;
    object.frames_down = 0;
    EXPECT_EQ(lvz_frame(object, 1050), 0u);
}

TEST(LvzView, MapAndScreenObjectsArePlaced)
{
    RecordingViewSink sink;
    // The sink reports a texture 64 wide and 32 high for a.png, with texture id 9; other names
    // have no texture.
    sink.lvz["a.png"] = TextureInfo { 9, 64, 32 };
    sink.anchors[render::ScreenAnchor::RadarLeft] = { 1000, 700 };
    // Two frames across the 64-wide texture make each frame 32 wide, which the first sprite's
    // width checks.
    LvzDrawObject map_object { "a.png", 0, 100, 200, LVZ_MAP_ANCHOR, 0, 2, 1, 0, 0, Layer::Items, {} };
    std::vector<LvzDrawObject> const screen_objects {
        { "a.png", 0, -10, 5, 2, 1, 1, 1, 0, 0, Layer::Top, {} }, // right edge, middle; on the top level
        { "a.png", 0, 3, 4, 8, 8, 1, 1, 0, 0, Layer::Radar, {} }, // the radar's recorded point
        { "missing.png", 0, 0, 0, 0, 0, 1, 1, 0, 0, Layer::Radar, {} },
        { "a.png", 0, 0, 0, LVZ_MAP_ANCHOR, 0, 1, 1, 0, 0, Layer::Radar, {} }, // a map object in the screen list
    };
    // The map list holds one object and the screen list four. Only two of the four are drawn:
    // missing.png has no texture, and an object with the map anchor is dropped from the screen
    // list.
    LvzView const view { 50, { &map_object, 1 }, screen_objects };
    draw_lvz(view, sink.anchors, sink);
    // The map object is drawn first, then the screen objects in list order.
    ASSERT_EQ(sink.sprites.size(), 3u);
    EXPECT_EQ(sink.sprites[0].space, Space::World);
    EXPECT_EQ(sink.sprites[0].x, 100.0f);
    EXPECT_EQ(sink.sprites[0].frame.width, 32u);
    EXPECT_EQ(sink.sprites[0].layer, Layer::Items);
    EXPECT_EQ(sink.sprites[1].space, Space::Interface);
    // On the sink's 1280 by 960 screen, anchor 2 is the right edge and anchor 1 the middle: x is
    // 1280 - 10 = 1270 and y is 960 / 2 + 5 = 485.
    EXPECT_EQ(sink.sprites[1].x, 1270.0f);
    EXPECT_EQ(sink.sprites[1].y, 485.0f);
    EXPECT_EQ(sink.sprites[1].layer, Layer::Top);
    // Anchor 8 takes the RadarLeft point (1000, 700) recorded in the sink and adds the offset (3,
    // 4).
    EXPECT_EQ(sink.sprites[2].x, 1003.0f);
    EXPECT_EQ(sink.sprites[2].y, 704.0f);
}

TEST(LvzView, EachAnchorNumberHangsOnTheHudPointOfItsName)
{
    using render::ScreenAnchor;
    struct Case {
        uint8_t number;
        ScreenAnchor anchor;
    };
    // The numbers as an archive or a zone's packet carries them.
    Case const cases[] {
        { 3, ScreenAnchor::Statbox },
        { 4, ScreenAnchor::LeftItemsTop },
        { 5, ScreenAnchor::LeftItemsBottom },
        { 6, ScreenAnchor::EnergyBar },
        { 7, ScreenAnchor::Chat },
        { 8, ScreenAnchor::RadarLeft },
        { 9, ScreenAnchor::RadarRight },
        { 10, ScreenAnchor::RightItemsTop },
        { 11, ScreenAnchor::RightItemsBottom },
    };
    // Each case records a single HUD point, (300, 200), and gives both anchors the same number.
    // The object must land at the point plus its offset (3, 4).
    for (auto const& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.number));
        RecordingViewSink sink;
        sink.lvz["a.png"] = TextureInfo { 9, 64, 32 };
        sink.anchors[c.anchor] = { 300, 200 };
        LvzDrawObject const object { "a.png", 0, 3, 4, c.number, c.number, 1, 1, 0, 0, Layer::Radar, {} };
        draw_lvz(LvzView { 50, {}, { &object, 1 } }, sink.anchors, sink);
        ASSERT_EQ(sink.sprites.size(), 1u);
        EXPECT_EQ(sink.sprites[0].x, 303.0f);
        EXPECT_EQ(sink.sprites[0].y, 204.0f);
    }
}

TEST(LvzView, MapObjectsStayUnderTheHudWhateverTheirLevel)
{
    // Map objects keep their level within the world (a high one still lies above the ships, level 8), but no level
    // of an archive lifts them over the HUD; screen objects keep theirs.
    struct Case {
        Layer level;
        Layer drawn;
    };
    // Items and Marks stay as they are, while ChatBack, Radar and Top all sink to Repels. The
    // screen object's level is never changed.
    Case const cases[] = { { Layer::Items, Layer::Items }, { Layer::Marks, Layer::Marks },
        { Layer::ChatBack, Layer::Repels }, { Layer::Radar, Layer::Repels }, { Layer::Top, Layer::Repels } };
    for (auto const& c : cases) {
        // The trace shows the level's depth, so a failing case can be told apart from the others.
        SCOPED_TRACE(base::layer_depth(c.level));
        RecordingViewSink sink;
        sink.lvz["rock.png"] = TextureInfo { 9, 16, 16 };
        LvzDrawObject map_object { "rock.png", 0, 100, 200, LVZ_MAP_ANCHOR, 0, 1, 1, 0, 0, c.level, {} };
        LvzDrawObject screen_object { "rock.png", 0, 10, 10, 0, 0, 1, 1, 0, 0, c.level, {} };
        LvzView const view { 50, { &map_object, 1 }, { &screen_object, 1 } };
        draw_lvz(view, sink.anchors, sink);
        ASSERT_EQ(sink.sprites.size(), 2u);
        // The map object comes first in the output because map objects are drawn before screen
        // objects.
        EXPECT_EQ(sink.sprites[0].space, Space::World);
        EXPECT_EQ(sink.sprites[0].layer, c.drawn);
        EXPECT_EQ(sink.sprites[1].layer, c.level);
    }
}

TEST(LvzView, ImagesNamedLikeASheetOrAShipReplaceIt)
{
    using render::SheetId;
    struct Case {
        char const* name;
        std::optional<SheetId> sheet;
        std::optional<uint8_t> ship;
    };
    // Names must match exactly, apart from the repel entry with a trailing suffix. A ship name
    // needs a digit that makes a valid ship number: ship3 gives 3, but ship9 and shipx give
    // nothing.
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

// A World whose lvz state shows an animated map object and a screen object against the right edge.
void add_lvz_objects(session::World& world)
{
    // The map object uses image 0 and the screen object image 1. Both index into the archive's
    // image list below.
    auto archive = std::make_shared<lvz::LvzContainer>();
    lvz::ObjectDefinition map_object;
    map_object.id = 1;
    map_object.is_map_object = true;
    map_object.horizontal_anchor = lvz::MAP_OBJECT_ANCHOR;
    map_object.vertical_anchor = lvz::MAP_OBJECT_ANCHOR;
    map_object.x = 100;
    map_object.y = 200;
    map_object.image = 0;
    map_object.layer = Layer::Items;
    lvz::ObjectDefinition screen_object;
    screen_object.id = 2;
    screen_object.horizontal_anchor = 2;
    screen_object.vertical_anchor = 1;
    screen_object.x = -10;
    screen_object.y = 5;
    screen_object.image = 1;
    screen_object.layer = Layer::Radar;
    archive->objects = { map_object, screen_object };
    // Image 0 is map.png, split two frames across and one down over 20 ticks. Image 1 is hud.png,
    // a single frame with no animation.
    archive->images = { { 2, 1, 20, "map.png" }, { 1, 1, 0, "hud.png" } };
    world.lvz.archives.push_back(std::move(archive));
    // Rebuilding turns the archive's definitions into the lvz objects that the view later reads.
    lvz::rebuild_lvz_objects(world.lvz, false);
}

TEST(LvzView, TheArenasPicturesShareOneBudget)
{
    struct Case {
        std::size_t held_bytes;
        render::ImageSize size;
        bool allowed;
    };
    // The largest picture allowed is 4096 by 4096 at four bytes per pixel.
    constexpr std::size_t LARGEST = std::size_t { 4096 } * 4096 * 4;
    // A picture is allowed when no side exceeds 4096 and the bytes already held plus width x
    // height x 4 stay within the budget. Reaching the budget exactly passes, one pixel more fails.
    // Holding the budget or more refuses even a 1 by 1 picture.
    Case const cases[] = {
        { 0, { 4096, 4096 }, true },
        { 0, { 4097, 1 }, false },
        { LVZ_PICTURE_BYTES_PER_ARENA - LARGEST, { 4096, 4096 }, true },
        { LVZ_PICTURE_BYTES_PER_ARENA - LARGEST + 4, { 4096, 4096 }, false },
        { LVZ_PICTURE_BYTES_PER_ARENA - 4, { 1, 1 }, true },
        { LVZ_PICTURE_BYTES_PER_ARENA, { 1, 1 }, false },
        { LVZ_PICTURE_BYTES_PER_ARENA * 2, { 1, 1 }, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.held_bytes << " held, " << c.size.width << " x " << c.size.height);
        EXPECT_EQ(lvz_picture_limits(c.held_bytes).allow(c.size), c.allowed);
    }
}

// Ten ticks into a 20-tick animation of two frames is the second frame. Its left texture
// coordinate is 0.5, and its width is half of map.png's 64.
TEST(LvzView, TheWorldsObjectsReachTheFrameWithTheModelsFrame)
{
    WorldBuilder builder;
    add_lvz_objects(builder.world());
    // Ten ticks in, the two-frame animation of 20 ticks shows its second frame.
    for (int i = 0; i < 10; ++i)
        lvz::tick_lvz_timers(builder.world().lvz);
    persistence::GameSettings const settings;
    render::GameSprites const sprites = grid_sprites();
    RecordingViewSink sink;
    sink.lvz["map.png"] = TextureInfo { 9, 64, 32 };
    sink.lvz["hud.png"] = TextureInfo { 10, 16, 16 };
    GameViewState state;
    JoinedHud hud;
    ViewFrame frame;
    // The view is built in the lists held by state.lvz and is handed to the frame by pointer.
    LvzView const view = lvz_view_of(builder.get().lvz, state.lvz);
    frame.lvz = &view;
    draw_game_view(builder.get(), settings, sprites, frame, state, sink, hud);

    // draw_game_view also emits the rest of the scene, so only sprites taken from lvz textures are
    // kept here.
    std::vector<SpriteCommand> drawn;
    std::copy_if(sink.sprites.begin(), sink.sprites.end(), std::back_inserter(drawn),
        [](auto const& command) { return command.source == SpriteSource::Lvz; });
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].space, Space::World);
    EXPECT_EQ(drawn[0].frame_index, 1u);
    EXPECT_EQ(drawn[0].frame.texture_id, 9u);
    EXPECT_EQ(drawn[0].frame.u0, 0.5f);
    EXPECT_EQ(drawn[0].frame.width, 32u);
    EXPECT_EQ(drawn[0].x, 100.0f);
    EXPECT_EQ(drawn[0].y, 200.0f);
    EXPECT_EQ(drawn[0].layer, Layer::Items);
    EXPECT_EQ(drawn[1].space, Space::Interface);
    EXPECT_EQ(drawn[1].frame.texture_id, 10u);
    // The screen object sits against the right edge as in the earlier placement test: 1280 - 10
    // and 480 + 5.
    EXPECT_EQ(drawn[1].x, 1270.0f);
    EXPECT_EQ(drawn[1].y, 485.0f);
    EXPECT_EQ(drawn[1].layer, Layer::Radar);
}

TEST(LvzView, TheFramesListsAreReusedAndFollowTheModel)
{
    WorldBuilder builder;
    auto& world = builder.world();
    LvzFrameLists lists;
    // An empty world gives no map objects. Its lists are then used again for the frames that
    // follow.
    EXPECT_TRUE(lvz_view_of(world.lvz, lists).map_objects.empty());
    add_lvz_objects(world);
    LvzView view = lvz_view_of(world.lvz, lists);
    ASSERT_EQ(view.map_objects.size(), 1u);
    ASSERT_EQ(view.screen_objects.size(), 1u);
    EXPECT_EQ(view.screen_objects[0].image_name, "hud.png");
    // Keeping the buffer addresses lets the test check later that the lists are refilled in place,
    // not reallocated.
    auto const* items = lists.items.data();
    auto const* map_objects = lists.map_objects.data();

    // The zone hides the map object: the next frame draws only the screen object, in the same storage.
    uint16_t const hide[] = { static_cast<uint16_t>(1 | lvz::LVZ_TOGGLE_HIDE) };
    // The toggle value carries object id 1 with the hide flag set.
    lvz::queue_lvz_toggle(world.lvz, hide);
    view = lvz_view_of(world.lvz, lists);
    EXPECT_TRUE(view.map_objects.empty());
    ASSERT_EQ(view.screen_objects.size(), 1u);
    EXPECT_EQ(lists.items.data(), items);
    EXPECT_EQ(lists.map_objects.data(), map_objects);
}

}
}
