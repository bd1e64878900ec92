// The select box as recorded draw commands: its place, title, rule, the 15 rows from the first shown with the
// cursor's mark, the panel, texts from a zone cut to what fits on the screen, and the arena list beside the
// spectated pilot's figures in a whole frame of the game view.
#include "text_hud/text_hud.h"

#include "base/font_text.h"
#include "game_view/spectate_hud.h"
#include "support/recording_view_sink.h"
#include "support/view_rig.h"

#include <gtest/gtest.h>

namespace quellix::text_hud {
namespace {

using game_view::TextColour;

// Builds one arena-list entry; `current` defaults to false, so a test marks only the arena it
// names as the one the player is in.
net::packet::ArenaListEntry arena(std::string name, uint16_t players, bool current = false)
{
    net::packet::ArenaListEntry entry;
    entry.name = std::move(name);
    entry.player_count = players;
    entry.current = current;
    return entry;
}

// Twenty arenas: two with digit-only names and eighteen named zonea to zoner, of which only zoner
// (i == 17) is current, so the list is taller than the 15 rows the box shows.
TEST(SelectBoxDrawing, ArenaListInSortedOrderWithTheCursorWindow)
{
    std::vector<net::packet::ArenaListEntry> arenas { arena("2", 1), arena("10", 12) };
    for (int i = 0; i < 18; ++i)
        arenas.push_back(arena("zone" + std::string(1, static_cast<char>('a' + i)), 3, i == 17));
    auto const box = select_box::build_arena_select_box(arenas);
    // The cursor lands on the current arena: the two "(Public N)" rows take indexes 0 and 1, zonea
    // to zoner take 2 to 19, so zoner is 19.
    ASSERT_EQ(box.cursor, 19u);
    // The top row is 19 - 14 = 5, so the 15-row window ends on the cursor rather than starting at
    // the list's head.
    ASSERT_EQ(box.top, 5u);

    test::RecordingViewSink sink;
    draw_select_box(box, sink);
    // As wide as the title, 20 characters: 164 units, from 640 - 82.
    int32_t const left = 640 - 82;
    auto const title = sink.find_text(select_box::ARENA_LIST_TITLE);
    ASSERT_TRUE(title);
    // The title is inset 2 units from the box's left edge and drawn at y 3, above the rule.
    EXPECT_EQ(title->x, left + 2);
    EXPECT_EQ(title->y, 3);
    EXPECT_EQ(title->colour, TextColour::Green);
    EXPECT_EQ(title->layer, SELECT_BOX_TEXT_LAYER);
    // The only rectangle is the rule under the title: at y 15, one unit high and as wide as the
    // box.
    ASSERT_EQ(sink.rects.size(), 1u);
    EXPECT_EQ((std::array<int32_t, 4> { sink.rects[0].x, sink.rects[0].y, sink.rects[0].width, sink.rects[0].height }),
        (std::array<int32_t, 4> { left, 15, 164, 1 }));

    // Rows 5 to 19, the cursor's marked, "(Public 10)" before "(Public 2)" above them.
    std::vector<std::string> rows;
    // Rows start at y 18, below the title at y 3. Dropping the ">" mark leaves one text per shown
    // row.
    for (auto const& text : sink.texts) {
        if (text.y >= 18 && text.text != ">")
            rows.push_back(text.text);
    }
    ASSERT_EQ(rows.size(), 15u);
    EXPECT_EQ(rows.front(), box.entries[5].text);
    EXPECT_EQ(rows.back(), box.entries[19].text);
    // Both rows are 19 characters, with the name padded by spaces so the player counts end in the
    // same column: 11 + 6 + 2 and 10 + 8 + 1.
    EXPECT_EQ(box.entries[0].text, "(Public 10)      12");
    EXPECT_EQ(box.entries[1].text, "(Public 2)        1");
    auto const mark = sink.find_text(">");
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->x, left + 2);
    // The cursor is row 19 - 5 = 14 of the window, and rows are 12 apart from y 18, giving 18 +
    // 168 = 186.
    EXPECT_EQ(mark->y, 18 + 14 * 12);
    EXPECT_EQ(mark->colour, TextColour::Yellow);
    auto const current = sink.find_text(box.entries[19].text);
    // The cursor row's text stands one 8-unit character right of the mark and takes the mark's
    // yellow.
    EXPECT_EQ(current->x, left + 2 + 8);
    EXPECT_EQ(current->colour, TextColour::Yellow);
    ASSERT_EQ(sink.panels.size(), 1u);
    auto const& panel = sink.panels[0];
    EXPECT_EQ((std::array<int32_t, 4> { panel.left, panel.top, panel.right, panel.bottom }),
        (std::array<int32_t, 4> { left, 2, left + 164, 18 + 15 * 12 }));
    EXPECT_EQ(panel.layer, SELECT_BOX_PANEL_LAYER);
}

// The title is 5000 ASCII characters and one row is 300 two-byte characters, both far wider than
// an 800-unit surface.
TEST(SelectBoxDrawing, AZonesLongRowsAreCutToTheScreen)
{
    std::string long_row;
    for (int i = 0; i < 300; ++i)
        long_row += "\xc3\xa9";
    auto const box = select_box::init_select_box(
        std::string(5000, 'T'), { { long_row, 1, TextColour::Grey }, { "short", 2, TextColour::Grey } });
    test::RecordingViewSink sink;
    sink.set_surface(800.0f, 600.0f);
    draw_select_box(box, sink);
    // (800 - 4) / 8 = 99 characters: the title keeps 99, rows 98 (whole letters).
    EXPECT_TRUE(sink.find_text(std::string(99, 'T')));
    std::string cut;
    for (int i = 0; i < 98; ++i)
        cut += "\xc3\xa9";
    // The row keeps 98 two-byte characters, 196 bytes, so no multi-byte character is split at the
    // cut.
    EXPECT_TRUE(sink.find_text(cut));
    ASSERT_EQ(sink.panels.size(), 1u);
    // The panel stays on the surface. Its width is the title's 99 characters plus 2 units on each
    // side: 99 × 8 + 4 = 796.
    EXPECT_GE(sink.panels[0].left, 0);
    EXPECT_LE(sink.panels[0].right, 800);
    EXPECT_EQ(sink.panels[0].right - sink.panels[0].left, 99 * 8 + 4);
}

// Line breaks in the title and the rows become single spaces; "\r\n" gives one space, not two.
// Each row stays on its own 12-unit line, and nothing else is drawn for the break.
TEST(SelectBoxDrawing, AZonesTextsWithLineBreaksKeepToTheirRows)
{
    auto const box = select_box::init_select_box(
        "Pick\none", { { "first\r\nforged", 1, TextColour::Grey }, { "second", 2, TextColour::Grey } });
    test::RecordingViewSink sink;
    draw_select_box(box, sink);
    std::vector<std::pair<std::string, int32_t>> drawn;
    for (auto const& text : sink.texts)
        drawn.emplace_back(text.text, text.y);
    EXPECT_EQ(drawn,
        (std::vector<std::pair<std::string, int32_t>> {
            { "Pick one", 3 }, { ">", 18 }, { "first forged", 18 }, { "second", 30 } }));
}

TEST(SelectBoxDrawing, TheArenaListStandsClearOfTheSpectatedPilotsFiguresAtEveryWindowSize)
{
    struct Case {
        float width;
        float height;
        /// The followed pilot's figures are fresh enough to show.
        bool figures;
    };
    Case const cases[] = {
        { 640.0f, 480.0f, true },
        { 800.0f, 600.0f, true },
        { 1024.0f, 768.0f, true },
        { 1920.0f, 1080.0f, true },
        { 3840.0f, 2160.0f, true },
        // Without figures the box opens at the top, as for a pilot in a ship.
        { 800.0f, 600.0f, false },
    };
    std::vector<net::packet::ArenaListEntry> arenas;
    for (int i = 0; i < 20; ++i)
        arenas.push_back(arena("duel" + std::to_string(i), 12, i == 3));
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << (c.figures ? "" : ", no figures"));
        test::ViewRig rig;
        // Pilot 1 spectates pilot 2 at the world clock 20'000. The extra block's stamp is either
        // that same time or 1000 older, and the older one is too stale for the figures to show.
        rig.world.tick(20'000);
        rig.world.add_player(1, "Watcher", arena_settings::SPECTATOR_SHIP, 0, 5000, 5000);
        rig.world.add_player(2, "Followed", 1, 0, 5010, 5000);
        rig.world.spectating(1, 2);
        // A timer, so all six lines show; the widest line is the fourth.
        auto& followed = rig.world.player(2);
        followed.status = player::STATUS_XRADAR | player::STATUS_ANTIWARP;
        // Only the stamp, the second member, differs between cases; the figures themselves are the
        // same.
        followed.extra_block = player::ReceivedExtraBlock { { 1500, 12, 3000, 0 }, c.figures ? 20'000u : 19'000u };
        // Twenty arenas with duel3 current, so the box again shows a 15-row window.
        rig.world.world().statbox.select_box = select_box::build_arena_select_box(arenas);
        rig.sink.set_surface(c.width, c.height);
        TextHud hud;
        rig.draw(hud);

        std::vector<test::RecordedText> figures;
        for (auto const& text : rig.sink.texts) {
            if (text.layer == game_view::SPECTATE_HUD_LAYER)
                figures.push_back(text);
        }
        // Fresh figures draw six lines on the spectate layer; stale ones draw none, which is the
        // case that checks the box opens at the top.
        ASSERT_EQ(figures.size(), c.figures ? 6u : 0u);
        std::vector<game_view::PanelCommand> panels;
        for (auto const& panel : rig.sink.panels) {
            if (panel.layer == SELECT_BOX_PANEL_LAYER)
                panels.push_back(panel);
        }
        ASSERT_EQ(panels.size(), 1u);
        // The panel's rim lies two units around it.
        auto const& panel = panels[0];
        int32_t const left = panel.left - 2;
        int32_t const top = panel.top - 2;
        int32_t const right = panel.right + 2;
        int32_t const bottom = panel.bottom + 2;
        if (!c.figures) {
            EXPECT_EQ(top, 0);
        }
        for (auto const& text : figures) {
            SCOPED_TRACE(text.text);
            // A figure's extent is its glyph count times 8 units across and one 12-unit line down.
            int32_t const text_right = text.x + static_cast<int32_t>(base::glyph_count(text.text)) * 8;
            int32_t const text_bottom = text.y + 12;
            // Two rectangles are apart when one lies wholly to one side of the other on either
            // axis. Touching edges count as apart.
            bool const apart = text_right <= left || right <= text.x || text_bottom <= top || bottom <= text.y;
            EXPECT_TRUE(apart) << "the figures at (" << text.x << ", " << text.y << ") to (" << text_right << ", "
                               << text_bottom << ") under the box from (" << left << ", " << top << ") to (" << right
                               << ", " << bottom << ")";
        }
        // The whole list still fits on the screen: the title, the rule and 15 rows.
        EXPECT_LE(bottom, static_cast<int32_t>(c.height));
        int rows = 0;
        for (auto const& text : rig.sink.texts) {
            if (text.layer == SELECT_BOX_TEXT_LAYER && text.text.starts_with("duel"))
                ++rows;
        }
        // Only the 15 window rows start with "duel"; the title does not, so this counts rows
        // alone.
        EXPECT_EQ(rows, 15);
    }
}

}
}
