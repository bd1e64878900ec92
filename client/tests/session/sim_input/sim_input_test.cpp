// The keyboard as the simulation sees it: held and pressed actions from key events, the chat line's keys and
// text, the chat overlay's scrolling, the select box's keys and macros.
#include "../sim_host/sim_fixture.h"
#include "chat/chat_state.h"
#include "net/packet/c2s.h"
#include "select_box/select_box.h"
#include "session/client.h"
#include "sim_input/sim_input.h"
#include "support/manual_clock.h"
#include "tutorial/tutorial_director.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quellix::sim_input {
namespace {

using input::InputAction;
using input::KeyCode;

// The manual clock's starting time in milliseconds; each Keys rig starts its own clock there, so
// no test depends on another's time.
constexpr double START_MS = 3'000'000.0;

// One client, whose sends land on a silent port, and the keyboard state built from a key map. The
// helpers feed key and text events the way the host would and read back the resulting action bits.
// Members are built in declaration order, so the clock and port must come before the client made
// from them, and chat must come after the client it refers into.
struct Keys {
    test::ManualClock clock { START_MS };
    std::shared_ptr<test::SilentPort> port = std::make_shared<test::SilentPort>();
    std::unique_ptr<session::Client> client = test::silent_client(clock, "Pilot", port);
    SimInput input;
    // Bound into the client's world: it stays valid only while client is not replaced.
    chat::ChatState& chat = client->world.chat;

    // Tests that pass an empty vector bind no key at all, which is what lets plain typing start
    // the chat line (see TypingStartsTheLineOnlyWithoutAChatKey).
    explicit Keys(std::vector<input::Keybind> bindings = default_bindings())
        : input(new_sim_input(bindings))
    {
    }

    static std::vector<input::Keybind> default_bindings()
    {
        // T is bound to both Chat and Afterburner so the tests can see which one a press of T
        // serves: the chat input when no menu is open, the afterburner when one is.
        return {
            { InputAction::MoveForward, KeyCode::ArrowUp, 0 },
            { InputAction::MoveRight, KeyCode::ArrowRight, 0 },
            { InputAction::Bullet, KeyCode::KeyF, 0 },
            { InputAction::Bomb, KeyCode::Tab, 0 },
            { InputAction::Repel, KeyCode::Slash, 0 },
            { InputAction::Chat, KeyCode::KeyT, 0 },
            { InputAction::Afterburner, KeyCode::KeyT, 0 },
            { InputAction::Macro1, KeyCode::F1, 0 },
        };
    }

    // text is what the key produced, when the event carries it. menu_open says an in-game menu is
    // showing, which keeps the chat from opening but still lets bound actions act.
    void press(KeyCode key, std::optional<std::string_view> text = std::nullopt, bool menu_open = false)
    {
        apply_key_event(input, *client, key, true, text, menu_open);
    }
    void release(KeyCode key, bool menu_open = false)
    {
        apply_key_event(input, *client, key, false, std::nullopt, menu_open);
    }
    // A text event as a text input commit delivers it; "\r" submits the line.
    void type(std::string_view text) { apply_text_event(input, *client, text); }
    // The step's end.
    void end_step() { end_step_latch(input); }

    // pressed stays set until cleared, so clear_pressed zeroes the whole pressed mask to let a
    // later press be checked on its own without ending a step.
    bool held(InputAction action) const { return input.actions.actions.holds(action); }
    bool pressed(InputAction action) const { return input.actions.actions.was_pressed(action); }
    void clear_pressed() { input.actions.actions.pressed = 0; }
};

// A bound key that acts also sets swallow_text, so the character its press produced does not reach
// the chat line.
TEST(SimInput, HeldAndPressedActionsFollowTheKeys)
{
    Keys keys;
    keys.press(KeyCode::ArrowUp);
    EXPECT_TRUE(keys.held(InputAction::MoveForward));
    EXPECT_TRUE(keys.pressed(InputAction::MoveForward));
    EXPECT_TRUE(keys.input.swallow_text);
    keys.clear_pressed();
    // A repeat of a held key reports it pressed again.
    keys.press(KeyCode::ArrowUp);
    EXPECT_TRUE(keys.pressed(InputAction::MoveForward));
    keys.release(KeyCode::ArrowUp);
    EXPECT_FALSE(keys.held(InputAction::MoveForward));
    // With nothing held, the effective actions must match the held ones exactly, with nothing
    // latched on.
    EXPECT_EQ(keys.input.actions.actions.effective, keys.input.actions.actions.held);
}

// Once the line holds text, a key that types a letter no longer acts, while an arrow key, which
// types nothing, still does.
TEST(SimInput, TextKeysDoNotActWhileTheChatLineHoldsText)
{
    Keys keys({ { InputAction::MoveForward, KeyCode::ArrowUp, 0 }, { InputAction::Bullet, KeyCode::KeyF, 0 } });
    keys.chat.input_line = "hi";
    keys.press(KeyCode::KeyF);
    EXPECT_FALSE(keys.held(InputAction::Bullet));
    keys.press(KeyCode::ArrowUp);
    EXPECT_TRUE(keys.held(InputAction::MoveForward));
}

// The release while the input is open must not leave the arrow stuck, or the later press would
// find it already held.
TEST(SimInput, NothingActsWhileTheChatInputIsOpen)
{
    Keys keys;
    keys.chat.input_open = true;
    keys.press(KeyCode::ArrowUp);
    EXPECT_FALSE(keys.held(InputAction::MoveForward));
    keys.release(KeyCode::ArrowUp);
    keys.chat.input_open = false;
    keys.press(KeyCode::ArrowUp);
    EXPECT_TRUE(keys.held(InputAction::MoveForward));
}

// The press that opens the chat also swallows its own "t", so the opening key does not show up on
// the fresh line.
TEST(SimInput, TheChatKeyOpensTheInputAndItsOtherActionsWaitForItsRelease)
{
    Keys keys;
    keys.press(KeyCode::KeyT, "t");
    EXPECT_TRUE(keys.chat.input_open);
    EXPECT_TRUE(keys.input.swallow_text);
    keys.type("t");
    EXPECT_TRUE(keys.chat.input_line.empty());
    EXPECT_FALSE(keys.held(InputAction::Afterburner));
    // The swallow lasts only until the step's end; after it, "h" reaches the line.
    keys.end_step();
    keys.type("h");
    EXPECT_EQ(keys.chat.input_line, "h");
    keys.type("\r");
    EXPECT_FALSE(keys.chat.input_open);
    EXPECT_TRUE(keys.chat.input_line.empty());
    // Still held and consumed: no afterburner until released and pressed again.
    keys.press(KeyCode::ArrowUp);
    EXPECT_FALSE(keys.held(InputAction::Afterburner));
    keys.release(KeyCode::KeyT);
    keys.press(KeyCode::KeyT, "t");
    EXPECT_TRUE(keys.chat.input_open);
}

// The default key map binds T to Chat, so there a stray letter is dropped; with no Chat key,
// typing alone opens the line.
TEST(SimInput, TypingStartsTheLineOnlyWithoutAChatKey)
{
    {
        Keys keys({ { InputAction::Bullet, KeyCode::KeyF, 0 } });
        keys.type("a");
        EXPECT_EQ(keys.chat.input_line, "a");
    }
    {
        Keys keys;
        keys.type("a");
        EXPECT_TRUE(keys.chat.input_line.empty());
    }
}

// "?" starts a command line even though Slash is bound to Repel. swallow_text stays false so the
// "?" text gets through.
TEST(SimInput, QuestionMarkStartsAChatCommandEvenOnABoundKey)
{
    Keys keys({ { InputAction::Repel, KeyCode::Slash, 0 } });
    keys.press(KeyCode::Slash, "?");
    EXPECT_FALSE(keys.held(InputAction::Repel));
    EXPECT_FALSE(keys.input.swallow_text);
    keys.type("?");
    EXPECT_EQ(keys.chat.input_line, "?");
    // With text on the line the key is an ordinary key again (a text key: it does not act).
    keys.press(KeyCode::Slash, "?");
    EXPECT_FALSE(keys.held(InputAction::Repel));
}

TEST(SimInput, SubmittedLinesGoToTheZone)
{
    Keys keys(std::vector<input::Keybind> {});
    for (char c : std::string("hello"))
        keys.type(std::string(1, c));
    // sent counts what the client wrote to the port, so any growth shows a packet went out.
    uint64_t const before = keys.port->sent;
    keys.type("\r");
    EXPECT_TRUE(keys.chat.input_line.empty());
    // The chat packet is sent reliably at once.
    EXPECT_GT(keys.port->sent, before);
}

// Each case is lines available, start offset, key, expected offset. PageUp from 0 moves 12 lines,
// or 5 when only 5 exist. PageDown from 20 gives 8, and from 5 stops at 0. Home with 10000 lines
// stops at 4096. End goes back to 0.
TEST(SimInput, OverlayScrollKeys)
{
    struct Case {
        uint32_t limit;
        uint32_t start;
        KeyCode key;
        uint32_t offset;
    };
    constexpr Case cases[] = {
        { 5, 0, KeyCode::PageUp, 5 },
        { 100, 0, KeyCode::PageUp, 12 },
        { 100, 20, KeyCode::PageDown, 8 },
        { 100, 5, KeyCode::PageDown, 0 },
        { 10000, 0, KeyCode::Home, 4096 },
        { 100, 50, KeyCode::End, 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.key));
        Keys keys;
        keys.chat.history_mode = true;
        keys.chat.available_lines = c.limit;
        keys.chat.scroll_offset = c.start;
        keys.press(c.key);
        EXPECT_EQ(keys.chat.scroll_offset, c.offset);
        EXPECT_TRUE(keys.input.swallow_text);
        // Every scroll key is marked consumed, so its later release does nothing else.
        EXPECT_TRUE(keys.input.consumed_keys.test(input::key_index(c.key)));
    }
}

TEST(SimInput, SelectBoxArrowsMoveBySingleRowsAndPages)
{
    Keys keys;
    // Forty empty rows are enough to need several pages.
    std::vector<select_box::SelectBoxRow> rows(40);
    keys.client->world.statbox.select_box = select_box::init_select_box("Pick", rows);
    // With left Shift down, ArrowDown moves a page, not a row.
    keys.input.actions.actions.modifiers = input::MODIFIER_LSHIFT;
    struct Expect {
        std::size_t cursor;
        std::size_t top;
    };
    // The cursor goes 0 to 15, then 30, then stops at row 39, the last. top follows at cursor
    // minus 14 each time, which keeps the cursor on the bottom of 15 visible rows.
    constexpr Expect steps[] = { { 15, 1 }, { 30, 16 }, { 39, 25 } };
    for (auto const& e : steps) {
        keys.press(KeyCode::ArrowDown);
        keys.release(KeyCode::ArrowDown);
        auto const& box = *keys.client->world.statbox.select_box;
        EXPECT_EQ(box.cursor, e.cursor);
        EXPECT_EQ(box.top, e.top);
    }
    keys.input.actions.actions.modifiers = 0;
    // Without Shift the arrow moves one row: 39 to 38.
    keys.press(KeyCode::ArrowUp);
    EXPECT_EQ(keys.client->world.statbox.select_box->cursor, 38u);
    // The arrows were the box's: no movement action.
    EXPECT_FALSE(keys.held(InputAction::MoveForward));
}

TEST(SimInput, EnterOnTheCurrentArenaSaysSoAndClosesTheBox)
{
    Keys keys;
    std::vector<net::packet::ArenaListEntry> arenas(2);
    arenas[0].name = "alpha";
    arenas[0].current = true;
    arenas[1].name = "beta";
    // alpha is marked current, so Enter on the box's first entry picks the arena the player is
    // already in.
    keys.client->world.statbox.select_box = select_box::build_arena_select_box(arenas);
    keys.press(KeyCode::Enter);
    EXPECT_FALSE(keys.client->world.statbox.select_box);
    EXPECT_TRUE(keys.input.swallow_text);
    auto const& slots = keys.client->world.timed_messages.slots;
    // Any live slot carrying the yellow message will do; the slot it lands in is not fixed.
    bool shown = false;
    for (auto const& slot : slots)
        shown = shown
            || (slot.timer > 0 && slot.text == select_box::ALREADY_IN_ARENA_MESSAGE
                && slot.colour == simulation::TextColour::Yellow);
    EXPECT_TRUE(shown);
}

TEST(SimInput, MacroSendsAtMost249Bytes)
{
    Keys keys;
    // 300 bytes, longer than a macro may send.
    keys.client->world.identity.macros = { std::string(300, 'm') };
    uint64_t const before = keys.port->sent;
    keys.press(KeyCode::F1);
    EXPECT_GT(keys.port->sent, before);
    EXPECT_TRUE(keys.chat.input_line.empty());
    EXPECT_TRUE(keys.input.swallow_text);
    // The echo in the history shows what was sent.
    auto const& echo = keys.chat.messages.newest(0).text;
    // The echo is cut to MACRO_TEXT_BYTES, matching what went to the zone.
    EXPECT_EQ(echo.size(), MACRO_TEXT_BYTES);
}

TEST(SimInput, ReleaseAllKeysLeavesNothingForALaterRelease)
{
    Keys keys;
    keys.input.actions.actions.modifiers = input::MODIFIER_LSHIFT;
    keys.press(KeyCode::ArrowUp);
    keys.press(KeyCode::ArrowRight);
    // Clears the actions, the modifiers and the held-key bits together.
    release_all_keys(keys.input, *keys.client);
    EXPECT_EQ(keys.input.actions.actions.held, 0u);
    EXPECT_EQ(keys.input.actions.actions.modifiers, 0);
    EXPECT_TRUE(keys.input.held_keys.none());
    EXPECT_TRUE(keys.input.swallow_text);
    // The arrow's bit is already gone, so this late release changes nothing.
    keys.release(KeyCode::ArrowUp);
    EXPECT_EQ(keys.input.actions.actions.held, 0u);
}

TEST(SimInput, ModifierStateReleasesTheFamiliesItLacks)
{
    // Bomb needs left Shift as its modifier.
    Keys keys({ { InputAction::Bomb, KeyCode::Tab, input::MODIFIER_LSHIFT } });
    keys.input.actions.actions.modifiers = input::MODIFIER_LSHIFT | input::MODIFIER_LCTRL;
    keys.input.held_keys.set(input::key_index(KeyCode::ShiftLeft));
    keys.press(KeyCode::Tab);
    EXPECT_TRUE(keys.held(InputAction::Bomb));
    // The window reports only Control: the Shift family is dropped from the modifiers and from the
    // held keys, and Bomb, which needed Shift, is released with it.
    apply_modifiers(keys.input, *keys.client, WINDOW_CONTROL);
    EXPECT_EQ(keys.input.actions.actions.modifiers, input::MODIFIER_LCTRL);
    EXPECT_FALSE(keys.input.held_keys.test(input::key_index(KeyCode::ShiftLeft)));
    EXPECT_FALSE(keys.held(InputAction::Bomb));
}

TEST(SimInput, MenuOpenKeysStillActButSwallowText)
{
    Keys keys;
    // With a menu open, T does not open the chat; its Afterburner binding acts instead, and its
    // text is still swallowed.
    keys.press(KeyCode::KeyT, "t", true);
    EXPECT_FALSE(keys.chat.input_open);
    EXPECT_TRUE(keys.held(InputAction::Afterburner));
    EXPECT_TRUE(keys.input.swallow_text);
}

TEST(SimInput, FastTypingKeepsEveryCapitalWhateverOrderShiftAndItsTextArriveIn)
{
    // Typed faster than the simulation steps, as a driver that sends key events back to back does: no step's end
    // lies between the events, and Shift (the afterburner by default) is a key that acts.
    enum class Order { ShiftWrapsTheLetter, ShiftUpBeforeTheLetter, TextApartFromThePress };
    struct Case {
        char const* what;
        Order order;
    };
    Case const cases[] = {
        { "Shift down, letter down with its text, letter up, Shift up", Order::ShiftWrapsTheLetter },
        { "Shift let go before the letter", Order::ShiftUpBeforeTheLetter },
        { "the text as an event of its own after the press", Order::TextApartFromThePress },
    };
    // The full default key map, built the way the application builds it.
    input::KeyMap defaults;
    input::bind_default_keys(defaults);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        Keys keys(defaults.all_bindings());
        // For a capital, the Shift modifier is applied before the Shift key's press arrives. In
        // TextApartFromThePress the press carries no text, so the character comes only through
        // type.
        auto const letter = [&](KeyCode key, std::string_view text, bool capital) {
            if (capital) {
                apply_modifiers(keys.input, *keys.client, WINDOW_SHIFT);
                keys.press(KeyCode::ShiftLeft);
            }
            keys.press(key, c.order == Order::TextApartFromThePress ? std::nullopt : std::optional(text));
            keys.type(text);
            if (capital && c.order == Order::ShiftUpBeforeTheLetter) {
                keys.release(KeyCode::ShiftLeft);
                apply_modifiers(keys.input, *keys.client, 0);
            }
            keys.release(key);
            if (capital && c.order != Order::ShiftUpBeforeTheLetter) {
                keys.release(KeyCode::ShiftLeft);
                apply_modifiers(keys.input, *keys.client, 0);
            }
        };
        letter(KeyCode::KeyN, "N", true);
        letter(KeyCode::KeyE, "e", false);
        letter(KeyCode::KeyW, "w", false);
        letter(KeyCode::KeyB, "B", true);
        letter(KeyCode::KeyI, "I", true);
        letter(KeyCode::KeyE, "e", false);
        // Each order must keep all three capitals; a lost Shift would give lowercase letters.
        EXPECT_EQ(keys.chat.input_line, "NewBIe");
    }
}

TEST(SimInput, AStepBetweenABoundLetterAndItsTextKeepsTheLetterOffTheChatLine)
{
    // A letter given an action in the key map (here Turn left on A): its text follows the press as a command of its
    // own, and a step may end between the two.
    Keys keys(std::vector<input::Keybind> { { InputAction::MoveLeft, KeyCode::KeyA, 0 } });
    // The press both acts (Turn left) and sets a latch waiting for its text.
    keys.press(KeyCode::KeyA, "a");
    keys.end_step();
    // The text arrives after the step ended and is still kept off the line by the latch.
    keys.type("a");
    EXPECT_TRUE(keys.held(InputAction::MoveLeft));
    EXPECT_FALSE(keys.chat.input_open);
    EXPECT_EQ(keys.chat.input_line, "");
    // Once the text came, the next step lifts the latch: an input method's commit is typed.
    keys.end_step();
    keys.release(KeyCode::KeyA);
    keys.type("x");
    EXPECT_EQ(keys.chat.input_line, "x");
    // A key the in-game menu passed on leaves no latch waiting for a text that is not sent.
    keys.type("\r");
    // Pressed with a menu open and followed by no text; the next step's end must clear the latch
    // so "y" is typed.
    keys.press(KeyCode::KeyA, "a", true);
    keys.end_step();
    keys.type("y");
    EXPECT_EQ(keys.chat.input_line, "y");
}

TEST(SimInput, ACommitOfSeveralCharactersTypesThemAllWithoutSubmitting)
{
    Keys keys(std::vector<input::Keybind> {});
    // A commit of several characters goes in whole; its space does not submit it.
    keys.type("hi there");
    EXPECT_EQ(keys.chat.input_line, "hi there");
    keys.type("\u00e9!");
    // é ends up on the line as the single byte 0xE9, not its two UTF-8 bytes.
    EXPECT_EQ(keys.chat.input_line, "hi there\xe9!");
    keys.type("\r");
    EXPECT_TRUE(keys.chat.input_line.empty());
}

TEST(SimInput, OnlyALineSentToTheOthersMeetsTheTutorialsChatLesson)
{
    Keys keys(std::vector<input::Keybind> {});
    auto& world = keys.client->world;
    world.tutorial = tutorial::tutorial_director_new(0);
    auto const& stages = tutorial::tutorial_stages();
    auto const chat_lesson = std::find_if(
        stages.begin(), stages.end(), [](auto const& stage) { return stage.goal == tutorial::TutorialGoal::SendChat; });
    ASSERT_NE(chat_lesson, stages.end());
    // Puts the tutorial straight on the chat lesson, with that stage's HUD mask, without playing
    // the stages before it.
    world.tutorial->current_stage = static_cast<uint64_t>(chat_lesson - stages.begin());
    world.tutorial->hud_mask = chat_lesson->hud_mask;

    // A line starting with "?" is a command, not chat to the others, so it does not meet the
    // lesson.
    keys.type("?lines=10");
    keys.type("\r");
    EXPECT_FALSE(world.tutorial->chat_sent);
    keys.type("hello drone");
    keys.type("\r");
    EXPECT_TRUE(world.tutorial->chat_sent);
}

TEST(SimInput, ChatTakesText)
{
    Keys bound;
    // The default map has a Chat key, so text is taken only while the input is open; with no keys
    // bound, text is always taken.
    EXPECT_FALSE(chat_takes_text(bound.input.key_map, bound.client->world));
    bound.chat.input_open = true;
    EXPECT_TRUE(chat_takes_text(bound.input.key_map, bound.client->world));
    Keys unbound(std::vector<input::Keybind> {});
    EXPECT_TRUE(chat_takes_text(unbound.input.key_map, unbound.client->world));
}

}
}
