// What the application reads of the session's World: the tutorial's pause, end and game menu lesson and the
// commands the guide's keys post, whether typed text goes to the chat line, and the statbox's mode and hidden flag.
#include "input/key_map.h"
#include "session/world.h"
#include "sim_input/sim_input.h"
#include "statbox/statbox.h"
#include "tutorial/tutorial_director.h"
#include "tutorial/tutorial_guide.h"
#include "world_reads/world_reads.h"

#include <gtest/gtest.h>

namespace quellix::app {
namespace {

using input::KeyCode;

/// The lesson a stage id names.
uint64_t lesson(std::string_view id)
{
    // Scans the stage table in order and returns the index of the first stage whose id matches,
    // because the director's current_stage holds a position in that table and not an id.
    auto const& stages = tutorial::tutorial_stages();
    for (std::size_t index = 0; index < stages.size(); ++index) {
        if (stages[index].id == id)
            return index;
    }
    // An id missing from the table records a non-fatal failure and falls back to lesson 0, so the
    // case still runs but the test is marked failed.
    ADD_FAILURE() << "no lesson " << id;
    return 0;
}

TEST(WorldReadsTutorial, TheDirectorsPauseEndAndMenuLessonAndTheGuideKeys)
{
    // The paused and done flags are written straight into the director's pace; f8 and f9 are the
    // commands those keys should post, with nullopt meaning the key posts nothing.
    struct Case {
        char const* name;
        char const* stage;
        bool paused;
        bool done;
        TutorialState expected;
        std::optional<std::string_view> f8;
        std::optional<std::string_view> f9;
    };
    // The table expects F9 to post "skip" until done is set, and F8 to post "advance" only in the
    // radar, esc and done rows. Once done is set, neither key posts anything and finished is
    // reported, while menu_stage still follows the esc lesson even after a skip.
    Case const cases[] = {
        { "first lesson", "rotate", false, false, { false, false, false }, std::nullopt, "skip" },
        { "radar waits for the player", "radar", false, false, { false, false, false }, "advance", "skip" },
        { "the game menu lesson holds the menu", "esc", false, false, { false, false, true }, "advance", "skip" },
        { "paused", "thrust", true, false, { true, false, false }, std::nullopt, "skip" },
        { "the last lesson", "done", false, false, { false, false, false }, "advance", "skip" },
        { "over: the keys are the game's again", "done", false, true, { false, true, false }, std::nullopt,
            std::nullopt },
        { "skipped in the game menu lesson", "esc", false, true, { false, true, true }, std::nullopt, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        session::World world;
        // Each case gets a fresh World and director, so no stage, pause or done flag carries over
        // from an earlier case.
        world.tutorial = tutorial::tutorial_director_new(100);
        world.tutorial->current_stage = lesson(c.stage);
        world.tutorial->pace.paused = c.paused;
        world.tutorial->pace.done = c.done;
        auto const tutorial = tutorial_state(world);
        ASSERT_TRUE(tutorial);
        EXPECT_EQ(tutorial->paused, c.expected.paused);
        EXPECT_EQ(tutorial->finished, c.expected.finished);
        EXPECT_EQ(tutorial->menu_stage, c.expected.menu_stage);
        // The pause holds only while paused and not finished; no row sets both, so this expression
        // states the rule rather than a table column.
        EXPECT_EQ(tutorial_pause_holds(world), c.expected.paused && !c.expected.finished);
        EXPECT_EQ(tutorial_key_command(world, KeyCode::F8), c.f8);
        EXPECT_EQ(tutorial_key_command(world, KeyCode::F9), c.f9);
        // Escape is never a guide key in any row; the game menu lesson leaves it to the game.
        EXPECT_EQ(tutorial_key_command(world, KeyCode::Escape), std::nullopt);
    }
}

TEST(WorldReadsTutorial, NoneWithoutADirector)
{
    // A default World has no director, so every tutorial read reports nothing: no state, no held
    // pause and no command.
    session::World const world;
    EXPECT_FALSE(tutorial_state(world));
    EXPECT_FALSE(tutorial_pause_holds(world));
    EXPECT_FALSE(tutorial_key_command(world, KeyCode::F9));
}

TEST(WorldReads, TheStatboxsModeAndHiddenFlag)
{
    session::World world;
    // A default World shows the Names mode and is not hidden; writes to world.statbox come
    // straight back through both reads.
    EXPECT_EQ(statbox_mode(world), statbox::StatboxMode::Names);
    EXPECT_FALSE(statbox_hidden(world));
    world.statbox.mode = statbox::StatboxMode::TeamSort;
    world.statbox.hidden = true;
    EXPECT_EQ(statbox_mode(world), statbox::StatboxMode::TeamSort);
    EXPECT_TRUE(statbox_hidden(world));
}

TEST(WorldReadsChat, TypedTextGoesToTheLineWhenItIsOpenOrNoKeyOpensIt)
{
    // The paste key and Escape ask it of the application's key map.
    session::World world;
    // Only `bound` maps a key to the Chat action, so passing `unbound` stands for a key map in
    // which no key opens the line.
    input::KeyMap unbound;
    input::KeyMap bound;
    bound.bind_key(KeyCode::Enter, 0, input::InputAction::Chat);
    struct Case {
        bool input_open;
        bool chat_key;
        bool takes;
    };
    // With the line closed and no chat key, typed text goes to the line. With a chat key bound,
    // that key opens the line, so the line takes nothing. An open line takes text either way.
    for (auto const c : { Case { false, false, true }, Case { false, true, false }, Case { true, true, true } }) {
        SCOPED_TRACE(testing::Message() << c.input_open << c.chat_key);
        // The same World is reused across cases, so input_open is written on every pass and no
        // case depends on the one before it.
        world.chat.input_open = c.input_open;
        EXPECT_EQ(sim_input::chat_takes_text(c.chat_key ? bound : unbound, world), c.takes);
    }
}

}
}
