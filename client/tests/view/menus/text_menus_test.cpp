// The private chats and chat macros menus: slots, edits with their limits and refusals, what counts as a change,
// and the drawn rows.
#include "chat/chat_input.h"
#include "menus/channel_menu.h"
#include "menus/macro_menu.h"

#include "support/recording_view_sink.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quellix::menus {
namespace {

using game_view::TextColour;
using input::KeyCode;

template <typename Menu>
void type_text(Menu& menu, std::string_view text)
{
    for (char const c : text)
        menu.type_char(c);
}

/// Backspace as often as an edit can hold characters, which empties any.
template <typename Menu>
void clear_edit(Menu& menu, std::size_t most)
{
    for (std::size_t i = 0; i < most; ++i)
        menu.key(KeyCode::Backspace, true);
}

/// What a menu shows, read from its drawing: the row under the ">" mark, the row being edited with its text so far
/// (drawn with the caret "_" after it), and the notice (drawn above "Enter retry   Esc cancel").
struct Shown {
    std::optional<std::size_t> selected;
    std::optional<std::size_t> edit_row;
    std::optional<std::string> edit;
    std::optional<std::string> notice;
};

Shown shown_by(test::RecordingViewSink const& sink)
{
    auto const row_at = [&](int32_t y) -> std::optional<std::size_t> {
        for (auto const& t : sink.texts) {
            if (t.y == y && t.text.size() == 3 && t.text.back() == '.')
                return std::stoul(t.text) - 1;
        }
        return std::nullopt;
    };
    Shown shown;
    for (std::size_t i = 0; i < sink.texts.size(); ++i) {
        auto const& t = sink.texts[i];
        if (t.text == ">") {
            shown.selected = row_at(t.y);
        } else if (t.text.ends_with('_')) {
            shown.edit = t.text.substr(0, t.text.size() - 1);
            shown.edit_row = row_at(t.y);
        } else if (t.text == "Enter retry   Esc cancel" && i > 0) {
            shown.notice = sink.texts[i - 1].text;
        }
    }
    return shown;
}

Shown shown_by(ChannelMenu const& menu)
{
    test::RecordingViewSink sink;
    menu.draw(sink);
    return shown_by(sink);
}

Shown shown_by(MacroMenu const& menu)
{
    test::RecordingViewSink sink;
    menu.draw(sink, input::KeyMap {});
    return shown_by(sink);
}

void clear_edit(ChannelMenu& menu) { clear_edit(menu, MAX_CHANNEL_NAME_CHARACTERS); }
void clear_edit(MacroMenu& menu) { clear_edit(menu, MAX_MACRO_CHARACTERS); }

TEST(ChannelMenu, OpensWithCleanNamesAndEditsTheFirstEmptySlot)
{
    std::vector<std::string> const given { " alpha ", "ALPHA", "beta", "", "gamma" };
    ChannelMenu menu(given);
    EXPECT_EQ(menu.names(), (std::vector<std::string> { "alpha", "beta", "gamma" }));
    for (int i = 0; i < 7; ++i)
        EXPECT_FALSE(menu.key(KeyCode::ArrowDown, true));
    EXPECT_EQ(shown_by(menu).selected, 7u);
    EXPECT_FALSE(menu.key(KeyCode::Enter, true));
    EXPECT_TRUE(menu.editing());
    auto const editing = shown_by(menu);
    EXPECT_EQ(editing.edit_row, 3u);
    EXPECT_EQ(editing.edit, "");
    EXPECT_EQ(editing.selected, 3u);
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
    ASSERT_EQ(shown_by(menu).edit, "beta");
    clear_edit(menu);
    type_text(menu, "Alpha");
    EXPECT_FALSE(menu.key(KeyCode::Enter, true));
    EXPECT_EQ(shown_by(menu).notice, "Already in your list");
    EXPECT_TRUE(menu.editing());
    // The same name in its own slot ends the edit without a change.
    clear_edit(menu);
    EXPECT_FALSE(shown_by(menu).notice);
    type_text(menu, "beta");
    EXPECT_FALSE(menu.key(KeyCode::Enter, true));
    EXPECT_FALSE(menu.editing());

    // The 21st character, "," and ";" are ignored; digits only are refused and the edit stays.
    menu.key(KeyCode::Enter, true);
    clear_edit(menu);
    type_text(menu, "a,b;cdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(shown_by(menu).edit, "abcdefghijklmnopqrst");
    clear_edit(menu);
    type_text(menu, "12345");
    EXPECT_FALSE(menu.key(KeyCode::Enter, true));
    EXPECT_TRUE(shown_by(menu).notice);
    EXPECT_TRUE(menu.editing());
    test::RecordingViewSink sink;
    menu.draw(sink);
    EXPECT_TRUE(sink.find_text("Enter retry   Esc cancel"));
    EXPECT_TRUE(sink.find_text("12345_"));
    EXPECT_FALSE(menu.escape());
    EXPECT_FALSE(shown_by(menu).notice);
    EXPECT_EQ(menu.names()[1], "beta");

    // Enter on an empty buffer keeps the old name.
    menu.key(KeyCode::Enter, true);
    clear_edit(menu);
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
    clear_edit(menu);
    type_text(menu, "  hi  ");
    EXPECT_TRUE(menu.key(KeyCode::Enter, true));
    EXPECT_EQ(menu.texts()[0], "  hi");

    // The 43rd character is ignored, and nothing outside printable ASCII is taken.
    menu.key(KeyCode::ArrowDown, true);
    menu.key(KeyCode::Enter, true);
    type_text(menu, std::string(50, 'x'));
    menu.type_char('\x80');
    menu.type_char('\n');
    EXPECT_EQ(shown_by(menu).edit, std::string(MAX_MACRO_CHARACTERS, 'x'));
    EXPECT_TRUE(menu.key(KeyCode::Enter, true));

    // Delete on an empty slot does nothing; an empty buffer on a slot with a text empties it.
    menu.key(KeyCode::ArrowDown, true);
    menu.key(KeyCode::ArrowDown, true);
    EXPECT_FALSE(menu.key(KeyCode::Delete, true));
    menu.key(KeyCode::ArrowUp, true);
    menu.key(KeyCode::Enter, true);
    EXPECT_EQ(shown_by(menu).edit_row, 2u);
    clear_edit(menu);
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
