// Timed centre messages and notification cards on the screen.
#include "game_view/messages.h"
#include "support/recording_view_sink.h"

#include <gtest/gtest.h>

namespace quellix::test {
namespace {

using namespace quellix::game_view;

TEST(TimedMessages, SlotsKeepTheirRows)
{
    RecordingViewSink sink;
    // The default list holds slots that keep fixed rows: slot n is drawn at 576 + 12 x n.
    auto list = simulation::timed_messages_default();
    for (char const* text : { "zero", "one", "two", "three" })
        simulation::show_timed_message(list, text, TextColour::Green);
    // Expiring slot 2 frees it, so the next message takes that slot and its row.
    list.slots[2].timer = 0;
    // Only a cast makes a colour past the font's rows; it is drawn in the last row.
    simulation::show_timed_message(list, "again", static_cast<TextColour>(9));
    // Slot 1 expires, so nothing is drawn at 588. The rows below it do not move up.
    list.slots[1].timer = 0;
    draw_timed_messages(list, sink);
    // 1280 x 960: column 256, first row 576, rows of 12.
    std::vector<std::tuple<std::string, int32_t, int32_t, TextColour>> drawn;
    for (auto const& text : sink.texts)
        drawn.emplace_back(text.text, text.x, text.y, text.colour);
    std::vector<std::tuple<std::string, int32_t, int32_t, TextColour>> const expected { { "zero", 256, 576,
                                                                                            TextColour::Green },
        { "again", 256, 600, TextColour::Pink }, { "three", 256, 612, TextColour::Green } };
    EXPECT_EQ(drawn, expected);
    for (auto const& text : sink.texts)
        EXPECT_EQ(text.layer, Layer::Radar);
}

TEST(TimedMessages, ANameWithALineBreakKeepsToItsSlotsRow)
{
    RecordingViewSink sink;
    auto list = simulation::timed_messages_default();
    // The line break inside the name becomes one space, so the message takes a single row.
    simulation::show_timed_message(list, "Evil\r\nTwin(0) killed by: Pilot", TextColour::Blue);
    simulation::show_timed_message(list, "next", TextColour::Blue);
    draw_timed_messages(list, sink);
    ASSERT_EQ(sink.texts.size(), 2u);
    EXPECT_EQ(sink.texts[0].text, "Evil Twin(0) killed by: Pilot");
    EXPECT_EQ(sink.texts[1].text, "next");
    // The second message sits exactly one 12-pixel row lower, so the broken name did not take an
    // extra row.
    EXPECT_EQ(sink.texts[1].y, sink.texts[0].y + 12);
}

TEST(NotificationCards, ColourIndex)
{
    struct Case {
        uint32_t colour;
        TextColour index;
    };
    // The colour keeps red in the low byte, then green, then blue, and the top byte is ignored. So
    // 0x000000FF is pure red, which maps to Orange. A zero colour gives Yellow.
    Case const cases[] {
        { 0, TextColour::Yellow },
        { 0x00FFFFFF, TextColour::Grey },
        { 0x0000C800, TextColour::Green },
        { 0x0000FF00, TextColour::Green },
        { 0x000000FF, TextColour::Orange },
        // (64, 100, 0) lies exactly as far from green as from dark red (the red row): the earlier row.
        { 0x00006440, TextColour::Green },
        { 0x0080FFFF, TextColour::Grey },
        // Alpha does not count.
        { 0xFF0000FF, TextColour::Orange },
    };
    for (auto const& c : cases)
        EXPECT_EQ(card_colour_index(c.colour), c.index) << std::hex << c.colour;
}

TEST(NotificationCards, LineTextIsPlainAscii)
{
    // The line is made of two segments whose texts are joined in order. The flag of each segment
    // does not change the output.
    server_notifications::CardLine const line { { "\xE2\x80\x9CGo\xE2\x80\x9D \xE2\x80\x94 ", false },
        { "it\xE2\x80\x99s caf\xC3\xA9\xC2\xA0time", true } };
    // Curly quotes become straight ones, the long dash a hyphen, the no-break space a plain space,
    // and é, which has no ASCII form, a question mark.
    EXPECT_EQ(card_line_text(line), "\"Go\" - it's caf? time");
}

TEST(NotificationCards, ShownFromTheTickAfterCreationUntilFifteenAfterDismissal)
{
    server_notifications::NotificationCard card;
    card.creation_tick = 100;
    card.dismissed = true;
    card.dismissal_tick = 500;
    struct Case {
        uint32_t now;
        bool shown;
    };
    card.lines = { { { "card", false } } };
    // The card is hidden on its creation tick and shown from tick 101. It stays up through 514,
    // fifteen ticks after dismissal at 500, and is gone at 515.
    for (auto const& c : { Case { 100, false }, Case { 101, true }, Case { 514, true }, Case { 515, false } }) {
        RecordingViewSink sink;
        draw_notification_cards({ card }, c.now, sink);
        EXPECT_EQ(sink.find_text("card").has_value(), c.shown) << c.now;
    }
}

TEST(NotificationCards, BlockEndsOneLineAboveTheMessages)
{
    RecordingViewSink sink;
    server_notifications::NotificationCards cards(3);
    cards[0].lines = { { { "first", false } }, { { "second", false } } };
    cards[0].creation_tick = 10;
    cards[1].lines = { { { "hidden", false } } };
    // This card was created at 200, after the drawing time of 100, so it is not shown yet.
    cards[1].creation_tick = 200;
    cards[2].lines = { { { "third", false } } };
    cards[2].creation_tick = 10;
    // A card with colour 0 is drawn in Yellow, and the pure red one in Orange.
    cards[2].colour = 0x000000FF;
    draw_notification_cards(cards, 100, sink);
    std::vector<std::tuple<std::string, int32_t, int32_t, TextColour>> drawn;
    for (auto const& text : sink.texts)
        drawn.emplace_back(text.text, text.x, text.y, text.colour);
    // Three lines: 576 - 4 x 12 = 528, then down by 12.
    std::vector<std::tuple<std::string, int32_t, int32_t, TextColour>> const expected { { "first", 256, 528,
                                                                                            TextColour::Yellow },
        { "second", 256, 540, TextColour::Yellow }, { "third", 256, 552, TextColour::Orange } };
    EXPECT_EQ(drawn, expected);
}

TEST(NotificationCards, OnlyWhatTheScreenShowsIsLaidOut)
{
    RecordingViewSink sink;
    server_notifications::NotificationCards cards(2);
    for (int i = 0; i < 100; ++i)
        cards[0].lines.push_back({ { std::to_string(i) + std::string(200, 'x'), false } });
    cards[0].creation_tick = 10;
    cards[1].lines = { { { "last", false } } };
    cards[1].creation_tick = 10;
    draw_notification_cards(cards, 100, sink);
    // 1280 x 960: 101 lines start at 576 - 102 x 12 = -648; the 47 from line 54 on lie on the screen, each cut at
    // its right edge: (1280 - 256) / 8 = 128 characters.
    ASSERT_EQ(sink.texts.size(), 47u);
    EXPECT_EQ(sink.texts.front().y, 0);
    EXPECT_EQ(sink.texts.front().text, "54" + std::string(126, 'x'));
    EXPECT_EQ(sink.texts[sink.texts.size() - 2].y, 540);
    EXPECT_EQ(sink.texts.back().text, "last");
    EXPECT_EQ(sink.texts.back().y, 552);
    for (auto const& text : sink.texts)
        EXPECT_LE(text.text.size(), 128u);
}

}
}
