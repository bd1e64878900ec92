// lvz objects at run time: rebuilds and display modes, the zone's toggles and changes (held back before the first
// archive), timers, animation frames and the list of what to draw.
#include "lvz/lvz_objects.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace quellix::lvz {
namespace {

// Builds a map-object definition at 100,200 with both anchors set to MAP_OBJECT_ANCHOR. The
// default image 0 is the only valid index when the test uses the archive helper's default
// one-image list.
ObjectDefinition map_object(
    uint16_t id, LvzDisplayMode mode = LvzDisplayMode::Visible, uint16_t time = 0, uint8_t image = 0)
{
    ObjectDefinition definition;
    definition.id = id;
    definition.is_map_object = true;
    definition.horizontal_anchor = MAP_OBJECT_ANCHOR;
    definition.vertical_anchor = MAP_OBJECT_ANCHOR;
    definition.x = 100;
    definition.y = 200;
    definition.display_mode = mode;
    definition.display_time = time;
    definition.image = image;
    return definition;
}

// Builds a screen-object definition with anchors 1 and 2 at -5,7. The draw-list test expects these
// values to reach the draw item unchanged.
ObjectDefinition screen_object(uint16_t id, LvzDisplayMode mode = LvzDisplayMode::Visible, uint16_t time = 0)
{
    ObjectDefinition definition;
    definition.id = id;
    definition.horizontal_anchor = 1;
    definition.vertical_anchor = 2;
    definition.x = -5;
    definition.y = 7;
    definition.display_mode = mode;
    definition.display_time = time;
    return definition;
}

// With no images given, the archive holds a single image, so only image index 0 is valid. Any
// other index is rejected by rebuild and by modification.
std::shared_ptr<LvzContainer const> archive(
    std::vector<ObjectDefinition> objects, std::vector<ImageDefinition> images = { { 1, 1, 0, "a.png" } })
{
    auto container = std::make_shared<LvzContainer>();
    container->objects = std::move(objects);
    container->images = std::move(images);
    return container;
}

// Scans the map and screen visible lists, both of which hold indices into state.objects. It
// returns true if any listed object has the id.
bool visible(LvzState const& state, uint16_t id)
{
    for (auto const* list : { &state.visible_map, &state.visible_screen })
        for (uint32_t index : *list)
            if (state.objects[index].id == id)
                return true;
    return false;
}

std::size_t visible_count(LvzState const& state) { return state.visible_map.size() + state.visible_screen.size(); }

// Each case gives a display mode and the first-time flag for the rebuild. It records whether the
// rebuild shows the object and which single mode, passed to lvz_objects_by_mode, shows it
// afterwards. FirstRebuild shows only when first_time is true; OwnKill, OwnDeath and ZoneOnly stay
// hidden even on a first rebuild.
TEST(LvzRebuild, DisplayModesDecideWhatShowsAtARebuildAndAtKillsAndDeaths)
{
    struct Case {
        LvzDisplayMode mode;
        bool first_time;
        bool shown_by_rebuild;
        LvzDisplayMode shown_by_mode; // Visible: none
    };
    Case const cases[] = {
        { LvzDisplayMode::Visible, false, true, LvzDisplayMode::Visible },
        { LvzDisplayMode::FirstRebuild, false, false, LvzDisplayMode::FirstRebuild },
        { LvzDisplayMode::FirstRebuild, true, true, LvzDisplayMode::FirstRebuild },
        { LvzDisplayMode::EveryRebuild, false, true, LvzDisplayMode::EveryRebuild },
        { LvzDisplayMode::OwnKill, true, false, LvzDisplayMode::OwnKill },
        { LvzDisplayMode::OwnDeath, true, false, LvzDisplayMode::OwnDeath },
        { LvzDisplayMode::ZoneOnly, true, false, LvzDisplayMode::ZoneOnly },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(c.mode) << " first " << c.first_time);
        LvzState state;
        state.archives.push_back(archive({ map_object(1, c.mode) }));
        rebuild_lvz_objects(state, c.first_time);
        EXPECT_EQ(visible(state, 1), c.shown_by_rebuild);
        EXPECT_TRUE(state.loaded);
        // One rebuild on a fresh state leaves the generation at 1.
        EXPECT_EQ(state.generation, 1u);
        if (c.shown_by_mode == LvzDisplayMode::Visible)
            continue;
        // Each mode is tried on its own copy whose object has been taken off the visible list.
        // Both sides of the link are cleared: the list entry and the object's visible_at. Only the
        // case's own mode may then bring it back.
        for (uint8_t other = 1; other < LVZ_MODE_COUNT; ++other) {
            LvzState copy = state;
            copy.visible_map.clear();
            copy.objects.mut(0).visible_at = LVZ_NOWHERE;
            lvz_objects_by_mode(copy, static_cast<LvzDisplayMode>(other));
            EXPECT_EQ(visible(copy, 1), static_cast<LvzDisplayMode>(other) == c.shown_by_mode)
                << "by mode " << int { other };
        }
    }
}

// Image 3 is past the archive's one image, so object 1 is dropped. Object 2 then sits at index 0,
// and exactly one warning is logged.
TEST(LvzRebuild, ABadImageNumberSkipsTheDefinitionWithAWarning)
{
    test::LogCapture log;
    LvzState state;
    state.archives.push_back(archive({ map_object(1, LvzDisplayMode::Visible, 0, 3), map_object(2) }));
    rebuild_lvz_objects(state, false);
    ASSERT_EQ(state.objects.size(), 1u);
    EXPECT_EQ(state.objects[0].id, 2);
    EXPECT_EQ(log.count("quellix::lvz", "Invalid LvzContainer image index"), 1u);
}

TEST(LvzUpdates, RecordsBeforeAnyArchiveWaitForTheFirstRebuild)
{
    LvzState state;
    // A toggle carries the object id, and adding LVZ_TOGGLE_HIDE turns a show into a hide. Here 7
    // is shown and 8 is hidden.
    uint16_t const toggles[] = { 7, 8 | LVZ_TOGGLE_HIDE };
    queue_lvz_toggle(state, toggles);
    auto moved = map_object(9);
    moved.x = 555;
    LvzModifyRecord const modify[] = { { LVZ_CHANGE_POSITION, moved } };
    queue_lvz_modify(state, modify);
    // With no archive loaded yet, each toggle and each modify record is held separately: two
    // toggles plus one modify make 3.
    EXPECT_EQ(state.pending.size(), 3u);

    state.archives.push_back(archive({ map_object(7, LvzDisplayMode::ZoneOnly), map_object(8), map_object(9) }));
    rebuild_lvz_objects(state, false);
    // Object 7 is ZoneOnly and would stay hidden after the rebuild. It shows only because the held
    // toggle is applied after the objects are built.
    EXPECT_TRUE(visible(state, 7));
    EXPECT_FALSE(visible(state, 8));
    EXPECT_EQ(state.objects[2].x, 555);
    EXPECT_TRUE(state.pending.empty());
}

TEST(LvzUpdates, The8193rdPendingUpdateIsDroppedWithAWarning)
{
    test::LogCapture log;
    LvzState state;
    // With no archive loaded, all MAX_PENDING_LVZ_UPDATES + 1 toggles try to queue. The last one
    // finds the buffer full and is dropped, logging one warning.
    std::vector<uint16_t> toggles(MAX_PENDING_LVZ_UPDATES + 1, 1);
    queue_lvz_toggle(state, toggles);
    EXPECT_EQ(state.pending.size(), MAX_PENDING_LVZ_UPDATES);
    EXPECT_EQ(log.count("quellix::lvz", "Pending lvz update buffer full; dropping update."), 1u);
}

TEST(LvzUpdates, ModificationsChangeEveryObjectWithTheId)
{
    test::LogCapture log;
    LvzState state;
    state.archives.push_back(archive(
        { map_object(1), screen_object(2), screen_object(2) }, { { 1, 1, 0, "a.png" }, { 4, 2, 80, "b.png" } }));
    rebuild_lvz_objects(state, false);

    // A screen object takes new anchors, but never the map's.
    auto change = screen_object(2);
    change.horizontal_anchor = MAP_OBJECT_ANCHOR;
    change.x = 30;
    change.image = 1;
    change.layer = base::Layer::Top;
    change.display_time = 7;
    LvzModifyRecord const records[] = {
        { static_cast<uint8_t>(LVZ_CHANGE_POSITION | LVZ_CHANGE_IMAGE | LVZ_CHANGE_LAYER | LVZ_CHANGE_TIME), change }
    };
    queue_lvz_modify(state, records);
    // Indices 1 and 2 are the two objects sharing id 2, and both take every changed field. Display
    // time is stored in tens of ticks, so 7 becomes 70.
    for (std::size_t i : { 1u, 2u }) {
        auto const& object = state.objects[i];
        EXPECT_EQ(object.x, 30);
        EXPECT_EQ(object.horizontal_anchor, 1);
        EXPECT_EQ(object.image_name, "b.png");
        EXPECT_EQ(object.frames_across, 4);
        EXPECT_EQ(object.draw_level, base::Layer::Top);
        EXPECT_EQ(object.display_time, 70u);
    }

    // A map object keeps its anchors; a bad image number is refused; an unknown id is reported.
    auto map_change = screen_object(1);
    map_change.image = 9;
    LvzModifyRecord const more[] = { { static_cast<uint8_t>(LVZ_CHANGE_POSITION | LVZ_CHANGE_IMAGE), map_change },
        { LVZ_CHANGE_POSITION, screen_object(44) } };
    queue_lvz_modify(state, more);
    EXPECT_TRUE(state.objects[0].is_map_object());
    EXPECT_EQ(state.objects[0].image_name, "a.png");
    // One warning in total: the earlier batch's image 1 was valid, so only image 9 logged.
    EXPECT_EQ(log.count("quellix::lvz", "Invalid LvzContainer image index"), 1u);
    EXPECT_EQ(log.count("quellix::lvz", "LvzModifyMessage received with unknown object id 44"), 1u);
}

TEST(LvzUpdates, AModeChangeOfAVisibleObjectKeepsItVisibleUntilHiddenAndMovesItsList)
{
    LvzState state;
    state.archives.push_back(archive({ map_object(1, LvzDisplayMode::Visible) }));
    rebuild_lvz_objects(state, false);
    auto change = map_object(1, LvzDisplayMode::OwnKill);
    LvzModifyRecord const records[] = { { LVZ_CHANGE_MODE, change } };
    queue_lvz_modify(state, records);
    EXPECT_TRUE(visible(state, 1));
    // The object stays visible after the mode change and is moved to the list at index 3, the one
    // the OwnKill change targets.
    EXPECT_EQ(state.mode_lists[3], base::SharedVector<uint32_t> { 0 });

    uint16_t const hide[] = { 1 | LVZ_TOGGLE_HIDE };
    queue_lvz_toggle(state, hide);
    EXPECT_FALSE(visible(state, 1));
    // Once hidden, the object is shown again by its new mode rather than its old Visible one.
    lvz_objects_by_mode(state, LvzDisplayMode::OwnKill);
    EXPECT_TRUE(visible(state, 1));

    // Modes past 5 join the mode 1 list.
    LvzModifyRecord const to_seven[] = { { LVZ_CHANGE_MODE, map_object(1, static_cast<LvzDisplayMode>(7)) } };
    queue_lvz_modify(state, to_seven);
    EXPECT_TRUE(state.mode_lists[3].empty());
    EXPECT_EQ(state.mode_lists[1], base::SharedVector<uint32_t> { 0 });
}

TEST(LvzTimers, ObjectsRunOutAfterTheirDisplayTimeAndShowingAgainRestarts)
{
    LvzState state;
    // Display times count in tens of ticks: object 1 lasts 50 ticks, object 3 lasts 10, and object
    // 2's 0 never runs out.
    state.archives.push_back(archive({ map_object(1, LvzDisplayMode::ZoneOnly, 5),
        screen_object(2, LvzDisplayMode::ZoneOnly, 0), map_object(3, LvzDisplayMode::ZoneOnly, 1) }));
    rebuild_lvz_objects(state, false);
    uint16_t const show[] = { 1, 2, 3 };
    queue_lvz_toggle(state, show);
    EXPECT_EQ(visible_count(state), 3u);

    for (int tick = 1; tick <= 49; ++tick) {
        tick_lvz_timers(state);
        if (tick == 30) {
            uint16_t const again[] = { 1 };
            queue_lvz_toggle(state, again); // restarts: 50 more ticks from here
            // Object 3 already ran out at tick 10. Re-showing object 1 at tick 30 moves its end
            // from 50 to 80.
            EXPECT_EQ(visible_count(state), 2u);
        }
    }
    EXPECT_TRUE(visible(state, 1));
    EXPECT_FALSE(visible(state, 3));
    // After 49 + 30 ticks the clock is 79 and object 1 remains. The next tick reaches 80, which is
    // 30 + 50, and removes it.
    for (int tick = 0; tick < 30; ++tick)
        tick_lvz_timers(state);
    EXPECT_TRUE(visible(state, 1));
    tick_lvz_timers(state);
    EXPECT_FALSE(visible(state, 1));
    EXPECT_TRUE(visible(state, 2)) << "a display time of 0 stays until hidden";
    EXPECT_EQ(state.clock, 80u);
}

TEST(LvzTimers, ObjectsThatRunOutTogetherLeaveAsAWalkFromTheFrontTakesThemOut)
{
    // Five map objects shown in order; ids 1, 3 and 5 run out on the same tick. A walk from the front takes 1
    // out (5, the last, takes its place), then 5 (4 takes its place), passes 4 and 2, then takes out 3: 4, 2.
    LvzState state;
    state.archives.push_back(archive({ map_object(1, LvzDisplayMode::ZoneOnly, 1),
        map_object(2, LvzDisplayMode::ZoneOnly, 0), map_object(3, LvzDisplayMode::ZoneOnly, 1),
        map_object(4, LvzDisplayMode::ZoneOnly, 0), map_object(5, LvzDisplayMode::ZoneOnly, 1) }));
    rebuild_lvz_objects(state, false);
    uint16_t const show[] = { 1, 2, 3, 4, 5 };
    queue_lvz_toggle(state, show);
    for (int tick = 0; tick < 10; ++tick)
        tick_lvz_timers(state);
    std::vector<uint16_t> order;
    for (uint32_t const index : state.visible_map) {
        order.push_back(state.objects[index].id);
        // visible_at holds the object's position in its visible list. It must follow each object
        // moved into a freed place.
        EXPECT_EQ(state.visible_map[state.objects[index].visible_at], index) << "each object knows its place";
    }
    EXPECT_EQ(order, (std::vector<uint16_t> { 4, 2 }));
}

TEST(LvzTimers, ACopyKeepsTheTimersRunningAndTheOriginalDoesNotSeeItsChanges)
{
    LvzState original;
    // Object 1 is Visible with time 2, so the rebuild shows it and it runs out after 20 ticks.
    original.archives.push_back(archive({ map_object(1, LvzDisplayMode::Visible, 2), map_object(2) }));
    rebuild_lvz_objects(original, false);
    LvzState copy = original;
    // Only the copy is ticked: its clock and visibility advance while the original stays at clock
    // 0 with object 1 shown.
    for (int tick = 0; tick < 20; ++tick)
        tick_lvz_timers(copy);
    EXPECT_FALSE(visible(copy, 1)) << "the copy's timers are found again from its visible objects";
    EXPECT_TRUE(visible(copy, 2));
    EXPECT_TRUE(visible(original, 1));
    EXPECT_EQ(original.clock, 0u);
    for (int tick = 0; tick < 20; ++tick)
        tick_lvz_timers(original);
    EXPECT_FALSE(visible(original, 1));
}

TEST(LvzFrames, FourByTwoFramesOverEightyTicksShowEachForTenTicks)
{
    // 4 by 2 frames make 8 frames across 80 ticks, so each frame lasts 10. At 1045 the elapsed 45
    // gives frame 4, and at 1080 the count wraps back to frame 0.
    LvzObject object;
    object.frames_across = 4;
    object.frames_down = 2;
    object.animation_time = 80;
    object.start_tick = 1000;
    struct Case {
        uint32_t clock;
        uint32_t frame;
    };
    for (auto const c :
        { Case { 1000, 0 }, Case { 1009, 0 }, Case { 1010, 1 }, Case { 1045, 4 }, Case { 1079, 7 }, Case { 1080, 0 } })
        EXPECT_EQ(lvz_object_frame(object, c.clock), c.frame) << c.clock;

    object.animation_time = 0;
    // An animation time of 0 always gives frame 0.
    EXPECT_EQ(lvz_object_frame(object, 1045), 0u);
    object.animation_time = 3; // shorter than the frame count: one tick per frame
    // With 3 ticks for 8 frames, each frame lasts one tick. Elapsed 5 gives frame 5.
    EXPECT_EQ(lvz_object_frame(object, 1005), 5u);
}

TEST(LvzDrawList, MapObjectsThenScreenObjectsWithTheirCells)
{
    LvzState state;
    // The screen object comes first in the archive, yet the draw list puts the map object first.
    state.archives.push_back(archive({ screen_object(2), map_object(1) }, { { 4, 2, 80, "anim.png" } }));
    rebuild_lvz_objects(state, false);
    // Fifteen ticks at 10 ticks a frame give frame 1. With 4 columns that is column 1, row 0.
    for (int i = 0; i < 15; ++i)
        tick_lvz_timers(state);
    // The list starts with a stray item; a result of size 2 shows the call replaces the contents
    // rather than appending.
    std::vector<LvzDrawItem> items { LvzDrawItem {} };
    lvz_draw_list(state, items);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(items[0].map_object);
    EXPECT_EQ(items[0].image_name, "anim.png");
    EXPECT_EQ(items[0].column, 1);
    EXPECT_EQ(items[0].row, 0);
    EXPECT_EQ(items[0].columns, 4);
    EXPECT_EQ(items[0].rows, 2);
    EXPECT_FALSE(items[1].map_object);
    EXPECT_EQ(items[1].horizontal_anchor, 1);
    EXPECT_EQ(items[1].x, -5);
}

TEST(LvzClear, ForgetsEverythingButTheLoadedMark)
{
    LvzState state;
    state.archives.push_back(archive({ map_object(1) }));
    rebuild_lvz_objects(state, false);
    clear_lvz(state);
    EXPECT_TRUE(state.archives.empty());
    EXPECT_TRUE(state.objects.empty());
    EXPECT_TRUE(state.visible_map.empty());
    EXPECT_TRUE(state.loaded);
    // The rebuild raised the generation to 1, and the clear raises it again to 2.
    EXPECT_EQ(state.generation, 2u);
    // Loaded stays: a toggle after a clear is applied at once (to nothing), not queued.
    uint16_t const toggle[] = { 1 };
    queue_lvz_toggle(state, toggle);
    EXPECT_TRUE(state.pending.empty());
}

}
}
