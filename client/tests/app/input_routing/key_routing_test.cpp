#include "app/app_fakes.h"
#include "drawing/game_view_drawing.h"
#include "drawing/renderer_seams.h"
#include "menu_models/menu_models.h"
#include "menus/keymap_menu.h"
#include "platform/clipboard.h"
#include "platform/desktop_notifications.h"
#include "render/render_frame.h"
#include "select_box/select_box.h"
#include "sim_host/sim_fixture.h"
#include "support/env_guard.h"
#include "support/keymap_menu_reading.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/x11_video.h"
#include "text_hud/text_hud.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <limits>
#include <thread>

namespace quellix::app {
namespace {

using input::KeyCode;
using menus::MenuAction;
using test::AppRig;

/// The program's menu of `kind`, opened on the session's World as the in-game menu opens it.
OpenMenu opened_menu(test::SessionRig& rig, MenuKind kind) { return ModelMenus().open(kind, rig.host().world()); }

using test::SessionRig;

TEST(KeyRouting, KeysReachTheSimulationWithTheirTextAndTypedText)
{
    struct Case {
        char const* name;
        KeyCode key;
        bool pressed;
        std::optional<std::string> text;
        std::vector<std::string> expected;
    };
    Case const cases[] = {
        { "a letter", KeyCode::KeyA, true, "a", { "key KeyA down text=a", "text a" } },
        { "a release types nothing", KeyCode::KeyA, false, std::nullopt, { "key KeyA up" } },
        { "backspace types U+0008", KeyCode::Backspace, true, std::nullopt, { "key Backspace down", "text \b" } },
        { "enter types its carriage return", KeyCode::Enter, true, "\r", { "key Enter down text=\r", "text \r" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        SessionRig rig;
        rig.start();
        rig.key(c.key, c.pressed, c.text);
        EXPECT_EQ(*rig.calls, c.expected);
    }
}

/// The program's simulation stepped on the main thread, behind a World that shows it only as of the last frame's
/// step, as a threaded host's snapshot does: what the application sends is carried out at once, and the World it
/// reads catches up at the next frame.
class LaggingHost final : public SessionHost {
public:
    explicit LaggingHost(base::Clock const& clock)
        : m_sim(test::silent_client(clock))
    {
        show();
    }
    session::World const& world() const override { return *m_shown; }
    void send(sim_host::SimCommand command) override
    {
        for (auto& line : test::describe(command))
            calls->push_back(std::move(line));
        m_sim.send(std::move(command));
    }
    void step(float) override
    {
        m_sim.step();
        show();
    }
    sim_host::SimOutput take_output() override { return m_sim.take_output(); }
    bool connect_again(LaunchConfig const&, persistence::Identity const&, bool) override { return true; }

    sim_host::SimState& state() { return m_sim.state(); }
    /// The World as the simulation has it now, shown to the application at once.
    void show() { m_shown = session::snapshot_world(m_sim.world()); }
    /// Lines of what was sent that start with `prefix`.
    std::vector<std::string> matching(std::string_view prefix) const
    {
        return test::lines_starting_with(*calls, prefix);
    }

    std::shared_ptr<std::vector<std::string>> calls { std::make_shared<std::vector<std::string>>() };

private:
    test::InlineSim m_sim;
    session::WorldSnapshot m_shown;
};

class LaggingSessions final : public SessionFactory {
public:
    Result<std::unique_ptr<session::Client>, std::string> connect_zone(
        LaunchConfig const&, persistence::Identity const&) override
    {
        return session::client_new(net::Transport::offline(), {});
    }
    std::unique_ptr<SessionHost> start_host(std::unique_ptr<session::Client>, std::vector<input::Keybind> const&,
        persistence::GameSettings const&, SimWaker, bool) override
    {
        auto made = std::make_unique<LaggingHost>(*clock);
        host = made.get();
        return made;
    }
    /// The session's clock, set before the session starts.
    base::Clock const* clock { nullptr };
    LaggingHost* host { nullptr };
};

/// Made before the application, which is handed it.
struct LaggingFactory {
    std::shared_ptr<LaggingSessions> lagging { std::make_shared<LaggingSessions>() };
};

/// An application whose session runs on a LaggingHost, started as the SessionRig's.
struct LaggingRig : LaggingFactory, AppRig {
    explicit LaggingRig(std::shared_ptr<ModelMenus> menus = {})
        : AppRig(test::SessionRig::launch(), with_menus(std::move(menus)), lagging)
    {
        lagging->clock = &clock;
        resume();
        for (int i = 0; i < 10 && std::holds_alternative<slot::Loading>(state().session); ++i)
            frame();
        finish_connecting();
        session = active_session(state().session);
    }
    static Seams with_menus(std::shared_ptr<ModelMenus> menus)
    {
        Seams parts;
        parts.menus = std::move(menus);
        return parts;
    }
    LaggingHost& host() { return *lagging->host; }
    sim_host::SimState& sim() { return host().state(); }
    /// Letters typed through the window, each a key with its text.
    void type(std::string_view letters)
    {
        for (char const letter : letters) {
            auto const code
                = *input::key_code_from_index(input::key_index(KeyCode::KeyA) + static_cast<std::size_t>(letter - 'a'));
            key(code, true, std::string(1, letter));
            key(code, false);
        }
    }

    Session* session { nullptr };
};

TEST(KeyRouting, EscapeByChatViewMenuAndSelectBox)
{
    struct Case {
        char const* name;
        std::pair<bool, bool> view_flags;
        bool select_box;
        GameMenuMode menu_mode;
        /// The chat's view flags, the select box and the in-game menu after Escape and the frame that takes the
        /// simulation's answer.
        std::pair<bool, bool> view_flags_after;
        bool select_box_after;
        bool menu_open_after;
        /// The chat line's text, and whether typed text goes to it with the line closed (no key bound to chat).
        std::string chat_line {};
        bool takes_text { false };
        bool menu_open_before { false };
        std::string chat_line_after {};
        /// Letters typed through the window just before Escape, which the World does not show yet.
        std::string typed {};
    };
    Case const cases[] = {
        { "second chat flag", { true, true }, false, GameMenuMode::Entries, { false, false }, false, false },
        { "first chat flag", { true, false }, false, GameMenuMode::Entries, { false, false }, false, false, "draft",
            false, false, "draft" },
        { "select box", { false, false }, true, GameMenuMode::Entries, { false, false }, false, false },
        { "confirmation back to the list", { false, false }, false, GameMenuMode::LogOutConfirmation, { false, false },
            false, false },
        { "toggles the in-game menu", { false, false }, false, GameMenuMode::Entries, { false, false }, false, true },
        { "a line typed with no chat key closes, emptied", { false, false }, false, GameMenuMode::Entries,
            { false, false }, false, false, "draft", true },
        { "an empty line typed into leaves the menu to open", { false, false }, false, GameMenuMode::Entries,
            { false, false }, false, true, "", true },
        // With a chat key bound, the line it opened keeps its text when Escape closes it (the first flag's case);
        // the next Escape opens the menu.
        { "a closed line a chat key opens", { false, false }, false, GameMenuMode::Entries, { false, false }, false,
            true, "draft", false, false, "draft" },
        // The World trails what the menu's opening sent: a line it still shows under the open menu is not Escape's.
        { "the open in-game menu over a line still open", { true, false }, false, GameMenuMode::Entries,
            { true, false }, false, false, "draft", true, true, "draft" },
        // Escape straight after the letters: the simulation has them, the World not yet.
        { "a line typed just before, not yet in the World", { false, false }, false, GameMenuMode::Entries,
            { false, false }, false, false, "", true, false, "", "draft" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        LaggingRig rig;
        ASSERT_NE(rig.session, nullptr);
        auto& world = rig.sim().client->world;
        world.chat.input_open = c.view_flags.first;
        world.chat.history_mode = c.view_flags.second;
        world.chat.input_line = c.chat_line;
        if (c.select_box)
            world.statbox.select_box = select_box::init_select_box("Pick", {});
        // Typed text goes to the closed line only when no key opens it.
        rig.session->key_map.clear();
        rig.sim().input.key_map.clear();
        if (!c.takes_text) {
            rig.session->key_map.bind_key(KeyCode::F12, 0, input::InputAction::Chat);
            rig.sim().input.key_map.bind_key(KeyCode::F12, 0, input::InputAction::Chat);
        }
        rig.host().show();
        rig.session->game_menu.mode = c.menu_mode;
        rig.session->game_menu.open = c.menu_open_before;
        rig.type(c.typed);
        rig.key(KeyCode::Escape);
        rig.frame();
        EXPECT_EQ(rig.session->game_menu.open, c.menu_open_after);
        EXPECT_EQ(rig.session->game_menu.mode, GameMenuMode::Entries);
        EXPECT_EQ(std::pair(world.chat.input_open, world.chat.history_mode), c.view_flags_after);
        EXPECT_EQ(world.chat.input_line, c.chat_line_after);
        EXPECT_EQ(world.statbox.select_box.has_value(), c.select_box_after);
        EXPECT_EQ(rig.host().matching("escape").size(), c.menu_open_before ? 0u : 1u)
            << "a menu on the screen takes Escape on the application's side";
        EXPECT_FALSE(rig.loop.exited);
    }
}

TEST(KeyRouting, KeysAfterEscapeWaitForItsAnswerAndAreTheMenusWhenItOpened)
{
    struct Case {
        char const* name;
        std::string typed;
        /// Pressed right after Escape, before the frame that takes the simulation's answer.
        std::vector<std::pair<KeyCode, std::optional<std::string>>> after;
        bool menu_open_after;
        std::vector<std::string> ships;
        std::string chat_line_after;
    };
    Case const cases[] = {
        // The menu Escape opens takes the ship key pressed before the answer came.
        { "a ship key", "", { { KeyCode::Digit3, "3" } }, false, { "ship 3" }, "" },
        // The line closes; the next Escape, pressed before the first was answered, opens the menu, which takes S.
        { "a typed line, Escape again and S", "draft", { { KeyCode::Escape, std::nullopt }, { KeyCode::KeyS, "s" } },
            false, { "ship 9" }, "" },
        // The line closes, and what is typed next starts a line of its own.
        { "a typed line and more letters", "draft", { { KeyCode::KeyW, "w" }, { KeyCode::KeyE, "e" } }, false, {},
            "we" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        LaggingRig rig(std::make_shared<ModelMenus>());
        ASSERT_NE(rig.session, nullptr);
        rig.sim().input.key_map.clear();
        rig.session->key_map.clear();
        rig.type(c.typed);
        rig.key(KeyCode::Escape);
        rig.key(KeyCode::Escape, false);
        for (auto const& [key, text] : c.after) {
            rig.key(key, true, text);
            rig.key(key, false);
        }
        EXPECT_TRUE(rig.host().matching("ship").empty()) << "nothing acts before the answer";
        rig.frame();
        rig.frame();
        EXPECT_EQ(rig.session->game_menu.open, c.menu_open_after);
        EXPECT_EQ(rig.host().matching("ship"), c.ships);
        EXPECT_EQ(rig.sim().client->world.chat.input_line, c.chat_line_after);
    }
}

TEST(KeyRouting, KeysAfterAnEscapeLeftUnansweredGoOnWithoutTheMenu)
{
    SessionRig rig;
    rig.start();
    rig.key(KeyCode::Escape);
    // The answer is lost: the keys wait for it no longer than ESCAPE_ANSWER_WAIT_MS.
    rig.host().events.clear();
    rig.key(KeyCode::KeyA, true, "a");
    rig.frame();
    EXPECT_TRUE(rig.host().matching("text").empty());
    rig.clock.advance_ms(ESCAPE_ANSWER_WAIT_MS);
    rig.frame();
    EXPECT_EQ(rig.host().matching("text"), std::vector<std::string> { "text a" });
    EXPECT_FALSE(rig.session->game_menu.open);
}

TEST(KeyRouting, ControlVRightAfterTheChatKeyPastesIntoTheLineItOpened)
{
    test::X11Video const video;
    if (video.missing())
        GTEST_SKIP() << *video.missing();
    {
        LaggingRig rig;
        ASSERT_NE(rig.session, nullptr);
        platform::clipboard_set("pasted words");
        // Enter opens the chat line; Control+V follows before the World shows it open.
        for (auto* keys : { &rig.session->key_map, &rig.sim().input.key_map }) {
            keys->clear();
            keys->bind_key(KeyCode::Enter, 0, input::InputAction::Chat);
        }
        rig.key(KeyCode::Enter, true, "\r");
        rig.key(KeyCode::Enter, false);
        rig.event(window_event::ModifiersChanged { WINDOW_MOD_CONTROL });
        rig.key(KeyCode::ControlLeft);
        rig.key(KeyCode::KeyV);
        rig.key(KeyCode::KeyV, false);
        rig.key(KeyCode::ControlLeft, false);
        rig.event(window_event::ModifiersChanged { 0 });
        rig.frame();
        EXPECT_TRUE(rig.host().world().chat.input_open);
        EXPECT_EQ(rig.host().world().chat.input_line, "pasted words");
    }
    platform::clipboard_set("");
}

TEST(KeyRouting, InGameMenuActionsAndModifierKeys)
{
    struct Case {
        char const* name;
        KeyCode key;
        /// What the in-game menu makes of the key.
        MenuAction action;
        std::vector<std::string> expected;
        bool exits;
    };
    Case const cases[] = {
        { "ship 3", KeyCode::Digit3, MenuAction::Ship3, { "ship 3", "latch" }, false },
        { "spectate", KeyCode::KeyS, MenuAction::Spectator, { "ship 9", "latch" }, false },
        { "quit", KeyCode::KeyQ, MenuAction::Quit, { "latch" }, true },
        { "log-out without a form quits", KeyCode::KeyL, MenuAction::LogOut, { "latch" }, true },
        { "customize refused in a ship", KeyCode::KeyC, MenuAction::Customization, { "refuse customize", "latch" },
            false },
        { "unused key goes to the game, menu open", KeyCode::KeyZ, MenuAction::None, { "key KeyZ down menu" }, false },
        // Neither the menu nor the game hears that the menu is open: Shift is a modifier of what comes next.
        { "shift passes the menu", KeyCode::ShiftLeft, MenuAction::None, { "key ShiftLeft down" }, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        bool open = true;
        EXPECT_EQ(menus::game_menu_key(open, c.key), c.action);
        SessionRig rig;
        rig.start();
        rig.host().builder.own_ship(1);
        rig.session->game_menu.open = true;
        rig.key(c.key);
        EXPECT_EQ(*rig.calls, c.expected);
        EXPECT_EQ(rig.loop.exited, c.exits);
    }
}

TEST(KeyRouting, PageKeysKeepTheStatboxRowCountWithinOneAndAHundred)
{
    struct Case {
        uint64_t before;
        KeyCode key;
        bool hidden;
        uint64_t after;
    };
    // Page Up makes the statbox smaller, Page Down larger.
    Case const cases[] = {
        { 1, KeyCode::PageUp, false, 1 },
        { 5, KeyCode::PageUp, false, 4 },
        { 100, KeyCode::PageDown, false, 100 },
        { 20, KeyCode::PageDown, false, 21 },
        { 20, KeyCode::PageDown, true, 20 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(
            testing::Message() << c.before << " key " << input::key_code_name(c.key) << (c.hidden ? " hidden" : ""));
        SessionRig rig;
        rig.start();
        rig.state().settings.statbox_visible_count = c.before;
        rig.host().builder.statbox_hidden(c.hidden);
        rig.session->game_menu.open = true;
        rig.key(c.key);
        EXPECT_EQ(rig.state().settings.statbox_visible_count, c.after);
        EXPECT_EQ(rig.host().matching("statbox shown"), std::vector<std::string> { "statbox shown, hiding itself" });
    }
}

TEST(KeyRouting, ClipboardKeysNeedControlAndSomethingToCopy)
{
    SessionRig rig;
    rig.start();
    rig.event(window_event::ModifiersChanged { WINDOW_MOD_CONTROL });
    rig.calls->clear();
    // An empty selection: Control+C is a normal key for the game.
    rig.key(KeyCode::KeyC, true, std::nullopt);
    EXPECT_EQ(*rig.calls, std::vector<std::string> { "key KeyC down" });
    rig.calls->clear();
    rig.host().builder.chat_selection("copied line");
    rig.key(KeyCode::KeyC, true, std::nullopt);
    EXPECT_EQ(*rig.calls, (std::vector<std::string> { "clear selection", "latch" }));
}

TEST(KeyRouting, KeysWhileATutorialPauseHoldsAreDropped)
{
    SessionRig rig;
    rig.start();
    rig.host().builder.tutorial("rotate", true);
    rig.key(KeyCode::KeyA, true, "a");
    rig.key(KeyCode::Escape);
    EXPECT_TRUE(rig.calls->empty());
    EXPECT_FALSE(rig.session->game_menu.open);
}

TEST(KeyRouting, SignInScreenKeysGoToTheFormAndEscapeStepsBack)
{
    LaunchConfig launch;
    launch.show_connect_form = true;
    AppRig rig(launch);
    rig.resume();
    for (int i = 0; i < 10 && std::holds_alternative<slot::Loading>(rig.state().session); ++i) {
        rig.clock.advance_ms(16.0);
        rig.event(window_event::RedrawRequested {});
    }
    ASSERT_TRUE(std::holds_alternative<slot::AwaitingSignIn>(rig.state().session));
    rig.key(KeyCode::KeyA, true, "a");
    EXPECT_EQ(rig.form->calls, (std::vector<std::string> { "key KeyA down", "text a" }));
    rig.form->steps_back = 1;
    rig.key(KeyCode::Escape);
    EXPECT_FALSE(rig.loop.exited);
    rig.key(KeyCode::Escape);
    EXPECT_TRUE(rig.loop.exited) << "at its first step Escape ends the program";
}

TEST(KeyRouting, FocusLossReleasesHeldKeysAndModifiersReachTheSimulation)
{
    SessionRig rig;
    rig.start();
    rig.event(window_event::Focused { false });
    rig.event(window_event::ModifiersChanged { WINDOW_MOD_SHIFT });
    EXPECT_EQ(*rig.calls, (std::vector<std::string> { "clear input", "modifiers 4" }));
    EXPECT_FALSE(platform::window_focused());
    rig.event(window_event::Focused { true });
    EXPECT_TRUE(platform::window_focused());
}

TEST(KeyRouting, TheMenuTheGameMenuLessonHoldsStaysOpenUnderEscapeAndTakesTheNextKey)
{
    SessionRig rig;
    rig.start();
    rig.host().builder.tutorial("esc");
    rig.frame();
    ASSERT_TRUE(rig.session->game_menu.open) << "the lesson opens the menu";
    // Escape and G in one batch of window events, before the frame whose update would open a closed menu again.
    rig.calls->clear();
    rig.key(KeyCode::Escape);
    EXPECT_TRUE(rig.session->game_menu.open) << "Escape leaves the held menu open";
    EXPECT_EQ(test::lines_starting_with(*rig.calls, "refuse menu close").size(), 1u)
        << "and the tutorial answers it, as it answers the menu's other keys";
    rig.key(KeyCode::KeyG, true, "g");
    ASSERT_TRUE(rig.session->open_menu) << "G is the menu's key";
    EXPECT_EQ(rig.session->open_menu->kind(), MenuKind::Settings);
    // Escape closes the settings and leaves the held menu as it stands.
    rig.key(KeyCode::Escape);
    EXPECT_FALSE(rig.session->open_menu);
    EXPECT_TRUE(rig.session->game_menu.open);
}

TEST(KeyRouting, HeldKeysRepeatInsideAMenuButNeverOpenOrCloseOne)
{
    auto const started = [] {
        auto rig = std::make_unique<SessionRig>();
        rig->start();
        rig->host().builder.own_ship(1);
        return rig;
    };
    {
        SCOPED_TRACE("Escape held in the game opens the in-game menu once; the next letter acts there");
        auto rig = started();
        rig->key(KeyCode::Escape);
        rig->repeat(KeyCode::Escape, 7);
        rig->key(KeyCode::Escape, false);
        // The frame that takes the simulation's answer: the press is the menu's.
        rig->frame();
        EXPECT_TRUE(rig->session->game_menu.open);
        rig->calls->clear();
        rig->key(KeyCode::KeyG, true, "g");
        ASSERT_TRUE(rig->session->open_menu) << "G opens the game settings";
        EXPECT_EQ(rig->session->open_menu->kind(), MenuKind::Settings);
        EXPECT_EQ(rig->host().matching("clear input").size(), 1u) << "once";
        EXPECT_EQ(rig->host().matching("text"), std::vector<std::string> {});
    }
    {
        SCOPED_TRACE("Escape held in a menu closes it and leaves the in-game menu open");
        auto rig = started();
        rig->session->game_menu.open = true;
        rig->session->open_menu.emplace(opened_menu(*rig, MenuKind::Settings));
        rig->key(KeyCode::Escape);
        rig->repeat(KeyCode::Escape, 7);
        EXPECT_FALSE(rig->session->open_menu);
        EXPECT_TRUE(rig->session->game_menu.open);
    }
    {
        SCOPED_TRACE("the key that opened a menu repeats into nothing; Down held moves the selection");
        auto rig = started();
        rig->session->game_menu.open = true;
        rig->key(KeyCode::KeyK, true, "k");
        rig->repeat(KeyCode::KeyK, 5, "k");
        ASSERT_TRUE(rig->session->open_menu);
        EXPECT_EQ(rig->session->open_menu->kind(), MenuKind::KeyMap);
        EXPECT_EQ(rig->host().matching("clear input").size(), 1u) << "opened once";
        // The key map sends the bindings after every key it takes: it took none of the repeats.
        EXPECT_EQ(rig->host().matching("keybinds").size(), 0u);
        rig->key(KeyCode::KeyK, false);
        rig->key(KeyCode::ArrowDown);
        rig->repeat(KeyCode::ArrowDown, 3);
        EXPECT_EQ(rig->host().matching("keybinds").size(), 5u) << "K's release, Down and its three repeats";
        // Four steps down: Backspace takes the bindings of the row four Downs lead to in the key map's own model,
        // and leaves those of its first row.
        menus::KeymapMenu model;
        input::KeyMap scratch;
        auto sets = keybind_sets::KeybindSets::from_config({}, 0, {});
        auto const first = test::keymap_menu_selected_action(test::keymap_menu_shown(model, scratch, sets));
        ASSERT_TRUE(first);
        for (int i = 0; i < 4; ++i)
            model.key(scratch, sets, KeyCode::ArrowDown, true);
        auto const moved_to_row = test::keymap_menu_selected_action(test::keymap_menu_shown(model, scratch, sets));
        ASSERT_TRUE(moved_to_row);
        auto const moved_to = *moved_to_row;
        ASSERT_FALSE(rig->session->key_map.bindings_for_action(moved_to).empty());
        rig->key(KeyCode::Backspace);
        EXPECT_TRUE(rig->session->key_map.bindings_for_action(moved_to).empty());
        EXPECT_FALSE(rig->session->key_map.bindings_for_action(*first).empty());
    }
    {
        SCOPED_TRACE("a ship key held closes the in-game menu once and types nothing after it");
        auto rig = started();
        // The chat line is open: typed text goes to it.
        rig->host().builder.chat_flags(true, false);
        rig->session->game_menu.open = true;
        rig->key(KeyCode::Digit2, true, "2");
        rig->repeat(KeyCode::Digit2, 5, "2");
        rig->key(KeyCode::Digit2, false);
        EXPECT_EQ(*rig->calls, (std::vector<std::string> { "ship 2", "latch", "key Digit2 up" }));
        EXPECT_FALSE(rig->session->game_menu.open);
        rig->calls->clear();
        rig->key(KeyCode::Digit2, true, "2");
        rig->repeat(KeyCode::Digit2, 1, "2");
        EXPECT_EQ(rig->host().matching("text"), (std::vector<std::string> { "text 2", "text 2" }))
            << "a fresh press in the game types, and so do its repeats";
    }
    {
        SCOPED_TRACE("under a menu the tutorial opened, a key held for the game opens nothing; PageDown resizes");
        auto rig = started();
        rig->session->game_menu.open = true;
        rig->repeat(KeyCode::KeyG, 3, "g");
        rig->repeat(KeyCode::KeyQ, 3, "q");
        EXPECT_FALSE(rig->session->open_menu);
        EXPECT_EQ(rig->host().matching("clear input").size(), 0u);
        EXPECT_TRUE(rig->session->game_menu.open);
        EXPECT_FALSE(rig->loop.exited);
        rig->state().settings.statbox_visible_count = 5;
        rig->key(KeyCode::PageDown);
        rig->repeat(KeyCode::PageDown, 3);
        EXPECT_EQ(rig->state().settings.statbox_visible_count, 9u);
    }
    {
        SCOPED_TRACE("the tutorial guide's advance key held advances one lesson");
        auto rig = started();
        // The radar lesson waits for the advance key.
        rig->host().builder.tutorial("radar");
        rig->key(KeyCode::F8);
        rig->repeat(KeyCode::F8, 4);
        EXPECT_EQ(*rig->calls, std::vector<std::string> { "tutorial advance" });
    }
}

TEST(KeyRouting, EscapeHeldAtTheSignInScreenStepsBackOnce)
{
    LaunchConfig launch;
    launch.show_connect_form = true;
    AppRig rig(launch);
    rig.resume();
    for (int i = 0; i < 10 && std::holds_alternative<slot::Loading>(rig.state().session); ++i) {
        rig.clock.advance_ms(16.0);
        rig.event(window_event::RedrawRequested {});
    }
    ASSERT_TRUE(std::holds_alternative<slot::AwaitingSignIn>(rig.state().session));
    rig.form->steps_back = 1;
    rig.key(KeyCode::Escape);
    rig.repeat(KeyCode::Escape, 5);
    EXPECT_EQ(rig.form->calls, std::vector<std::string> { "back" });
    EXPECT_FALSE(rig.loop.exited) << "its first step ends the program only on a fresh press";
}

TEST(KeyRouting, KeysTheMenusTakeTypeNothingIntoTheGame)
{
    struct Case {
        char const* name;
        bool key_map_open;
        KeyCode key;
        std::string text;
        /// What the press did besides typing.
        char const* effect;
        /// The key map captures the key for its first row (Enter was pressed on it).
        bool capturing { false };
    };
    Case const cases[] = {
        { "K opens the key map from the in-game menu", false, KeyCode::KeyK, "k", "clear input" },
        { "G opens the settings from the in-game menu", false, KeyCode::KeyG, "g", "clear input" },
        { "a ship key closes the in-game menu", false, KeyCode::Digit1, "1", "ship 1" },
        { "a key the in-game menu passes on", false, KeyCode::KeyZ, "z", "key KeyZ down menu text=z" },
        { "a letter captured in the key map", true, KeyCode::KeyA, "a", "keybinds", true },
        { "a letter the key map does not use", true, KeyCode::KeyA, "a", "keybinds" },
        { "Enter in the key map", true, KeyCode::Enter, "\r", "keybinds" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        SessionRig rig;
        rig.start();
        rig.session->game_menu.open = true;
        if (c.key_map_open) {
            rig.session->open_menu.emplace(opened_menu(rig, MenuKind::KeyMap));
            if (c.capturing) {
                rig.key(KeyCode::Enter, true, "\r");
                rig.key(KeyCode::Enter, false);
            }
            rig.calls->clear();
        }
        rig.key(c.key, true, c.text);
        EXPECT_FALSE(rig.host().matching(c.effect).empty());
        // An input method's commit while a menu holds the keyboard goes nowhere either; once the ship key has
        // closed the in-game menu, the game takes it (and only it, not the key's own text).
        bool const menu_holds = rig.session->open_menu || rig.session->game_menu.open;
        EXPECT_EQ(menu_holds, c.key != KeyCode::Digit1);
        rig.event(window_event::TextCommitted { "x" });
        EXPECT_EQ(rig.host().matching("text"),
            menu_holds ? std::vector<std::string> {} : std::vector<std::string> { "text x" });
        EXPECT_EQ(rig.host().matching("type"), std::vector<std::string> {});
        if (c.key_map_open) {
            EXPECT_FALSE(rig.session->open_menu->text_edit_active()) << "the key map edits no text";
        }
    }
}

TEST(KeyRouting, TypedTextGoesToAMenuFieldBeingEdited)
{
    struct Case {
        MenuKind kind;
        /// What the menu hands on once the edit ends.
        char const* saved;
    };
    Case const cases[] = {
        { MenuKind::Macros, "macros ae,,,,,,,,," },
        // The private chats menu edits a name below the ones it holds.
        { MenuKind::Channels, "channels alpha,ae" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.saved);
        SessionRig rig;
        rig.start();
        rig.host().builder.world().identity.chats = { "alpha" };
        rig.session->open_menu.emplace(opened_menu(rig, c.kind));
        if (c.kind == MenuKind::Channels)
            rig.key(KeyCode::ArrowDown);
        rig.key(KeyCode::Enter, true, "\r");
        ASSERT_TRUE(rig.session->open_menu->text_edit_active());
        rig.calls->clear();
        rig.key(KeyCode::KeyA, true, "a");
        // Text beyond ASCII comes in as the field's nearest printable bytes.
        rig.event(window_event::TextCommitted { "\xc3\xa9" });
        EXPECT_EQ(rig.host().matching("text"), std::vector<std::string> {});
        rig.key(KeyCode::Enter, true, "\r");
        EXPECT_FALSE(rig.session->open_menu->text_edit_active());
        EXPECT_EQ(rig.host().matching(c.saved), std::vector<std::string> { c.saved });
    }
}

/// A session whose frames the program's game view draws, with its chat, on a CPU frame with the classic sheets:
/// the chat lines of the World lie where the player sees them.
struct DrawnChatRig {
    DrawnChatRig()
    {
        drawing->hud().text = std::make_unique<text_hud::TextHud>();
        Seams parts;
        parts.sheets = std::make_shared<RendererSheets>(QUELLIX_CLASSIC_SHEETS_DIR);
        parts.drawing = drawing;
        rig = std::make_unique<SessionRig>(std::move(parts));
        rig->prepare_renderer = [this](test::FakeRenderer& renderer) { cpu.attach(renderer); };
        rig->start();
    }
    /// A frame of the World as it is now.
    void draw()
    {
        rig->clock.advance_ms(16.0);
        view_clock.advance_ms(16.0);
        rig->event(window_event::RedrawRequested {});
    }
    /// The chat lines of the last frame, top first.
    std::vector<chat::DrawnChatLine> lines() const
    {
        auto const drawn = drawing->hud().chat_lines();
        std::vector<chat::DrawnChatLine> sorted(drawn.begin(), drawn.end());
        std::sort(sorted.begin(), sorted.end(), [](auto const& a, auto const& b) { return a.y < b.y; });
        return sorted;
    }
    /// The window position of the left edge of `column` in `line`, at the middle of its height (the interface
    /// scale is 1).
    static window_event::CursorMoved at(chat::DrawnChatLine const& line, float column, float dx = 0.0f, float dy = 0.0f)
    {
        return { static_cast<float>(line.x) + column * static_cast<float>(line.glyph_width) + dx,
            static_cast<float>(line.y) + static_cast<float>(line.line_height) / 2.0f + dy };
    }

    test::CpuFrame cpu;
    test::ManualClock view_clock { 1000.0 };
    std::shared_ptr<GameViewDrawing> drawing { std::make_shared<GameViewDrawing>(&view_clock, std::nullopt) };
    std::unique_ptr<SessionRig> rig;
};

TEST(Pointer, AClickOnALinkOpensItADragDoesNotAndTheIconChangesOnce)
{
    test::LogCapture log;
    // The desktop's opener is looked for on the PATH, here a folder whose opener only writes down the link it was
    // given, so that no browser starts.
    test::TempDir opener;
    auto const opened = opener.path() / "opened";
    {
        std::ofstream script(opener.path() / "xdg-open");
        script << "#!/bin/sh\nprintf '%s\\n' \"$1\" >>\"${0%/*}/opened\"\n";
    }
    std::filesystem::permissions(opener.path() / "xdg-open", std::filesystem::perms::owner_all);
    test::EnvGuard env;
    env.set("PATH", opener.path().string());
    DrawnChatRig chat;
    auto& rig = *chat.rig;
    ASSERT_TRUE(rig.session);
    rig.host().builder.chat_message(0, "", "see http://somewhere");
    chat.draw();
    auto const lines = chat.lines();
    ASSERT_EQ(lines.size(), 1u);
    auto const& line = lines.front();
    ASSERT_EQ(line.links.size(), 1u);
    ASSERT_EQ(chat.drawing->link_rows().size(), 1u);
    auto const link = static_cast<float>(line.links.front().start);

    rig.event(chat.at(line, link + 0.5f));
    rig.event(chat.at(line, link + 0.5f, 2.0f, 1.0f));
    rig.event(chat.at(line, 1.5f, 0.0f, 1.0f));
    EXPECT_EQ(rig.loop.window->icons, (std::vector<CursorIcon> { CursorIcon::Pointer, CursorIcon::Text }));

    // A press and release within 4 pixels on the link opens it.
    rig.event(chat.at(line, link + 0.5f));
    rig.event(window_event::MouseInput { MouseButton::Left, true });
    rig.event(chat.at(line, link + 0.5f, 3.0f, 2.0f));
    rig.event(window_event::MouseInput { MouseButton::Left, false });
    // The opener runs on its own, after the click has been answered.
    auto const opened_links = [&] {
        std::ifstream in(opened);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    for (int waited_ms = 0; opened_links().empty() && waited_ms < 10'000; waited_ms += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(opened_links(), "http://somewhere\n");
    EXPECT_FALSE(log.contains("failed to open url")) << testing::PrintToString(log.lines());

    test::LogCapture dragged;
    rig.event(window_event::MouseInput { MouseButton::Left, true });
    rig.event(chat.at(line, link + 0.5f, 10.0f, 2.0f));
    rig.event(chat.at(line, link + 0.5f, 3.0f, 2.0f));
    rig.event(window_event::MouseInput { MouseButton::Left, false });
    EXPECT_FALSE(dragged.contains("failed to open url"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(opened_links(), "http://somewhere\n");
}

TEST(Pointer, ADragOverTheChatSelectsAndAClickLeavesTheChatLineAlone)
{
    DrawnChatRig chat;
    auto& rig = *chat.rig;
    ASSERT_TRUE(rig.session);
    rig.host().builder.chat_message(0, "", "upper line").chat_message(0, "", "lower line");
    chat.draw();
    auto const lines = chat.lines();
    ASSERT_EQ(lines.size(), 2u);
    auto const& upper = lines[0];
    auto const& lower = lines[1];
    rig.event(chat.at(upper, 2.0f));
    rig.calls->clear();
    // A click: no selection, and the chat line is neither opened nor closed.
    rig.event(window_event::MouseInput { MouseButton::Left, true });
    rig.event(chat.at(upper, 2.0f, 3.0f, 2.0f));
    rig.event(window_event::MouseInput { MouseButton::Left, false });
    EXPECT_TRUE(rig.calls->empty()) << rig.calls->front();

    // More than 4 pixels: a selection from the press to the pointer, to the next row.
    rig.event(chat.at(upper, 2.0f));
    rig.event(window_event::MouseInput { MouseButton::Left, true });
    rig.event(chat.at(upper, 2.0f, 4.0f));
    EXPECT_TRUE(rig.calls->empty());
    rig.event(chat.at(upper, 2.0f, 5.0f));
    rig.event(chat.at(lower, 5.0f));
    rig.event(chat.at(lower, 5.0f, 0.0f, 200.0f));
    rig.event(window_event::MouseInput { MouseButton::Left, false });
    auto const row = [](chat::DrawnChatLine const& line, int column) {
        return std::to_string(line.y) + ":" + std::to_string(column);
    };
    EXPECT_EQ(*rig.calls,
        (std::vector<std::string> { "select " + row(upper, 2) + " " + row(upper, 3) + " p",
            "select " + row(upper, 2) + " " + row(lower, 5) + " per line\nlower" }));

    // A press off the chat selects nothing.
    rig.calls->clear();
    rig.event(chat.at(upper, 5.0f, 0.0f, -200.0f));
    rig.event(window_event::MouseInput { MouseButton::Left, true });
    rig.event(chat.at(upper, 5.0f));
    rig.event(window_event::MouseInput { MouseButton::Left, false });
    EXPECT_TRUE(rig.calls->empty());
}

// The sender's name before a line belongs to the line: a drag begun on it selects from the line's first character,
// and the pointer over it is a text cursor. Left of the name nothing begins.
TEST(Pointer, ADragBegunOnTheSendersNameSelectsFromTheLinesStart)
{
    DrawnChatRig chat;
    auto& rig = *chat.rig;
    ASSERT_TRUE(rig.session);
    rig.host().builder.chat_message(chat::CHAT_TYPE_PUBLIC, "Wingman", "heard you");
    chat.draw();
    auto const lines = chat.lines();
    ASSERT_EQ(lines.size(), 1u);
    auto const& line = lines.front();
    // "Wingman> " stands in the nine cells before the text.
    ASSERT_EQ(line.head_width, 9 * line.glyph_width);
    auto const row = std::to_string(line.y);
    struct Case {
        char const* name;
        float column;
        std::vector<std::string> expected;
    };
    Case const cases[] = {
        { "on the name's first letter", -8.5f, { "select " + row + ":0 " + row + ":5 heard" } },
        { "on the name's marker", -1.5f, { "select " + row + ":0 " + row + ":5 heard" } },
        { "left of the name", -9.5f, {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        rig.event(chat.at(line, c.column));
        rig.calls->clear();
        rig.event(window_event::MouseInput { MouseButton::Left, true });
        rig.event(chat.at(line, 5.0f));
        rig.event(window_event::MouseInput { MouseButton::Left, false });
        EXPECT_EQ(*rig.calls, c.expected);
    }
    rig.event(chat.at(line, 20.0f, 0.0f, -100.0f));
    rig.event(chat.at(line, -4.5f));
    EXPECT_EQ(rig.loop.window->icons.back(), CursorIcon::Text);
}

TEST(Wheel, LinesScrolledPerTurn)
{
    struct Case {
        float delta;
        bool pixels;
        int32_t lines;
    };
    Case const cases[] = {
        { 1.0f, false, 3 },
        { -1.0f, false, -3 },
        { 40.0f, true, 3 },
        { 0.1f, false, 0 },
        { std::numeric_limits<float>::quiet_NaN(), false, 0 },
        { 3e9f, false, std::numeric_limits<int32_t>::max() },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.delta << (c.pixels ? " px" : " lines"));
        EXPECT_EQ(wheel_scroll_lines({ c.delta, c.pixels }), c.lines);
    }
}

TEST(Wheel, TheChatScrollsOnlyWhileItsViewTakesTheWheel)
{
    SessionRig rig;
    rig.start();
    rig.event(window_event::MouseWheel { 1.0f, false });
    EXPECT_TRUE(rig.calls->empty());
    rig.host().builder.chat_flags(false, true);
    rig.event(window_event::MouseWheel { 1.0f, false });
    rig.event(window_event::MouseWheel { 0.1f, false });
    EXPECT_EQ(*rig.calls, std::vector<std::string> { "scroll 3" });
    // The right button does nothing.
    rig.event(window_event::MouseInput { MouseButton::Right, true });
    EXPECT_EQ(rig.calls->size(), 1u);
}

TEST(Links, LinkUnderAnInterfacePosition)
{
    std::vector<LinkRow> const rows { { 10.0f, 100.0f, 8.0f, 12.0f, { { 2, 5, "https://a.example/" } } } };
    struct Case {
        float x, y;
        bool hit;
    };
    Case const cases[] = { { 26.0f, 100.0f, true }, { 49.9f, 111.9f, true }, { 50.0f, 105.0f, false },
        { 25.9f, 105.0f, false }, { 30.0f, 112.0f, false } };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(link_at(rows, c.x, c.y).has_value(), c.hit);
    }
}

}
}

namespace quellix::app {
namespace {

TEST(KeyRouting, TheTutorialGuideKeysPostTheirCommandBeforeTheGameMenuAndTheGame)
{
    struct Case {
        char const* name;
        KeyCode key;
        bool pressed;
        /// The tutorial's lesson now, whose guide keys are F8 "advance" (where the lesson waits for it) and F9
        /// "skip"; none without a tutorial.
        std::optional<std::string_view> lesson;
        bool game_menu_open;
        bool menu_open;
        std::vector<std::string> expected;
    };
    std::optional<std::string_view> const waiting { "radar" };
    std::optional<std::string_view> const running { "rotate" };
    Case const cases[] = {
        { "advance where the lesson waits", KeyCode::F8, true, waiting, false, false, { "tutorial advance" } },
        { "skip", KeyCode::F9, true, running, false, false, { "tutorial skip" } },
        { "a release posts nothing and reaches nothing", KeyCode::F8, false, waiting, false, false, {} },
        { "advance where the lesson does not wait is the game's", KeyCode::F8, true, running, false, false,
            { "key F8 down" } },
        { "no tutorial: the game's key", KeyCode::F9, true, std::nullopt, false, false, { "key F9 down" } },
        { "before the in-game menu, which the game menu lesson holds open", KeyCode::F8, true, waiting, true, false,
            { "tutorial advance" } },
        { "an open menu keeps its keys (a key being bound)", KeyCode::F9, true, running, false, true,
            { "keybinds 64", "latch" } },
        { "other keys go on as before", KeyCode::ArrowLeft, true, waiting, false, false, { "key ArrowLeft down" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        SessionRig rig;
        rig.start();
        if (c.lesson)
            rig.host().builder.tutorial(*c.lesson);
        rig.session->game_menu.open = c.game_menu_open;
        if (c.menu_open) {
            // The key map's first row waits for the key to bind.
            rig.session->open_menu.emplace(opened_menu(rig, MenuKind::KeyMap));
            rig.key(KeyCode::Enter, true, "\r");
            rig.key(KeyCode::Enter, false);
            rig.calls->clear();
        }
        rig.key(c.key, c.pressed);
        EXPECT_EQ(*rig.calls, c.expected);
        EXPECT_EQ(rig.session->game_menu.open, c.game_menu_open);
    }
}

}
}
