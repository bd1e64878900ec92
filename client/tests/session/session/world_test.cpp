// The World's snapshot: what it shares with the live World, what it copies, and that a write to the live World
// after it was taken never shows in it, however long it lives.
#include "session/world.h"

#include "net/transport.h"
#include "session/client.h"
#include "support/allocation_counter.h"

#include <gtest/gtest.h>

namespace quellix::session {
namespace {

// Only the id and the name vary between the players these tests make; every other argument to
// new_player is the same each time.
player::Player named(player::PlayerId id, std::string name)
{
    return player::new_player(id, std::move(name), "", 1, 0, 0, 0, false);
}

TEST(WorldSnapshot, SharesTheLargeMembersUntilTheLiveWorldWritesThem)
{
    World world;
    // Tile (10, 20) holds 1 when the snapshot is taken and 5 afterwards, so reading it on each
    // side shows which grid each side sees.
    world.map.grid.set(10, 20, 1);
    (void)world.players.add_player(named(7, "Seven"));
    chat::add_chat_message(world.chat, chat::CHAT_TYPE_NOTICE, "", "hello", 1);

    // The snapshot is taken once map, players and chat all hold something, so the sharing checks
    // below compare filled storage, not two empty members.
    auto const snapshot = snapshot_world(world);
    EXPECT_EQ(snapshot->map.grid.share(), world.map.grid.share());
    // The same address means slot 0's record is one object seen by both sides, not a copy.
    EXPECT_EQ(&snapshot->players.record(0), &world.players.record(0));
    EXPECT_TRUE(snapshot->chat.messages.shares_storage_with(world.chat.messages));
    EXPECT_EQ(snapshot->settings, world.settings);

    // This is the first write to the grid since the snapshot, so the live World's grid must part
    // from the snapshot's, which keeps the 1 checked below.
    world.map.grid.set(10, 20, 5);
    // Player eight is built before the counter starts, so its own name and record do not count
    // toward the bytes measured around add_player.
    auto eight = named(8, "Eight");
    {
        // The snapshot holds the table's id map, so the first player added after it copies the map.
        test::AllocationCounter adding;
        (void)world.players.add_player(std::move(eight));
        EXPECT_GE(adding.bytes(), sizeof(player::PlayerIdMap));
    }
    // The snapshot took one message, so it keeps a size of 1 while the live ring grows to 2.
    chat::add_chat_message(world.chat, chat::CHAT_TYPE_NOTICE, "", "again", 2);

    EXPECT_EQ(snapshot->map.grid.at(10, 20), 1);
    EXPECT_EQ(world.map.grid.at(10, 20), 5);
    EXPECT_EQ(snapshot->players.find_player(8), nullptr);
    EXPECT_EQ(snapshot->chat.messages.size(), 1u);
    EXPECT_EQ(world.chat.messages.size(), 2u);
}

TEST(WorldSnapshot, TheListsAZoneGrowsAreSharedAndNoLaterWriteShowsInIt)
{
    World world;
    auto archive = std::make_shared<lvz::LvzContainer>();
    archive->images.push_back(lvz::ImageDefinition { 1, 1, 0, "a.png" });
    for (uint16_t id = 1; id <= 100; ++id) {
        lvz::ObjectDefinition object;
        object.id = id;
        object.is_map_object = true;
        object.horizontal_anchor = lvz::MAP_OBJECT_ANCHOR;
        object.vertical_anchor = lvz::MAP_OBJECT_ANCHOR;
        // Only object 1 gets a display time, so the ten timer ticks below can run out only that
        // object.
        object.display_time = id == 1 ? 1 : 0;
        archive->objects.push_back(object);
    }
    world.lvz.archives.push_back(archive);
    // The object lists are rebuilt after the archive is pushed, so both objects and visible_map
    // hold all 100 objects before the snapshot.
    lvz::rebuild_lvz_objects(world.lvz, true);
    for (uint32_t x = 0; x < 100; ++x)
        world.map.doors.push_back(map::make_tile_record(x, 5, map::TILE_FIRST_DOOR));
    world.map.object_lists[0].push_back(map::make_tile_record(3, 3, map::TILE_GOAL));
    rich_hud::RichHudElement element;
    element.id = 9;
    element.lifetime = 50;
    rich_hud::RichHudCommand const upsert { rich_hud::RichHudCommand::Upsert { element } };
    // The element is applied at time 100 with a lifetime of 50, so expiring at 150 below removes
    // it from the live World (100 + 50 = 150).
    rich_hud::apply_rich_hud_update(world.rich_hud, std::span(&upsert, 1), 100);
    chat::stamp_partner_time(world.chat.partner_times, "Ann", 100);

    auto const snapshot = snapshot_world(world);
    EXPECT_TRUE(snapshot->lvz.objects.shares_storage_with(world.lvz.objects));
    EXPECT_TRUE(snapshot->lvz.visible_map.shares_storage_with(world.lvz.visible_map));
    EXPECT_EQ(snapshot->lvz.by_id, world.lvz.by_id);
    // The door list is still unwritten, so both sides report the same version and the same first
    // element.
    EXPECT_EQ(snapshot->map.doors.version(), world.map.doors.version());
    EXPECT_EQ(&*snapshot->map.doors.begin(), &*world.map.doors.begin());
    EXPECT_EQ(&*snapshot->map.object_lists[0].begin(), &*world.map.object_lists[0].begin());

    // The live World moves on: an lvz object runs out and another is hidden, a door is added, the element ends,
    // another partner writes.
    for (int tick = 0; tick < 10; ++tick)
        lvz::tick_lvz_timers(world.lvz);
    // This names object 2 and sets the hide flag, so object 2 is the one hidden in the live World.
    uint16_t const hide = 2 | lvz::LVZ_TOGGLE_HIDE;
    lvz::queue_lvz_toggle(world.lvz, std::span(&hide, 1));
    world.map.doors.push_back(map::make_tile_record(200, 5, map::TILE_FIRST_DOOR));
    rich_hud::expire_rich_hud(world.rich_hud, 150);
    chat::stamp_partner_time(world.chat.partner_times, "Bob", 200);
    chat::stamp_partner_time(world.chat.partner_times, "Ann", 300);

    // The live World started with 100 visible objects, then object 1 ran out and object 2 was
    // hidden: 100 - 1 - 1 = 98.
    EXPECT_EQ(world.lvz.visible_map.size(), 98u);
    EXPECT_EQ(snapshot->lvz.visible_map.size(), 100u);
    EXPECT_EQ(snapshot->lvz.objects[0].visible_at, 0u);
    EXPECT_EQ(snapshot->lvz.objects[1].visible_at, 1u);
    EXPECT_EQ(world.map.doors.size(), 101u);
    EXPECT_EQ(snapshot->map.doors.size(), 100u);
    EXPECT_EQ(world.rich_hud, rich_hud::RichHudMap {});
    // The same upsert is replayed into an empty map at time 100, which rebuilds the state the
    // snapshot should still hold.
    rich_hud::RichHudMap kept;
    rich_hud::apply_rich_hud_update(kept, std::span(&upsert, 1), 100);
    EXPECT_EQ(snapshot->rich_hud, kept);
    // The names were stamped as "Ann" and "Bob" but are found under lowercase keys.
    ASSERT_NE(world.chat.partner_times.find("bob"), nullptr);
    EXPECT_EQ(*world.chat.partner_times.find("ann"), 300u);
    EXPECT_EQ(snapshot->chat.partner_times.find("bob"), nullptr);
    EXPECT_EQ(*snapshot->chat.partner_times.find("ann"), 100u);
}

TEST(WorldSnapshot, APlayerWhoLeavesAfterTheSnapshotStaysInItUntilTheNext)
{
    World world;
    (void)world.players.add_player(named(3, "Leaver"));
    (void)world.players.add_player(named(4, "Stayer"));

    auto const before = snapshot_world(world);
    // The bounty is set and player 3 removed after the snapshot, so neither change may show in it.
    world.players.find_player_mut(4)->bounty = 99;
    (void)world.players.remove_player(3);

    ASSERT_NE(before->players.find_player(3), nullptr);
    EXPECT_EQ(before->players.find_player(3)->name, "Leaver");
    EXPECT_EQ(before->players.find_player(4)->bounty, 0) << "the records are copied, not shared";
    EXPECT_EQ(before->players.size(), 2u);

    // A fresh snapshot does see both the removal and the new bounty.
    auto const after = snapshot_world(world);
    EXPECT_EQ(after->players.find_player(3), nullptr);
    EXPECT_EQ(after->players.find_player(4)->bounty, 99);
}

TEST(WorldSnapshot, OutlivesItsClient)
{
    // The client is offline, so the only World state is what this test writes.
    auto client = client_new(net::Transport::offline(), ClientOptions {});
    auto& world = client->world;
    (void)world.players.add_player(named(2, "Drone"));
    world.map.grid.set(512, 512, 171);
    chat::add_chat_message(world.chat, chat::CHAT_TYPE_NOTICE, "", "still here", 3);

    auto const snapshot = snapshot_world(world);
    // Destroying the client destroys the World the snapshot came from; every read below goes
    // through the snapshot alone.
    client.reset();

    ASSERT_NE(snapshot->players.find_player(2), nullptr);
    EXPECT_EQ(snapshot->players.find_player(2)->name, "Drone");
    EXPECT_EQ(snapshot->map.grid.at(512, 512), 171);
    ASSERT_EQ(snapshot->chat.messages.size(), 1u);
    EXPECT_EQ(snapshot->chat.messages.newest(0).text, "still here");
    // No settings were applied to this client, so the snapshot still holds the default record.
    EXPECT_EQ(snapshot->settings->record, arena_settings::default_arena_settings_record());
}

}
}
