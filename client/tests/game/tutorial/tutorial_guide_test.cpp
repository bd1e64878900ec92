// The guide: its keys, its texts with the bound keys, and the progress it reads from the outbox lines.
#include "tutorial/tutorial_bench.h"
#include "tutorial/tutorial_guide.h"

#include "input/key_map.h"

#include <gtest/gtest.h>

namespace quellix::tutorial {
namespace {

using test::TutorialBench;

// Builds a fresh map with the game's default bindings. Each test calls it for its own copy, so a
// test that rebinds keys leaves the others untouched.
input::KeyMap default_keys()
{
    input::KeyMap keys;
    input::bind_default_keys(keys);
    return keys;
}

TEST(TutorialGuide, ItsKeysAreFreeInTheDefaultKeyMap)
{
    auto const keys = default_keys();
    for (auto const key : { GUIDE_ADVANCE_KEY, GUIDE_SKIP_KEY }) {
        SCOPED_TRACE(input::key_code_name(key));
        // Walks all sixteen values of the four modifier bits. The check fails only when the key is
        // bound with no modifier, so a binding under a modifier such as Alt is allowed.
        for (input::ModifierBits modifiers = 0; modifiers < 16; ++modifiers)
            EXPECT_TRUE(keys.actions_for_key(key, modifiers).empty() || modifiers != 0) << "bound without a modifier";
        // Repeats the modifier-free case on its own, so a failure here names the bare key
        // directly.
        EXPECT_TRUE(keys.actions_for_key(key, 0).empty());
        // If the key produced text, typing in the chat lesson could send an advance or skip
        // command by accident.
        EXPECT_FALSE(input::is_text_key(key)) << "typing a chat line never presses it";
    }
}

TEST(TutorialGuide, EveryLessonHasATitleAndInstructionsWithItsKeys)
{
    auto const keys = default_keys();
    TutorialBench bench;
    // Sets the stage index on the director directly rather than flying there, so every lesson's
    // text is checked without playing it.
    for (uint64_t stage = 0; stage < STAGE_COUNT; ++stage) {
        bench.director.current_stage = stage;
        // Passes empty progress, so the guide shows only what the director and the key map supply.
        auto const guide = tutorial_guide(bench.director, {}, keys);
        SCOPED_TRACE(guide.title);
        EXPECT_FALSE(guide.title.empty());
        EXPECT_GE(guide.lines.size(), 1u);
        EXPECT_LE(guide.lines.size(), 3u);
        for (auto const& line : guide.lines) {
            // A leftover brace would mean a key placeholder was never filled in. "(no key)" would
            // mean the default map leaves some named action unbound.
            EXPECT_EQ(line.find('{'), std::string::npos) << line;
            EXPECT_EQ(line.find("(no key)"), std::string::npos) << line;
        }
        // The radar and menu lessons name the keys that show them.
        if (stage == 11) {
            // Stage indices start at zero, so stage 11 here is shown to the player as lesson 12.
            EXPECT_NE(guide.lines.back().find("Hold Alt"), std::string::npos) << guide.lines.back();
        }
        if (stage == 13) {
            // rfind with position 0 only matches at the start, so this checks that the first line
            // begins with the Escape sentence.
            EXPECT_EQ(guide.lines.front().rfind("Escape opens the game menu", 0), 0u) << guide.lines.front();
            // The lesson holds the menu open, where Escape cannot close it: the words name what the keys do there.
            EXPECT_EQ(guide.lines.back(), "Here it stays open: G opens the settings and Escape closes them again.");
            // Escape cannot close the held menu in this lesson, so any line telling the player
            // that a key "closes it" would be false.
            for (auto const& line : guide.lines)
                EXPECT_EQ(line.find("closes it"), std::string::npos) << line;
        }
        // The label counts from one and hardcodes the total of 16. For example, stage 0 gives
        // "Lesson 1 of 16".
        EXPECT_EQ(guide.lesson, "Lesson " + std::to_string(stage + 1) + " of 16");
        // Only these three lessons offer an advance command, always on F8. The skip command on F9
        // is offered in every lesson until the tutorial ends.
        bool const waits = stage == 11 || stage == 13 || stage == 15;
        EXPECT_EQ(guide.advance.has_value(), waits);
        if (waits) {
            EXPECT_EQ(guide.advance->command, "advance");
            EXPECT_EQ(guide.advance->key_label, "F8");
        }
        ASSERT_TRUE(guide.skip);
        EXPECT_EQ(guide.skip->command, "skip");
        EXPECT_EQ(guide.skip->key_label, "F9");
    }
    bench.director.current_stage = 0;
    // Both turning actions are written with their default key names in place of the placeholders.
    EXPECT_EQ(tutorial_guide(bench.director, {}, keys).lines[0], "Hold Left or Right to turn your ship.");

    // This map binds only MoveLeft, to J. MoveRight has no key, so its placeholder becomes "(no
    // key)", which shows the text reads the map it is given.
    input::KeyMap rebound;
    rebound.bind_key(input::KeyCode::KeyJ, 0, input::InputAction::MoveLeft);
    EXPECT_EQ(tutorial_guide(bench.director, {}, rebound).lines[0], "Hold J or (no key) to turn your ship.")
        << "the texts follow the player's key map";
}

// A lesson that lets the ship thrust but not brake says so, naming the player's key for reverse thrust, and what
// slows the ship instead: a newcomer who tries to brake on the way to the pads would otherwise find the key dead.
TEST(TutorialGuide, TheLessonWithoutBrakesSaysSo)
{
    // Lambda that reports whether a stage lists an action among the actions it allows.
    auto const& stages = tutorial_stages();
    auto const allows = [](TutorialStage const& stage, input::InputAction action) {
        return std::find(stage.allowed_actions.begin(), stage.allowed_actions.end(), action)
            != stage.allowed_actions.end();
    };
    input::KeyMap rebound;
    rebound.bind_key(input::KeyCode::KeyS, 0, input::InputAction::MoveBackward);
    std::size_t without_brakes = 0;
    TutorialBench bench;
    for (uint64_t index = 0; index < STAGE_COUNT; ++index) {
        auto const& stage = stages[index];
        // Keeps only lessons whose goal comes at or before DestroyTargets in the enum's order, and
        // which allow forward thrust but not reverse thrust.
        if (stage.goal > TutorialGoal::DestroyTargets || !allows(stage, input::InputAction::MoveForward)
            || allows(stage, input::InputAction::MoveBackward))
            continue;
        SCOPED_TRACE(stage.id);
        // Counted so that the last check can confirm exactly one lesson matched this filter.
        ++without_brakes;
        bench.director.current_stage = index;
        // In the default map reverse thrust is on Down, so the note names Down.
        auto const lines = tutorial_guide(bench.director, {}, default_keys()).lines;
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "No brakes yet (Down comes next): turn around and thrust to slow down."),
            lines.end());
        // The rebound map puts reverse thrust on S alone, so the same note must name S instead.
        auto const own = tutorial_guide(bench.director, {}, rebound).lines;
        EXPECT_NE(
            std::find(own.begin(), own.end(), "No brakes yet (S comes next): turn around and thrust to slow down."),
            own.end())
            << "the player's own key";
    }
    EXPECT_EQ(without_brakes, 1u) << "the thrust lesson";
}

TEST(TutorialGuide, ProgressComesFromTheOutboxLines)
{
    auto const keys = default_keys();
    // Each case feeds its outbox lines into one progress record in order, then renders the guide
    // at the given stage.
    struct Case {
        char const* name;
        uint64_t stage;
        std::vector<std::string> lines;
        std::string progress;
    };
    // Duel example: a hit line with "left":1 out of 3 hits gives 3 - 1 = 2, so "Hits 2 of 3". The
    // "used" line works the same way and shows the rockets left as sent.
    Case const cases[] = {
        { "targets", 4,
            { R"({"kind":"stage","id":"enemies","index":4,"count":16})",
                R"({"kind":"progress","id":"enemies","value":1})" },
            "Targets 1 of 2" },
        { "a wrong weapon", 5, { R"({"kind":"stage","id":"bombs","index":5,"count":16})", R"({"kind":"deflect"})" },
            "That weapon glances off: use the one this lesson teaches." },
        { "items", 8, { R"({"kind":"stage","id":"rocket","index":8,"count":16,"n":3})", R"({"kind":"used","left":2})" },
            "Rockets left: 2" },
        { "duel hits", 14, { R"({"kind":"stage","id":"duel","index":14,"count":16})", R"({"kind":"hit","left":1})" },
            "Hits 2 of 3" },
        { "a new lesson forgets the last one's progress", 5,
            { R"({"kind":"progress","id":"enemies","value":2})",
                R"({"kind":"stage","id":"bombs","index":5,"count":16})" },
            "Targets 0 of 1" },
        { "lines about another lesson are not shown", 5,
            { R"({"kind":"stage","id":"enemies","index":4,"count":16})",
                R"({"kind":"progress","id":"enemies","value":1})" },
            "Targets 0 of 1" },
        { "what is not a line of ours is passed over", 4,
            { R"({"kind":"stage","id":"enemies","index":4,"count":16})", "garbage", R"({"kind":"used","left":x})",
                R"({"kind":"state","x":512.00,"y":500.00})" },
            "Targets 0 of 2" },
    };
    // A new progress record and bench for each case, so lines from one case cannot carry into the
    // next.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        GuideProgress progress;
        for (auto const& line : c.lines)
            read_outbox_line(progress, line);
        TutorialBench bench;
        // When the outbox lines describe a different lesson from the director's stage, the guide
        // shows that lesson's starting count instead.
        bench.director.current_stage = c.stage;
        EXPECT_EQ(tutorial_guide(bench.director, progress, keys).progress, c.progress);
    }
}

TEST(TutorialGuide, TheEndAndTheKeys)
{
    auto const keys = default_keys();
    TutorialBench bench;
    bench.director.current_stage = 11;
    // Stage 11 offers both commands, so each guide key maps to its command. Any other key, such as
    // Escape, maps to nothing.
    EXPECT_EQ(guide_command_for_key(bench.director, GUIDE_ADVANCE_KEY), "advance");
    EXPECT_EQ(guide_command_for_key(bench.director, GUIDE_SKIP_KEY), "skip");
    EXPECT_FALSE(guide_command_for_key(bench.director, input::KeyCode::Escape));
    bench.director.current_stage = 12;
    // The chat lesson finishes by itself when its goal is met, so the advance key does nothing
    // there.
    EXPECT_FALSE(guide_command_for_key(bench.director, GUIDE_ADVANCE_KEY)) << "the chat lesson ends by itself";

    GuideProgress progress;
    // The skip command makes the director write outbox lines. take_lines drains them, and reading
    // them sets the progress record's end to "skip".
    tutorial_command(bench.director, "skip");
    for (auto const& line : bench.take_lines())
        read_outbox_line(progress, line);
    EXPECT_EQ(progress.ended, "skip");
    // Once progress records an end, the guide shows the closing screen and offers neither command.
    auto const guide = tutorial_guide(bench.director, progress, keys);
    EXPECT_TRUE(guide.finished);
    EXPECT_EQ(guide.title, "Tutorial over");
    EXPECT_EQ(guide.lines, std::vector<std::string> { "Fly on as long as you like; Escape then Q leaves." })
        << "no menu is promised";
    EXPECT_FALSE(guide.skip);
    EXPECT_FALSE(guide.advance);
    // After the skip, the director no longer maps the skip key to a command either.
    EXPECT_FALSE(guide_command_for_key(bench.director, GUIDE_SKIP_KEY));
}

TEST(TutorialGuide, ThePadsItNamesCarryTheirMarks)
{
    auto const keys = default_keys();
    struct Case {
        char const* name;
        uint64_t stage;
        uint64_t reached;
        bool complete;
        std::vector<GuidePad> pads;
    };
    // In the thrust lesson the pad marked next is the one at index waypoints_reached. For example,
    // with 2 reached the third pad is next; once the stage is complete, no pad is.
    Case const cases[] = {
        { "the thrust lesson numbers its pads; the first is next", 1, 0, false,
            { { { 528, 496 }, "1", true }, { { 496, 496 }, "2", false }, { { 512, 524 }, "3", false } } },
        { "then the third", 1, 2, false,
            { { { 528, 496 }, "1", false }, { { 496, 496 }, "2", false }, { { 512, 524 }, "3", true } } },
        { "all reached: none is next", 1, 3, true,
            { { { 528, 496 }, "1", false }, { { 496, 496 }, "2", false }, { { 512, 524 }, "3", false } } },
        { "the brake pad is marked h", 2, 0, false, { { { 512, 500 }, "h", true } } },
        { "the energy lesson names no pad", 3, 0, false, {} },
    };
    // Positions come from the lesson's own layout, so only the stage and the director's counters
    // vary between cases.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TutorialBench bench;
        bench.director.current_stage = c.stage;
        bench.director.waypoints_reached = c.reached;
        bench.director.stage_complete = c.complete;
        EXPECT_EQ(tutorial_guide(bench.director, {}, keys).pads, c.pads);
    }
}

TEST(TutorialGuide, TheShipsALessonsHitsCountAreItsTargets)
{
    auto const keys = default_keys();
    // Two fixed positions that cases place ships at, so each expected target can be matched by
    // where it is.
    player::IntVec2 const here { 8'200'000, 8'000'000 };
    player::IntVec2 const there { 8'300'000, 7'900'000 };
    struct Case {
        char const* name;
        uint64_t stage;
        std::vector<player::PlayerId> dummies;
        std::vector<GuideShip> ships;
        bool complete;
        std::vector<GuideTarget> targets;
    };
    // A ship counts as a target only when the director lists its id as a dummy in that lesson, or
    // when it is ship 2 in a lesson that shows a "Drone". Ship 2 is not shown while it sits at
    // COMPANION_DOCK, nor once the lesson is met.
    Case const cases[] = {
        { "the targets lesson's live target", 4, { 16 }, { { 16, here } }, false, { { here, "Target" } } },
        { "a destroyed one is gone from the ships", 4, { 16 }, {}, false, {} },
        { "the bombs lesson's target, not the drone", 5, { 18 }, { { 2, there }, { 18, here } }, false,
            { { here, "Target" } } },
        { "a ship that is no target of the director's", 5, { 18 }, { { 17, there } }, false, {} },
        { "the lesson met", 4, { 16 }, { { 16, here } }, true, {} },
        { "the mines lesson's drone", 6, {}, { { 2, there } }, false, { { there, "Drone" } } },
        { "the drone waiting at its dock", 6, {}, { { 2, COMPANION_DOCK } }, false, {} },
        { "the duel's drone", 14, {}, { { 2, here } }, false, { { here, "Drone" } } },
        { "the repel lesson's drone drops bombs: no target", 10, {}, { { 2, here } }, false, {} },
        { "the energy lesson has none", 3, { 16 }, { { 16, here } }, false, {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TutorialBench bench;
        bench.director.current_stage = c.stage;
        bench.director.stage_complete = c.complete;
        for (auto const id : c.dummies)
            bench.director.dummies.push_back({ false, 0, 0, id, true });
        GuideFacts facts;
        facts.ships = c.ships;
        // Targets come from the ships passed in the facts, so a destroyed dummy missing from that
        // list is not shown even though the director still lists it.
        EXPECT_EQ(tutorial_guide(bench.director, {}, keys, facts).targets, c.targets);
    }
}

TEST(TutorialGuide, EachLessonCountsItsProgressFromTheDirectorAndTheSession)
{
    auto const keys = default_keys();
    struct Case {
        char const* name;
        uint64_t stage;
        // A plain function pointer: each case's lambda captures nothing, so it converts to one.
        void (*set_up)(TutorialDirector&, GuideFacts&);
        std::string progress;
    };
    // A rotation of -10 reads as 25%, so turning in the negative direction counts toward the
    // circle as well.
    Case const cases[] = {
        { "a quarter of the circle", 0, [](TutorialDirector& d, GuideFacts&) { d.rotation_total = -10; },
            "Circle 25% turned" },
        { "the pad to fly to", 1, [](TutorialDirector& d, GuideFacts&) { d.waypoints_reached = 1; }, "Pad 2 of 3" },
        { "every pad", 1,
            [](TutorialDirector& d, GuideFacts&) {
                // With all 3 pads reached and the stage complete, the line sums up instead of
                // naming a next pad.
                d.waypoints_reached = 3;
                d.stage_complete = true;
            },
            "All 3 pads reached" },
        { "not on the brake pad", 2, [](TutorialDirector&, GuideFacts& f) { f.tick = 5000; },
            "On the pad: 0 of 5 seconds" },
        { "holding for 2.5 seconds", 2,
            [](TutorialDirector& d, GuideFacts& f) {
                d.hold_active = true;
                // 250 ticks between hold_start and tick are 2.5 seconds, shown as 2: whole seconds
                // rounded down.
                d.hold_start = 4750;
                f.tick = 5000;
            },
            "On the pad: 2 of 5 seconds" },
        { "the energy now", 3, [](TutorialDirector&, GuideFacts& f) { f.energy = 812'999; },
            "Energy 812 (the goal: below 50)" },
        // The ship recharges while the next lesson waits: the guide shows the energy that met the goal.
        { "the energy that met the goal", 3,
            [](TutorialDirector& d, GuideFacts& f) {
                d.stage_complete = true;
                // After the goal is met the recharged live energy is ignored. 48,500 divided by
                // 1000 and rounded down reads 48.
                d.goal_energy = 48'500;
                f.energy = 60'000;
            },
            "Energy 48 (the goal: below 50)" },
        { "no targets hit yet", 4, [](TutorialDirector&, GuideFacts&) {}, "Targets 0 of 2" },
        { "the items the lesson hands out", 7, [](TutorialDirector&, GuideFacts&) {}, "Bursts left: 3" },
        { "the line being typed", 12, [](TutorialDirector&, GuideFacts& f) { f.typing = "hello"; },
            "You type: hello_" },
        { "sent, the answer on its way", 12,
            [](TutorialDirector& d, GuideFacts&) {
                d.chat_sent = true;
                // While the drone's answer still waits in delayed_chat, the guide says it is on
                // its way. With chat sent and the queue empty, it shows the answer itself.
                d.delayed_chat.push_back({ std::string(GREETING_TEXT), COMPANION_ID, 0 });
            },
            "Sent! The drone is answering..." },
        { "the drone's answer", 12, [](TutorialDirector& d, GuideFacts&) { d.chat_sent = true; },
            "Drone: Beep! Good to fly with you, Pilot. o7" },
        { "no duel hit yet", 14, [](TutorialDirector&, GuideFacts&) {}, "Hits 0 of 3" },
        { "the radar lesson counts nothing", 11, [](TutorialDirector&, GuideFacts&) {}, "" },
        // The game menu lesson holds the menu open, which hides the timed messages: the guide shows the answer.
        { "the answer to the menu's last key", 13,
            [](TutorialDirector&, GuideFacts& f) { f.answer = "The tutorial flies one ship."; },
            "The tutorial flies one ship." },
        { "the menu before a key", 13, [](TutorialDirector&, GuideFacts&) {}, "" },
        { "no answer shown where no menu is held", 11,
            [](TutorialDirector&, GuideFacts& f) { f.answer = "Cloak available."; }, "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TutorialBench bench;
        bench.director.current_stage = c.stage;
        GuideFacts facts;
        c.set_up(bench.director, facts);
        auto const guide = tutorial_guide(bench.director, {}, keys, facts);
        EXPECT_EQ(guide.progress, c.progress);
        // Checked after set_up has run, so a completion note appears exactly when that case left
        // the stage complete.
        EXPECT_EQ(guide.complete_note.empty(), !bench.director.stage_complete);
    }
}

}
}
