/*
 * Tests how the application routes keys, typed text, pointer and wheel input between the
 * simulation, the in-game menu, opened menus, the sign-in form and the tutorial guide. The fakes
 * stand in for menus and drawing: TestMenu logs keys or records typed text, ScriptedMenus maps
 * in-game menu keys to actions, and the drawings give fixed chat rows and link rows. Most tests
 * use SessionRig and read the described commands from its calls list. The Escape tests use
 * LaggingRig, whose LaggingHost steps the simulation at once but shows the application only the
 * World snapshot from its last step or show call. Keys pressed before the next frame therefore
 * meet a stale World.
 */
#include "app/app_fakes.h"
#include "app/game_view_drawing.h"
#include "app/menu_models.h"
#include "platform/clipboard.h"
#include "platform/desktop_notifications.h"
#include "select_box/select_box.h"
#include "sim_host/sim_fixture.h"
#include "support/log_capture.h"

#include <SDL.h>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace quellix::app {
namespace {

using input::KeyCode;
using menus::MenuAction;
using test::AppRig;

/// An opened menu of the kind asked for that takes every key it is given, logging it when the test hands it a log,
/// and edits a text field, recording what is typed into it, when the test hands it a record; else it edits no text
/// (as the key map menu is while it captures a key).
class TestMenu final : public Menu {
public:
    // kind is the kind the menu reports. keys, when given, receives one line per key. typed, when
    // given, makes the menu edit text and receives what is typed. Both are shared so the test can
    // still read them after the application owns the menu.
    explicit TestMenu(MenuKind kind, std::shared_ptr<std::vector<std::string>> keys = nullptr,
        std::shared_ptr<std::string> typed = nullptr)
        : m_kind(kind)
        , m_keys(std::move(keys))
        , m_typed(std::move(typed))
    {
    }
    MenuKind kind() const override { return m_kind; }
    // Every key is taken and the default outcome returned. A line such as "KeyA down" is logged
    // only when a log was given.
    MenuKeyOutcome key(KeyCode key, bool pressed, MenuContext&) override
    {
        if (m_keys)
            m_keys->push_back(std::string(input::key_code_name(key)) + (pressed ? " down" : " up"));
        return {};
    }
    bool escape() override { return true; }
    // Text editing is on exactly when a record was given. That is what sends typed text here
    // rather than to the simulation.
    bool text_edit_active() const override { return m_typed != nullptr; }
    // type_char and append_byte leave different marks ("char a;" against "byte ...;"), so a test
    // can tell which path delivered the text.
    void type_char(char c) override { typed(std::string("char ") + c + ";"); }
    void append_byte(char c) override { typed(std::string("byte ") + c + ";"); }
    void set_status(std::string) override { }
    void mark_new_banner() override { }
    render::PreviewState* customize_preview() override { return nullptr; }
    void draw(FrameRenderer&, MenuContext&) override { }

private:
    // Without a record the text is dropped.
    void typed(std::string const& what)
    {
        if (m_typed)
            *m_typed += what;
    }
    MenuKind m_kind;
    std::shared_ptr<std::vector<std::string>> m_keys;
    std::shared_ptr<std::string> m_typed;
};

/// The program's menus, with the in-game menu's keys mapped to actions as the test says.
class ScriptedMenus : public ModelMenus {
public:
    // A key with no mapped action gives MenuAction::None; the pressed flag is ignored.
    MenuAction game_menu_key(GameMenuState&, KeyCode key, bool) override
    {
        auto const found = actions.find(key);
        return found == actions.end() ? MenuAction::None : found->second;
    }
    // Filled by each test before its rig starts.
    std::map<KeyCode, MenuAction> actions;
};

/// The scripted menus, whose opened menus edit no text.
class OpeningMenus final : public ScriptedMenus {
public:
    // Counts each open so a test can tell whether a key opened a menu. The menu returned edits no
    // text.
    std::unique_ptr<Menu> open(MenuKind kind, session::World const&) override
    {
        ++opened;
        return std::make_unique<TestMenu>(kind);
    }
    int opened { 0 };
};

/// A menu with a text field being edited, recording what was typed into it.
std::unique_ptr<Menu> editing_menu(std::shared_ptr<std::string> typed)
{
    // A KeyMap menu with no key log, so only the typed record shows what reached it.
    return std::make_unique<TestMenu>(MenuKind::KeyMap, nullptr, std::move(typed));
}

/// The program's menus, with opened menus that log each key they get.
class KeyLoggingMenus final : public ModelMenus {
public:
    // Every menu opened shares one keys log, so lines from successive menus land in the same list.
    std::unique_ptr<Menu> open(MenuKind kind, session::World const&) override
    {
        ++opened;
        return std::make_unique<TestMenu>(kind, keys);
    }
    int opened { 0 };
    std::shared_ptr<std::vector<std::string>> keys { std::make_shared<std::vector<std::string>>() };
};

/// The program's drawing, with chat text of one link, a whole interface row at the top of the window.
class LinkDrawing final : public GameViewDrawing {
public:
    LinkDrawing()
        : GameViewDrawing(nullptr, std::nullopt)
    {
    }
    // Any y below 12 is row 0, column 0, whatever x is; lower down there is no row. Over the row
    // but off the link, the Text icon is expected.
    std::optional<ChatPos> row_at(float, float y) const override
    {
        return y < 12.0f ? std::optional<ChatPos>(ChatPos { 0, 0 }) : std::nullopt;
    }
    std::span<LinkRow const> link_rows() const override { return m_rows; }

private:
    // One link row at x 0, y 0, with 8-unit columns and a height of 12. Its link covers columns 0
    // up to 4, that is x from 0 up to 32 and y from 0 up to 12.
    std::vector<LinkRow> m_rows { { 0.0f, 0.0f, 8.0f, 12.0f, { { 0, 4, "ftp://somewhere" } } } };
};

/// The program's drawing, with two chat rows of 12 units from y 100, columns of 8 units; the selected text names
/// its two ends.
class SelectingDrawing final : public GameViewDrawing {
public:
    SelectingDrawing()
        : GameViewDrawing(nullptr, std::nullopt)
    {
    }
    // y from 100 up to 112 is row 100 and from 112 up to 124 is row 112. The column is x / 8
    // truncated, so x 21 gives 2 and x 40 gives 5. Negative x, or y off these rows, gives no
    // position.
    std::optional<ChatPos> row_at(float x, float y) const override
    {
        if (y < 100.0f || y >= 124.0f || x < 0.0f)
            return std::nullopt;
        return ChatPos { y < 112.0f ? 100u : 112u, static_cast<uint32_t>(x / 8.0f) };
    }
    // Naming both columns ("text 2-5") lets the expected selection lines show which ends were
    // passed.
    std::string chat_selection_text(ChatPos anchor, ChatPos end) const override
    {
        return "text " + std::to_string(anchor.column) + "-" + std::to_string(end.column);
    }
};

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
        // After each key, calls holds the key line (with its text when it has any) and then a
        // typed-text line. A release types nothing. Backspace types U+0008 though it carries no
        // text, and Enter types its carriage return.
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
        : m_host(sim_host::SimHost::local(test::silent_client(clock), {}, {}))
    {
        // Taken at construction so world() has a snapshot before the first step.
        show();
    }
    // Returns the snapshot, not the simulation's live World.
    session::World const& world() const override { return *m_shown; }
    // Each command's description lines are logged before the command is forwarded, so calls shows
    // sent commands in send order.
    void send(sim_host::SimCommand command) override
    {
        for (auto& line : test::describe(command))
            calls->push_back(std::move(line));
        m_host.send(std::move(command));
    }
    // Apart from an explicit show(), only a step refreshes what world() returns.
    void step(float dt_seconds) override
    {
        m_host.step(dt_seconds);
        show();
    }
    sim_host::SimOutput take_output() override
    {
        // Hands over the host's client events, sounds and events together in one output.
        return { m_host.take_client_events(), m_host.take_sounds(), m_host.take_events() };
    }
    // Reconnecting does nothing in this host.
    void connect_again(LaunchConfig const&, persistence::Identity const&, bool) override { }

    // Relies on the host being local, as the constructor makes it.
    sim_host::SimState& state() { return *m_host.local_state(); }
    /// The World as the simulation has it now, shown to the application at once.
    void show() { m_shown = session::snapshot_world(state().client->world); }
    /// Lines of what was sent that start with `prefix`.
    std::vector<std::string> matching(std::string_view prefix) const
    {
        std::vector<std::string> found;
        // A prefix match, so "ship" finds both "ship 3" and "ship 9".
        for (auto const& line : *calls) {
            if (line.starts_with(prefix))
                found.push_back(line);
        }
        return found;
    }

    // The description lines of every command sent, oldest first.
    std::shared_ptr<std::vector<std::string>> calls { std::make_shared<std::vector<std::string>>() };

private:
    sim_host::SimHost m_host;
    session::WorldSnapshot m_shown;
};

class LaggingSessions final : public SessionFactory {
public:
    Result<std::unique_ptr<ConnectedClient>, std::string> connect_zone(
        LaunchConfig const&, persistence::Identity const&) override
    {
        // Every zone connection succeeds with a FakeClient.
        return std::unique_ptr<ConnectedClient>(new test::FakeClient());
    }
    // The host's arguments are ignored. clock must be set before this call because it is
    // dereferenced here. The caller owns the returned host; host keeps only a plain pointer to it.
    std::unique_ptr<SessionHost> start_host(std::unique_ptr<ConnectedClient>, std::vector<input::Keybind> const&,
        persistence::GameSettings const&, SimWaker, bool) override
    {
        auto made = std::make_unique<LaggingHost>(*clock);
        host = made.get();
        return made;
    }
    /// The session's clock, set before the session starts.
    base::Clock const* clock { nullptr };
    // Null until start_host has run.
    LaggingHost* host { nullptr };
};

/// Made before the application, which is handed it.
struct LaggingFactory {
    // Listed before AppRig among LaggingRig's bases, so it is built first and `lagging` already
    // exists when AppRig's constructor receives it.
    std::shared_ptr<LaggingSessions> lagging { std::make_shared<LaggingSessions>() };
};

/// An application whose session runs on a LaggingHost, started as the SessionRig's.
struct LaggingRig : LaggingFactory, AppRig {
    // Connects through the lagging factory with SessionRig's launch settings.
    explicit LaggingRig(std::shared_ptr<Menus> menus = {})
        : AppRig(test::SessionRig::launch(), true, std::move(menus), {}, {}, lagging)
    {
        // The clock belongs to AppRig, so its address can be given only after AppRig is built, and
        // must be given before the frames that may start the host.
        lagging->clock = &clock;
        resume();
        // At most ten frames while the slot is still Loading; whatever state is reached then goes
        // to finish_connecting.
        for (int i = 0; i < 10 && std::holds_alternative<slot::Loading>(state().session); ++i)
            frame();
        finish_connecting();
        // Null when no session is active, which each test asserts before use.
        session = active_session(state());
    }
    LaggingHost& host() { return *lagging->host; }
    sim_host::SimState& sim() { return host().state(); }
    /// Letters typed through the window, each a key with its text.
    void type(std::string_view letters)
    {
        for (char const letter : letters) {
            // The code is KeyA's index plus the letter's distance from 'a', so the letters are
            // meant to be lowercase a to z.
            auto const code
                = *input::key_code_from_index(input::key_index(KeyCode::KeyA) + static_cast<std::size_t>(letter - 'a'));
            // The press carries its letter as text and the release carries none, as in a window's
            // key events.
            key(code, true, std::string(1, letter));
            key(code, false);
        }
    }

    // The active session after connecting, read by every test built on this rig.
    Session* session { nullptr };
};

TEST(KeyRouting, EscapeByChatViewMenuAndSelectBox)
{
    struct Case {
        char const* name;
        // The chat line's open flag, then its history flag, both set in the simulation's World.
        std::pair<bool, bool> view_flags;
        bool select_box;
        // The in-game menu's mode before Escape. Every row expects 2 afterwards, so a confirmation
        // mode 5 goes back to the list.
        uint8_t menu_mode;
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
    // Escape clears the first open thing it finds: either chat flag, the select box, or a
    // confirmation mode. Failing those, it toggles the menu. A line that the chat key opened keeps
    // its text. A non-empty line typed with no chat key is closed and emptied, but an empty one
    // leaves Escape to open the menu.
    Case const cases[] = {
        { "second chat flag", { true, true }, false, 2, { false, false }, false, false },
        { "first chat flag", { true, false }, false, 2, { false, false }, false, false, "draft", false, false,
            "draft" },
        { "select box", { false, false }, true, 2, { false, false }, false, false },
        { "confirmation back to the list", { false, false }, false, 5, { false, false }, false, false },
        { "toggles the in-game menu", { false, false }, false, 2, { false, false }, false, true },
        { "a line typed with no chat key closes, emptied", { false, false }, false, 2, { false, false }, false, false,
            "draft", true },
        { "an empty line typed into leaves the menu to open", { false, false }, false, 2, { false, false }, false, true,
            "", true },
        // With a chat key bound, the line it opened keeps its text when Escape closes it (the first flag's case);
        // the next Escape opens the menu.
        { "a closed line a chat key opens", { false, false }, false, 2, { false, false }, false, true, "draft", false,
            false, "draft" },
        // The World trails what the menu's opening sent: a line it still shows under the open menu is not Escape's.
        { "the open in-game menu over a line still open", { true, false }, false, 2, { true, false }, false, false,
            "draft", true, true, "draft" },
        // Escape straight after the letters: the simulation has them, the World not yet.
        { "a line typed just before, not yet in the World", { false, false }, false, 2, { false, false }, false, false,
            "", true, false, "", "draft" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        LaggingRig rig;
        ASSERT_NE(rig.session, nullptr);
        // Edits go straight to the simulation's live World; the application sees them only once
        // they are shown.
        auto& world = rig.sim().client->world;
        world.chat.input_open = c.view_flags.first;
        world.chat.history_mode = c.view_flags.second;
        world.chat.input_line = c.chat_line;
        if (c.select_box)
            world.statbox.select_box = select_box::init_select_box("Pick", {});
        // Typed text goes to the closed line only when no key opens it.
        rig.session->key_map.clear();
        rig.sim().input.key_map.clear();
        // The session's key map and the simulation's get the same F12 Chat binding, so both sides
        // agree on whether a chat key exists.
        if (!c.takes_text) {
            rig.session->key_map.bind_key(KeyCode::F12, 0, input::InputAction::Chat);
            rig.sim().input.key_map.bind_key(KeyCode::F12, 0, input::InputAction::Chat);
        }
        // Publishes the edits so the application's World matches the simulation before any key is
        // pressed.
        rig.host().show();
        rig.session->game_menu.mode = c.menu_mode;
        rig.session->game_menu.open = c.menu_open_before;
        // The letters reach the simulation at once, but the World keeps showing the old line until
        // the frame.
        rig.type(c.typed);
        rig.key(KeyCode::Escape);
        // One frame steps the simulation and brings back its answer to Escape.
        rig.frame();
        EXPECT_EQ(rig.session->game_menu.open, c.menu_open_after);
        EXPECT_EQ(rig.session->game_menu.mode, 2);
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
    // Each row starts with the chat closed and no key bound to chat, so typed letters open a line
    // of their own.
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
        // The program's own menus, so the in-game menu uses its real keys: 3 picks ship 3 and S
        // sends ship 9.
        LaggingRig rig(std::make_shared<ModelMenus>());
        ASSERT_NE(rig.session, nullptr);
        rig.sim().input.key_map.clear();
        rig.session->key_map.clear();
        rig.type(c.typed);
        rig.key(KeyCode::Escape);
        // Both the press and the release happen before any frame, so the keys that follow arrive
        // while Escape is still unanswered.
        rig.key(KeyCode::Escape, false);
        for (auto const& [key, text] : c.after) {
            rig.key(key, true, text);
            rig.key(key, false);
        }
        EXPECT_TRUE(rig.host().matching("ship").empty()) << "nothing acts before the answer";
        // The keys held back for Escape's answer act only once it arrives; two frames are taken
        // before the outcome is read.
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
    // A frame before the wait runs out still holds the letter back.
    rig.frame();
    EXPECT_TRUE(rig.host().matching("text").empty());
    // Exactly ESCAPE_ANSWER_WAIT_MS later the held letter goes on to the simulation, and no menu
    // is opened.
    rig.clock.advance_ms(ESCAPE_ANSWER_WAIT_MS);
    rig.frame();
    EXPECT_EQ(rig.host().matching("text"), std::vector<std::string> { "text a" });
    EXPECT_FALSE(rig.session->game_menu.open);
}

TEST(KeyRouting, ControlVRightAfterTheChatKeyPastesIntoTheLineItOpened)
{
    // The clipboard needs SDL's video subsystem, so the test is skipped when it cannot start.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        GTEST_SKIP() << "no video: " << SDL_GetError();
    char const* driver = SDL_GetCurrentVideoDriver();
    // Only the X11 driver is accepted; on any other, the subsystem is quit before skipping.
    if (!driver || std::string_view(driver) != "x11") {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        GTEST_SKIP() << "no clipboard on the " << (driver ? driver : "unknown") << " video driver";
    }
    {
        // The inner scope destroys the rig before the clipboard is emptied and the subsystem quit.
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
        // Control is reported through ModifiersChanged as well as by its own key, as a window
        // reports it.
        rig.event(window_event::ModifiersChanged { WINDOW_MOD_CONTROL });
        rig.key(KeyCode::ControlLeft);
        rig.key(KeyCode::KeyV);
        rig.key(KeyCode::KeyV, false);
        rig.key(KeyCode::ControlLeft, false);
        rig.event(window_event::ModifiersChanged { 0 });
        rig.frame();
        // Read from the host's World, which the frame's step has refreshed.
        EXPECT_TRUE(rig.host().world().chat.input_open);
        EXPECT_EQ(rig.host().world().chat.input_line, "pasted words");
    }
    // Emptied so the pasted text does not linger after the test.
    platform::clipboard_set("");
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST(KeyRouting, InGameMenuActionsAndModifierKeys)
{
    struct Case {
        char const* name;
        KeyCode key;
        MenuAction action;
        std::vector<std::string> expected;
        bool exits;
    };
    // Actions the menu carries out end with "latch"; keys it passes on do not. Quit, and a log-out
    // with no form, end the loop, and customization while in a ship is refused. Shift is mapped to
    // Quit yet reaches the game as a key, so modifiers get past the menu.
    Case const cases[] = {
        { "ship 3", KeyCode::Digit3, MenuAction::Ship3, { "ship 3", "latch" }, false },
        { "spectate", KeyCode::KeyS, MenuAction::Spectator, { "ship 9", "latch" }, false },
        { "quit", KeyCode::KeyQ, MenuAction::Quit, { "latch" }, true },
        { "log-out without a form quits", KeyCode::KeyL, MenuAction::LogOut, { "latch" }, true },
        { "customize refused in a ship", KeyCode::KeyC, MenuAction::Customization, { "refuse customize", "latch" },
            false },
        { "unused key goes to the game, menu open", KeyCode::KeyZ, MenuAction::None, { "key KeyZ down menu" }, false },
        { "shift passes the menu", KeyCode::ShiftLeft, MenuAction::Quit, { "key ShiftLeft down" }, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto menus = std::make_shared<ScriptedMenus>();
        menus->actions[c.key] = c.action;
        SessionRig rig(menus);
        rig.start();
        // Each row runs with the player in ship 1.
        rig.host().builder.own_ship(1);
        // Opened directly, so the key meets the in-game menu first.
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
        MenuAction action;
        bool hidden;
        uint64_t after;
    };
    // Smaller at 1 stays at 1 and Larger at 100 stays at 100. Inside that range each press moves
    // the count by one, and a hidden statbox keeps its count.
    Case const cases[] = {
        { 1, MenuAction::StatboxSmaller, false, 1 },
        { 5, MenuAction::StatboxSmaller, false, 4 },
        { 100, MenuAction::StatboxLarger, false, 100 },
        { 20, MenuAction::StatboxLarger, false, 21 },
        { 20, MenuAction::StatboxLarger, true, 20 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " action " << int(c.action) << (c.hidden ? " hidden" : ""));
        auto menus = std::make_shared<ScriptedMenus>();
        menus->actions[KeyCode::PageDown] = c.action;
        SessionRig rig(menus);
        rig.start();
        rig.state().settings.statbox_visible_count = c.before;
        rig.host().builder.statbox_hidden(c.hidden);
        rig.session->game_menu.open = true;
        rig.key(KeyCode::PageDown);
        EXPECT_EQ(rig.state().settings.statbox_visible_count, c.after);
        // Every row sends one statbox mode line, hidden or not.
        EXPECT_EQ(rig.host().matching("statbox mode"), std::vector<std::string> { "statbox mode 1" });
    }
}

TEST(KeyRouting, ClipboardKeysNeedControlAndSomethingToCopy)
{
    SessionRig rig;
    rig.start();
    // Control stays held from here on.
    rig.event(window_event::ModifiersChanged { WINDOW_MOD_CONTROL });
    rig.calls->clear();
    // An empty selection: Control+C is a normal key for the game.
    rig.key(KeyCode::KeyC, true, std::nullopt);
    EXPECT_EQ(*rig.calls, std::vector<std::string> { "key KeyC down" });
    rig.calls->clear();
    // With a selection, Control+C clears it and latches instead of reaching the game.
    rig.host().builder.chat_selection("copied line");
    rig.key(KeyCode::KeyC, true, std::nullopt);
    EXPECT_EQ(*rig.calls, (std::vector<std::string> { "clear selection", "latch" }));
}

TEST(KeyRouting, KeysWhileATutorialPauseHoldsAreDropped)
{
    SessionRig rig;
    rig.start();
    // A held lesson pause drops both the letter and Escape: nothing is sent and no menu opens.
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
    // Frames at 16 ms steps until the slot leaves Loading, at most ten of them.
    for (int i = 0; i < 10 && std::holds_alternative<slot::Loading>(rig.state().session); ++i) {
        rig.clock.advance_ms(16.0);
        rig.event(window_event::RedrawRequested {});
    }
    ASSERT_TRUE(std::holds_alternative<slot::AwaitingSignIn>(rig.state().session));
    // The form receives the key line and then its text.
    rig.key(KeyCode::KeyA, true, "a");
    EXPECT_EQ(rig.form->calls, (std::vector<std::string> { "key KeyA down", "text a" }));
    // With one step to go back, the first Escape uses it; the second finds the form at its first
    // step and ends the program.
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
    // Losing focus sends "clear input", releasing held keys, and the Shift change reaches the
    // simulation as the modifiers line.
    EXPECT_EQ(*rig.calls, (std::vector<std::string> { "clear input", "modifiers 4" }));
    EXPECT_FALSE(platform::window_focused());
    rig.event(window_event::Focused { true });
    EXPECT_TRUE(platform::window_focused());
}

TEST(KeyRouting, HeldKeysRepeatInsideAMenuButNeverOpenOrCloseOne)
{
    // Each section builds its own rig, with a fresh KeyLoggingMenus and ship 1 owned.
    auto const rig_with = [](std::shared_ptr<KeyLoggingMenus> const& menus) {
        auto rig = std::make_unique<SessionRig>(menus);
        rig->start();
        rig->host().builder.own_ship(1);
        return rig;
    };
    {
        SCOPED_TRACE("Escape held in the game opens the in-game menu once; the next letter acts there");
        auto menus = std::make_shared<KeyLoggingMenus>();
        auto rig = rig_with(menus);
        rig->key(KeyCode::Escape);
        // Seven repeats after the press, then the release.
        rig->repeat(KeyCode::Escape, 7);
        rig->key(KeyCode::Escape, false);
        // The frame that takes the simulation's answer: the press is the menu's.
        rig->frame();
        EXPECT_TRUE(rig->session->game_menu.open);
        rig->calls->clear();
        rig->key(KeyCode::KeyG, true, "g");
        // G opened exactly one menu, the settings, and sent no text to the game.
        EXPECT_EQ(menus->opened, 1) << "G opens the game settings";
        EXPECT_EQ(rig->host().matching("text"), std::vector<std::string> {});
    }
    {
        SCOPED_TRACE("Escape held in a menu closes it and leaves the in-game menu open");
        auto menus = std::make_shared<KeyLoggingMenus>();
        auto rig = rig_with(menus);
        rig->session->game_menu.open = true;
        // Opened directly, as if G had opened it from the in-game menu.
        rig->session->open_menu = menus->open(MenuKind::Settings, rig->host().world());
        rig->key(KeyCode::Escape);
        rig->repeat(KeyCode::Escape, 7);
        // The press closes the settings; its repeats do not reach the in-game menu beneath.
        EXPECT_FALSE(rig->session->open_menu);
        EXPECT_TRUE(rig->session->game_menu.open);
    }
    {
        SCOPED_TRACE("the key that opened a menu repeats into nothing; Down held moves the selection");
        auto menus = std::make_shared<KeyLoggingMenus>();
        auto rig = rig_with(menus);
        rig->session->game_menu.open = true;
        rig->key(KeyCode::KeyK, true, "k");
        // K opens the key map. Its repeats reach no menu, so the log stays empty.
        rig->repeat(KeyCode::KeyK, 5, "k");
        EXPECT_EQ(menus->opened, 1);
        EXPECT_EQ(*menus->keys, std::vector<std::string> {});
        rig->key(KeyCode::KeyK, false);
        rig->key(KeyCode::ArrowDown);
        rig->repeat(KeyCode::ArrowDown, 3);
        // The release of K is logged, then ArrowDown's press and its three repeats, giving four
        // lines.
        EXPECT_EQ(*menus->keys,
            (std::vector<std::string> {
                "KeyK up", "ArrowDown down", "ArrowDown down", "ArrowDown down", "ArrowDown down" }));
    }
    {
        SCOPED_TRACE("a ship key held closes the in-game menu once and types nothing after it");
        auto menus = std::make_shared<KeyLoggingMenus>();
        auto rig = rig_with(menus);
        // The chat line is open: typed text goes to it.
        rig->host().builder.chat_flags(true, false);
        rig->session->game_menu.open = true;
        rig->key(KeyCode::Digit2, true, "2");
        rig->repeat(KeyCode::Digit2, 5, "2");
        rig->key(KeyCode::Digit2, false);
        // The press picks ship 2 and closes the menu. Its five repeats send nothing, not even text
        // for the open chat line, and the release reaches the game.
        EXPECT_EQ(*rig->calls, (std::vector<std::string> { "ship 2", "latch", "key Digit2 up" }));
        EXPECT_FALSE(rig->session->game_menu.open);
        rig->calls->clear();
        // A fresh press after the menu has closed types into the line, and so does its repeat.
        rig->key(KeyCode::Digit2, true, "2");
        rig->repeat(KeyCode::Digit2, 1, "2");
        EXPECT_EQ(rig->host().matching("text"), (std::vector<std::string> { "text 2", "text 2" }))
            << "a fresh press in the game types, and so do its repeats";
    }
    {
        SCOPED_TRACE("under a menu the tutorial opened, a key held for the game opens nothing; PageDown resizes");
        auto menus = std::make_shared<KeyLoggingMenus>();
        auto rig = rig_with(menus);
        rig->session->game_menu.open = true;
        // Repeats with no fresh press open no menu and do not end the loop.
        rig->repeat(KeyCode::KeyG, 3, "g");
        rig->repeat(KeyCode::KeyQ, 3, "q");
        EXPECT_EQ(menus->opened, 0);
        EXPECT_TRUE(rig->session->game_menu.open);
        EXPECT_FALSE(rig->loop.exited);
        rig->state().settings.statbox_visible_count = 5;
        rig->key(KeyCode::PageDown);
        rig->repeat(KeyCode::PageDown, 3);
        // PageDown's press and its three repeats each add one: 5 + 4 = 9.
        EXPECT_EQ(rig->state().settings.statbox_visible_count, 9u);
    }
    {
        SCOPED_TRACE("the tutorial guide's advance key held advances one lesson");
        auto menus = std::make_shared<KeyLoggingMenus>();
        auto rig = rig_with(menus);
        // The radar lesson waits for the advance key.
        rig->host().builder.tutorial("radar");
        rig->key(KeyCode::F8);
        rig->repeat(KeyCode::F8, 4);
        // Only the press advances; the four repeats post nothing.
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
    // Five repeats after the press, yet only one "back" is recorded, and none of them ends the
    // program.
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
    };
    // Each effect is matched as a prefix of a sent line.
    Case const cases[] = {
        { "K opens the key map from the in-game menu", false, KeyCode::KeyK, "k", "clear input" },
        { "G opens the settings from the in-game menu", false, KeyCode::KeyG, "g", "clear input" },
        { "a ship key closes the in-game menu", false, KeyCode::Digit1, "1", "ship 1" },
        { "a key the in-game menu passes on", false, KeyCode::KeyZ, "z", "key KeyZ down menu text=z" },
        { "a letter captured in the key map", true, KeyCode::KeyA, "a", "keybinds" },
        { "Enter in the key map", true, KeyCode::Enter, "\r", "keybinds" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto menus = std::make_shared<OpeningMenus>();
        // K, G and 1 map to the key map, the settings and ship 1; every other key is passed on.
        menus->actions = { { KeyCode::KeyK, MenuAction::KeyMapping }, { KeyCode::KeyG, MenuAction::GameSettings },
            { KeyCode::Digit1, MenuAction::Ship1 } };
        SessionRig rig(menus);
        rig.start();
        rig.session->game_menu.open = true;
        // Opened directly, so keys go to a key map menu that captures them.
        if (c.key_map_open)
            rig.session->open_menu = menus->open(MenuKind::KeyMap, rig.host().world());
        rig.key(c.key, true, c.text);
        EXPECT_FALSE(rig.host().matching(c.effect).empty());
        // An input method's commit while a menu holds the keyboard goes nowhere either.
        rig.event(window_event::TextCommitted { "x" });
        // Neither the key's text nor the committed text reached the simulation: no sent line
        // starts with "text" or "type".
        EXPECT_EQ(rig.host().matching("text"), std::vector<std::string> {});
        EXPECT_EQ(rig.host().matching("type"), std::vector<std::string> {});
    }
}

TEST(KeyRouting, TypedTextGoesToAMenuFieldBeingEdited)
{
    auto typed = std::make_shared<std::string>();
    SessionRig rig;
    rig.start();
    // The editing field takes the letter through type_char and the committed text as the expected
    // byte line; the simulation gets no text.
    rig.session->open_menu = editing_menu(typed);
    rig.key(KeyCode::KeyA, true, "a");
    rig.event(window_event::TextCommitted { "\xc3\xa9" });
    EXPECT_EQ(*typed, "char a;byte e;");
    EXPECT_EQ(rig.host().matching("text"), std::vector<std::string> {});
}

TEST(Pointer, AClickOnALinkOpensItADragDoesNotAndTheIconChangesOnce)
{
    test::LogCapture log;
    SessionRig rig(nullptr, std::make_shared<LinkDrawing>());
    rig.start();
    // The point 10,5 is on the link (x below 32, y below 12), giving Pointer. 12,6 stays on it, so
    // no second icon is set. 40,6 is on the row but past the link, giving Text.
    rig.event(window_event::CursorMoved { 10.0f, 5.0f });
    rig.event(window_event::CursorMoved { 12.0f, 6.0f });
    rig.event(window_event::CursorMoved { 40.0f, 6.0f });
    EXPECT_EQ(rig.loop.window->icons, (std::vector<CursorIcon> { CursorIcon::Pointer, CursorIcon::Text }));

    // A press and release within 4 pixels on the link opens it (this one only as far as the opener's refusal).
    rig.event(window_event::CursorMoved { 10.0f, 5.0f });
    rig.event(window_event::MouseInput { MouseButton::Left, true });
    // A move of 3 by 2 stays within the 4-pixel click limit, so the release opens the link. The
    // opener refuses the scheme, and that refusal is logged.
    rig.event(window_event::CursorMoved { 13.0f, 7.0f });
    rig.event(window_event::MouseInput { MouseButton::Left, false });
    EXPECT_TRUE(log.contains("failed to open url ftp://somewhere: only http and https links are opened"));

    // A fresh capture sees only this drag's log.
    test::LogCapture dragged;
    rig.event(window_event::MouseInput { MouseButton::Left, true });
    // Moving to 20,7 is 7 pixels from the press, so this is a drag even though the release comes
    // back near the press.
    rig.event(window_event::CursorMoved { 20.0f, 7.0f });
    rig.event(window_event::CursorMoved { 13.0f, 7.0f });
    rig.event(window_event::MouseInput { MouseButton::Left, false });
    EXPECT_FALSE(dragged.contains("failed to open url"));
}

TEST(Pointer, ADragOverTheChatSelectsAndAClickLeavesTheChatLineAlone)
{
    SessionRig rig(nullptr, std::make_shared<SelectingDrawing>());
    rig.start();
    // 16,104 is row 100, column 2.
    rig.event(window_event::CursorMoved { 16.0f, 104.0f });
    rig.calls->clear();
    // A click: no selection, and the chat line is neither opened nor closed.
    rig.event(window_event::MouseInput { MouseButton::Left, true });
    // 3 by 2 pixels from the press is a click, so neither a selection nor a chat-line command is
    // sent.
    rig.event(window_event::CursorMoved { 19.0f, 106.0f });
    rig.event(window_event::MouseInput { MouseButton::Left, false });
    EXPECT_TRUE(rig.calls->empty()) << rig.calls->front();

    // More than 4 pixels: a selection from the press to the pointer, to the next row.
    rig.event(window_event::CursorMoved { 16.0f, 104.0f });
    rig.event(window_event::MouseInput { MouseButton::Left, true });
    // Exactly 4 pixels is still no drag.
    rig.event(window_event::CursorMoved { 20.0f, 104.0f });
    EXPECT_TRUE(rig.calls->empty());
    // At 5 pixels the drag starts, selecting from row 100 column 2 to the pointer, also column 2
    // (21 / 8).
    rig.event(window_event::CursorMoved { 21.0f, 104.0f });
    // 40,115 is row 112, column 5. 40,300 is off the chat and adds no line.
    rig.event(window_event::CursorMoved { 40.0f, 115.0f });
    rig.event(window_event::CursorMoved { 40.0f, 300.0f });
    rig.event(window_event::MouseInput { MouseButton::Left, false });
    EXPECT_EQ(*rig.calls, (std::vector<std::string> { "select 100:2 100:2 text 2-2", "select 100:2 112:5 text 2-5" }));

    // A press off the chat selects nothing.
    rig.calls->clear();
    // The press lands at 40,300, off the chat, so the later move onto the chat still selects
    // nothing.
    rig.event(window_event::MouseInput { MouseButton::Left, true });
    rig.event(window_event::CursorMoved { 40.0f, 110.0f });
    rig.event(window_event::MouseInput { MouseButton::Left, false });
    EXPECT_TRUE(rig.calls->empty());
}

TEST(Wheel, LinesScrolledPerTurn)
{
    struct Case {
        float delta;
        bool pixels;
        int32_t lines;
    };
    // One notch scrolls 3 lines either way, and 40 pixels also gives 3. A tenth of a notch gives 0
    // and NaN gives 0. A huge delta saturates at the largest int32_t rather than overflowing.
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
    // While the chat view does not take the wheel nothing is sent. After chat_flags(false, true),
    // one notch sends "scroll 3" and a tenth of a notch sends nothing.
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
    // The row sits at x 10, y 100, with 8-unit columns and a height of 12; its link covers columns
    // 2 up to 5. That is x from 10 + 2*8 = 26 up to 10 + 5*8 = 50, and y from 100 up to 112, with
    // the end excluded on both.
    std::vector<LinkRow> const rows { { 10.0f, 100.0f, 8.0f, 12.0f, { { 2, 5, "https://a.example/" } } } };
    struct Case {
        float x, y;
        bool hit;
    };
    // Each edge is checked from both sides: 26 and 49.9 hit while 25.9 and 50 miss; 111.9 hits
    // while 112 misses.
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
    // The radar lesson waits for the advance key; the rotate lesson does not.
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
        auto menus = std::make_shared<ScriptedMenus>();
        // The in-game menu would take the guide's keys as ship changes.
        menus->actions = { { KeyCode::F8, MenuAction::Spectator }, { KeyCode::F9, MenuAction::Spectator } };
        SessionRig rig(menus);
        rig.start();
        if (c.lesson)
            rig.host().builder.tutorial(*c.lesson);
        rig.session->game_menu.open = c.game_menu_open;
        // An editing KeyMap menu, which keeps F9 for itself.
        if (c.menu_open)
            rig.session->open_menu = editing_menu(std::make_shared<std::string>());
        rig.key(c.key, c.pressed);
        EXPECT_EQ(*rig.calls, c.expected);
        // No row opens or closes the in-game menu, so the guide keys never act on it.
        EXPECT_EQ(rig.session->game_menu.open, c.game_menu_open);
    }
}

}
}
