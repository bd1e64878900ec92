/*
 * Checks the chat text helpers on raw byte strings: wrap_chat_text returns a byte range per
 * display line, which the local wrapped helper turns back into text; split_chat_segments finds
 * links; char_range widens byte ranges to whole UTF-8 characters; and the selection helpers map a
 * selection of (column, y) points to per-line columns and to copied text.
 */
#include "chat/chat_text.h"

#include <gtest/gtest.h>
#include <vector>

namespace quellix::chat {
namespace {

// Cuts each range's start to end out of the text, so cases can compare plain strings.
std::vector<std::string> wrapped(std::string_view text, std::size_t width)
{
    std::vector<std::string> lines;
    for (auto const range : wrap_chat_text(text, width))
        lines.emplace_back(text.substr(range.start, range.end - range.start));
    return lines;
}

TEST(ChatText, WrapPositions)
{
    struct Case {
        std::string_view text;
        std::size_t width;
        std::vector<std::string> lines;
    };
    // Width counts bytes: an empty text still yields one empty line, and width 0 leaves the text
    // unwrapped. Each é here is two bytes, so at width 3 only one fits per line, and at width 1 it
    // still takes a line of its own.
    Case const cases[] = {
        { "", 10, { "" } },
        { "abc", 0, { "abc" } },
        { "abc", 3, { "abc" } },
        { "aa bb cc", 5, { "aa bb", " cc" } },
        // The next line starts at the space, which counts toward its width.
        { "hello world", 5, { "hello", " worl", "d" } },
        { "abcdefghij", 4, { "abcd", "efgh", "ij" } },
        { " abc def", 4, { " abc", " def" } },
        // Hard cuts never split a character; a line takes at least one character.
        { "\xC3\xA9\xC3\xA9\xC3\xA9", 3, { "\xC3\xA9", "\xC3\xA9", "\xC3\xA9" } },
        { "\xC3\xA9x", 1, { "\xC3\xA9", "x" } },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(testing::Message() << '"' << test.text << "\" at " << test.width);
        EXPECT_EQ(wrapped(test.text, test.width), test.lines);
    }
    // Offsets are 16 bits: a longer text wraps its first 65535 bytes.
    std::string const huge(70000, 'a');
    auto const lines = wrap_chat_text(huge, 1000);
    // Ranges cannot point past 65535, so the last line ends there with 4465 bytes left unwrapped.
    EXPECT_EQ(lines.back().end, 65535);
}

TEST(ChatText, LinkSegments)
{
    struct Case {
        std::string_view text;
        std::vector<LinkSegment> links;
    };
    Case const cases[] = {
        { "see http://example.com.", { { "http://example.com", 4, 22 } } },
        { "(https://x.org/a),", { { "https://x.org/a", 1, 16 } } },
        { "http://a.b!?", { { "http://a.b", 0, 10 } } },
        { "https://a", { { "https://a", 0, 9 } } },
        { "http://a", {} },
        { "https://", {} },
        { "HTTP://example.com", {} },
        { "a https://x.io\tb http://y.io", { { "https://x.io", 2, 14 }, { "http://y.io", 17, 28 } } },
        { "http://a.bhttp://c.d", { { "http://a.bhttp://c.d", 0, 20 } } },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(split_chat_segments(test.text), test.links);
    }
}

TEST(ChatText, CharRangeWidensToWholeCharacters)
{
    // The text is a, the two-byte é, then b: four bytes.
    std::string_view const text = "a\xC3\xA9"
                                  "b";
    // An end inside é grows to the character's end, byte 3.
    EXPECT_EQ(char_range(text, 0, 2), "a\xC3\xA9");
    // A start inside é moves back to its first byte, 1.
    EXPECT_EQ(char_range(text, 2, 3), "\xC3\xA9");
    // An end past the text is clamped to it.
    EXPECT_EQ(char_range(text, 3, 99), "b");
    // A start past the text gives an empty string.
    EXPECT_EQ(char_range(text, 5, 9), "");
}

TEST(ChatText, SelectedColumns)
{
    struct Case {
        ChatSelection selection;
        int32_t line_y;
        std::optional<std::pair<std::size_t, std::size_t>> columns;
    };
    // Lines of 10 bytes.
    Case const cases[] = {
        { { { 7, 50 }, { 2, 50 } }, 50, std::pair<std::size_t, std::size_t> { 2, 7 } },
        { { { 7, 50 }, { 2, 50 } }, 62, std::nullopt },
        { { { 3, 50 }, { 3, 50 } }, 50, std::nullopt },
        { { { 4, 50 }, { 30, 50 } }, 50, std::pair<std::size_t, std::size_t> { 4, 10 } },
        // Dragged upward: the top line is the end point's.
        { { { 6, 74 }, { 4, 50 } }, 50, std::pair<std::size_t, std::size_t> { 4, 10 } },
        { { { 6, 74 }, { 4, 50 } }, 62, std::pair<std::size_t, std::size_t> { 0, 10 } },
        { { { 6, 74 }, { 4, 50 } }, 74, std::pair<std::size_t, std::size_t> { 0, 6 } },
        { { { 6, 74 }, { 4, 50 } }, 86, std::nullopt },
        { { { 0, 74 }, { 4, 50 } }, 74, std::nullopt },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.line_y);
        // The last argument is the line length, so column 30 clamps to 10; on a single row the
        // columns are sorted, and an empty range, from equal points or column 0 on the bottom row,
        // gives nullopt.
        EXPECT_EQ(selected_columns(test.selection, test.line_y, 10), test.columns);
    }
}

TEST(ChatText, SelectionTextJoinsOlderLinesFirst)
{
    // Drawn newest first, from the bottom up.
    std::vector<DrawnChatLine> const lines {
        { "last line", {}, 2, 124, 8, 12 },
        { "middle", {}, 2, 112, 8, 12 },
        { "first line", {}, 2, 100, 8, 12 },
        { "outside", {}, 2, 88, 8, 12 },
    };
    // Lines are found by y: the top point's column 6 skips "first ", the middle line is whole, and
    // the bottom point's column 4 keeps "last"; point order does not matter.
    EXPECT_EQ(chat_selection_text(lines, { { 6, 100 }, { 4, 124 } }), "line\nmiddle\nlast");
    EXPECT_EQ(chat_selection_text(lines, { { 4, 124 }, { 6, 100 } }), "line\nmiddle\nlast");
    // On one line columns 1 to 5 give "iddl"; a row where no line is drawn gives empty text.
    EXPECT_EQ(chat_selection_text(lines, { { 5, 112 }, { 1, 112 } }), "iddl");
    EXPECT_EQ(chat_selection_text(lines, { { 5, 300 }, { 1, 300 } }), "");
}

}
}
