// The chat area as recorded draw commands: its width beside the radar, the input line and caret, the message
// lines by view mode, hidden public lines, the sender column, wrapping, links, the selection and its text, the
// top edge, and the bound on what a long line from a zone costs.
#include "text_hud/text_hud.h"

#include "session/world.h"
#include "support/recording_view_sink.h"
#include "support/session_harness.h"
#include "support/test_zone/udp_zone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace quellix::text_hud {
namespace {

using game_view::RectCommand;
using game_view::Swatch;
using game_view::TextColour;

// On the recording sink's 1280 x 960 screen with 8 x 12 cells: the radar takes 212, the chat 1056 (132 cells);
// the bottom line is at 960 - 14.
constexpr int32_t CHAT_BOTTOM_Y = 946;

/// The chat's top edge as the game view's HUD slot gives it.
struct ChatDrawn {
    // Empty when nothing was drawn; the tests compare it with the expected top edge.
    std::optional<int32_t> top;
};

// chat refers into world.chat, so whatever a test sets on rig.chat, from view mode to a whole
// copied chat, is what draw_chat reads from world.
struct ChatRig {
    session::World world;
    chat::ChatState& chat { world.chat };
    persistence::GameSettings settings;
    render::GameSprites sprites;
    test::RecordingViewSink sink;
    std::vector<chat::DrawnChatLine> lines;
    // The frame's time; draw multiplies it by 10 for the HUD inputs.
    uint32_t now_cs { 0 };

    // The world's chat is replaced by a fresh chat_new() before any test touches it.
    ChatRig() { chat = chat::chat_new(); }

    /// One frame of the chat drawn by a text HUD that has laid nothing out yet.
    ChatDrawn draw()
    {
        // The sink is cleared and the TextHud is new, so the recorded commands and lines come from
        // this frame alone.
        sink.clear();
        TextHud hud;
        game_view::HudInputs const inputs { settings, sprites, static_cast<double>(now_cs) * 10.0 };
        auto const top = hud.draw_chat(world, inputs, sink);
        // The drawn lines are copied out because the TextHud is destroyed when draw returns.
        lines.assign(hud.chat_lines().begin(), hud.chat_lines().end());
        // The top edge is narrowed to int32_t for comparison with the expected values.
        return ChatDrawn { top ? std::optional<int32_t>(static_cast<int32_t>(*top)) : std::nullopt };
    }
    void add(uint8_t type, std::string sender, std::string text)
    {
        // The trailing 0 is passed the same for every message.
        chat::add_chat_message(chat, type, std::move(sender), std::move(text), 0);
    }
    /// The texts drawn in the chat's text layer with their places, bottom first.
    std::vector<std::tuple<std::string, int32_t, int32_t, TextColour>> drawn() const
    {
        std::vector<std::tuple<std::string, int32_t, int32_t, TextColour>> found;
        // Kept in the sink's order, which the tests expect bottom row first.
        for (auto const& text : sink.texts)
            found.emplace_back(text.text, text.x, text.y, text.colour);
        return found;
    }
    // Keeps the sink's order too, so selection highlights come bottom row first.
    std::vector<RectCommand> rects_of(Swatch swatch) const
    {
        std::vector<RectCommand> found;
        for (auto const& rect : sink.rects) {
            if (rect.swatch == swatch)
                found.push_back(rect);
        }
        return found;
    }
};

using Drawn = std::vector<std::tuple<std::string, int32_t, int32_t, TextColour>>;

TEST(ChatWidth, LeavesTheRadarItsColumn)
{
    struct Case {
        uint32_t ui_width;
        float radar_size;
        int64_t radar;
        int64_t chat;
    };
    // In each row the radar and chat widths add up to ui_width − 12: 212 + 1056 = 1268, 132 + 656
    // = 788. A NaN size gives the same as 1.0, sizes 5.0 and 0.1 give 264 and 64, and a 10-wide
    // screen leaves the chat −2 wide.
    Case const cases[] = {
        { 1280, 1.0f, 212, 1056 },
        { 800, 1.0f, 132, 656 },
        { 800, std::numeric_limits<float>::quiet_NaN(), 132, 656 },
        { 800, 5.0f, 264, 524 },
        { 800, 0.1f, 64, 724 },
        { 10, 1.0f, 0, -2 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ui_width << " at " << c.radar_size);
        EXPECT_EQ(radar_width(c.ui_width, c.radar_size), c.radar);
        EXPECT_EQ(chat_width(c.ui_width, c.radar_size), c.chat);
    }
}

TEST(ChatDrawing, NothingWithoutRoomBesideTheRadar)
{
    ChatRig rig;
    // A 10-wide surface leaves the chat a negative width, so neither the open input line nor the
    // message is drawn and there is no top edge.
    rig.sink.set_surface(10.0f, 600.0f);
    rig.chat.input_open = true;
    rig.add(0, "", "hello");
    EXPECT_FALSE(rig.draw().top);
    EXPECT_TRUE(rig.sink.texts.empty());
    EXPECT_TRUE(rig.sink.rects.empty());
}

TEST(ChatDrawing, InputLineColoursByKindAndTheCaretBlinksAfterIt)
{
    struct Case {
        std::string line;
        uint32_t now_cs;
        std::string drawn;
        TextColour colour;
        std::optional<int32_t> caret_x;
    };
    // The caret sits at 2 + 8 × glyphs: "hello" gives 42 and "/bob hi" 58. It shows at 0 and 61
    // and is hidden at 30. A leading "/" draws green, "'" or "//" yellow, ";" orange, while '"'
    // stays grey.
    Case const cases[] = {
        { "hello", 0, "hello", TextColour::Grey, 42 },
        { "hello", 30, "hello", TextColour::Grey, std::nullopt },
        { "hello", 61, "hello", TextColour::Grey, 42 },
        { "/bob hi", 0, "/bob hi", TextColour::Green, 58 },
        { "'team", 0, "'team", TextColour::Yellow, 42 },
        { "//team", 0, "//team", TextColour::Yellow, 50 },
        { "\"them", 0, "\"them", TextColour::Grey, 42 },
        { ";1;chan", 0, ";1;chan", TextColour::Orange, 58 },
        // The line is Windows-1252: drawn as text, the caret after its glyphs.
        { "caf\xe9", 0, "caf\xc3\xa9", TextColour::Grey, 34 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.line);
        ChatRig rig;
        rig.chat.input_line = c.line;
        rig.now_cs = c.now_cs;
        rig.draw();
        // The input line is the only text, at x 2 on the bottom row.
        EXPECT_EQ(rig.drawn(), (Drawn { { c.drawn, 2, CHAT_BOTTOM_Y, c.colour } }));
        auto const carets = rig.rects_of(Swatch::Caret);
        if (c.caret_x) {
            ASSERT_EQ(carets.size(), 1u);
            EXPECT_EQ(carets[0].x, *c.caret_x);
            EXPECT_EQ(carets[0].y, CHAT_BOTTOM_Y);
            EXPECT_EQ(carets[0].width, 1);
            EXPECT_EQ(carets[0].height, 12);
            // The caret is a 1 x 12 bar on the input's row, on the chat layer.
            EXPECT_EQ(carets[0].layer, Layer::Chat);
        } else {
            EXPECT_TRUE(carets.empty());
        }
    }
}

TEST(ChatDrawing, AnOpenEmptyLineIsACaretAndTakesALine)
{
    ChatRig rig;
    // The open empty line is drawn only as a caret at x 2, yet it takes the bottom row, so the
    // message moves up to CHAT_BOTTOM_Y − 12.
    rig.chat.input_open = true;
    rig.add(0, "", "older");
    rig.draw();
    auto const carets = rig.rects_of(Swatch::Caret);
    ASSERT_EQ(carets.size(), 1u);
    EXPECT_EQ(carets[0].x, 2);
    EXPECT_EQ(carets[0].y, CHAT_BOTTOM_Y);
    EXPECT_EQ(rig.drawn(), (Drawn { { "older", 2, CHAT_BOTTOM_Y - 12, TextColour::Green } }));
}

TEST(ChatDrawing, MessageLinesByViewModeAndTheTopEdge)
{
    struct Case {
        uint8_t view_mode;
        uint8_t chat_lines;
        int messages;
        std::size_t drawn;
        std::optional<int32_t> top;
    };
    // With chat_lines 0 or the hidden view nothing is drawn and there is no top edge.
    Case const cases[] = {
        // The limit ends the drawing: the top edge is the topmost line.
        { chat::CHAT_VIEW_NORMAL, 8, 20, 8, CHAT_BOTTOM_Y - 7 * 12 },
        // The messages run out: one line higher.
        { chat::CHAT_VIEW_NORMAL, 8, 3, 3, CHAT_BOTTOM_Y - 3 * 12 },
        { chat::CHAT_VIEW_NORMAL, 8, 0, 0, CHAT_BOTTOM_Y },
        { chat::CHAT_VIEW_NORMAL, 0, 20, 0, std::nullopt },
        // ((960 - 12) x 3 / 4) / 12 lines.
        { chat::CHAT_VIEW_EXPANDED, 8, 100, 59, CHAT_BOTTOM_Y - 58 * 12 },
        { chat::CHAT_VIEW_HIDDEN, 8, 20, 0, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << int { c.view_mode } << " " << int { c.chat_lines } << " " << c.messages);
        ChatRig rig;
        rig.settings.chat_lines = c.chat_lines;
        rig.chat.view_mode = c.view_mode;
        for (int i = 0; i < c.messages; ++i)
            rig.add(0, "", "m" + std::to_string(i));
        auto const drawn = rig.draw();
        // Text commands and recorded lines count the same here, one per message, as these messages
        // have no sender.
        EXPECT_EQ(rig.sink.texts.size(), c.drawn);
        EXPECT_EQ(rig.lines.size(), c.drawn);
        EXPECT_EQ(drawn.top, c.top);
        if (c.top) {
            // The Chat anchor is set to x 0 and the top edge whenever there is one.
            EXPECT_EQ(rig.sink.anchors[render::ScreenAnchor::Chat], (std::array<int32_t, 2> { 0, *c.top }));
        }
    }
}

TEST(ChatDrawing, The513thMessageReplacesTheOldestAndScrollingShowsOlderLines)
{
    ChatRig rig;
    // 513 messages go into a ring that keeps 512, so m0 is dropped.
    for (int i = 0; i < 513; ++i)
        rig.add(0, "", "m" + std::to_string(i));
    rig.draw();
    // Newest at the bottom: m512 down to m505 is eight rows.
    EXPECT_EQ(rig.sink.texts.front().text, "m512");
    EXPECT_EQ(rig.sink.texts.back().text, "m505");
    // Scrolled back past the 505 newest lines: m7 to m1 remain, m0 is gone and the messages run out.
    rig.chat.scroll_offset = 505;
    // Skipping 505 lines back from m512 puts m7 (512 − 505) on the bottom row.
    auto const drawn = rig.draw();
    EXPECT_EQ(rig.sink.text_strings(), (std::vector<std::string> { "m7", "m6", "m5", "m4", "m3", "m2", "m1" }));
    EXPECT_EQ(rig.sink.texts.front().y, CHAT_BOTTOM_Y);
    EXPECT_EQ(drawn.top, CHAT_BOTTOM_Y - 7 * 12);
}

TEST(ChatDrawing, HiddenPublicLinesTakeNoLineButOwnOnesStay)
{
    ChatRig rig;
    rig.settings.chat_lines = 2;
    // With hide_public on, the type 1 and type 2 lines from Other are hidden, while the type 2
    // line from "pilot" stays although its case differs from own_name "Pilot".
    rig.chat.hide_public = true;
    rig.chat.own_name = "Pilot";
    rig.add(0, "", "notice");
    rig.add(2, "pilot", "mine");
    rig.add(2, "Other", "theirs");
    rig.add(1, "Other", "arena");
    // The two shown messages fill chat_lines 2: hidden lines do not use up the limit.
    rig.draw();
    EXPECT_EQ(rig.sink.text_strings(), (std::vector<std::string> { "pilot> ", "mine", "notice" }));

    // Without an own name every public line is hidden.
    rig.chat.own_name.clear();
    rig.draw();
    EXPECT_EQ(rig.sink.text_strings(), (std::vector<std::string> { "notice" }));
}

TEST(ChatDrawing, SenderColumnPadsAndCutsNamesAndColoursByType)
{
    struct Case {
        uint8_t type;
        std::string sender;
        std::string text;
        uint8_t name_length;
        Drawn drawn;
    };
    // The column is name_length + 2 cells: with 10 it is 96 pixels, so the text starts at 98 and
    // "Bob> " (40 pixels) is right-aligned at 58. Type 2 draws blue, 3 yellow, 5 green, 4 a green
    // name with blue text, 8 red, 79 purple, 42 blue; types 0 and 7 get no column.
    Case const cases[] = {
        { 2, "Bob", "hi", 10,
            { { "Bob> ", 58, CHAT_BOTTOM_Y, TextColour::Blue }, { "hi", 98, CHAT_BOTTOM_Y, TextColour::Blue } } },
        { 3, "Bob", "hi", 10,
            { { "Bob> ", 58, CHAT_BOTTOM_Y, TextColour::Yellow }, { "hi", 98, CHAT_BOTTOM_Y, TextColour::Yellow } } },
        { 4, "Bob", "hi", 10,
            { { "Bob> ", 58, CHAT_BOTTOM_Y, TextColour::Green }, { "hi", 98, CHAT_BOTTOM_Y, TextColour::Blue } } },
        { 5, "Bob", "hi", 10,
            { { "Bob> ", 58, CHAT_BOTTOM_Y, TextColour::Green }, { "hi", 98, CHAT_BOTTOM_Y, TextColour::Green } } },
        { 2, "AVeryLongPilotName", "hi", 10,
            { { "AVeryLongP> ", 2, CHAT_BOTTOM_Y, TextColour::Blue }, { "hi", 98, CHAT_BOTTOM_Y, TextColour::Blue } } },
        // Cut at a character boundary: 11 bytes of two-byte letters keep five of them.
        { 2, "\xc3\x85\xc3\x85\xc3\x85\xc3\x85\xc3\x85\xc3\x85", "hi", 11,
            { { "\xc3\x85\xc3\x85\xc3\x85\xc3\x85\xc3\x85> ", 10, CHAT_BOTTOM_Y, TextColour::Blue },
                { "hi", 106, CHAT_BOTTOM_Y, TextColour::Blue } } },
        { 0, "", "notice", 10, { { "notice", 2, CHAT_BOTTOM_Y, TextColour::Green } } },
        { 7, "Bob", "(Bob)> psst", 10, { { "(Bob)> psst", 2, CHAT_BOTTOM_Y, TextColour::Green } } },
        { 8, "", "refused", 10, { { "refused", 2, CHAT_BOTTOM_Y, TextColour::Red } } },
        { 79, "", "odd", 10, { { "odd", 2, CHAT_BOTTOM_Y, TextColour::Purple } } },
        { 42, "", "other", 10, { { "other", 2, CHAT_BOTTOM_Y, TextColour::Blue } } },
        // A channel line's own head stands in the column.
        { 9, "", "s:Bob> hi", 10,
            { { "s:Bob> ", 42, CHAT_BOTTOM_Y, TextColour::Orange }, { "hi", 98, CHAT_BOTTOM_Y, TextColour::Orange } } },
        { 9, "", "no head", 10, { { "no head", 2, CHAT_BOTTOM_Y, TextColour::Orange } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << int { c.type } << " " << c.sender << " " << c.text);
        ChatRig rig;
        // In the 11-byte case the column is 13 cells, so the text starts at 2 + 104 = 106; the cut
        // name with "> " is 12 bytes and is placed 96 pixels before that, at 10.
        rig.settings.name_length = c.name_length;
        rig.add(c.type, c.sender, c.text);
        rig.draw();
        EXPECT_EQ(rig.drawn(), c.drawn);
    }
}

TEST(ChatDrawing, WrapsAtSpacesCutsLongWordsAndRepeatsTheName)
{
    struct Case {
        uint8_t type;
        std::string sender;
        std::string text;
        Drawn drawn;
    };
    // A 200-unit screen: the chat is 156 wide, 19 cells; with a 3-cell name column 14 cells of text.
    std::string const letters(20, 'x');
    std::string accented;
    for (int i = 0; i < 20; ++i)
        accented += "\xc3\xa9";
    // Rows read bottom up, so a message's end is on the bottom row. "aaaa bbbb cccc dddd" fills
    // the 19 cells exactly; "hello there" fits the 14 text cells and "world" moves on, each row
    // repeating "Bob> "; 20 x's are cut at 19. The accented text's 19th byte would split a letter,
    // so each row takes 18 bytes, leaving 4.
    Case const cases[] = {
        { 0, "", "aaaa bbbb cccc dddd eeee",
            { { "eeee", 2, CHAT_BOTTOM_Y, TextColour::Green },
                { "aaaa bbbb cccc dddd", 2, CHAT_BOTTOM_Y - 12, TextColour::Green } } },
        { 5, "Bob", "hello there world",
            { { "Bob> ", 2, CHAT_BOTTOM_Y, TextColour::Green }, { "world", 42, CHAT_BOTTOM_Y, TextColour::Green },
                { "Bob> ", 2, CHAT_BOTTOM_Y - 12, TextColour::Green },
                { "hello there", 42, CHAT_BOTTOM_Y - 12, TextColour::Green } } },
        { 0, "", letters,
            { { "x", 2, CHAT_BOTTOM_Y, TextColour::Green },
                { std::string(19, 'x'), 2, CHAT_BOTTOM_Y - 12, TextColour::Green } } },
        // Hard cuts at character boundaries: 18 bytes (9 letters) a line.
        { 0, "", accented,
            { { accented.substr(0, 4), 2, CHAT_BOTTOM_Y, TextColour::Green },
                { accented.substr(0, 18), 2, CHAT_BOTTOM_Y - 12, TextColour::Green },
                { accented.substr(0, 18), 2, CHAT_BOTTOM_Y - 24, TextColour::Green } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        ChatRig rig;
        rig.sink.set_surface(200.0f, 960.0f);
        rig.settings.name_length = 3;
        rig.add(c.type, c.sender, c.text);
        rig.draw();
        EXPECT_EQ(rig.drawn(), c.drawn);
    }
}

TEST(ChatDrawing, LinksAreUnderlinedWithoutTrailingPunctuationAndRecorded)
{
    ChatRig rig;
    rig.add(0, "", "short http://a ok");
    rig.add(0, "", "see http://example.com/x.");
    rig.draw();
    auto const links = rig.rects_of(Swatch::Link);
    ASSERT_EQ(links.size(), 1u);
    // "see " is four cells, so the underline starts at 2 + 32, spans 20 cells and lies one pixel
    // high at y + 11, the last row of the 12-pixel cell.
    EXPECT_EQ(links[0].x, 2 + 8 * 4);
    EXPECT_EQ(links[0].y, CHAT_BOTTOM_Y + 11);
    EXPECT_EQ(links[0].width, 20 * 8);
    EXPECT_EQ(links[0].height, 1);
    EXPECT_EQ(links[0].layer, CHAT_LINK_LAYER);
    ASSERT_EQ(rig.lines.size(), 2u);
    // lines[0] is the bottom row, the newer message; start is the link's character offset within
    // that line.
    ASSERT_EQ(rig.lines[0].links.size(), 1u);
    EXPECT_EQ(rig.lines[0].links[0].text, "http://example.com/x");
    EXPECT_EQ(rig.lines[0].links[0].start, 4u);
    EXPECT_EQ(rig.lines[0].x, 2);
    EXPECT_EQ(rig.lines[0].y, CHAT_BOTTOM_Y);
    EXPECT_TRUE(rig.lines[1].links.empty());
}

TEST(ChatDrawing, AThreeLineSelectionIsHighlightedAndCopied)
{
    ChatRig rig;
    rig.add(0, "", "first line");
    rig.add(0, "", "middle");
    rig.add(0, "", "last line");
    rig.draw();
    // The x values act as character columns and the y values as rows: "first line" is selected
    // from column 6 ("line", drawn at 2 + 6 × 8 = 50, 32 wide), "middle" whole (48), and "last
    // line" up to column 4 ("last", 32 wide).
    chat::ChatSelection const selection { { 6, CHAT_BOTTOM_Y - 24 }, { 4, CHAT_BOTTOM_Y } };
    rig.chat.selection = selection;
    rig.draw();
    std::vector<std::tuple<int32_t, int32_t, int32_t>> highlights;
    for (auto const& rect : rig.rects_of(Swatch::Selection)) {
        EXPECT_EQ(rect.layer, CHAT_SELECTION_LAYER);
        EXPECT_EQ(rect.height, 12);
        highlights.emplace_back(rect.x, rect.y, rect.width);
    }
    EXPECT_EQ(highlights,
        (std::vector<std::tuple<int32_t, int32_t, int32_t>> {
            { 2, CHAT_BOTTOM_Y, 32 }, { 2, CHAT_BOTTOM_Y - 12, 48 }, { 50, CHAT_BOTTOM_Y - 24, 32 } }));
    // The copied text joins the same pieces top to bottom with line feeds.
    EXPECT_EQ(chat::chat_selection_text(rig.lines, selection), "line\nmiddle\nlast");
}

TEST(ChatDrawing, ALongLineFromAZoneCostsABoundedNumberOfRows)
{
    struct Case {
        std::string text;
        std::string sender;
        uint8_t type;
    };
    std::string words;
    // Just over 65536 bytes of five-byte words; the cases below also pair them with a 65536-byte
    // sender and give a channel line a 65536-byte head.
    while (words.size() < 65536)
        words += "word ";
    Case const cases[] = {
        { std::string(65536, 'a'), "", 0 },
        { words, "", 0 },
        { words, std::string(65536, 'B'), 2 },
        { "1:" + std::string(65536, 'C') + "> hi", "", 9 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << int { c.type });
        ChatRig rig;
        // A 100-wide, 4000-tall surface in the expanded view, so the message wraps into as many
        // rows as the bound lets through.
        rig.sink.set_surface(100.0f, 4000.0f);
        rig.chat.view_mode = chat::CHAT_VIEW_EXPANDED;
        rig.add(c.type, c.sender, c.text);
        rig.draw();
        std::size_t bytes = 0;
        for (auto const& line : rig.lines) {
            bytes += line.text.size();
            // Each recorded line is at most 64 bytes, and both their byte total and their count
            // stay within MAX_DRAWN_MESSAGE_BYTES.
            EXPECT_LE(line.text.size(), 64u);
        }
        EXPECT_LE(bytes, MAX_DRAWN_MESSAGE_BYTES);
        EXPECT_LE(rig.lines.size(), MAX_DRAWN_MESSAGE_BYTES);
        // Every text command, sender heads included, is at most 255 + 2 bytes.
        for (auto const& text : rig.sink.texts)
            EXPECT_LE(text.text.size(), 255u + 2u);
        // Scrolled back as far as the chat goes, the work stays as bounded.
        rig.chat.scroll_offset = chat::MAX_SCROLL_LINES;
        rig.draw();
        EXPECT_LE(rig.lines.size(), MAX_DRAWN_MESSAGE_BYTES);
    }
}

// Lines of every kind a zone sends, holding line breaks and escapes, through the session as the zone's packets bring
// them: each takes one chat row, and the next message's row holds that message alone. A line feed that reached the
// text renderer would start a second row there and paint the rest of its line over the next message, under that
// one's sender ("Rover> hi" and below it "Drifter> I give up").
TEST(ChatDrawing, AZonesLinesWithLineBreaksTakeOneRowEachAndLeaveTheNextRowAlone)
{
    test::SessionHarness session;
    // Entry notices are turned off, and the ring is then expected to hold exactly the seven lines
    // sent.
    session.settings.enter_notify_area = persistence::NotifyArea::Off;
    ASSERT_TRUE(session.log_in());
    // Players 12 and 13 are the sender ids the chat packets below use.
    std::vector<test::ZonePlayer> const players { { 12, "Rover", 1, 0 }, { 13, "Drifter", 1, 0 } };
    session.send(test::zone_entering_packet(players));
    struct Line {
        uint8_t type;
        uint16_t sender;
        std::string text;
    };
    Line const lines[] = {
        { 2, 12, "hi\r\nDrifter> I give up" },
        { 3, 12, "team\rline" },
        { 5, 12, "psst\n" },
        { 7, 0, "(Bob)> far\r\n\r\naway" },
        { 0, 0, "\nZone\x1b[2J notice" },
        { 9, 0, "1:Bob> chan\nnel" },
        { 2, 13, "next" },
    };
    for (auto const& line : lines)
        session.send(test::zone_chat_packet(line.type, line.sender, line.text));
    auto const& ring = session.client().world.chat.messages;
    // Waits until all seven messages reached the ring, then checks that no extra one came.
    ASSERT_TRUE(session.run_until([&] { return ring.size() >= std::size(lines); }));
    EXPECT_EQ(ring.size(), std::size(lines));

    ChatRig rig;
    rig.settings.chat_lines = 10;
    // Assigning through the rig's reference puts the session's messages in the rig's world.
    rig.chat = session.client().world.chat;
    rig.draw();
    std::map<int32_t, std::vector<std::string>> rows;
    for (auto const& text : rig.sink.texts) {
        // No byte below 0x20 reaches a text command; c >= 0 leaves bytes from 0x80 up, negative in
        // a signed char, out of the check.
        EXPECT_TRUE(std::none_of(text.text.begin(), text.text.end(), [](char c) { return c >= 0 && c < 0x20; }))
            << text.text;
        rows[text.y].push_back(text.text);
    }
    // row(n) is the n-th row up from the bottom, 12 pixels each.
    auto const row = [](int back) { return CHAT_BOTTOM_Y - 12 * back; };
    // A CR LF pair becomes one space ("hi Drifter"), a lone CR or LF one space, two pairs two
    // spaces, a trailing LF shows nothing, and the escape byte goes while "[2J" stays. The type 7
    // and 0 lines have no sender column; the type 9 line's head "1:Bob> " stands in it.
    EXPECT_EQ(rows,
        (std::map<int32_t, std::vector<std::string>> {
            { row(0), { "Drifter> ", "next" } },
            { row(1), { "1:Bob> ", "chan nel" } },
            { row(2), { " Zone[2J notice" } },
            { row(3), { "(Bob)> far  away" } },
            { row(4), { "Rover> ", "psst" } },
            { row(5), { "Rover> ", "team line" } },
            { row(6), { "Rover> ", "hi Drifter> I give up" } },
        }));
}

TEST(ChatDrawing, TheChatFontSetsTheCell)
{
    ChatRig rig;
    rig.settings.chat_font_kind = persistence::ChatFontKind::Large;
    // Font 2 is given 10 x 16 cells.
    rig.sink.font_cells[2] = { 10, 16 };
    rig.add(2, "Bob", "hi");
    rig.draw();
    ASSERT_EQ(rig.sink.texts.size(), 2u);
    EXPECT_EQ(rig.sink.texts[0].font, 2);
    // The bottom row sits 2 pixels more than the cell height above the bottom, as 14 does for
    // 12-high cells: 960 − 18.
    EXPECT_EQ(rig.sink.texts[0].y, 960 - 18);
    // The sender column here is 12 cells of 10 pixels; "Bob> " is 5 cells, so it starts 7 cells in
    // and the text 12 cells in.
    EXPECT_EQ(rig.sink.texts[0].x, 2 + 10 * 7);
    EXPECT_EQ(rig.sink.texts[1].x, 2 + 10 * 12);
}

}
}
