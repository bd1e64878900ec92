// What the application reads of a tutorial in the session's World: the pause, the end and the game menu lesson
// (WorldView::tutorial), and the commands the guide's keys post.
#include "app/sim_session.h"
#include "session/world.h"
#include "tutorial/tutorial_director.h"
#include "tutorial/tutorial_guide.h"

#include <gtest/gtest.h>

namespace quellix::app {
namespace {

using input::KeyCode;

/// The lesson a stage id names.
uint64_t lesson(std::string_view id)
{
    auto const& stages = tutorial::tutorial_stages();
    for (std::size_t index = 0; index < stages.size(); ++index) {
        if (stages[index].id == id)
            return index;
    }
    ADD_FAILURE() << "no lesson " << id;
    return 0;
}

TEST(SnapshotViewTutorial, TheDirectorsPauseEndAndMenuLessonAndTheGuideKeys)
{
    struct Case {
        char const* name;
        char const* stage;
        bool paused;
        bool done;
        WorldView::Tutorial expected;
        std::optional<std::string_view> f8;
        std::optional<std::string_view> f9;
    };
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
        world.tutorial = tutorial::tutorial_director_new(100);
        world.tutorial->current_stage = lesson(c.stage);
        world.tutorial->pace.paused = c.paused;
        world.tutorial->pace.done = c.done;
        SnapshotView view;
        view.set(&world);
        auto const tutorial = view.tutorial();
        ASSERT_TRUE(tutorial);
        EXPECT_EQ(tutorial->paused, c.expected.paused);
        EXPECT_EQ(tutorial->finished, c.expected.finished);
        EXPECT_EQ(tutorial->menu_stage, c.expected.menu_stage);
        EXPECT_EQ(view.tutorial_key_command(KeyCode::F8), c.f8);
        EXPECT_EQ(view.tutorial_key_command(KeyCode::F9), c.f9);
        EXPECT_EQ(view.tutorial_key_command(KeyCode::Escape), std::nullopt);
    }
}

TEST(SnapshotViewTutorial, NoneWithoutADirectorOrASnapshot)
{
    SnapshotView view;
    EXPECT_FALSE(view.tutorial());
    EXPECT_FALSE(view.tutorial_key_command(KeyCode::F9));
    session::World const world;
    view.set(&world);
    EXPECT_FALSE(view.tutorial());
    EXPECT_FALSE(view.tutorial_key_command(KeyCode::F9));
}

TEST(SnapshotViewChat, TwoViewFlagsTheWheelTheSelectionAndTheSelectBox)
{
    session::World world;
    SnapshotView view;
    EXPECT_EQ(view.chat_view_flags(), (std::pair<bool, bool> { false, false }));
    view.set(&world);
    struct Case {
        bool input_open;
        bool history_mode;
    };
    for (auto const c : { Case { false, false }, Case { true, false }, Case { false, true }, Case { true, true } }) {
        SCOPED_TRACE(testing::Message() << c.input_open << c.history_mode);
        world.chat.input_open = c.input_open;
        world.chat.history_mode = c.history_mode;
        EXPECT_EQ(view.chat_view_flags(), (std::pair<bool, bool> { c.input_open, c.history_mode }));
        EXPECT_EQ(view.chat_scroll_toggle(), c.history_mode);
    }
    world.chat.selection_text = "copy me";
    EXPECT_EQ(view.chat_selection_text(), "copy me");
    EXPECT_FALSE(view.select_box_open());
    world.statbox.select_box = select_box::init_select_box("Pick", {});
    EXPECT_TRUE(view.select_box_open());
}

TEST(SnapshotViewChat, TypedTextGoesToTheLineWhenItIsOpenOrNoKeyOpensIt)
{
    // The paste key and Escape ask it of the application's key map.
    session::World world;
    SnapshotView view;
    input::KeyMap unbound;
    input::KeyMap bound;
    bound.bind_key(KeyCode::Enter, 0, input::InputAction::Chat);
    EXPECT_FALSE(view.chat_takes_text(unbound)) << "no snapshot";
    view.set(&world);
    struct Case {
        bool input_open;
        bool chat_key;
        bool takes;
    };
    for (auto const c : { Case { false, false, true }, Case { false, true, false }, Case { true, true, true } }) {
        SCOPED_TRACE(testing::Message() << c.input_open << c.chat_key);
        world.chat.input_open = c.input_open;
        EXPECT_EQ(view.chat_takes_text(c.chat_key ? bound : unbound), c.takes);
    }
}

}
}
