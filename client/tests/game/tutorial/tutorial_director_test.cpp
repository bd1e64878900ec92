// The director: the lesson table, the goal tests, the advance, the commands, the greeting and the outbox lines.
#include "tutorial/tutorial_bench.h"

#include <gtest/gtest.h>

namespace quellix::tutorial {
namespace {

using test::tile_centre;
using test::TutorialBench;

// Indices into tutorial_stages(), in the table's order from the rotate lesson to the last one.
enum Stage : uint64_t {
    Rotate = 0,
    Thrust,
    Brake,
    Energy,
    Enemies,
    Bombs,
    Mines,
    Burst,
    Rocket,
    Thor,
    Repel,
    Radar,
    Chat,
    Esc,
    Duel,
    Done
};

TEST(TutorialStages, TheLessonsInOrderWithTheirMasksAndCompanions)
{
    struct Row {
        std::string_view id;
        TutorialGoal goal;
        uint8_t hud;
        CompanionMode companion;
        std::size_t dummies;
    };
    using G = TutorialGoal;
    using M = CompanionMode;
    // One row per lesson: its id, goal, HUD mask, companion mode and number of dummies.
    Row const rows[] = {
        { "rotate", G::Rotate, 0, M::Parked, 0 },
        { "thrust", G::Waypoints, 0, M::Parked, 0 },
        { "brake", G::HoldPosition, 0, M::Parked, 0 },
        { "energy", G::DrainEnergy, 1, M::Parked, 0 },
        { "enemies", G::DestroyTargets, 1, M::Parked, 2 },
        { "bombs", G::DestroyTargets, 1, M::Parked, 1 },
        { "mines", G::DestroyTargets, 1, M::Mine, 0 },
        { "burst", G::UseUpItem, 3, M::Circle, 0 },
        { "rocket", G::UseUpItem, 3, M::Circle, 0 },
        { "thor", G::UseUpItem, 3, M::Circle, 0 },
        { "repel", G::UseUpItem, 3, M::Escort, 0 },
        { "radar", G::Manual, 7, M::Circle, 0 },
        { "chat", G::SendChat, 15, M::Circle, 0 },
        { "esc", G::Manual, 15, M::Circle, 0 },
        { "duel", G::Duel, 63, M::Duel, 0 },
        { "done", G::Manual, 63, M::Circle, 0 },
    };
    auto const& stages = tutorial_stages();
    ASSERT_EQ(stages.size(), std::size(rows));
    for (std::size_t index = 0; index < stages.size(); ++index) {
        SCOPED_TRACE(rows[index].id);
        EXPECT_EQ(stages[index].id, rows[index].id);
        EXPECT_EQ(stages[index].goal, rows[index].goal);
        EXPECT_EQ(stages[index].hud_mask, rows[index].hud);
        EXPECT_EQ(stages[index].companion, rows[index].companion);
        EXPECT_EQ(stages[index].dummies.size(), rows[index].dummies);
        // Only the Esc lesson is marked as a menu stage.
        EXPECT_EQ(stages[index].menu_stage, index == Esc);
        // Lessons whose goal comes up to DestroyTargets in enum order list their allowed actions;
        // lessons with later goals leave the list empty.
        EXPECT_EQ(stages[index].allowed_actions.empty(), stages[index].goal > G::DestroyTargets);
    }
    using A = input::InputAction;
    // The rotate lesson allows turning only, and the bombs and mines lessons add their own weapon
    // last.
    EXPECT_EQ(stages[Rotate].allowed_actions, (std::vector { A::MoveLeft, A::MoveRight }));
    EXPECT_EQ(stages[Bombs].allowed_actions.back(), A::Bomb);
    EXPECT_EQ(stages[Mines].allowed_actions.back(), A::Mine);
}

TEST(TutorialDirector, RotationCountsOneDirectionAndResetsOnAChange)
{
    struct Case {
        char const* name;
        /// Rotations the pilot shows at successive tests (the first only sets the reference).
        std::vector<int> rotations;
        int32_t total;
        bool met;
    };
    // steps gives count + 1 rotations starting at from, moving by step and wrapped into 0 to 39;
    // steps(30, 5, -1) is 30, 29, 28, 27, 26, 25.
    auto steps = [](int from, int count, int step) {
        std::vector<int> out;
        for (int i = 0; i <= count; ++i)
            out.push_back(((from + i * step) % 40 + 40) % 40);
        return out;
    };
    // join drops the first value of b, which repeats the last of a, so no tick without a turn is
    // slipped in at the change.
    auto join = [](std::vector<int> a, std::vector<int> const& b) {
        a.insert(a.end(), b.begin() + 1, b.end());
        return a;
    };
    // A change of direction resets the total, so right 30 then left 5 leaves -5; a total of 40
    // either way meets the goal, and a jump of exactly 20 is taken as -20.
    Case const cases[] = {
        { "right 30, left 5", join(steps(0, 30, 1), steps(30, 5, -1)), -5, false },
        { "right 30, left 5, right 40", join(join(steps(0, 30, 1), steps(30, 5, -1)), steps(25, 40, 1)), 40, true },
        { "right 39", steps(0, 39, 1), 39, false },
        { "left 40 across zero", steps(5, 40, -1), -40, true },
        { "a jump of exactly 20 counts as -20", { 0, 20 }, -20, false },
        { "a jump of 19 counts as +19", { 0, 19 }, 19, false },
        { "standing still", { 7, 7, 7, 7 }, 0, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TutorialBench bench;
        // The first rotation is set before the start so the lesson takes it as its reference.
        bench.own().rotation = static_cast<uint8_t>(c.rotations.front());
        bench.start_stage(Rotate);
        for (std::size_t i = 1; i < c.rotations.size(); ++i) {
            bench.own().rotation = static_cast<uint8_t>(c.rotations[i]);
            bench.tick();
        }
        EXPECT_EQ(bench.director.rotation_total, c.total);
        EXPECT_EQ(bench.director.stage_complete, c.met);
    }
}

TEST(TutorialDirector, WaypointsCountOnlyInOrderAndOnePerTick)
{
    TutorialBench bench;
    bench.start_stage(Thrust);
    // The waypoints are tiles (528, 496), (496, 496) and (512, 524) in that order, so standing on
    // the third first counts nothing.
    bench.own().position = tile_centre(512, 524);
    bench.tick(3);
    EXPECT_EQ(bench.director.waypoints_reached, 0u) << "the third waypoint first counts nothing";

    bench.own().position = tile_centre(528, 496);
    // 18000 units from the centre is still within reach; 18001 is not.
    bench.own().position.x += 18000; // the edge of the reach still counts
    bench.tick();
    EXPECT_EQ(bench.director.waypoints_reached, 1u);
    bench.own().position = tile_centre(496, 496);
    bench.own().position.y += 18001; // just outside
    bench.tick();
    EXPECT_EQ(bench.director.waypoints_reached, 1u);
    // At most one waypoint counts per tick, so the second and third need a tick each.
    bench.own().position = tile_centre(496, 496);
    bench.tick();
    bench.own().position = tile_centre(512, 524);
    bench.tick();
    EXPECT_EQ(bench.director.waypoints_reached, 3u);
    EXPECT_TRUE(bench.director.stage_complete) << "met in the tick that reaches the last";

    TutorialBench dead;
    dead.start_stage(Thrust);
    dead.own().position = tile_centre(528, 496);
    dead.own().position_valid = 0;
    dead.tick();
    EXPECT_EQ(dead.director.waypoints_reached, 0u) << "a ship without a position reaches nothing";
}

TEST(TutorialDirector, TheBrakeHoldRestartsWhenTheShipLeavesForOneTick)
{
    TutorialBench bench;
    bench.start_stage(Brake);
    // The hold point is tile (512, 500); 499 ticks there are not yet enough.
    bench.own().position = tile_centre(512, 500);
    bench.tick(499);
    EXPECT_FALSE(bench.director.stage_complete);
    // Moving 20000 units off for a single tick breaks the hold.
    bench.own().position.y += 20000;
    bench.tick();
    bench.own().position = tile_centre(512, 500);
    // The hold restarts on the return, so 500 more ticks fall short and the next one meets it.
    bench.tick(500);
    EXPECT_FALSE(bench.director.stage_complete) << "the hold began again at the return";
    bench.tick();
    EXPECT_TRUE(bench.director.stage_complete);
}

TEST(TutorialDirector, TheEnergyLessonNeedsLessThanFifty)
{
    struct Case {
        uint32_t energy;
        bool ship;
        bool met;
    };
    // Energy is in thousandths, so 49'999 is below 50 and meets the goal while 50'000 does not;
    // with no ship the goal is never met.
    for (auto const c : { Case { 50'000, true, false }, Case { 49'999, true, true }, Case { 0, false, false } }) {
        SCOPED_TRACE(c.energy);
        TutorialBench bench;
        bench.start_stage(Energy);
        // arena() reads with_ship on every tick, so changing it after the start still takes
        // effect.
        bench.with_ship = c.ship;
        bench.ship.energy = c.energy;
        bench.tick();
        EXPECT_EQ(bench.director.stage_complete, c.met);
        // The energy that met the goal is kept while the ship recharges, until the next lesson.
        EXPECT_EQ(bench.director.goal_energy, c.met ? std::optional(c.energy) : std::nullopt);
        if (!c.met)
            continue;
        // Recharging past 50 does not undo the goal or its kept value.
        bench.ship.energy = 60'000;
        bench.tick();
        EXPECT_EQ(bench.director.goal_energy, c.energy);
        bench.tick(200);
        EXPECT_EQ(bench.director.current_stage, Enemies);
        EXPECT_EQ(bench.director.goal_energy, std::nullopt);
    }
}

TEST(TutorialDirector, UsedLinesFollowTheItemCountAndADeathRestoresThree)
{
    TutorialBench bench;
    bench.ship.bursts = 0;
    // Setting current_stage directly instead of using start_stage keeps the stage line in the
    // outbox.
    bench.director.current_stage = Burst;
    bench.tick();
    // The stage line gives the lesson's id, its index, the number of lessons and the count of
    // items handed out.
    EXPECT_EQ(bench.lines_of("stage"),
        (std::vector<std::string> { R"({"kind":"stage","id":"burst","index":7,"count":16,"n":3})" }));
    EXPECT_EQ(bench.ship.bursts, 3) << "the lesson hands out three";
    EXPECT_TRUE(bench.lines_of("used").empty()) << "three is the count already shown";
    bench.take_lines();

    // A used line appears only when the item count differs from the last count shown.
    for (uint8_t left : { 2, 1 }) {
        bench.ship.bursts = left;
        bench.tick();
    }
    EXPECT_EQ(bench.lines_of("used"),
        (std::vector<std::string> { R"({"kind":"used","left":2})", R"({"kind":"used","left":1})" }));
    bench.take_lines();

    // Dying with one left: the ship comes back empty, and the lesson gives three again.
    bench.own().respawn_countdown = 50;
    bench.tick();
    EXPECT_TRUE(bench.director.died_in_item_stage);
    bench.own().respawn_countdown = 0;
    bench.ship.bursts = 0;
    // After the respawn the lesson restores three bursts and shows that count, so the empty ship
    // does not meet the goal.
    bench.tick();
    EXPECT_EQ(bench.ship.bursts, 3);
    EXPECT_FALSE(bench.director.stage_complete);
    EXPECT_EQ(bench.lines_of("used"), (std::vector<std::string> { R"({"kind":"used","left":3})" }));
    bench.take_lines();

    for (uint8_t left : { 2, 1, 0 }) {
        bench.ship.bursts = left;
        bench.tick();
    }
    // Using the last one meets the goal in the same tick.
    EXPECT_EQ(bench.lines_of("used").back(), R"({"kind":"used","left":0})");
    EXPECT_TRUE(bench.director.stage_complete);
}

TEST(TutorialDirector, ALessonEndsTwoHundredTicksAfterItsGoal)
{
    TutorialBench bench;
    bench.start_stage(Energy);
    bench.ship.energy = 0;
    // Energy 0 meets the goal on this tick.
    bench.tick();
    ASSERT_TRUE(bench.director.stage_complete);
    // The lesson moves on 200 ticks after its goal, and the next one starts on the tick after
    // that, which also refills the ship's energy.
    bench.tick(199);
    EXPECT_EQ(bench.director.current_stage, Energy);
    bench.tick();
    EXPECT_EQ(bench.director.current_stage, Enemies);
    EXPECT_FALSE(bench.director.stage_started);
    bench.tick();
    EXPECT_TRUE(bench.director.stage_started);
    EXPECT_EQ(bench.ship.energy, bench.ship.maximum_energy) << "the enemies lesson starts with full energy";
}

TEST(TutorialDirector, AdvanceMovesOnOnlyFromTheLessonsThatWaitForIt)
{
    // Only the lessons with a manual goal (Radar, Esc, Done) obey advance; every other lesson
    // stays where it is.
    for (uint64_t stage = 0; stage < STAGE_COUNT; ++stage) {
        SCOPED_TRACE(tutorial_stages()[stage].id);
        TutorialBench bench;
        bench.start_stage(stage);
        tutorial_command(bench.director, "advance");
        bool const manual = stage == Radar || stage == Esc || stage == Done;
        // Advance on the last lesson ends the tutorial instead of moving past it, and writes one
        // complete line.
        if (stage == Done) {
            EXPECT_TRUE(bench.director.pace.done);
            EXPECT_EQ(bench.director.current_stage, Done);
            EXPECT_EQ(bench.take_lines(), (std::vector<std::string> { R"({"kind":"complete"})" }));
        } else {
            EXPECT_EQ(bench.director.current_stage, manual ? stage + 1 : stage);
            EXPECT_FALSE(bench.director.pace.done);
        }
    }
}

TEST(TutorialDirector, SkipEndsOnceAndRevealAlwaysSpeaks)
{
    TutorialBench bench;
    bench.start_stage(Thrust);
    // pause sets paused; the skip below clears it again.
    tutorial_command(bench.director, "pause");
    EXPECT_TRUE(bench.director.pace.paused);
    // Commands are compared as exact strings, so a wrong case or a trailing space does nothing.
    tutorial_command(bench.director, "Skip");
    tutorial_command(bench.director, "skip ");
    EXPECT_FALSE(bench.director.pace.done) << "commands are compared whole and case-sensitively";
    tutorial_command(bench.director, "skip");
    EXPECT_TRUE(bench.director.pace.done);
    EXPECT_FALSE(bench.director.pace.paused);
    EXPECT_EQ(bench.director.hud_mask, HUD_ALL);
    // Once done, neither skip nor advance writes anything more, so the outbox holds one skip line;
    // reveal writes a line every time.
    tutorial_command(bench.director, "skip");
    tutorial_command(bench.director, "advance");
    EXPECT_EQ(bench.take_lines(), (std::vector<std::string> { R"({"kind":"skip"})" }));
    tutorial_command(bench.director, "reveal");
    tutorial_command(bench.director, "reveal");
    EXPECT_EQ(bench.take_lines(), (std::vector<std::string> { R"({"kind":"reveal"})", R"({"kind":"reveal"})" }));

    TutorialBench handed;
    handed.start_stage(Energy);
    // After a handover, skip leaves the lesson's HUD mask in place; reveal still shows everything.
    tutorial_command(handed.director, "handover");
    tutorial_command(handed.director, "skip");
    EXPECT_EQ(handed.director.hud_mask, hud_bit(HudElement::Energy)) << "a handover keeps the lesson's HUD at the end";
    tutorial_command(handed.director, "reveal");
    EXPECT_EQ(handed.director.hud_mask, HUD_ALL) << "but not at a reveal";
}

TEST(TutorialDirector, AfterTheEndOnlyTheShipsMove)
{
    TutorialBench bench;
    bench.start_stage(Energy);
    tutorial_command(bench.director, "skip");
    bench.take_lines();
    // Energy 0 would meet the energy goal if goals were still checked.
    bench.ship.energy = 0;
    bench.tick(300);
    EXPECT_TRUE(bench.take_lines().empty()) << "no state, stage or goal work once done";
    EXPECT_EQ(bench.director.current_stage, Energy);
    // The companion keeps circling after the end.
    EXPECT_NE(bench.companion().velocity, player::IntVec2 {}) << "the companion circles";
}

TEST(TutorialDirector, TheGreetingIsQueuedOnceInTheChatLesson)
{
    TutorialBench bench;
    bench.start_stage(Radar);
    // The greeting does nothing in the radar lesson.
    tutorial_greeting(bench.director);
    EXPECT_TRUE(bench.director.delayed_chat.empty()) << "only the chat lesson answers";

    bench.start_stage(Chat);
    // A second call in the chat lesson queues nothing more.
    tutorial_greeting(bench.director);
    tutorial_greeting(bench.director);
    ASSERT_EQ(bench.director.delayed_chat.size(), 1u);
    // The greeting is sent as the companion, due 130 ticks after the pace's last tick.
    EXPECT_EQ(bench.director.delayed_chat[0],
        (DelayedChat { std::string(GREETING_TEXT), COMPANION_ID, bench.director.pace.last_tick + 130 }));
    // The queued greeting meets the chat lesson's goal on the next tick.
    bench.tick();
    EXPECT_TRUE(bench.director.stage_complete);
}

TEST(TutorialDirector, AStageStartClearsEveryWeaponInFlight)
{
    TutorialBench bench;
    bench.start_stage(Energy);
    // One weapon from the pilot and one from the companion.
    for (player::PlayerId owner : { player::PlayerId { 1 }, COMPANION_ID }) {
        simulation::Weapon weapon;
        weapon.owner = owner;
        weapon.description.type = simulation::WEAPON_BOMB;
        bench.weapons.weapons.push_back(weapon);
    }
    bench.tick();
    EXPECT_EQ(bench.weapons.weapons.size(), 2u) << "a running lesson leaves them";
    // advance_tutorial_stage moves to the next lesson without starting it; the start on the next
    // tick clears every weapon, whoever owns it.
    advance_tutorial_stage(bench.director);
    bench.tick();
    EXPECT_TRUE(bench.weapons.weapons.empty());
}

TEST(TutorialDirector, TheStateLineComesEveryTenTicksWithTwoDecimals)
{
    TutorialBench bench;
    // 8'200'000 / 16000 is 512.5 and 8'008'000 / 16000 is 500.5, the tile coordinates the state
    // line writes with two decimals.
    bench.own().position = { 8'200'000, 8'008'000 };
    // The bench starts at tick 1000, so the first state line comes on the tenth tick, at 1010.
    bench.tick(9);
    EXPECT_TRUE(bench.lines_of("state").empty());
    bench.tick();
    EXPECT_EQ(bench.lines_of("state"), (std::vector<std::string> { R"({"kind":"state","x":512.50,"y":500.50})" }));
    // A pilot without a valid position gets no state line.
    bench.own().position_valid = 0;
    bench.take_lines();
    bench.tick(10);
    EXPECT_TRUE(bench.lines_of("state").empty()) << "no line without a position";
}

TEST(TutorialDirector, AnchorsAreReportedOncePerChange)
{
    TutorialBench bench;
    HudAnchors layout {};
    // The first call reports the layout even when every slot is absent.
    drain_tutorial_outbox(bench.director, layout);
    EXPECT_EQ(bench.take_lines(), (std::vector<std::string> { R"({"kind":"anchors"})" }))
        << "the first call reports even an empty layout";

    // Present anchors are written as whole numbers in slot order, so 10.4 becomes 10; absent ones,
    // like Chat here, are left out.
    layout[HudSlot::Radar] = { true, 10.4f, 20.0f, 100.0f, 100.0f };
    layout[HudSlot::Menu] = { true, 1.0f, 2.0f, 3.0f, 4.0f };
    layout[HudSlot::Chat] = { false, 5.0f, 5.0f, 5.0f, 5.0f };
    drain_tutorial_outbox(bench.director, layout);
    // An unchanged layout writes nothing, so the second call adds no line.
    drain_tutorial_outbox(bench.director, layout);
    EXPECT_EQ(bench.take_lines(),
        (std::vector<std::string> { R"({"kind":"anchors","radar":[10,20,100,100],"menu":[1,2,3,4]})" }));

    layout[3].x = 6.0f; // an absent anchor's numbers do not matter
    drain_tutorial_outbox(bench.director, layout);
    EXPECT_TRUE(bench.take_lines().empty());

    // Slot 0 is the radar; a NaN never compares equal, so each call counts as a change.
    layout[0].width = std::numeric_limits<float>::quiet_NaN();
    drain_tutorial_outbox(bench.director, layout);
    drain_tutorial_outbox(bench.director, layout);
    EXPECT_EQ(bench.take_lines(),
        (std::vector<std::string> { R"({"kind":"anchors","radar":[10,20,0,100],"menu":[1,2,3,4]})",
            R"({"kind":"anchors","radar":[10,20,0,100],"menu":[1,2,3,4]})" }))
        << "a NaN is a change every time, and is written as 0 so the line stays JSON";
}

TEST(TutorialDirector, AMissingShipOrPilotMeetsNothing)
{
    TutorialBench bench;
    // Without a ship the burst lesson's goal stays unmet, even after 300 ticks.
    bench.with_ship = false;
    bench.start_stage(Burst);
    bench.tick(300);
    EXPECT_FALSE(bench.director.stage_complete);
    (void)bench.players.remove_player(1);
    bench.start_stage(Rotate);
    bench.tick(10);
    EXPECT_EQ(bench.director.rotation_total, 0);
}

}
}
