// Death clips in a whole session: the test zone names an HTTPS receiver on this machine (server packet 64), an
// enemy enters and shoots the own ship dead, and half a second later one clip arrives there, which the test
// reader takes apart: the own ship's track up to its death, the killer, the session's position updates.
#include "base/game_time.h"
#include "session/client.h"
#include "session/session_steps.h"
#include "simulation/ship_control_test_support.h"
#include "simulation/weapon_info.h"
#include "support/death_clip_decoder.h"
#include "support/http_test_server.h"
#include "support/session_harness.h"
#include "support/test_zone/udp_zone.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace quellix::session {
namespace {

constexpr player::PlayerId CLIP_ENEMY_ID = 12;
constexpr uint8_t CLIP_TARGET_TYPE = 64;
/// Where a ship's block of the arena settings keeps its bullet speed.
constexpr std::size_t CLIP_SHIP_BULLET_SPEED = 24;
/// Where the arena settings keep how long a bullet flies.
constexpr std::size_t CLIP_BULLET_ALIVE_TIME = 1164;

// Server packet 64 naming `address` with `token`.
std::vector<uint8_t> clip_target_packet(std::string const& address, std::string const& token)
{
    std::vector<uint8_t> packet { CLIP_TARGET_TYPE, 1, 1, static_cast<uint8_t>(address.size()) };
    packet.insert(packet.end(), address.begin(), address.end());
    packet.insert(packet.end(), token.begin(), token.end());
    return packet;
}

uint16_t bullet_weapon_word()
{
    simulation::WeaponDescription shot;
    shot.type = simulation::WEAPON_BULLET;
    return simulation::pack_weapon_info(shot);
}

struct UploadEnd {
    std::mutex mutex;
    std::optional<death_clip::UploadOutcome> outcome;
};

TEST(DeathClipSession, TheZonesReceiverGetsTheClipOfTheOwnDeath)
{
    test::HttpTestServer receiver;
    receiver.on("/clips", [](test::RecordedRequest const&) {
        return test::CannedReply { 201, "", "text/plain", {}, 0 };
    });

    test::SessionHarness session;
    ASSERT_TRUE(session.log_in());
    auto settings = simulation::testing_support::ship_control_settings();
    // One bullet is more than the ship's 1500 energy.
    settings.i32(simulation::testing_support::BULLET_DAMAGE, 5'000'000);
    settings.ship_u16(1, CLIP_SHIP_BULLET_SPEED, 2000);
    settings.i32(CLIP_BULLET_ALIVE_TIME, 500);
    session.enter_playing(1, settings.build(), simulation::testing_support::OWN_POSITION);
    auto& client = session.client();
    // The arena runs on the session's tick from the start, as the zone's own-id packet would have set it.
    client.world.arena.tick = client.connection.tick_counter();
    client.hud_layout.view_width = 1024;
    client.hud_layout.view_height = 768;
    auto ended = std::make_shared<UploadEnd>();
    client.clip_upload_options.ca_file = receiver.ca_file();
    client.clip_upload_options.on_finished = [ended](death_clip::UploadOutcome outcome) {
        std::lock_guard lock(ended->mutex);
        ended->outcome = outcome;
    };

    // The zone names the receiver, and an enemy comes in.
    session.send(clip_target_packet(receiver.url("/clips"), "zone-token"));
    std::vector<test::ZonePlayer> const enemy { { CLIP_ENEMY_ID, "Rover", 1, 1 } };
    session.send(test::zone_entering_packet(enemy));
    ASSERT_TRUE(session.run_until([&] {
        return client.clip_recorder->wants_death() && client.world.players.find_player(CLIP_ENEMY_ID) != nullptr;
    }));
    // A second of flying before the shot.
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(session.step());

    // The enemy stands 80 pixels below the own ship, facing up, and fires.
    auto const own = simulation::testing_support::OWN_POSITION;
    uint32_t const now = client.connection.server_tick(session.clock().now_ms());
    session.send(test::zone_large_position_packet(CLIP_ENEMY_ID, now, static_cast<uint16_t>(own.x / 1000),
        static_cast<uint16_t>(own.y / 1000 + 80), 0, 0, bullet_weapon_word(), 0));
    ASSERT_TRUE(session.run_until([&] { return client.world.players.player()->respawn_countdown != 0; }, 2000.0))
        << "the bullet did not kill the own ship";
    uint32_t const death_tick = client.connection.tick_counter();
    ASSERT_FALSE(client.clip_recorder->wants_death()) << "the death is armed";

    // Half a second later the clip leaves for the receiver.
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(session.step());
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto const finished = [&] {
        std::lock_guard lock(ended->mutex);
        return ended->outcome.has_value();
    };
    while (!finished() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(finished()) << "no upload ended";
    EXPECT_EQ(ended->outcome, death_clip::UploadOutcome::Delivered);

    auto const requests = receiver.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].headers.at("Authorization"), "Bearer zone-token");
    EXPECT_EQ(requests[0].headers.at("Content-Type"), "application/octet-stream");
    auto const clip = test::decode_death_clip(
        std::span(reinterpret_cast<uint8_t const*>(requests[0].body.data()), requests[0].body.size()));
    ASSERT_TRUE(clip) << clip.error();

    EXPECT_EQ(clip->own_id, test::HARNESS_OWN_ID);
    EXPECT_EQ(clip->own_name, "Pilot");
    EXPECT_EQ(clip->death_tick, death_tick);
    EXPECT_EQ(clip->view_width, 1024u);
    ASSERT_TRUE(clip->death.has_value());
    EXPECT_EQ(clip->death->killer, CLIP_ENEMY_ID);
    EXPECT_EQ(clip->death->weapon_type, simulation::WEAPON_BULLET);
    EXPECT_EQ(clip->death->contact, 1);
    EXPECT_TRUE(clip->death->hit_margin.has_value());
    ASSERT_FALSE(clip->frame_ticks.empty());
    EXPECT_EQ(clip->frame_ticks.back(), base::tick_add(death_tick, 50));

    // The own ship's track runs alive up to the death and dead from there, where the death record put it.
    auto const& track = clip->own;
    ASSERT_FALSE(track.segments.empty());
    std::size_t const death_frame = static_cast<std::size_t>(
        std::find(clip->frame_ticks.begin(), clip->frame_ticks.end(), death_tick) - clip->frame_ticks.begin());
    ASSERT_LT(death_frame, clip->frame_ticks.size());
    ASSERT_EQ(track.segments, (std::vector<death_clip::ClipSegment> { { 0, static_cast<uint32_t>(track.x.size()) } }));
    ASSERT_GT(track.dead.size(), death_frame);
    for (std::size_t i = 0; i < death_frame; ++i)
        ASSERT_EQ(track.dead[i], 0) << "frame " << i;
    EXPECT_EQ(track.dead[death_frame], 1);
    EXPECT_EQ(track.x[death_frame], clip->death->own_x);
    EXPECT_EQ(track.y[death_frame], clip->death->own_y);

    // The killer was in view; the roster names both; the session's position updates came along.
    ASSERT_FALSE(clip->ships.empty());
    EXPECT_EQ(clip->ships[0].id, CLIP_ENEMY_ID);
    bool rover = false;
    for (auto const& entry : clip->roster)
        rover = rover || (entry.id == CLIP_ENEMY_ID && entry.name == "Rover");
    EXPECT_TRUE(rover);
    EXPECT_FALSE(clip->events.empty());
    EXPECT_FALSE(clip->weapons.empty()) << "the bullet";
}

TEST(DeathClipSession, WithTheViewATickBehindShipsAreRecordedATickBack)
{
    struct Case {
        char const* name;
        bool view_delay;
    };
    Case const cases[] = {
        { "the application draws the newest tick", false },
        { "the application draws a tick behind", true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::SessionHarness session;
        ASSERT_TRUE(session.log_in());
        auto& own_player = session.enter_playing(
            1, simulation::testing_support::ship_control_settings().build(), simulation::testing_support::OWN_POSITION);
        // The own ship flies right.
        own_player.velocity = { 4000, 0 };
        auto& client = session.client();
        client.hud_layout.view_delay = c.view_delay;
        session.send(clip_target_packet("https://127.0.0.1:9/clips", "zone-token"));
        ASSERT_TRUE(session.run_until([&] { return client.clip_recorder->recording(); }));
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(session.step());
        auto const& own = *client.world.players.player();
        ASSERT_GT(own.tick_motion.x, 0);
        ASSERT_EQ(own.tick_motion.y, 0);
        // The tick's frame once more, as the last of a clip: a death 50 ticks back makes it cut one at once.
        death_clip::ClipDeath death;
        death.death_tick = base::tick_add(client.connection.tick_counter(), -death_clip::CLIP_TICKS_AFTER_DEATH);
        client.clip_recorder->arm_death_clip(death);
        record_clip_frame(client);
        auto const upload = client.clip_recorder->take_clip_upload();
        ASSERT_TRUE(upload.has_value());
        auto const clip = test::decode_death_clip(upload->bytes);
        ASSERT_TRUE(clip) << clip.error();
        EXPECT_EQ((clip->flags & death_clip::CLIP_FLAG_VIEW_DELAY) != 0, c.view_delay);
        auto const& track = clip->own;
        ASSERT_EQ(track.segments,
            (std::vector<death_clip::ClipSegment> { { 0, static_cast<uint32_t>(clip->frame_ticks.size()) } }))
            << "the own state is valid in every frame";
        EXPECT_EQ(track.x.back(), c.view_delay ? own.position.x - own.tick_motion.x : own.position.x);
        EXPECT_EQ(track.y.back(), own.position.y);
    }
}

TEST(DeathClipSession, TheOfflineTutorialHasNoRecorder)
{
    auto const offline = client_new(net::Transport::offline(), ClientOptions {});
    EXPECT_EQ(offline->clip_recorder, nullptr);
}

}
}
