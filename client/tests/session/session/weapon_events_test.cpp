// The weapon events of a tick: the trails behind weapons and balls and when they appear, the explosions and the
// bomb markers with their colours, the hits on the own ship with the flag drop, the hit flash and the death
// record, the session's view step, and the colour class of a player's name.
#include "session/weapon_events.h"

#include "base/game_time.h"
#include "session/client.h"
#include "session/session_steps.h"
#include "simulation/ship_control_test_support.h"
#include "support/death_clip_decoder.h"
#include "support/session_harness.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace quellix::session {
namespace {

using Bytes = std::vector<uint8_t>;
using simulation::WeaponEvent;
using simulation::WeaponEventKind;

// The single byte that a flag-drop packet consists of; flag_drops filters the packets sent with it
// and expects each drop to be exactly this byte.
constexpr uint8_t FLAG_DROP_PACKET = 0x15;
// The camera at tile (100, 100): the view's centre is pixel (1600, 1600).
constexpr int32_t CENTRE_UNITS = 1600 * 1000;
using simulation::testing_support::OWN_POSITION;

// A client on an offline transport with a 1000 by 800 view at camera tile (100, 100). Half the
// view plus the 128-pixel margin gives the trail bounds used below: 628 pixels left and right, 528
// up and down.
std::unique_ptr<Client> viewing_client()
{
    auto client = client_new(net::Transport::offline(), ClientOptions {});
    client->world.camera = { 100.0f, 100.0f };
    client->hud_layout.view_width = 1000;
    client->hud_layout.view_height = 800;
    return client;
}

// Places a weapon at the view centre by default, with its current tick equal to its spawn tick.
// Trail timing is counted from spawn_tick, so only the arena tick has to move.
simulation::Weapon weapon_of(uint8_t type, uint32_t spawn_tick, int32_t x = CENTRE_UNITS, int32_t y = CENTRE_UNITS)
{
    simulation::Weapon weapon;
    weapon.description.type = type;
    weapon.spawn_tick = spawn_tick;
    weapon.tick = spawn_tick;
    weapon.x = x;
    weapon.y = y;
    weapon.serial = 1;
    return weapon;
}

// Sets the arena tick and collects what queue_weapon_trails adds for that one tick into a fresh
// list, so calls for different ticks never mix their events.
std::vector<ClientEvent> trails_at(Client& client, uint32_t tick, TrailSettings trails = {})
{
    client.world.arena.tick = tick;
    std::vector<ClientEvent> events;
    queue_weapon_trails(client, client.hud_layout, trails, events);
    return events;
}

// Walks the inclusive range from..to and keeps each tick on which at least one trail was queued.
// The weapon list is left untouched, so one setup can be probed across many ticks.
std::vector<uint32_t> trail_ticks(Client& client, uint32_t from, uint32_t to, TrailSettings trails = {})
{
    std::vector<uint32_t> ticks;
    for (uint32_t tick = from; tick <= to; ++tick) {
        if (!trails_at(client, tick, trails).empty())
            ticks.push_back(tick);
    }
    return ticks;
}

TEST(WeaponTrails, WhenWeaponsLeaveThem)
{
    struct Case {
        char const* what;
        uint8_t type;
        bool guns;
        bool bombs;
        std::vector<uint32_t> ticks;
    };
    // With a spawn tick of 100, gun shots trail on the even ticks 102 to 110, and bombs and thors
    // trail on 105 and 110. Nothing appears before tick 102, and repels and decoys never trail.
    Case const cases[] = {
        { "bullet: every second tick after the shot", simulation::WEAPON_BULLET, true, true,
            { 102, 104, 106, 108, 110 } },
        { "bouncing bullet", simulation::WEAPON_BOUNCING_BULLET, true, true, { 102, 104, 106, 108, 110 } },
        { "shrapnel", simulation::WEAPON_SHRAPNEL, true, true, { 102, 104, 106, 108, 110 } },
        { "burst", simulation::WEAPON_BURST, true, true, { 102, 104, 106, 108, 110 } },
        { "gun trails off", simulation::WEAPON_BULLET, false, true, {} },
        { "bomb: every fifth tick", simulation::WEAPON_BOMB, true, true, { 105, 110 } },
        { "proximity bomb", simulation::WEAPON_PROXIMITY_BOMB, true, true, { 105, 110 } },
        { "thor", simulation::WEAPON_THOR, true, true, { 105, 110 } },
        { "bomb trails off", simulation::WEAPON_BOMB, true, false, {} },
        { "repel: none", simulation::WEAPON_REPEL, true, true, {} },
        { "decoy: none", simulation::WEAPON_DECOY, true, true, {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto client = viewing_client();
        // Only the first two settings are varied here: gun trails and bomb trails.
        TrailSettings const trails { c.guns, c.bombs, false };
        client->world.arena.weapons.weapons.push_back(weapon_of(c.type, 100));
        // The range 98..111 starts before the spawn, so no trail may appear before the weapon
        // exists or on its spawn tick.
        EXPECT_EQ(trail_ticks(*client, 98, 111, trails), c.ticks);
    }
}

TEST(WeaponTrails, TheAnimationOfEachWeapon)
{
    // Builds a shot off-centre by (+12345, -999) units. The level is written into both fields the
    // trail may read: shifted into the second byte of the bullet bits, and as the bomb level.
    auto level_shot = [](uint8_t type, uint32_t level) {
        auto weapon = weapon_of(type, 100, CENTRE_UNITS + 12'345, CENTRE_UNITS - 999);
        weapon.description.bullet_bits_or_deadline = level << 8;
        weapon.description.bomb_level = static_cast<uint8_t>(level);
        return weapon;
    };
    auto shrapnel = weapon_of(simulation::WEAPON_SHRAPNEL, 100, CENTRE_UNITS + 12'345, CENTRE_UNITS - 999);
    shrapnel.description.type_byte_2 = 1;
    shrapnel.description.shrapnel_level = 3;
    struct Case {
        char const* what;
        simulation::Weapon weapon;
        uint32_t tick;
        AnimationEvent animation;
    };
    // Expected pixel position, from integer division of the units by 1000: 1612345 / 1000 = 1612
    // and 1599001 / 1000 = 1599.
    int32_t const x = 1612;
    int32_t const y = 1599;
    Case const cases[] = {
        { "bullet level 0", level_shot(simulation::WEAPON_BULLET, 0), 102,
            { 42, 56, 102, 14, x, y, 19, base::Layer::Trails } },
        { "bullet level 2", level_shot(simulation::WEAPON_BULLET, 2), 102,
            { 70, 84, 102, 14, x, y, 19, base::Layer::Trails } },
        { "shrapnel of level 1", shrapnel, 104, { 56, 70, 104, 14, x, y, 19, base::Layer::Trails } },
        { "burst", level_shot(simulation::WEAPON_BURST, 3), 102, { 70, 84, 102, 14, x, y, 19, base::Layer::Trails } },
        { "bomb level 3", level_shot(simulation::WEAPON_BOMB, 3), 105,
            { 30, 40, 105, 30, x, y, 20, base::Layer::Trails } },
        { "proximity bomb level 1", level_shot(simulation::WEAPON_PROXIMITY_BOMB, 1), 110,
            { 10, 20, 110, 30, x, y, 20, base::Layer::Trails } },
        { "thor", level_shot(simulation::WEAPON_THOR, 2), 105, { 40, 50, 105, 30, x, y, 20, base::Layer::Trails } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto client = viewing_client();
        client->world.arena.weapons.weapons.push_back(c.weapon);
        auto const events = trails_at(*client, c.tick);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0], ClientEvent { c.animation });
        EXPECT_NE(events[0].get_if<AnimationEvent>(), nullptr) << "an animation";
    }
}

TEST(WeaponTrails, OnlyStrictlyInsideTheViewAndItsMargin)
{
    // Half the view plus 128 pixels: 628 to each side and 528 up and down of the centre (1600, 1600).
    struct Case {
        char const* what;
        int32_t x;
        int32_t y;
        bool trail;
    };
    // Each edge case sits one unit from the bound. A point exactly on the bound gets no trail, and
    // one a unit inside it does, so the bounds are strict on every side.
    Case const cases[] = {
        { "centre", CENTRE_UNITS, CENTRE_UNITS, true },
        { "just inside the right margin", (1600 + 628) * 1000 - 1, CENTRE_UNITS, true },
        { "on the right edge", (1600 + 628) * 1000, CENTRE_UNITS, false },
        { "on the left edge", (1600 - 628) * 1000, CENTRE_UNITS, false },
        { "just inside the top", CENTRE_UNITS, (1600 - 528) * 1000 + 1, true },
        { "on the bottom edge", CENTRE_UNITS, (1600 + 528) * 1000, false },
        { "far away", 0, 0, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto client = viewing_client();
        client->world.arena.weapons.weapons.push_back(weapon_of(simulation::WEAPON_BULLET, 100, c.x, c.y));
        // Tick 102 is the first gun-trail tick after the spawn at 100, so visibility is the only
        // thing that decides the result.
        EXPECT_EQ(trails_at(*client, 102).size(), c.trail ? 1u : 0u);
    }
}

// Three balls: one at rest at the centre, one moving at the centre, and one moving but at x = 0,
// far outside the view.
TEST(WeaponTrails, MovingBallsEveryThirdTick)
{
    auto client = viewing_client();
    auto& balls = client->world.arena.balls.balls;
    balls[0].x = CENTRE_UNITS;
    balls[0].y = CENTRE_UNITS;
    // Copying ball 0 first gives the moving ball the same centre position; only its velocity
    // differs.
    balls[1] = balls[0];
    balls[1].velocity_x = 300;
    balls[2] = balls[1];
    balls[2].x = 0;
    // Only the moving ball inside the view trails, on every third tick of 100..110.
    EXPECT_EQ(trail_ticks(*client, 100, 110), (std::vector<uint32_t> { 102, 105, 108 }))
        << "the ball at rest and the one out of view leave none";
    auto const events = trails_at(*client, 102);
    ASSERT_EQ(events.size(), 1u);
    // The ball trail is drawn at the centre pixel (1600, 1600) on the trail layer.
    EXPECT_EQ(events[0], (ClientEvent { AnimationEvent { 20, 30, 102, 30, 1600, 1600, 18, base::Layer::Trails } }));
    // Turning the third trail setting off removes the ball trail while gun and bomb trails stay
    // on, so that setting alone governs balls.
    EXPECT_TRUE(trails_at(*client, 102, TrailSettings { true, true, false }).empty());
}

// All events share owner 7, tick 990 and one position. The marker expectations reuse that
// position, and a frequency of 0 makes the owner the own team's.
WeaponEvent event_of(WeaponEventKind kind, uint8_t type, uint16_t owner_frequency = 1, uint8_t bomb_level = 0)
{
    WeaponEvent event;
    event.kind = kind;
    event.description.type = type;
    event.description.bomb_level = bomb_level;
    event.owner_frequency = owner_frequency;
    event.owner = 7;
    event.tick = 990;
    event.x = 123'456;
    event.y = 654'321;
    return event;
}

// A client flying ship 1 on frequency 0, or spectating, at server tick 1000.
std::unique_ptr<Client> marker_client(uint8_t bomb_marker_level, bool spectating = false)
{
    // Marker tests read the bomb marker level from ship 1's settings, which is slot 0 of the ships
    // array.
    auto client = viewing_client();
    auto settings = arena_settings::default_arena_settings();
    settings.ships[0].bomb_marker_level = bomb_marker_level;
    client->world.settings = std::make_shared<arena_settings::ArenaSettings const>(settings);
    auto& players = client->world.players;
    (void)players.add_player(player::new_player(
        1, "Pilot", "", spectating ? arena_settings::SPECTATOR_SHIP : uint8_t { 1 }, 0, 0, 0, false));
    (void)players.add_player(player::new_player(2, "Watched", "", 1, 4, 0, 0, false));
    // Player 1 is the own player on frequency 0. Player 2, on frequency 4, is the one a spectator
    // can follow.
    players.set_own_id(1);
    if (spectating)
        client->world.controller = simulation::spectate_controller::new_spectate_controller();
    else
        client->world.controller = simulation::ship_controller::ShipController {};
    // Server tick 1000, ten ticks after every event's tick of 990.
    client->world.arena.tick = 1000;
    return client;
}

TEST(WeaponEventViews, ExplosionsAndMarkers)
{
    // Every bomb-type event expects this explosion first, carrying the event's description and its
    // tick. A marker, when one is expected, always comes after it.
    auto const bomb_view = [](WeaponEvent const& event) {
        return ClientEvent { BombExplosion { event.description, event.x, event.y, 990 } };
    };
    // Only the colour differs between the expected markers; the position, the tick value and the
    // radar style are the same for all.
    auto const marker = [](uint8_t colour) {
        return ClientEvent { MarkerEvent { 123'456, 654'321, 1132, MARKER_STYLE_RADAR, colour } };
    };
    struct Case {
        char const* what;
        WeaponEvent event;
        uint8_t marker_level;
        std::optional<uint8_t> marker_colour;
    };
    // Per these cases, an own-team bomb is marked even at marker level 0. An enemy bomb is marked
    // only when the marker level is non-zero and no more than its bomb level plus one. Both kinds
    // of event, Ended and Hit, are treated alike.
    Case const cases[] = {
        { "a bomb of the own team", event_of(WeaponEventKind::Ended, simulation::WEAPON_BOMB, 0), 0, 37 },
        { "an enemy bomb of level 0 against marker level 1", event_of(WeaponEventKind::Ended, simulation::WEAPON_BOMB),
            1, 35 },
        { "against marker level 0", event_of(WeaponEventKind::Ended, simulation::WEAPON_BOMB), 0, {} },
        { "marker level 2 is above a level 0 bomb's", event_of(WeaponEventKind::Hit, simulation::WEAPON_BOMB), 2, {} },
        { "marker level 2 against a level 1 bomb", event_of(WeaponEventKind::Hit, simulation::WEAPON_BOMB, 1, 1), 2,
            35 },
        { "an enemy proximity bomb", event_of(WeaponEventKind::Hit, simulation::WEAPON_PROXIMITY_BOMB), 1, 35 },
        { "an enemy thor", event_of(WeaponEventKind::Ended, simulation::WEAPON_THOR), 1, 35 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto client = marker_client(c.marker_level);
        client->world.arena.events = { c.event };
        std::vector<ClientEvent> events;
        queue_weapon_event_views(*client, events);
        std::vector<ClientEvent> expected { bomb_view(c.event) };
        if (c.marker_colour)
            expected.push_back(marker(*c.marker_colour));
        EXPECT_EQ(events, expected);
    }

    auto client = marker_client(1);
    // Five non-bomb or bounce events in a single batch. Only the bullet and shrapnel ones produce
    // views, and they keep their input order.
    client->world.arena.events = { event_of(WeaponEventKind::Ended, simulation::WEAPON_BULLET),
        event_of(WeaponEventKind::Hit, simulation::WEAPON_SHRAPNEL),
        event_of(WeaponEventKind::Bounced, simulation::WEAPON_BOMB),
        event_of(WeaponEventKind::Ended, simulation::WEAPON_REPEL),
        event_of(WeaponEventKind::Hit, simulation::WEAPON_BURST) };
    std::vector<ClientEvent> events;
    queue_weapon_event_views(*client, events);
    SmallExplosion const small { 123'456, 654'321, 990 };
    EXPECT_EQ(events, (std::vector<ClientEvent> { { small }, { small } }))
        << "bullets and shrapnel explode small; bounces, repels and bursts show nothing";
}

TEST(WeaponEventViews, ASpectatorTakesTheSideOfWhomItWatches)
{
    using simulation::spectate_controller::SpectateMode;
    struct Case {
        char const* what;
        SpectateMode mode;
        uint16_t target_frequency;
        uint16_t bomb_frequency;
        std::optional<uint8_t> colour;
    };
    // When following, the side comes from the watched player's own frequency (4), not from
    // target_frequency (9). In free camera, target_frequency chooses the team, and an enemy bomb
    // gets no marker.
    Case const cases[] = {
        { "following: the watched player's team", SpectateMode::Following, 9, 4, 37 },
        { "following: the watched player's ship warns of enemies", SpectateMode::Following, 9, 2, 35 },
        { "free camera: the chosen team", SpectateMode::FreeCamera, 2, 2, 37 },
        { "free camera: the spectator's own seat warns of nothing", SpectateMode::FreeCamera, 2, 3, {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto client = marker_client(1, true);
        // The spectate controller is set up by marker_client(..., true). Its mode and target are
        // then overwritten per case, before the events are queued.
        auto* spectator = spectate_controller(client->world);
        spectator->mode = c.mode;
        spectator->target = 2;
        spectator->target_frequency = c.target_frequency;
        client->world.arena.events = { event_of(WeaponEventKind::Ended, simulation::WEAPON_BOMB, c.bomb_frequency) };
        std::vector<ClientEvent> events;
        queue_weapon_event_views(*client, events);
        // The explosion is always first, so the marker, if any, is at index 1.
        ASSERT_EQ(events.size(), c.colour ? 2u : 1u);
        if (c.colour) {
            EXPECT_EQ(events[1].get_if<MarkerEvent>()->colour, *c.colour);
        }
    }
}

TEST(ViewEvents, TheSessionStepQueuesTrailsOncePerTickThenTheEvents)
{
    auto client = marker_client(0);
    // A bullet spawned at 998 is two ticks old at tick 1000, which is a gun-trail tick.
    client->world.arena.weapons.weapons.push_back(weapon_of(simulation::WEAPON_BULLET, 998));
    auto* ship = own_ship_controller(client->world);
    // A spark at tick 1000 and pixel (77, 88). The step turns it into an animation on the top
    // layer, placed between the trail and the weapon events.
    ship->sparks.push_back({ 1000, 77, 88 });
    client->world.arena.events = { event_of(WeaponEventKind::Ended, simulation::WEAPON_BULLET) };

    // Expected order: trails first, then the own ship's sparks, then the weapon event views.
    queue_view_events(*client, persistence::GameSettings {});
    ASSERT_EQ(client->events.size(), 3u);
    EXPECT_NE(client->events[0].get_if<AnimationEvent>(), nullptr) << "the trail";
    EXPECT_EQ(client->events[1], (ClientEvent { AnimationEvent { 0, 10, 1000, 15, 77, 88, 50, base::Layer::Top } }));
    EXPECT_NE(client->events[2].get_if<SmallExplosion>(), nullptr);

    // A late-weapon step in the same tick adds its explosions but no second trail.
    ship->sparks.clear();
    // Both the events and the sparks are cleared, so the second step's output can only come from
    // trails and events in the same tick.
    client->events.clear();
    queue_view_events(*client, persistence::GameSettings {});
    ASSERT_EQ(client->events.size(), 1u);
    EXPECT_NE(client->events[0].get_if<SmallExplosion>(), nullptr);
}

// A session in the playing phase, flying ship 1 with bullets that deal 100 energy, bombs 300 within 100 pixels,
// flag carriers taking full damage and an arena hit flash of 50.
struct HitSession {
    // Logs in and enters the playing phase with settings built for hits: 100 energy per bullet,
    // and the bomb and flag-carrier values. It then records how many packets were sent so far, so
    // later checks see only packets sent after entry.
    HitSession()
    {
        EXPECT_TRUE(session.log_in());
        auto builder = simulation::testing_support::ship_control_settings();
        // Energy settings are in thousandths, so 100'000 is 100 energy.
        builder.i32(simulation::testing_support::BULLET_DAMAGE, 100'000);
        auto settings = builder.build();
        settings.hit_countdown_value = 50;
        settings.bomb_damage = 300'000;
        settings.bomb_explode_pixels = 100;
        settings.flag_carrier_damage_factor = 1000;
        session.enter_playing(1, settings, OWN_POSITION);
        mark = session.sent().size();
    }

    Client& client() { return session.client(); }
    simulation::ShipStats& stats() { return own_ship_controller(client().world)->stats; }

    // Queues one hit on the own player, from player 2 on frequency 1, and processes it at once.
    // The serial, the spawn tick 20 ticks earlier and the offset (+3000, -5000) are read back from
    // the death record.
    void hit(uint8_t type, uint8_t direct = 1)
    {
        WeaponEvent event;
        event.kind = WeaponEventKind::Hit;
        event.player = test::HARNESS_OWN_ID;
        event.description.type = type;
        event.owner = 2;
        event.owner_frequency = 1;
        event.direct_hit = direct;
        // Using the connection's current tick makes the hit tick equal to the tick the death is
        // recorded at.
        event.tick = client().connection.tick_counter();
        event.serial = 77;
        event.spawn_tick = event.tick - 20;
        event.x = OWN_POSITION.x + 3000;
        event.y = OWN_POSITION.y - 5000;
        // Replacing the whole event list keeps each call's hit separate from earlier ones.
        client().world.arena.events = { event };
        process_own_ship_hits(client());
    }

    // A session step has to run before the drop shows up among the sent packets; only packets
    // after mark are searched.
    std::vector<Bytes> flag_drops()
    {
        EXPECT_TRUE(session.step(0.0));
        return session.sent_of_type(FLAG_DROP_PACKET, mark);
    }

    test::SessionHarness session;
    std::size_t mark { 0 };
};

TEST(OwnShipHits, ASafeZoneHitDropsTheFlagsCarried)
{
    struct Case {
        char const* what;
        bool safe;
        uint16_t flags;
        std::size_t drops;
    };
    Case const cases[] = {
        { "in the safe zone with flags", true, 2, 1 },
        { "in the safe zone without flags", true, 0, 0 },
        { "outside it with flags", false, 2, 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        HitSession session;
        // Sets the safe-zone bit in the ship's status before the hit, so the hit is processed with
        // the ship already in the zone.
        if (c.safe)
            session.stats().status |= player::STATUS_SAFE_ZONE;
        session.client().world.players.player_mut()->flags_carried = c.flags;
        session.hit(simulation::WEAPON_BULLET);
        auto const drops = session.flag_drops();
        // A single drop packet covers any number of flags carried; carrying none sends nothing.
        ASSERT_EQ(drops.size(), c.drops);
        if (c.drops != 0) {
            EXPECT_EQ(drops[0], (Bytes { FLAG_DROP_PACKET }));
        }
    }
}

TEST(OwnShipHits, BombsAndThorsStartTheHitFlash)
{
    struct Case {
        uint8_t type;
        uint32_t countdown;
    };
    Case const cases[] = { { simulation::WEAPON_BULLET, 0 }, { simulation::WEAPON_BOMB, 50 },
        { simulation::WEAPON_PROXIMITY_BOMB, 50 }, { simulation::WEAPON_THOR, 50 } };
    // Bombs, proximity bombs and thors set the world's hit countdown to the arena's 50, and a
    // bullet leaves it at 0.
    for (auto const& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        HitSession session;
        session.hit(c.type);
        EXPECT_EQ(session.client().world.hit_countdown, c.countdown);
    }
}

TEST(OwnShipHits, TheKillingHitGoesToTheDeathClipRecorder)
{
    HitSession session;
    ASSERT_NE(session.client().clip_recorder, nullptr) << "a session with a zone has a recorder";
    auto& recorder = *session.client().clip_recorder;
    // The upload target is set before the death. A different one is set after it, which shows the
    // target is taken at the moment of death.
    recorder.set_clip_upload_target(death_clip::ClipTarget { "https://clips.example/up", "token" });
    // A first frame places the recorder's view on the own ship.
    record_clip_frame(session.client());

    // A 100-energy bullet that leaves the ship alive keeps the recorder still waiting for a death.
    session.hit(simulation::WEAPON_BULLET);
    EXPECT_TRUE(recorder.wants_death()) << "a hit that leaves the ship alive";

    // With 1 energy left, the next bullet kills, and the recorder stops wanting a death.
    session.stats().energy = 1;
    session.hit(simulation::WEAPON_BULLET);
    EXPECT_FALSE(recorder.wants_death()) << "the death is armed";
    // This hit lands on a ship that is already dead and must not replace the recorded death.
    session.hit(simulation::WEAPON_BULLET);
    // A dead ship dies no more: the clip cut 50 ticks after the first death carries its record. The frame that cuts
    // it is recorded here rather than in a step, whose hand-over would send the clip on its way.
    recorder.set_clip_upload_target(death_clip::ClipTarget { "https://clips.example/other", "token" });
    auto& client = session.client();
    uint32_t const tick = client.connection.tick_counter();
    // Moves the tick counter by the clip's after-death length, so that the next recorded frame
    // ends the clip. base::tick_add is used for the tick arithmetic.
    client.connection.set_tick_counter(base::tick_add(tick, death_clip::CLIP_TICKS_AFTER_DEATH));
    record_clip_frame(client);
    auto const upload = recorder.take_clip_upload();
    ASSERT_TRUE(upload.has_value());
    // The address from before the death is expected, not the one set later.
    EXPECT_EQ(upload->address, "https://clips.example/up") << "the target copied at the death";
    auto const clip = test::decode_death_clip(upload->bytes);
    ASSERT_TRUE(clip) << clip.error();
    ASSERT_TRUE(clip->death.has_value());
    auto const death = *clip->death;
    // Death and hit ticks both equal the tick of the second hit, which is the first, killing, one.
    EXPECT_EQ(death.death_tick, tick);
    EXPECT_EQ(death.hit_tick, tick);
    EXPECT_EQ(death.weapon_serial, 77u);
    EXPECT_EQ(death.weapon_spawn_tick, tick - 20);
    EXPECT_EQ(death.killer, 2);
    EXPECT_EQ(death.contact, 1);
    EXPECT_EQ(death.weapon_type, simulation::WEAPON_BULLET);
    EXPECT_EQ(death.weapon_x, OWN_POSITION.x + 3000);
    EXPECT_EQ(death.own_x, OWN_POSITION.x);
    // A bullet reaches 4000 units, the ship's radius adds its own; the larger axis distance is 5000.
    int32_t const radius = session.client().world.settings->ship(1)->radius_or_default() * 1000;
    // Per the comment above, the margin is the bullet's 4000-unit reach plus the ship radius in
    // units, minus the larger axis distance of 5000 (|-5000| beats 3000).
    EXPECT_EQ(death.hit_margin, 4000 + radius - 5000);
}

TEST(PlayerDrawClass, TeamCarriersCrownAndBounty)
{
    player::PlayerTable table;
    // Every player starts with bounty 50 and ship 1. The lambda changes the record before it is
    // added, and the add's result is discarded.
    auto add = [&](player::PlayerId id, uint16_t frequency, auto&& change) {
        auto record = player::new_player(id, "p", "", 1, frequency, 0, 0, false);
        record.bounty = 50;
        change(record);
        (void)table.add_player(std::move(record));
    };
    auto const nothing = [](player::Player&) {};
    add(1, 0, nothing);
    add(2, 0, [](player::Player& p) { p.flags_carried = 1; });
    add(3, 1, nothing);
    add(4, 1, [](player::Player& p) { p.ball_carrier = true; });
    add(5, 1, [](player::Player& p) { p.crown = true; });
    add(6, 1, [](player::Player& p) { p.bounty = 150; });
    add(7, 1, [](player::Player& p) { p.crown = true; });
    add(8, 2, [](player::Player& p) { p.flags_carried = 3; });
    // Player 8, on another frequency and carrying three flags, is attached as a turret to player
    // 7. That lets 7's class follow the carrier it carries unless the ally flag is set.
    table.attach_turret(8, 7);

    struct Case {
        char const* what;
        player::PlayerId id;
        bool ally;
        uint8_t expected;
    };
    // Unknown ids, NO_PLAYER and an enemy whose bounty reaches the threshold of 100 all share one
    // class. Teammates are those on frequency 0, the own frequency passed below.
    Case const cases[] = {
        { "unknown", 99, false, 33 },
        { "none", player::NO_PLAYER, false, 33 },
        { "teammate", 1, false, 29 },
        { "teammate with flags", 2, false, 30 },
        { "teammate as ally", 2, true, 36 },
        { "enemy below the bounty threshold", 3, false, 34 },
        { "enemy with the ball", 4, false, 31 },
        { "enemy with the crown", 5, false, 32 },
        { "enemy at the threshold", 6, false, 33 },
        { "a flag carrier rides on it", 7, false, 31 },
        { "with the ally flag the rider does not count", 7, true, 32 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // The own frequency is 0 and the bounty threshold is 100, matching the player setup above.
        EXPECT_EQ(player_draw_class(table, c.id, 0, c.ally, 100), c.expected);
    }
}

}
}
