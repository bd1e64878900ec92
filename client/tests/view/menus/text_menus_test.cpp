// The private chats and chat macros menus: slots, edits with their limits and refusals, what counts as a change,
// and the drawn rows.
#include "chat/chat_input.h"
#include "menus/channel_menu.h"
#include "menus/macro_menu.h"

#include "support/recording_view_sink.h"

#include <gtest/gtest.h>

namespace quellix::menus {
namespace {

using game_view::TextColour;
using input::KeyCode;

void type_text(ChannelMenu& menu, std::string_view text)
{
    for (char const c : text)
        menu.type_char(c);
}

void type_text(MacroMenu& menu, std::string_view text)
{
    for (char const c : text)
        menu.type_char(c);
}

TEST(ChannelMenu, OpensWithCleanNamesAndEditsTheFirstEmptySlot)
{
    std::vector<std::string> const given { " alpha ", "ALPHA", "beta", "", "gamma" };
    ChannelMenu menu(given);
    EXPECT_EQ(menu.names(), (std::vector<std::string> { "alpha", "beta", "gamma" }));
    for (int i = 0; i < 7; ++i)
        EXPECT_FALSE(menu.key(KeyCode::ArrowDown, true));
    EXPECT_EQ(menu.selected(), 7u);
    EXPECT_FALSE(menu.key(KeyCode::Enter, true));
    EXPECT_TRUE(menu.editing());
    EXPECT_EQ(menu.edit_index(), 3u);
    EXPECT_EQ(menu.selected(), 3u);
    type_text(menu, "delta");
    EXPECT_TRUE(menu.key(KeyCode::Enter, true));
    EXPECT_EQ(menu.names().back(), "delta");
}

TEST(ChannelMenu, EditRefusalsAndLimits)
{
    std::vector<std::string> const given { "alpha", "beta" };
    ChannelMenu menu(given);
    menu.key(KeyCode::ArrowDown, true);
    menu.key(KeyCode::Enter, true);
    ASSERT_EQ(menu.edit_buffer(), "beta");
    while (!menu.edit_buffer()->empty())
        menu.key(KeyCode::Backspace, true);
    type_text(menu, "Alpha");
    EXPECT_FALSE(menu.key(KeyCode::Enter, true));
    EXPECT_EQ(menu.notice(), "Already in your list");
    EXPECT_TRUE(menu.editing());
    // The same name in its own slot ends the edit without a change.
    while (!menu.edit_buffer()->empty())
        menu.key(KeyCode::Backspace, true);
    EXPECT_FALSE(menu.notice());
    type_text(menu, "beta");
    EXPECT_FALSE(menu.key(KeyCode::Enter, true));
    EXPECT_FALSE(menu.editing());

    // The 21st character, "," and ";" are ignored; digits only are refused and the edit stays.
    menu.key(KeyCode::Enter, true);
    while (!menu.edit_buffer()->empty())
        menu.key(KeyCode::Backspace, true);
    type_text(menu, "a,b;cdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(menu.edit_buffer(), "abcdefghijklmnopqrst");
    while (!menu.edit_buffer()->empty())
        menu.key(KeyCode::Backspace, true);
    type_text(menu, "12345");
    EXPECT_FALSE(menu.key(KeyCode::Enter, true));
    EXPECT_TRUE(menu.notice());
    EXPECT_TRUE(menu.editing());
    test::RecordingViewSink sink;
    menu.draw(sink);
    EXPECT_TRUE(sink.find_text("Enter retry   Esc cancel"));
    EXPECT_TRUE(sink.find_text("12345_"));
    EXPECT_FALSE(menu.escape());
    EXPECT_FALSE(menu.notice());
    EXPECT_EQ(menu.names()[1], "beta");

    // Enter on an empty buffer keeps the old name.
    menu.key(KeyCode::Enter, true);
    while (!menu.edit_buffer()->empty())
        menu.key(KeyCode::Backspace, true);
    EXPECT_FALSE(menu.key(KeyCode::Enter, true));
    EXPECT_EQ(menu.names()[1], "beta");
    EXPECT_TRUE(menu.escape());
}

TEST(ChannelMenu, DeletingTheLastNameSubscribesToNone)
{
    std::vector<std::string> const given { "alpha" };
    ChannelMenu menu(given);
    menu.key(KeyCode::ArrowDown, true);
    EXPECT_FALSE(menu.key(KeyCode::Delete, true));
    menu.key(KeyCode::ArrowUp, true);
    EXPECT_TRUE(menu.key(KeyCode::Delete, true));
    EXPECT_TRUE(menu.names().empty());
    EXPECT_EQ(chat::channel_subscription_line(menu.names()), "?chat=-");
    test::RecordingViewSink sink;
    menu.draw(sink);
    EXPECT_EQ(sink.find_text("(empty)")->colour, TextColour::Red);
    EXPECT_EQ(sink.find_text(" 1.")->colour, TextColour::Yellow);
    EXPECT_TRUE(sink.find_text("10."));
}

TEST(MacroMenu, EditsAndChanges)
{
    std::vector<std::string> const given { "hello", "", "third" };
    MacroMenu menu(given);
    EXPECT_EQ(menu.texts()[2], "third");
    EXPECT_EQ(menu.texts()[9], "");

    // An unchanged text is no change; trailing spaces go, leading ones stay.
    EXPECT_FALSE(menu.key(KeyCode::Enter, true));
    EXPECT_FALSE(menu.key(KeyCode::Enter, true));
    menu.key(KeyCode::Enter, true);
    while (!menu.edit_buffer()->empty())
        menu.key(KeyCode::Backspace, true);
    type_text(menu, "  hi  ");
    EXPECT_TRUE(menu.key(KeyCode::Enter, true));
    EXPECT_EQ(menu.texts()[0], "  hi");

    // The 43rd character is ignored, and nothing outside printable ASCII is taken.
    menu.key(KeyCode::ArrowDown, true);
    menu.key(KeyCode::Enter, true);
    type_text(menu, std::string(50, 'x'));
    menu.type_char('\x80');
    menu.type_char('\n');
    EXPECT_EQ(menu.edit_buffer()->size(), MAX_MACRO_CHARACTERS);
    EXPECT_TRUE(menu.key(KeyCode::Enter, true));

    // Delete on an empty slot does nothing; an empty buffer on a slot with a text empties it.
    menu.key(KeyCode::ArrowDown, true);
    menu.key(KeyCode::ArrowDown, true);
    EXPECT_FALSE(menu.key(KeyCode::Delete, true));
    menu.key(KeyCode::ArrowUp, true);
    menu.key(KeyCode::Enter, true);
    while (!menu.edit_buffer()->empty())
        menu.key(KeyCode::Backspace, true);
    EXPECT_TRUE(menu.key(KeyCode::Enter, true));
    EXPECT_EQ(menu.texts()[2], "");
    EXPECT_FALSE(menu.escape() == false);
}

TEST(MacroMenu, ShowsTheKeysBoundToEachMacro)
{
    input::KeyMap keys;
    keys.bind_key(KeyCode::F1, input::MODIFIER_LSHIFT, input::InputAction::Macro1);
    keys.bind_key(KeyCode::KeyH, 0, input::InputAction::Macro1);
    EXPECT_EQ(macro_key_text(keys, 0), "H, LShift+F1");
    EXPECT_EQ(macro_key_text(keys, 1), "unbound");
    std::vector<std::string> const given { "hello" };
    MacroMenu menu(given);
    test::RecordingViewSink sink;
    menu.draw(sink, keys);
    auto const bound = sink.find_text("H, LShift+F1");
    ASSERT_TRUE(bound);
    EXPECT_EQ(bound->colour, TextColour::Blue);
    EXPECT_TRUE(sink.find_text("Rebind keys in Esc + K       Esc back"));
}

}
}
