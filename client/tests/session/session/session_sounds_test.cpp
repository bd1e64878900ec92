// The session's sounds over a scripted fight: the warp throttle, the sounds of weapon events, the wall bump,
// the turret and controller sounds, the sounds placed in the world with their fall-off and pan, the engine loops
// and the cap on a call's commands.
#include "session/session_sounds.h"

#include "session/client.h"
#include "session/session_steps.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace quellix::session {
namespace {

using simulation::WeaponEvent;
using simulation::WeaponEventKind;
using sound::SoundId;
using Commands = std::vector<SoundCommand>;

constexpr player::PlayerId OWN_ID = 1;
constexpr uint16_t MAXIMUM_SPEED = 1000;
// The camera at tile (100, 100): the listener stands at pixel (1600, 1600).
constexpr int32_t LISTENER_PIXELS = 1600;

// A client at tick 1000 whose own player flies ship 1 (top speed 1000) at the listener's position, or spectates.
std::unique_ptr<Client> fight_client(uint8_t ship = 1)
{
    auto client = client_new(net::Transport::offline(), ClientOptions {});
    auto settings = arena_settings::default_arena_settings();
    // The top speed installed for ship 1, which reads the first entry of the ship settings. The
    // wall-bump cases measure impact speeds against it, so a bump at 150 is 15 % of it.
    settings.ships[0].maximum_speed = MAXIMUM_SPEED;
    // The arena settings are shared as const. Changing one field means copying them, editing the
    // copy and installing a new pointer, as the wall-bump test does.
    client->world.settings = std::make_shared<arena_settings::ArenaSettings const>(settings);
    auto own = player::new_player(OWN_ID, "Pilot", "", ship, 0, 0, 0, false);
    // Positions are in thousandths of a pixel, so pixel 1600 is stored as 1,600,000. That puts the
    // own ship exactly on the listener the camera sets below.
    own.position = { LISTENER_PIXELS * 1000, LISTENER_PIXELS * 1000 };
    own.position_valid = 1;
    (void)client->world.players.add_player(std::move(own));
    client->world.players.set_own_id(OWN_ID);
    // A spectator gets the spectate controller and any other ship gets a ship controller. The
    // tests later reach whichever one is installed through own_ship_controller or
    // spectate_controller.
    if (ship == arena_settings::SPECTATOR_SHIP)
        client->world.controller = simulation::spectate_controller::new_spectate_controller();
    else
        client->world.controller = simulation::ship_controller::ShipController {};
    client->world.camera = { 100.0f, 100.0f };
    // Tick 1000 is the baseline from which the throttle cases count their gaps, for example 1000 +
    // 15.
    client->connection.set_tick_counter(1000);
    // In the playing phase call_sounds states the engine loops. The engine-loop cases switch to
    // Disconnected to see every slot stopped instead.
    client->connection.set_phase(net::ConnectionPhase::Playing);
    return client;
}

// The call's sounds as the tick asks for them: the engine loops only in the playing phase, the placed sounds only
// in the foreground.
void call_sounds(Client& client, persistence::GameSettings const& settings)
{
    // Passing client.background lets a backgrounded client drop its placed sounds while still
    // stating its loops.
    client.sounds.queue_session_sounds(
        client.world, settings, client.connection.phase() == net::ConnectionPhase::Playing, client.background);
}

// The default player 2 is anyone but OWN_ID, so by default a hit lands on another ship. Own-ship
// hits pass OWN_ID explicitly.
WeaponEvent sound_event_of(WeaponEventKind kind, uint8_t type = 0, player::PlayerId hit = 2)
{
    WeaponEvent event;
    event.kind = kind;
    event.description.type = type;
    event.player = hit;
    // 200 pixels below the listener: a sound placed there plays at full volume, centred.
    event.x = LISTENER_PIXELS * 1000;
    // In thousandths of a pixel this is 1,800,000, exactly 200 pixels from the listener on the y
    // axis.
    event.y = (LISTENER_PIXELS + 200) * 1000;
    return event;
}

// Shorthand for a full-volume, centred, one-shot command. Most expectations compare whole commands
// against it.
SoundCommand once(SoundId sound, float volume = 1.0f, float pan = 0.0f) { return play_sound(sound, volume, pan); }

TEST(SessionSounds, TheWarpSoundPlaysAtMostOnceIn15Ticks)
{
    struct Case {
        uint32_t gap;
        std::size_t played;
    };
    // These cases trace the throttle. A gap of 14 keeps only the first warp, a gap of 15 lets both
    // play, and a gap of 0 asks twice in one tick, so only one warp plays.
    Case const cases[] = { { 14, 1 }, { 15, 2 }, { 0, 1 } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.gap);
        auto client = fight_client();
        client->sounds.queue_warp_sound(client->connection.tick_counter());
        client->connection.set_tick_counter(1000 + c.gap);
        client->sounds.queue_warp_sound(client->connection.tick_counter());
        // Commands(n, x) builds n copies of the same command, so 2 means both requests played.
        EXPECT_EQ(client->sounds.take_commands(), Commands(c.played, once(SoundId::Warp)));
    }
}

TEST(SessionSounds, WeaponEventsOfATick)
{
    auto bomb = [](WeaponEventKind kind, uint8_t type, bool emp) {
        auto event = sound_event_of(kind, type);
        event.description.emp_flag = emp ? 1 : 0;
        return event;
    };
    struct Case {
        char const* what;
        std::vector<WeaponEvent> events;
        Commands played;
        /// Placed where the event happened, and heard there at the end of the call.
        std::vector<SoundId> placed;
    };
    // Hits on the own ship from bullets, bouncing bullets, shrapnel or bursts play Explode0 at
    // once, merged into one per tick. Hits on others and bomb bursts are only placed, and play at
    // the next call. A bullet hitting another ship, a bomb bouncing and a repel ending make no
    // sound at all.
    Case const cases[] = {
        { "a bullet on the own ship and a thor on another player",
            { sound_event_of(WeaponEventKind::Hit, simulation::WEAPON_BULLET, OWN_ID),
                sound_event_of(WeaponEventKind::Hit, simulation::WEAPON_THOR) },
            { once(SoundId::Explode0) }, { SoundId::Explode2 } },
        { "three bullets on the own ship: one sound",
            { sound_event_of(WeaponEventKind::Hit, simulation::WEAPON_BULLET, OWN_ID),
                sound_event_of(WeaponEventKind::Hit, simulation::WEAPON_BOUNCING_BULLET, OWN_ID),
                sound_event_of(WeaponEventKind::Hit, simulation::WEAPON_SHRAPNEL, OWN_ID) },
            { once(SoundId::Explode0) }, {} },
        { "a burst on the own ship", { sound_event_of(WeaponEventKind::Hit, simulation::WEAPON_BURST, OWN_ID) },
            { once(SoundId::Explode0) }, {} },
        { "a bullet on another ship", { sound_event_of(WeaponEventKind::Hit, simulation::WEAPON_BULLET) }, {}, {} },
        { "a bomb on the own ship is heard where it burst",
            { sound_event_of(WeaponEventKind::Hit, simulation::WEAPON_BOMB, OWN_ID) }, {}, { SoundId::Explode2 } },
        { "bombs ending, EMP or not, in event order",
            { bomb(WeaponEventKind::Ended, simulation::WEAPON_PROXIMITY_BOMB, true),
                bomb(WeaponEventKind::Ended, simulation::WEAPON_BOMB, false) },
            {}, { SoundId::EBombEx, SoundId::Explode2 } },
        { "a bomb bouncing off a wall", { sound_event_of(WeaponEventKind::Bounced, simulation::WEAPON_BOMB) }, {}, {} },
        { "a repel ending", { sound_event_of(WeaponEventKind::Ended, simulation::WEAPON_REPEL) }, {}, {} },
        { "a ball bouncing", { sound_event_of(WeaponEventKind::BallBounced) }, {}, { SoundId::BallBounce } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto client = fight_client();
        client->world.arena.events = c.events;
        // Only the immediate sounds are queued here. take_commands empties the queue, so the next
        // take holds just what the call adds.
        client->sounds.queue_weapon_event_sounds(client->world, client->connection.tick_counter());
        EXPECT_EQ(client->sounds.take_commands(), c.played);
        call_sounds(*client, persistence::GameSettings {});
        auto const call = client->sounds.take_commands();
        // Placed sounds come first and the four engine-loop commands last. The ASSERT guards the
        // indexing below.
        ASSERT_EQ(call.size(), c.placed.size() + 4) << "the placed sounds, then the four loops";
        for (std::size_t i = 0; i < c.placed.size(); ++i)
            EXPECT_EQ(call[i], once(c.placed[i])) << "placed sound " << i;
    }
}

TEST(SessionSounds, AWallBumpIsHeardFrom15PercentOfTheTopSpeed)
{
    auto bump = [](float speed) {
        auto event = sound_event_of(WeaponEventKind::OwnShipBumped);
        event.impact_speed = speed;
        return event;
    };
    struct Case {
        char const* what;
        uint8_t ship;
        uint16_t top_speed;
        std::vector<WeaponEvent> events;
        std::optional<float> volume;
    };
    // The volume rises linearly from 0.15 at 15 % of top speed to 0.70 at 60 %, then stays there.
    // At 37.5 %: 0.15 + (37.5 − 15) × 0.55 / 45 = 0.425. Below 15 % nothing plays.
    Case const cases[] = {
        { "10 %", 1, MAXIMUM_SPEED, { bump(100.0f) }, {} },
        { "15 %", 1, MAXIMUM_SPEED, { bump(150.0f) }, 0.15f },
        { "37.5 %", 1, MAXIMUM_SPEED, { bump(375.0f) }, 0.425f },
        { "60 %", 1, MAXIMUM_SPEED, { bump(600.0f) }, 0.70f },
        { "90 %", 1, MAXIMUM_SPEED, { bump(900.0f) }, 0.70f },
        { "the last bump of a tick counts", 1, MAXIMUM_SPEED, { bump(900.0f), bump(150.0f) }, 0.15f },
        { "a ship without a top speed", 1, 0, { bump(900.0f) }, {} },
        { "a spectator", arena_settings::SPECTATOR_SHIP, MAXIMUM_SPEED, { bump(900.0f) }, {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto client = fight_client(c.ship);
        auto settings = *client->world.settings;
        settings.ships[0].maximum_speed = c.top_speed;
        // The same copy-then-reinstall as in fight_client, because the installed settings cannot
        // be edited in place.
        client->world.settings = std::make_shared<arena_settings::ArenaSettings const>(settings);
        client->world.arena.events = c.events;
        client->sounds.queue_weapon_event_sounds(client->world, client->connection.tick_counter());
        auto const commands = client->sounds.take_commands();
        if (!c.volume) {
            EXPECT_TRUE(commands.empty());
            continue;
        }
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0].sound, static_cast<uint8_t>(SoundId::Bounce));
        EXPECT_NEAR(commands[0].volume, *c.volume, 1e-5);
        EXPECT_EQ(commands[0].rate, 1.0f);
    }

    // The bump throttle is counted from the last bump that was heard. A bump at 1005 is dropped,
    // and one at 1006 plays again.
    auto client = fight_client();
    auto bump_at = [&](uint32_t tick) {
        client->connection.set_tick_counter(tick);
        client->world.arena.events = { bump(600.0f) };
        client->sounds.queue_weapon_event_sounds(client->world, client->connection.tick_counter());
        return client->sounds.take_commands().size();
    };
    EXPECT_EQ(bump_at(1000), 1u);
    EXPECT_EQ(bump_at(1005), 0u) << "five ticks later";
    EXPECT_EQ(bump_at(1006), 1u) << "six ticks after the last one heard";
}

TEST(SessionSounds, TheTurretSoundPlaysOnTheTickTheShipBecomesATurret)
{
    auto client = fight_client();
    // A reference to the own player, so the lambda below can flip its attachment between ticks.
    auto& own = *client->world.players.player_mut();
    std::vector<std::size_t> warps;
    auto tick = [&](bool attached) {
        // Attaching to player 2 makes the own ship a turret. Setting NO_PLAYER detaches it.
        own.attached_to = attached ? 2 : player::NO_PLAYER;
        client->sounds.queue_tick_sounds(client->world, client->connection.tick_counter());
        // The vector records how many commands each tick queued. Only a fresh attach, and only
        // when the warp throttle allows it, adds one.
        warps.push_back(client->sounds.take_commands().size());
        // The tick counter advances after every tick, so the throttle sees time pass between
        // calls.
        client->connection.set_tick_counter(client->connection.tick_counter() + 1);
    };
    tick(false);
    tick(true);
    tick(true);
    tick(false);
    tick(true);
    // The sequence is: the second tick attaches and plays, the third is still attached, the fourth
    // detaches silently, and the fifth reattaches only three ticks after the first attach.
    EXPECT_EQ(warps, (std::vector<std::size_t> { 0, 1, 0, 0, 0 }))
        << "the second attach came within 15 ticks of the first: throttled, yet noted";
    // Noted: riding on well past the throttle is no new attach.
    client->connection.set_tick_counter(client->connection.tick_counter() + 2 * WARP_SOUND_GAP_TICKS);
    // This call still sees the ship attached from the previous tick. Despite the long gap it is
    // not a new attach, so it stays silent.
    tick(true);
    EXPECT_EQ(warps.back(), 0u) << "still riding";
}

TEST(SessionSounds, TheControllersSoundsInOrderWithTheWarpThrottled)
{
    auto client = fight_client();
    // The controller's sound events play in their given order. The second Warp falls in the same
    // tick as the first and is dropped by the warp throttle, while Prize and MultiOn pass.
    own_ship_controller(client->world)->stats.sound_events
        = { static_cast<uint8_t>(SoundId::Prize), static_cast<uint8_t>(SoundId::Warp),
              static_cast<uint8_t>(SoundId::Warp), static_cast<uint8_t>(SoundId::MultiOn) };
    client->sounds.queue_tick_sounds(client->world, client->connection.tick_counter());
    EXPECT_EQ(client->sounds.take_commands(),
        (Commands { once(SoundId::Prize), once(SoundId::Warp), once(SoundId::MultiOn) }));

    auto spectator = fight_client(arena_settings::SPECTATOR_SHIP);
    // A spectator's controller keeps its own sound events, and those play just the same.
    spectate_controller(spectator->world)->sound_events = { static_cast<uint8_t>(SoundId::Alarm) };
    spectator->sounds.queue_tick_sounds(spectator->world, spectator->connection.tick_counter());
    EXPECT_EQ(spectator->sounds.take_commands(), (Commands { once(SoundId::Alarm) }));
}

TEST(SessionSounds, PlacedSoundsFallOffAndPanAroundTheListener)
{
    // Fall-off follows (256/d − 256/D) / (1 − 256/D), where D is the sound's audible distance. For
    // a thor at d = 1080 with D = 2700: (0.2370 − 0.0948) / 0.9052 ≈ 0.157.
    float const thor_at_1080 = (256.0f / 1080.0f - 256.0f / 2700.0f) / (1.0f - 256.0f / 2700.0f);
    float const explode1_at_1000 = (256.0f / 1000.0f - 256.0f / 2700.0f) / (1.0f - 256.0f / 2700.0f);
    struct Case {
        char const* what;
        SoundId sound;
        int32_t dx_pixels;
        int32_t dy_pixels;
        std::optional<float> volume;
        float pan;
    };
    // Within 256 pixels the volume is full, and guns and mines are further scaled by 0.75. Pan is
    // 0.85 × dx / 640, limited to ±0.85: 200 pixels right gives 0.2656, and 1000 right stays at
    // 0.85. At exactly D a sound is not heard.
    Case const cases[] = {
        { "200 pixels above: full volume", SoundId::Explode2, 0, -200, 1.0f, 0.0f },
        { "a gun 200 pixels to the right", SoundId::Gun2, 200, 0, 0.75f, 0.85f * 200.0f / 640.0f },
        { "a gun 1080 pixels away is not heard", SoundId::Gun1, 0, 1080, {}, 0.0f },
        { "a mine 1079 pixels away is", SoundId::Mine1, 0, 1079,
            0.75f * (256.0f / 1079.0f - 256.0f / 1080.0f) / (1.0f - 256.0f / 1080.0f), 0.0f },
        { "a thor 1080 pixels away", SoundId::Thor, 0, 1080, thor_at_1080, 0.0f },
        { "explode1 1000 pixels to the right", SoundId::Explode1, 1000, 0, explode1_at_1000, 0.85f },
        { "a bomb 1800 pixels away is not heard", SoundId::Bomb1, 0, 1800, {}, 0.0f },
        { "640 pixels to the left", SoundId::BallBounce, -640, 0,
            (256.0f / 640.0f - 256.0f / 1800.0f) / (1.0f - 256.0f / 1800.0f), -0.85f },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto client = fight_client();
        client->sounds.place_sound(
            c.sound, (LISTENER_PIXELS + c.dx_pixels) * 1000 + 999, (LISTENER_PIXELS + c.dy_pixels) * 1000 + 999);
        call_sounds(*client, persistence::GameSettings {});
        auto const commands = client->sounds.take_commands();
        // Five commands means the placed sound was heard. An unheard one leaves only the four
        // loops.
        ASSERT_EQ(commands.size(), c.volume ? 5u : 4u) << "the placed sound, then the four loops";
        // A placed sound is heard in one call only.
        call_sounds(*client, persistence::GameSettings {});
        EXPECT_EQ(client->sounds.take_commands().size(), 4u);
        if (!c.volume)
            continue;
        EXPECT_EQ(commands[0].kind, SoundCommandKind::PlayOnce);
        EXPECT_EQ(commands[0].sound, static_cast<uint8_t>(c.sound));
        EXPECT_NEAR(commands[0].volume, *c.volume, 1e-5);
        EXPECT_NEAR(commands[0].pan, c.pan, 1e-5);
        EXPECT_EQ(commands[0].rate, 1.0f);
    }
}

TEST(SessionSounds, ABackgroundClientDropsItsPlacedSoundsButStatesItsLoops)
{
    auto client = fight_client();
    client->background = true;
    // Placed exactly on the listener, so only the background flag can keep it from being heard.
    client->sounds.place_sound(SoundId::Explode2, LISTENER_PIXELS * 1000, LISTENER_PIXELS * 1000);
    call_sounds(*client, persistence::GameSettings {});
    auto const commands = client->sounds.take_commands();
    ASSERT_EQ(commands.size(), 4u);
    // The hum loop leads the call with no placed sound ahead of it, because in the background the
    // placed one was discarded.
    EXPECT_EQ(commands[0], loop_sound(HUM_SLOT, SoundId::Hum, 0.231f));
    // Dropped, not kept for the foreground: back there, the next call places nothing.
    client->background = false;
    call_sounds(*client, persistence::GameSettings {});
    EXPECT_EQ(client->sounds.take_commands().size(), 4u);
}

TEST(SessionSounds, EngineLoopsAreRestatedEveryCall)
{
    struct Flight {
        bool thrusting;
        bool reversing;
        bool afterburner;
        uint32_t rocket;
    };
    struct Case {
        char const* what;
        uint8_t ship;
        net::ConnectionPhase phase;
        bool engine_sounds;
        bool dead;
        Flight flight;
        Commands loops;
    };
    // Each call states all four slots: hum, forward, reverse and rocket. With both keys held, the
    // forward slot also plays Rev. A running rocket timer silences both engines for Rocket2, even
    // with engine sounds off. A dead ship keeps only the hum.
    Case const cases[] = {
        { "thrusting with the afterburner", 1, net::ConnectionPhase::Playing, true, false, { true, false, true, 0 },
            { loop_sound(0, SoundId::Hum, 0.231f), loop_sound(1, SoundId::Thrust, 1.0f), stop_loop(2), stop_loop(3) } },
        { "reversing", 1, net::ConnectionPhase::Playing, true, false, { false, true, false, 0 },
            { loop_sound(0, SoundId::Hum, 0.231f), stop_loop(1), loop_sound(2, SoundId::Rev, 0.9f), stop_loop(3) } },
        { "both keys", 1, net::ConnectionPhase::Playing, true, false, { true, true, false, 0 },
            { loop_sound(0, SoundId::Hum, 0.231f), loop_sound(1, SoundId::Rev, 0.9f), loop_sound(2, SoundId::Rev, 0.9f),
                stop_loop(3) } },
        { "the rocket drowns the forward engine", 1, net::ConnectionPhase::Playing, true, false,
            { true, false, false, 40 },
            { loop_sound(0, SoundId::Hum, 0.231f), stop_loop(1), stop_loop(2),
                loop_sound(3, SoundId::Rocket2, 0.6f) } },
        { "the rocket with engine sounds off", 1, net::ConnectionPhase::Playing, false, false,
            { true, true, false, 40 },
            { stop_loop(0), stop_loop(1), stop_loop(2), loop_sound(3, SoundId::Rocket2, 0.6f) } },
        { "a dead ship hums", 1, net::ConnectionPhase::Playing, true, true, { true, false, false, 40 },
            { loop_sound(0, SoundId::Hum, 0.231f), stop_loop(1), stop_loop(2), stop_loop(3) } },
        { "spectating in the playing phase", arena_settings::SPECTATOR_SHIP, net::ConnectionPhase::Playing, true, false,
            {}, { stop_loop(0), stop_loop(1), stop_loop(2), stop_loop(3) } },
        { "a ship outside the playing phase", 1, net::ConnectionPhase::Disconnected, true, false,
            { true, false, false, 0 }, { stop_loop(0), stop_loop(1), stop_loop(2), stop_loop(3) } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto client = fight_client(c.ship);
        client->connection.set_phase(c.phase);
        if (c.dead)
            client->world.players.player_mut()->respawn_countdown = 100;
        // This is null for a spectator, so no flight state is set in that case.
        if (auto* ship = own_ship_controller(client->world)) {
            ship->stats.thrusting = c.flight.thrusting ? 1 : 0;
            ship->stats.reversing = c.flight.reversing ? 1 : 0;
            ship->stats.afterburner_on = c.flight.afterburner ? 1 : 0;
            ship->stats.rocket_timer = c.flight.rocket;
        }
        persistence::GameSettings settings;
        settings.engine_sounds = c.engine_sounds;
        call_sounds(*client, settings);
        EXPECT_EQ(client->sounds.take_commands(), c.loops);
    }
    EXPECT_EQ(stop_loop(2).sound, 2) << "a stop carries its slot in the sound byte";
}

TEST(SessionSounds, MoreThan256CommandsAfterTheLoopsAreDropped)
{
    struct Case {
        std::size_t before;
        std::size_t after;
    };
    // 252 queued sounds plus the four loops makes 256 and all are kept. With 253 the call holds
    // 257, and every command is dropped, not just the excess.
    Case const cases[] = { { 252, 256 }, { 253, 0 } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.before);
        auto client = fight_client();
        for (std::size_t i = 0; i < c.before; ++i)
            client->sounds.queue_sound(SoundId::Prize);
        call_sounds(*client, persistence::GameSettings {});
        EXPECT_EQ(client->sounds.take_commands().size(), c.after);
    }
}

TEST(SessionSounds, AudibleDistances)
{
    struct Case {
        SoundId sound;
        float pixels;
    };
    // These distances are the D of the fall-off formula. Guns and mines carry 1080 pixels, bombs,
    // bursts, Explode0, Thrust and Bong93 carry 1800, and Thor and the larger explosions carry
    // 2700.
    Case const cases[] = { { SoundId::Gun1, 1080.0f }, { SoundId::Gun4, 1080.0f }, { SoundId::Bomb1, 1800.0f },
        { SoundId::Mine1, 1080.0f }, { SoundId::Mine4, 1080.0f }, { SoundId::EBomb1, 1800.0f },
        { SoundId::Thor, 2700.0f }, { SoundId::Burst, 1800.0f }, { SoundId::Explode0, 1800.0f },
        { SoundId::Explode1, 2700.0f }, { SoundId::Explode2, 2700.0f }, { SoundId::EBombEx, 2700.0f },
        { SoundId::Thrust, 1800.0f }, { SoundId::Bong93, 1800.0f } };
    for (auto const& c : cases) {
        SCOPED_TRACE(sound::sound_name(c.sound));
        // The values are compared exactly, since they are fixed constants rather than computed
        // results.
        EXPECT_EQ(audible_distance_pixels(c.sound), c.pixels);
    }
}

}
}
