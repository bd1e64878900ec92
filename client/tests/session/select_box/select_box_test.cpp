/*
 * Tests the select boxes built from the arena list and from zone packets. The checks cover how a
 * row is laid out, which names become numbered public arenas, the sort order, where the box opens,
 * and what choosing a row sends. Rows are the name cut or padded to 16 characters plus a count
 * right-aligned in three columns, and the cursor moves within a shown page of 15 rows.
 */
#include "select_box/select_box.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <vector>

namespace quellix::select_box {
namespace {

using net::packet::ArenaListEntry;
using simulation::TextColour;

// Builds the expected row text. resize cuts by bytes, so it is only used with one-byte characters.
// Counts longer than three digits are not cut.
std::string padded(std::string name, std::string count)
{
    name.resize(16, ' ');
    return name + std::string(count.size() < 3 ? 3 - count.size() : 0, ' ') + count;
}

TEST(SelectBox, ArenaRowsNameNumbersAndCounts)
{
    struct Case {
        std::string name;
        uint16_t count;
        std::string text;
        int32_t number;
    };
    // Names of digits only, with an optional '+' and at most 65535, become "(Public N)" without
    // leading zeros. 70000, signs other than '+', trailing letters, a lone '+' and empty text keep
    // the name and get the number -1.
    Case const cases[] = {
        { "0", 7, padded("(Public 0)", "7"), 0 },
        { "+12", 10, padded("(Public 12)", "10"), 12 },
        { "00123", 300, padded("(Public 123)", "300"), 123 },
        { "65535", 1000, padded("(Public 65535)", "1000"), 65535 },
        { "70000", 1, padded("70000", "1"), -1 },
        { "-3", 1, padded("-3", "1"), -1 },
        { "12a", 1, padded("12a", "1"), -1 },
        { "+", 1, padded("+", "1"), -1 },
        { "", 1, padded("", "1"), -1 },
        { "a very long arena name", 5, padded("a very long aren", "5"), -1 },
        // Cut at 16 bytes without splitting a character, then padded to 16 characters.
        { "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 2,
            "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9" + std::string(8, ' ') + "  2", -1 },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        ArenaListEntry const entry { test.name, test.count, false };
        auto const box = build_arena_select_box(std::span(&entry, 1));
        ASSERT_EQ(box.entries.size(), 1u);
        EXPECT_EQ(box.entries[0].text, test.text);
        EXPECT_EQ(box.entries[0].number, test.number);
    }
    ArenaListEntry const seven { "0", 7, false };
    // "(Public 0)" is 10 characters, so 6 spaces fill it to 16, then "  7" right-aligns the count:
    // 8 spaces in all.
    EXPECT_EQ(build_arena_select_box(std::span(&seven, 1)).entries[0].text, "(Public 0)        7");
}

TEST(SelectBox, ArenaListSortsByTextAndOpensOnTheCurrentArena)
{
    std::vector<ArenaListEntry> arenas {
        { "duel", 3, false },
        { "2", 4, false },
        { "10", 5, false },
        { "9lives", 1, false },
    };
    auto box = build_arena_select_box(arenas);
    std::vector<std::string> texts;
    for (auto const& row : box.entries)
        texts.push_back(row.text.substr(0, row.text.find("  ")));
    // The sort is by text, not by number: "(Public 10)" comes before "(Public 2)", and '(' sorts
    // ahead of digits and letters.
    EXPECT_EQ(texts, (std::vector<std::string> { "(Public 10)", "(Public 2)", "9lives", "duel" }));
    EXPECT_EQ(box.title, " Arena-name    Count");
    EXPECT_EQ(box.width, 20u);
    EXPECT_TRUE(box.arena_list);
    // No arena is marked current, so there is no current row and the cursor opens on row 0.
    EXPECT_FALSE(box.current_row);
    EXPECT_EQ(box.cursor, 0u);

    // Twenty-five arenas; the current one sorts to row 19.
    arenas.clear();
    for (int index = 0; index < 25; ++index)
        arenas.push_back({ fmt::format("arena{:02}", 24 - index), 1, index == 5 });
    box = build_arena_select_box(arenas);
    ASSERT_EQ(box.current_row, 19u);
    EXPECT_EQ(box.cursor, 19u);
    EXPECT_EQ(box.top, 5u);
    EXPECT_EQ(box.entries[19].colour, TextColour::Yellow);
    EXPECT_EQ(box.entries[18].colour, TextColour::Grey);
}

TEST(SelectBox, ChoosingARow)
{
    std::vector<ArenaListEntry> const arenas {
        { "duel 2v2", 3, false },
        { "12", 4, false },
        { "turf", 9, true },
    };
    auto box = build_arena_select_box(arenas);
    // Rows: (Public 12), duel 2v2, turf (current).
    ASSERT_EQ(box.current_row, 2u);
    using Kind = SelectBoxChoice::Kind;
    EXPECT_EQ(select_box_row(box), (SelectBoxChoice { Kind::AlreadyInArena, {} }));
    box.cursor = 1;
    // Only the name's text before its space goes into the command: "duel 2v2" gives "?go duel".
    EXPECT_EQ(select_box_row(box), (SelectBoxChoice { Kind::ChatLine, "?go duel" }));
    box.cursor = 0;
    EXPECT_EQ(select_box_row(box), (SelectBoxChoice { Kind::ChatLine, "?go 12" }));
    box.cursor = 3;
    // A cursor past the last row chooses nothing, as the default choice.
    EXPECT_EQ(select_box_row(box), (SelectBoxChoice {}));

    net::packet::SelectBox const packet { "Pick", { { "first", 0xFFFF }, { "second", 3 } } };
    auto zone = zone_select_box(packet);
    EXPECT_FALSE(zone.arena_list);
    EXPECT_EQ(zone.width, 7u);
    // The number 0xFFFF appears as -1, and it is sent as -1 in the "?select" line.
    EXPECT_EQ(zone.entries[0], (SelectBoxRow { "first", -1, TextColour::Grey }));
    EXPECT_EQ(select_box_row(zone), (SelectBoxChoice { Kind::PublicChat, "?select -1 first" }));
    zone.cursor = 1;
    EXPECT_EQ(select_box_row(zone), (SelectBoxChoice { Kind::PublicChat, "?select 3 second" }));
}

TEST(SelectBox, CursorStaysWithinTheRowsAndTheShownPage)
{
    std::vector<SelectBoxRow> rows(40, SelectBoxRow { "row", 1, TextColour::Grey });
    auto box = init_select_box("title", rows);
    struct Step {
        int64_t step;
        std::size_t cursor;
        std::size_t top;
    };
    // Down steps keep the cursor on the last shown row, so top = cursor - 14. Top stops at 25 (40
    // - 15), and the cursor at 39. Up steps move the top to the cursor once it rises above it. A
    // step of -1 at 0 stays at 0.
    Step const steps[] = {
        { -1, 0, 0 },
        { 1, 1, 0 },
        { 15, 16, 2 },
        { 15, 31, 17 },
        { 15, 39, 25 },
        { -1, 38, 25 },
        { -15, 23, 23 },
        { -15, 8, 8 },
        { -15, 0, 0 },
    };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.step);
        move_select_box_cursor(box, step.step);
        EXPECT_EQ(box.cursor, step.cursor);
        EXPECT_EQ(box.top, step.top);
    }
    // An empty box keeps the cursor at 0 and its choice is Nothing.
    auto empty = init_select_box("none", {});
    move_select_box_cursor(empty, 1);
    EXPECT_EQ(empty.cursor, 0u);
    EXPECT_EQ(select_box_row(empty).kind, SelectBoxChoice::Kind::Nothing);
}

}
}
