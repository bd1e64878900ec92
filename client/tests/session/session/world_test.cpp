// The World's snapshot: what it shares with the live World, what it copies, and that a write to the live World
// after it was taken never shows in it, however long it lives.
#include "session/world.h"

#include "net/transport.h"
#include "session/client.h"

#include <gtest/gtest.h>

namespace quellix::session {
namespace {

player::Player named(player::PlayerId id, std::string name)
{
    return player::new_player(id, std::move(name), "", 1, 0, 0, 0, false);
}

TEST(WorldSnapshot, SharesTheLargeMembersUntilTheLiveWorldWritesThem)
{
    World world;
    world.map.grid.set(10, 20, 1);
    (void)world.players.add_player(named(7, "Seven"));
    chat::add_chat_message(world.chat, chat::CHAT_TYPE_NOTICE, "", "hello", 1);

    auto const snapshot = snapshot_world(world);
    EXPECT_EQ(snapshot->map.grid.share(), world.map.grid.share());
    EXPECT_EQ(snapshot->players.id_map(), world.players.id_map());
    EXPECT_TRUE(snapshot->chat.messages.shares_storage_with(world.chat.messages));
    EXPECT_EQ(snapshot->settings, world.settings);

    world.map.grid.set(10, 20, 5);
    (void)world.players.add_player(named(8, "Eight"));
    chat::add_chat_message(world.chat, chat::CHAT_TYPE_NOTICE, "", "again", 2);

    EXPECT_EQ(snapshot->map.grid.at(10, 20), 1);
    EXPECT_EQ(world.map.grid.at(10, 20), 5);
    EXPECT_EQ(snapshot->players.find_player(8), nullptr);
    EXPECT_EQ(snapshot->chat.messages.size(), 1u);
    EXPECT_EQ(world.chat.messages.size(), 2u);
}

TEST(WorldSnapshot, APlayerWhoLeavesAfterTheSnapshotStaysInItUntilTheNext)
{
    World world;
    (void)world.players.add_player(named(3, "Leaver"));
    (void)world.players.add_player(named(4, "Stayer"));

    auto const before = snapshot_world(world);
    world.players.find_player_mut(4)->bounty = 99;
    (void)world.players.remove_player(3);

    ASSERT_NE(before->players.find_player(3), nullptr);
    EXPECT_EQ(before->players.find_player(3)->name, "Leaver");
    EXPECT_EQ(before->players.find_player(4)->bounty, 0) << "the records are copied, not shared";
    EXPECT_EQ(before->players.size(), 2u);

    auto const after = snapshot_world(world);
    EXPECT_EQ(after->players.find_player(3), nullptr);
    EXPECT_EQ(after->players.find_player(4)->bounty, 99);
}

TEST(WorldSnapshot, OutlivesItsClient)
{
    auto client = client_new(net::Transport::offline(), ClientOptions {});
    auto& world = client->world;
    (void)world.players.add_player(named(2, "Drone"));
    world.map.grid.set(512, 512, 171);
    chat::add_chat_message(world.chat, chat::CHAT_TYPE_NOTICE, "", "still here", 3);

    auto const snapshot = snapshot_world(world);
    client.reset();

    ASSERT_NE(snapshot->players.find_player(2), nullptr);
    EXPECT_EQ(snapshot->players.find_player(2)->name, "Drone");
    EXPECT_EQ(snapshot->map.grid.at(512, 512), 171);
    ASSERT_EQ(snapshot->chat.messages.size(), 1u);
    EXPECT_EQ(snapshot->chat.messages.newest(0).text, "still here");
    EXPECT_EQ(snapshot->settings->record, arena_settings::default_arena_settings_record());
}

}
}
