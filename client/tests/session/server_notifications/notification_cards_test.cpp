/*
 * Checks the card list built from server notifications: add_server_notification appends a card,
 * updates a live card that has the same nonzero id, dismisses by id, and pushes out the oldest
 * card once four are held. card_presence fades a card in after creation and out after dismissal
 * over 15 ticks. build_notification_lines splits text into lines of plain and bold runs, bounded
 * by MAX_CARD_LINES and MAX_CARD_LINE_CHARS. The demonstration set and its environment switch are
 * checked last. Each test builds its own list, so no state carries from one test to the next.
 */
#include "server_notifications/notification_cards.h"

#include "support/env_guard.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quellix::server_notifications {
namespace {

// These tests dismiss the card with a given id by passing flags 1 with empty text; flags 0 makes
// an ordinary card.
ServerNotification notification(std::string text, uint16_t id, uint8_t flags = 0)
{
    ServerNotification value;
    value.text = std::move(text);
    value.id = id;
    value.flags = flags;
    return value;
}

// Gives the ids in list order, so a test can check both which cards remain and the order they are
// in.
std::vector<uint16_t> ids_of(NotificationCards const& cards)
{
    std::vector<uint16_t> ids;
    for (auto const& card : cards)
        ids.push_back(card.id);
    return ids;
}

TEST(NotificationCards, AFifthCardPushesOutTheOldestDismissedOrNot)
{
    NotificationCards cards;
    for (uint16_t id = 1; id <= 4; ++id)
        add_server_notification(cards, notification("card", id), id * 10u);
    // Card 1 is dismissed but stays in the list, so the next add still has to evict it.
    add_server_notification(cards, notification("", 1, 1), 50);
    ASSERT_TRUE(cards[0].dismissed);
    add_server_notification(cards, notification("fifth", 5), 60);
    EXPECT_EQ(ids_of(cards), (std::vector<uint16_t> { 2, 3, 4, 5 }));
    // The sixth card evicts card 2 even though card 2 was never dismissed: eviction goes by age
    // alone.
    add_server_notification(cards, notification("sixth", 0), 70);
    EXPECT_EQ(ids_of(cards), (std::vector<uint16_t> { 3, 4, 5, 0 }));
    clear_notifications(cards);
    EXPECT_TRUE(cards.empty());
}

TEST(NotificationCards, ReplaceAndDismissByIdentifier)
{
    NotificationCards cards;
    add_server_notification(cards, notification("first", 9), 100);
    auto replacement = notification("second", 9);
    replacement.colour = 0xFF0000FFu;
    replacement.parameter = 7;
    replacement.flag = true;
    // This has the same id as a live card, so the card is updated in place: it keeps creation tick
    // 100 and takes tick 140 and the new text, colour, parameter and flag.
    add_server_notification(cards, replacement, 140);
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].lines, (std::vector<CardLine> { { { "second", false } } }));
    EXPECT_EQ(cards[0].creation_tick, 100u);
    EXPECT_EQ(cards[0].update_tick, 140u);
    EXPECT_EQ(cards[0].colour, 0xFF0000FFu);
    EXPECT_EQ(cards[0].parameter, 7);
    EXPECT_TRUE(cards[0].flag);

    // Dismissals for an unknown id or for id 0 change nothing.
    add_server_notification(cards, notification("", 3, 1), 150);
    add_server_notification(cards, notification("", 0, 1), 150);
    EXPECT_FALSE(cards[0].dismissed);

    add_server_notification(cards, notification("", 9, 1), 160);
    EXPECT_TRUE(cards[0].dismissed);
    EXPECT_EQ(cards[0].dismissal_tick, 160u);
    // A card with the id of a dismissed one is new.
    add_server_notification(cards, notification("third", 9), 170);
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[1].creation_tick, 170u);
    EXPECT_FALSE(cards[1].dismissed);

    // Cards without an id are never replaced.
    add_server_notification(cards, notification("a", 0), 180);
    add_server_notification(cards, notification("b", 0), 181);
    EXPECT_EQ(cards.size(), 4u);
}

TEST(NotificationCards, PresenceFromTheTickAfterCreationTo15TicksAfterDismissal)
{
    // Presence is 0 on the creation tick, rises from the next tick and is 1 fifteen ticks on.
    // After a dismissal at 2000 the card still shows at 2014 and is gone at 2015.
    NotificationCard card;
    card.creation_tick = 1000;
    EXPECT_EQ(card_presence(card, 1000), 0.0f);
    EXPECT_GT(card_presence(card, 1001), 0.0f);
    EXPECT_EQ(card_presence(card, 1015), 1.0f);
    card.dismissed = true;
    card.dismissal_tick = 2000;
    EXPECT_GT(card_presence(card, 2014), 0.0f);
    EXPECT_EQ(card_presence(card, 2015), 0.0f);
    // Across the wrap of the 31-bit clock.
    card.dismissed = false;
    // From 0x7FFFFFFE to 20 is 2 ticks to the wrap plus 20, so 22 ticks, which is past the 15-tick
    // rise.
    card.creation_tick = 0x7FFF'FFFEu;
    EXPECT_EQ(card_presence(card, 20), 1.0f);
}

TEST(NotificationCards, LinesAndBoldRuns)
{
    struct Case {
        std::string_view text;
        std::vector<CardLine> expected;
    };
    // Lone asterisks and backticks vanish, an unclosed ** stays bold to the end, and CR LF breaks
    // like LF. A final newline adds no line. Empty text has no lines, and a lone newline gives one
    // empty line.
    Case const cases[] = {
        { "one **two** three", { { { "one ", false }, { "two", true }, { " three", false } } } },
        { "a*b", { { { "ab", false } } } },
        { "`code` and **bold", { { { "code and ", false }, { "bold", true } } } },
        { "**", { {} } },
        { "first\r\nsecond\n", { { { "first", false } }, { { "second", false } } } },
        { "a\n\nb", { { { "a", false } }, {}, { { "b", false } } } },
        { "", {} },
        { "\n", { {} } },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(build_notification_lines(test.text), test.expected);
    }
}

TEST(NotificationCards, KeepNoMoreThanTheViewCanShow)
{
    auto repeat = [](std::string_view piece, std::size_t times) {
        std::string text;
        for (std::size_t i = 0; i < times; ++i)
            text += piece;
        return text;
    };
    std::string const full_line(MAX_CARD_LINE_CHARS, 'a');
    struct Case {
        char const* what;
        std::string text;
        std::vector<CardLine> expected;
    };
    Case const cases[] = {
        { "a line as long as the screen is kept whole", full_line, { { { full_line, false } } } },
        { "a longer one is cut at the screen's edge", full_line + "bcd", { { { full_line, false } } } },
        { "characters are counted, not bytes", repeat("\xC3\xA9", MAX_CARD_LINE_CHARS + 5),
            { { { repeat("\xC3\xA9", MAX_CARD_LINE_CHARS), false } } } },
        { "markers take no room", "**" + full_line + "** b", { { { full_line, true } } } },
        { "the rest of the text goes on past a cut line", full_line + "z\nnext",
            { { { full_line, false } }, { { "next", false } } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(build_notification_lines(c.text), c.expected);
    }

    // A card of 512 KiB, as a zone's stream may bring it: as many lines as fit, each cut to the screen.
    std::string const huge = repeat(repeat("w", 1000) + "\n", 512 * 1024 / 1001);
    NotificationCards cards;
    add_server_notification(cards, { huge, 0, 9, 0, false, 0 }, 5);
    ASSERT_EQ(cards.size(), 1u);
    ASSERT_EQ(cards[0].lines.size(), MAX_CARD_LINES);
    EXPECT_EQ(cards[0].lines.back(), (CardLine { { std::string(MAX_CARD_LINE_CHARS, 'w'), false } }));
    // Its replacement is bounded the same way.
    add_server_notification(cards, { repeat("\n", 1000), 0, 9, 0, false, 0 }, 6);
    EXPECT_EQ(cards[0].lines.size(), MAX_CARD_LINES);
}

TEST(NotificationCards, DemonstrationSet)
{
    auto const demo = demo_notifications();
    EXPECT_EQ(demo[0].id, 42);
    EXPECT_EQ(demo[0].colour, 0xFF5EC523u);
    EXPECT_TRUE(demo[0].flag);
    NotificationCards cards;
    for (auto const& value : demo)
        add_server_notification(cards, value, 5);
    // The three demonstration notifications make three cards when added at one tick; the second
    // card's first line has a bold second run.
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_EQ(cards[0].lines,
        (std::vector<CardLine> {
            { { "Match found!", false } }, { { "Kestrel Duel", true }, { " vs Taunt", false } } }));
    EXPECT_EQ(cards[1].lines[0][1], (TextRun { "5 minutes", true }));
    EXPECT_EQ(cards[2].parameter, 2500);

    test::EnvGuard env;
    env.unset(NOTIFY_DEMO_VARIABLE);
    EXPECT_FALSE(notify_demo_requested());
    // A value of 0 still counts as requested, because only whether the variable is set matters.
    env.set(NOTIFY_DEMO_VARIABLE, "0");
    EXPECT_TRUE(notify_demo_requested());
}

}
}
