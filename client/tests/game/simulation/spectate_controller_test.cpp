// The spectator's controller tick by tick: whom it picks, how long it keeps a silent target, the remembered
// player, the free camera, the spectate requests it sends, and XRadar.
#include "simulation/spectate_controller/spectate_controller.h"

#include "simulation/position_queries.h"
#include "simulation/ship_control_test_support.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace quellix::simulation::spectate_controller {
namespace {

using namespace testing_support;
using input::InputAction;
using A = InputAction;
using player::IntVec2;
using player::PlayerId;
using Bytes = test::RecordingPacketSink::Bytes;

// T is the tick every arena starts at; the tests measure silence and ages from it.
constexpr uint32_t T = START_TICK;
constexpr IntVec2 VIEW { 5'000'000, 5'000'000 };

// Each test case gets its own arena, whose own ship is a spectator at VIEW on frequency 0. The
// tick field is shared by add, hear and step, so a player added or heard now counts as updated at
// the tick the next step runs.
struct SpectateArena {
    arena_settings::ArenaSettings settings = ship_control_settings().build();
    player::PlayerTable players = table_of(OWN_ID, ship_at(OWN_ID, arena_settings::SPECTATOR_SHIP, 0, VIEW));
    test::RecordingPacketSink sink;
    SpectateController controller = new_spectate_controller();
    PlayerId selected { player::NO_PLAYER };
    uint32_t tick { T };

    // New players fly ship 1 and are stamped as heard at the current tick. The returned reference
    // is looked up again in the table because the record was moved into it.
    player::Player& add(PlayerId id, std::string name, IntVec2 position, uint16_t frequency = 0)
    {
        player::Player record = ship_at(id, 1, frequency, position, {}, tick);
        record.name = std::move(name);
        (void)players.add_player(std::move(record));
        return *players.find_player_mut(id);
    }
    player::Player& player(PlayerId id) { return *players.find_player_mut(id); }
    player::Player& own() { return *players.player_mut(); }

    // Runs one controller tick at the current tick with the given input, then advances the tick,
    // so consecutive steps see consecutive ticks.
    void step(input::ActionSets const& input = {})
    {
        spectate_controller_tick(controller, input, players, sink, selected, settings, tick);
        ++tick;
    }
    /// Keeps a player freshly heard from.
    void hear(PlayerId id) { player(id).last_update_tick = tick; }
};

// Offsets only along x, with pixels scaled to thousandths, so right_of_view(100) and
// right_of_view(-100) lie the same distance from the view.
IntVec2 right_of_view(int32_t pixels) { return { VIEW.x + pixels * 1000, VIEW.y }; }

TEST(PickSpectateTarget, Order)
{
    struct Case {
        char const* name;
        IntVec2 a_position;
        bool a_dead;
        IntVec2 b_position;
        bool b_dead;
        std::optional<PlayerId> expected; // none: the smaller hash
    };
    Case const cases[] = {
        { "the nearer", right_of_view(300), false, right_of_view(100), false, 3 },
        { "alive before dead at the same distance", right_of_view(100), true, right_of_view(-100), false, 3 },
        { "alive before dead even when farther", right_of_view(10), true, right_of_view(500), false, 3 },
        { "both alive at the same distance: the smaller hash", right_of_view(100), false, right_of_view(-100), false,
            std::nullopt },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        SpectateArena arena;
        // A non-zero respawn countdown marks the player dead.
        arena.add(2, "a", c.a_position).respawn_countdown = c.a_dead ? 10 : 0;
        arena.add(3, "b", c.b_position).respawn_countdown = c.b_dead ? 10 : 0;
        // A spectator is never a candidate, however near.
        arena.add(4, "c", VIEW).ship = arena_settings::SPECTATOR_SHIP;
        // The tie case goes to whichever of ids 2 and 3 has the smaller spectate_hash from the own
        // id. It is computed here so the test does not depend on particular hash values.
        PlayerId const expected = c.expected.value_or(spectate_hash(OWN_ID, 2) < spectate_hash(OWN_ID, 3) ? 2 : 3);
        // The true argument limits the pick to recently heard players, which every player here is,
        // having been added at T.
        EXPECT_EQ(pick_spectate_target(arena.players, T, true), expected);
    }
}

TEST(PickSpectateTarget, RecentOnlyLeavesOutTheSilent)
{
    SpectateArena arena;
    // A player silent for 200 ticks is too old for a recent-only pick, while one silent for 199
    // still counts. So the farther player 3 wins, until it too is 200 ticks silent and nobody is
    // left.
    arena.add(2, "silent", right_of_view(10)).last_update_tick = T - 200;
    arena.add(3, "heard", right_of_view(500)).last_update_tick = T - 199;
    EXPECT_EQ(pick_spectate_target(arena.players, T, true), 3);
    EXPECT_EQ(pick_spectate_target(arena.players, T, false), 2);
    arena.player(3).last_update_tick = T - 200;
    EXPECT_EQ(pick_spectate_target(arena.players, T, true), std::nullopt);
}

TEST(SpectateController, FollowsThePickOntoItsDrawnPosition)
{
    SpectateArena arena;
    auto& target = arena.add(2, "a", right_of_view(300), 7);
    // display_correction is added to the target's position, so the view lands where the target is
    // drawn: 1500 further right on x and 2500 up on y.
    target.display_correction = { 1500, -2500 };
    arena.step();
    EXPECT_EQ(arena.controller.mode, SpectateMode::Following);
    EXPECT_EQ(arena.controller.target, 2);
    // An automatic pick is not pinned, and the target's frequency 7 is copied for the frequency
    // viewer.
    EXPECT_EQ(arena.controller.pinned, 0);
    EXPECT_EQ(arena.controller.target_frequency, 7);
    EXPECT_EQ(arena.own().position, (IntVec2 { right_of_view(300).x + 1500, VIEW.y - 2500 }));
    EXPECT_FALSE(spectate_target_lost(arena.controller, arena.players));
    EXPECT_EQ(player::local_frequency(arena.players, frequency_viewer(arena.controller)), 7);
}

TEST(SpectateController, OnlyTheFreeCameraViewsItsOwnFrequency)
{
    // frequency_viewer gives the chosen player's frequency while following or searching, and
    // 0xFFFF when nobody is chosen. Only in the free camera does it use the controller's own
    // target_frequency, set to 3 here.
    struct Case {
        char const* what;
        SpectateMode mode;
        PlayerId target;
        uint16_t expected;
    };
    Case const cases[] = {
        { "following: the followed player's", SpectateMode::Following, 2, 7 },
        { "searching: still the chosen player's", SpectateMode::Searching, 2, 7 },
        { "searching with nobody chosen: none", SpectateMode::Searching, player::NO_PLAYER, 0xFFFF },
        { "free camera: its own", SpectateMode::FreeCamera, 2, 3 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        SpectateArena arena;
        arena.add(2, "a", right_of_view(300), 7);
        arena.controller.mode = c.mode;
        arena.controller.target = c.target;
        arena.controller.target_frequency = 3;
        EXPECT_EQ(frequency_viewer(arena.controller).free_camera, c.mode == SpectateMode::FreeCamera);
        EXPECT_EQ(player::local_frequency(arena.players, frequency_viewer(arena.controller)), c.expected);
    }
}

// A target chosen while fresh is kept until it has been silent 260 ticks. A pinned target, or one
// already silent when chosen, is kept until 500 ticks after the choice. Player 3, heard just
// before each check, is the fallback.
TEST(SpectateController, HowLongASilentTargetIsKept)
{
    struct Case {
        char const* name;
        bool pinned;
        int32_t heard_before_chosen; // ticks between the target's last update and the choice
        uint32_t age;
        bool kept;
    };
    // The target is silent from the moment it is chosen (or earlier); another player is always fresh.
    Case const cases[] = {
        { "kept while it fades", false, 0, 259, true },
        { "dropped once faded", false, 0, 260, false },
        { "a pinned target is kept longer", true, 0, 499, true },
        { "a pinned target is dropped at 500", true, 0, 500, false },
        { "one silent since before it was chosen is kept longer", false, 10, 499, true },
        { "and dropped 500 ticks after the choice", false, 10, 500, false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        SpectateArena arena;
        // The silent player's last update lies heard_before_chosen ticks before T, the tick of the
        // choice.
        arena.add(2, "silent", right_of_view(10)).last_update_tick = T - static_cast<uint32_t>(c.heard_before_chosen);
        arena.add(3, "fresh", right_of_view(800));
        if (c.pinned) {
            // Selecting player 2 and pressing follow pins it at T, while the other branch sets an
            // unpinned choice at T directly.
            arena.selected = 2;
            arena.step(actions({}, { A::SpectateFollow }));
        } else {
            arena.controller.mode = SpectateMode::Following;
            arena.controller.target = 2;
            arena.controller.chosen_at = T;
        }
        // The tick jumps straight to the age under test; no steps run in between.
        arena.tick = T + c.age;
        arena.hear(3);
        arena.step();
        EXPECT_EQ(arena.controller.target, c.kept ? 2 : 3);
        EXPECT_EQ(arena.controller.mode, SpectateMode::Following);
    }
}

TEST(SpectateController, TargetsThatAreGoneOrDeadOrSpectating)
{
    SpectateArena arena;
    arena.add(2, "a", right_of_view(10));
    arena.add(3, "b", right_of_view(800));
    arena.step();
    ASSERT_EQ(arena.controller.target, 2);

    // A dead target is watched through its death, however long it is silent.
    arena.player(2).respawn_countdown = 100;
    // 1000 ticks of silence would drop a living target, but a dead one is kept.
    arena.tick += 1000;
    arena.hear(3);
    arena.step();
    EXPECT_EQ(arena.controller.target, 2);

    arena.player(2).respawn_countdown = 0;
    arena.hear(2);
    // Though alive again and freshly heard, the target is dropped once it turns spectator, and the
    // controller moves to player 3.
    arena.player(2).ship = arena_settings::SPECTATOR_SHIP;
    arena.hear(3);
    arena.step();
    EXPECT_EQ(arena.controller.target, 3);

    (void)arena.players.remove_player(3);
    arena.step();
    EXPECT_EQ(arena.controller.mode, SpectateMode::Searching);
    EXPECT_TRUE(spectate_target_lost(arena.controller, arena.players));
}

TEST(SpectateController, WithNobodyToFollowTheKeysStillFlyTheView)
{
    SpectateArena arena;
    // With no candidates the view stays put until a movement key turns on the free camera.
    arena.step();
    EXPECT_EQ(arena.controller.mode, SpectateMode::Searching);
    EXPECT_EQ(arena.own().position, VIEW);
    arena.step(actions({ A::MoveRight }));
    EXPECT_EQ(arena.controller.mode, SpectateMode::FreeCamera);
    EXPECT_GT(arena.own().position.x, VIEW.x);
    EXPECT_EQ(arena.own().position.y, VIEW.y);
}

TEST(SpectateController, FreeCameraSpeedsAndGlide)
{
    struct Case {
        char const* name;
        input::ModifierBits modifiers;
        int32_t speed;
    };
    Case const cases[] = {
        { "plain", 0, 8000 },
        { "left Shift doubles it", input::MODIFIER_LSHIFT, 16'000 },
        { "right Shift doubles it", input::MODIFIER_RSHIFT, 16'000 },
        { "Ctrl does not", input::MODIFIER_LCTRL, 8000 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        SpectateArena arena;
        // Holding backward for 100 ticks reaches the steady speed, which points down the screen as
        // positive y.
        for (int i = 0; i < 100; ++i)
            arena.step(actions({ A::MoveBackward }, {}, c.modifiers));
        EXPECT_EQ(arena.own().velocity, (IntVec2 { 0, c.speed }));

        // Released, the camera glides down and stops once slower than 100 units a tick.
        int32_t previous = c.speed;
        int ticks = 0;
        // The 1000-tick cap stops a camera that never halts from hanging the test. Every tick must
        // slow it, and no nonzero speed may fall below 90.
        while (arena.own().velocity.y != 0 && ticks < 1000) {
            arena.step();
            EXPECT_LT(arena.own().velocity.y, previous);
            EXPECT_FALSE(arena.own().velocity.y != 0 && arena.own().velocity.y < 90);
            previous = arena.own().velocity.y;
            ++ticks;
        }
        // Once stopped, velocity and the sub-unit remainder are both zero, so a further tick
        // leaves the view in place.
        EXPECT_EQ(arena.own().velocity, IntVec2 {});
        EXPECT_EQ(arena.controller.camera_velocity, CameraVector {});
        EXPECT_EQ(arena.controller.camera_remainder, CameraVector {});
        int32_t const stopped_at = arena.own().position.y;
        arena.step();
        EXPECT_EQ(arena.own().position.y, stopped_at);
    }
}

TEST(SpectateController, TheCameraMovesByWholeUnitsAndKeepsTheRest)
{
    SpectateArena arena;
    arena.step(actions({ A::MoveRight, A::MoveForward }));
    // One tick with two keys moves each axis by 8000 × CAMERA_STEER_FACTOR. The position takes the
    // rounded whole units, and camera_remainder keeps the fraction for later ticks.
    float const step = 8000.0f * CAMERA_STEER_FACTOR;
    EXPECT_EQ(arena.own().position,
        (IntVec2 { VIEW.x + static_cast<int32_t>(std::round(step)), VIEW.y - static_cast<int32_t>(std::round(step)) }));
    EXPECT_FLOAT_EQ(arena.controller.camera_remainder.x, step - std::round(step));

    // Held against the map's edge, the view stops there.
    arena.own().position = { CAMERA_MAX_COORDINATE - 10, 5 };
    arena.step(actions({ A::MoveRight, A::MoveForward }));
    EXPECT_EQ(arena.own().position, (IntVec2 { CAMERA_MAX_COORDINATE, 0 }));
}

TEST(SpectateController, LeftAndRightHeldTogetherCancel)
{
    SpectateArena arena;
    // Opposite keys cancel to no movement, yet pressing them still switches to the free camera.
    arena.step(actions({ A::MoveLeft, A::MoveRight }));
    EXPECT_EQ(arena.own().position, VIEW);
    EXPECT_EQ(arena.controller.mode, SpectateMode::FreeCamera);
}

TEST(SpectateController, SpectateRequestsOncePerChange)
{
    SpectateArena arena;
    arena.add(2, "a", right_of_view(10));
    // Two steps following the same player send a single reliable request.
    arena.step();
    arena.step();
    Bytes const follow_two { 0x08, 0x02, 0x00 };
    EXPECT_EQ(arena.sink.reliable(), std::vector<Bytes> { follow_two });

    // The free camera follows nobody: said once.
    arena.step(actions({ A::MoveLeft }));
    arena.step(actions({ A::MoveLeft }));
    arena.step();
    Bytes const nobody { 0x08, 0xFF, 0xFF };
    EXPECT_EQ(arena.sink.reliable(), (std::vector<Bytes> { follow_two, nobody }));

    // Following again through the statbox.
    arena.selected = 2;
    // A statbox follow of the same player sends the follow request again, this time pinned.
    arena.step(actions({}, { A::SpectateFollow }));
    EXPECT_EQ(arena.sink.reliable(), (std::vector<Bytes> { follow_two, nobody, follow_two }));
    EXPECT_EQ(arena.controller.pinned, 1);
}

TEST(SpectateController, AFailedRequestIsLoggedAndTriedAgain)
{
    test::LogCapture log;
    SpectateArena arena;
    arena.add(2, "a", right_of_view(10));
    // Every send fails, so no request counts as sent, and each step retries and logs the size
    // error once.
    arena.sink.fail_with(net::packet::SendError { net::packet::SendErrorKind::InvalidPacketSize });
    arena.step();
    arena.step();
    EXPECT_EQ(arena.sink.reliable().size(), 2u);
    EXPECT_EQ(log.count("quellix::spectate_controller", "invalid packet send size"), 2u);
    EXPECT_EQ(arena.controller.request_sent, 0);
}

TEST(SpectateController, StatboxFollowNeedsAShip)
{
    SpectateArena arena;
    arena.add(2, "a", right_of_view(10));
    // A statbox follow of a spectator does nothing: the target stays the automatic pick and no
    // name is remembered.
    arena.add(3, "watching", right_of_view(800)).ship = arena_settings::SPECTATOR_SHIP;
    arena.step();
    arena.selected = 3;
    arena.step(actions({}, { A::SpectateFollow }));
    EXPECT_EQ(arena.controller.target, 2);
    EXPECT_EQ(arena.controller.remembered_name, std::nullopt);
}

TEST(SpectateController, TheRememberedPlayer)
{
    struct Case {
        char const* name;
        uint32_t spectating_for;
        bool followed_again;
    };
    Case const cases[] = {
        { "back in a ship soon: followed again, pinned", 100, true },
        { "back after 29 999 ticks", 29'999, true },
        { "spectating longer is forgotten", 30'000, false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        SpectateArena arena;
        arena.add(2, "Alice", right_of_view(800));
        arena.add(3, "Bob", right_of_view(10));
        arena.selected = 2;
        // Pinning Alice by statbox also remembers her name.
        arena.step(actions({}, { A::SpectateFollow }));
        ASSERT_EQ(arena.controller.target, 2);
        EXPECT_EQ(arena.controller.remembered_name, "Alice");

        // Alice spectates: the controller turns to Bob but remembers her.
        arena.player(2).ship = arena_settings::SPECTATOR_SHIP;
        uint32_t const left_at = arena.tick;
        arena.step();
        EXPECT_EQ(arena.controller.target, 3);
        EXPECT_EQ(arena.controller.remembered_stale, 1u);

        // The gap counts from the tick she left. The step at the later tick runs while she still
        // spectates; then she rejoins in ship 1, and both players are heard before the next step.
        arena.tick = left_at + c.spectating_for;
        arena.hear(3);
        arena.step();
        arena.player(2).ship = 1;
        arena.hear(2);
        arena.hear(3);
        arena.step();
        // Back within 29 999 ticks she is followed and pinned again; from 30 000 ticks on she is
        // forgotten and Bob stays.
        EXPECT_EQ(arena.controller.target, c.followed_again ? 2 : 3);
        EXPECT_EQ(arena.controller.pinned, c.followed_again ? 1 : 0);
    }
}

TEST(SpectateController, ARememberedNameMustStillBeThatPlayers)
{
    SpectateArena arena;
    arena.add(2, "Alice", right_of_view(800));
    arena.selected = 2;
    arena.step(actions({}, { A::SpectateFollow }));
    // Another player took the id.
    arena.player(2).name = "Mallory";
    arena.step();
    EXPECT_EQ(arena.controller.remembered_name, std::nullopt);
}

TEST(SpectateController, FlyingTheCameraForgetsTheRememberedPlayer)
{
    SpectateArena arena;
    arena.add(2, "Alice", right_of_view(800));
    arena.selected = 2;
    arena.step(actions({}, { A::SpectateFollow }));
    // Moving the camera abandons the target and clears the memory, and the view then counts as a
    // free camera for frequencies.
    arena.step(actions({ A::MoveLeft }));
    EXPECT_EQ(arena.controller.mode, SpectateMode::FreeCamera);
    EXPECT_EQ(arena.controller.remembered_name, std::nullopt);
    EXPECT_TRUE(spectate_target_lost(arena.controller, arena.players));
    EXPECT_TRUE(frequency_viewer(arena.controller).free_camera);
}

TEST(SpectateController, XRadar)
{
    SpectateArena arena;
    // Each press toggles XRadar and queues the matching sound.
    arena.step(actions({}, { A::XRadar }));
    EXPECT_EQ(arena.controller.xradar_on, 1);
    arena.step(actions({}, { A::XRadar }));
    EXPECT_EQ(arena.controller.xradar_on, 0);
    EXPECT_EQ(arena.controller.sound_events, (std::vector<uint8_t> { SOUND_XRADAR, SOUND_OFF }));

    // An arena without XRadar keeps it off every tick.
    arena.settings = ship_control_settings().u32(FIRST_WORD, 15 | NO_XRADAR_BIT).build();
    arena.controller.xradar_on = 1;
    arena.step(actions({}, { A::XRadar }));
    EXPECT_EQ(arena.controller.xradar_on, 0);
    EXPECT_EQ(arena.controller.sound_events.size(), 2u);
}

}
}
