// The statbox as recorded draw commands: the columns of every mode, the banner offset, team headers, row
// colours and markers, cut names, the rule, the panel and the recorded size.
#include "text_hud/text_hud.h"

#include "game_view/lvz_view.h"
#include "support/recording_view_sink.h"
#include "support/view_rig.h"
#include "support/world_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace quellix::text_hud {
namespace {

using game_view::TextColour;
using render::TextAlign;
using statbox::StatboxMode;

// Test rig for the statbox. The own player 1, "Me", flies ship 1 on frequency 0. `now_cs` is both
// the clock handed to `draw_statbox` and the base for the chat partner stamps.
struct StatboxRig {
    test::WorldBuilder world;
    render::GameSprites sprites = test::grid_sprites();
    test::RecordingViewSink sink;
    uint32_t now_cs { 100'000 };

    StatboxRig()
    {
        world.add_player(1, "Me", 1, 0, 0, 0);
        world.flying(1);
    }
    // Takes the frequency before the ship, while the world builder takes the ship first; the order
    // is swapped in the call.
    player::Player& add(player::PlayerId id, std::string name, uint16_t frequency, uint8_t ship = 1)
    {
        return world.add_player(id, std::move(name), ship, frequency, 0, 0);
    }
    // Sets the mode, the row order of player ids and the index of the selected row in that order.
    void show(StatboxMode mode, std::vector<player::PlayerId> rows, std::size_t selected = 0)
    {
        auto& box = world.world().statbox;
        box.mode = mode;
        box.rows = std::move(rows);
        box.selected_row = selected;
    }
    // Clears the sink first, so each call records one draw only, at opacity 0.5. It returns the
    // box size, or nothing when nothing was drawn.
    std::optional<std::pair<uint32_t, uint32_t>> draw(
        std::size_t first = 0, std::size_t page = 20, std::optional<render::RectF> clear_of = std::nullopt)
    {
        sink.clear();
        return draw_statbox(world.get(), sprites, sink, first, page, 0.5f, now_cs, clear_of);
    }
    std::optional<test::RecordedText> text(std::string_view text) const { return sink.find_text(text); }
    /// The texts drawn on one line, left to right as drawn.
    std::vector<std::string> line(int32_t y) const
    {
        std::vector<std::string> found;
        for (auto const& text : sink.texts) {
            if (text.y == y)
                found.push_back(text.text);
        }
        return found;
    }
};

// Without an own player id, `draw` returns no size and records no text at all.
TEST(StatboxDrawing, NothingWithoutAnOwnPlayer)
{
    StatboxRig rig;
    rig.show(StatboxMode::Names, { 1 });
    rig.world.world().players.set_own_id(player::NO_PLAYER);
    EXPECT_FALSE(rig.draw());
    EXPECT_TRUE(rig.sink.texts.empty());
}

TEST(StatboxDrawing, NamesModeLinesRuleThePanelAndTheSize)
{
    StatboxRig rig;
    rig.add(2, "Buddy", 0);
    rig.add(3, "Enemy", 1);
    rig.show(StatboxMode::Names, { 1, 2, 3 });
    auto const size = rig.draw();
    ASSERT_TRUE(size);
    auto const count = rig.text("3");
    ASSERT_TRUE(count);
    // The player count is right-aligned, so its x of 5 × 8 + 10 = 50 is its right edge, on the
    // header line at y 4.
    EXPECT_EQ(count->x, 5 * 8 + 10);
    EXPECT_EQ(count->y, 4);
    EXPECT_EQ(count->align, TextAlign::Right);
    EXPECT_EQ(count->colour, TextColour::Green);
    struct Row {
        std::string name;
        int32_t y;
        TextColour colour;
    };
    // Rows are 12 apart from y 18. Players on the own frequency 0 are yellow, and the one on
    // frequency 1 is grey.
    for (auto const& row : { Row { "Me", 18, TextColour::Yellow }, Row { "Buddy", 30, TextColour::Yellow },
             Row { "Enemy", 42, TextColour::Grey } }) {
        SCOPED_TRACE(row.name);
        auto const text = rig.text(row.name);
        ASSERT_TRUE(text);
        EXPECT_EQ(text->x, 13);
        EXPECT_EQ(text->y, row.y);
        EXPECT_EQ(text->colour, row.colour);
        EXPECT_EQ(text->layer, Layer::StatboxText);
    }
    // The widest line ends at 12 cells + 13; the next line would be at 54.
    ASSERT_EQ(rig.sink.rects.size(), 1u);
    auto const& rule = rig.sink.rects[0];
    EXPECT_EQ(rule.swatch, game_view::Swatch::PanelBorder);
    EXPECT_EQ((std::array<int32_t, 4> { rule.x, rule.y, rule.width, rule.height }),
        (std::array<int32_t, 4> { 3, 16, 110, 1 }));
    EXPECT_EQ(rule.layer, Layer::StatboxPanel);
    ASSERT_EQ(rig.sink.panels.size(), 1u);
    auto const& panel = rig.sink.panels[0];
    EXPECT_EQ((std::array<int32_t, 4> { panel.left, panel.top, panel.right, panel.bottom }),
        (std::array<int32_t, 4> { 2, 2, 110, 55 }));
    EXPECT_EQ(panel.layer, Layer::StatboxPanel);
    EXPECT_FLOAT_EQ(panel.opacity, 0.5f);
    // The reported size is the panel's right and bottom edges plus 3: 110 + 3 and 55 + 3.
    EXPECT_EQ(*size, (std::pair<uint32_t, uint32_t> { 113, 58 }));
}

TEST(StatboxDrawing, RecentPrivatePartnersAreColouredFirst)
{
    StatboxRig rig;
    rig.add(2, "Friend", 0);
    rig.add(3, "Stranger", 4);
    rig.add(4, "Old", 4);
    // Stamps are keyed by the lower-case names, yet they colour "Old" and "Stranger". A stamp 100
    // before now gives blue; one 6000 before now leaves the default grey.
    chat::stamp_partner_time(rig.world.world().chat.partner_times, "old", rig.now_cs - 6000);
    chat::stamp_partner_time(rig.world.world().chat.partner_times, "stranger", rig.now_cs - 100);
    rig.show(StatboxMode::Names, { 1, 2, 3, 4 });
    rig.draw();
    EXPECT_EQ(rig.text("Friend")->colour, TextColour::Yellow);
    EXPECT_EQ(rig.text("Stranger")->colour, TextColour::Blue);
    EXPECT_EQ(rig.text("Old")->colour, TextColour::Grey);
}

// In the first name, the é occupies bytes 12 and 13, so a 12-byte cut would split it and the name
// keeps 11 bytes. The all-ASCII name keeps exactly 12.
TEST(StatboxDrawing, NamesAreCutAtTwelveBytesOnACharacterBoundary)
{
    StatboxRig rig;
    rig.add(2, "ABCDEFGHIJK\xc3\xa9xyz", 0);
    rig.add(3, "ABCDEFGHIJKLMNOP", 0);
    rig.show(StatboxMode::Names, { 1, 2, 3 });
    rig.draw();
    EXPECT_EQ(rig.line(30), (std::vector<std::string> { "ABCDEFGHIJK" }));
    EXPECT_EQ(rig.line(42), (std::vector<std::string> { "ABCDEFGHIJKL" }));
}

TEST(StatboxDrawing, TheBotThatStandsForTheZonesBotsShowsTheirNumber)
{
    StatboxRig rig;
    rig.add(2, "Buddy", 0);
    for (player::PlayerId const id : { 9, 7, 8 })
        rig.add(id, "Bot" + std::to_string(id), 1).bot = true;
    rig.show(StatboxMode::Names, { 1, 2, 7 });
    rig.draw();
    EXPECT_EQ(rig.line(42), (std::vector<std::string> { "Bot7 (x3)" }));
    auto const count = rig.text("5");
    ASSERT_TRUE(count) << "every player is counted, each bot too";
    EXPECT_EQ(count->y, 4);
}

TEST(StatboxDrawing, ANameOrSquadWithALineBreakKeepsToItsRow)
{
    StatboxRig rig;
    rig.add(2, "Evil\r\nTwin", 0).squad = "Sq\nuad";
    rig.add(3, "Next", 0);
    // Full mode draws the squad beside the name, so both texts on the row at y 30 are checked, and
    // the next row must still sit at y 42.
    rig.show(StatboxMode::Full, { 1, 2, 3 });
    rig.draw();
    auto const row = rig.line(30);
    ASSERT_GE(row.size(), 2u);
    EXPECT_EQ(row[0], "Evil Twin");
    EXPECT_EQ(row[1], "Sq uad");
    EXPECT_EQ(rig.line(42).front(), "Next");
}

TEST(StatboxDrawing, PointsColumnMovesRightForBanners)
{
    StatboxRig rig;
    rig.add(2, "Flag", 0).kill_points = 12345;
    rig.show(StatboxMode::Points, { 1, 2 });
    rig.draw();
    // The widest points text has 5 characters: 19 + (5 + 12) x 8.
    EXPECT_EQ(rig.text("Points")->x, 155);
    EXPECT_EQ(rig.text("12345")->x, 155);
    EXPECT_EQ(rig.text("12345")->align, TextAlign::Right);
    // No banners are known yet, so no banner sprite is drawn first.
    EXPECT_TRUE(rig.sink.sprites.empty() || rig.sink.sprites[0].source != game_view::SpriteSource::Banner);

    rig.sink.banners[2] = 77;
    rig.draw();
    // A banner for player 2 shifts the column 14 units right, to 169.
    EXPECT_EQ(rig.text("Points")->x, 169);
    std::vector<game_view::SpriteCommand> banners;
    for (auto const& sprite : rig.sink.sprites) {
        if (sprite.source == game_view::SpriteSource::Banner)
            banners.push_back(sprite);
    }
    ASSERT_EQ(banners.size(), 1u);
    EXPECT_EQ(banners[0].frame.texture_id, 77u);
    // The banner sits at 12 × 8 + 14 = 110, one unit below its row's y of 30.
    EXPECT_FLOAT_EQ(banners[0].x, 12 * 8 + 14);
    EXPECT_FLOAT_EQ(banners[0].y, 31.0f);

    rig.show(StatboxMode::PointSort, { 2, 1 });
    rig.draw();
    // Point Sort shares the Points column and its banner offset.
    EXPECT_EQ(rig.text("Point Sort")->x, 169);
}

TEST(StatboxDrawing, TheHeaderStartsAClearCellRightOfThePlayerCount)
{
    // Short points, no banners: the narrowest columns, where a long header reaches furthest left.
    struct Case {
        StatboxMode mode;
        char const* header;
    };
    Case const cases[] = {
        { StatboxMode::Points, "Points" },
        { StatboxMode::PointSort, "Point Sort" },
        { StatboxMode::TeamSort, "Team Sort" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.header);
        StatboxRig rig;
        rig.add(2, "Two", 0);
        rig.show(c.mode, { 1, 2 });
        rig.draw();
        auto const count = rig.text("2");
        auto const header = rig.text(c.header);
        ASSERT_TRUE(count);
        ASSERT_TRUE(header);
        ASSERT_EQ(count->y, header->y);
        // The header is right-aligned, so its left edge is its x minus 8 per character. It must
        // leave one clear cell after the count's right edge.
        int32_t const header_left = header->x - static_cast<int32_t>(std::string_view(c.header).size()) * 8;
        EXPECT_GE(header_left, count->x + 8);
        // The points stay under their header.
        EXPECT_EQ(rig.text("0")->x, header->x);
    }
}

TEST(StatboxDrawing, TeamSortHeadersAndItsLeastColumn)
{
    StatboxRig rig;
    rig.add(2, "Seven", 7);
    rig.add(3, "SevenToo", 7);
    rig.add(4, "Far", 100);
    rig.show(StatboxMode::TeamSort, { 1, 2, 3, 4 });
    rig.draw();
    // Each team starts with a header line: the frequency as four digits, a red dash run, and a
    // right-aligned member count. Frequency 100 shows as "----" and still counts its one member.
    EXPECT_EQ(rig.text("Team Sort")->x, 174);
    EXPECT_EQ(rig.line(18), (std::vector<std::string> { "0000", "-------------", "1" }));
    EXPECT_EQ(rig.line(30), (std::vector<std::string> { "Me", "0" }));
    EXPECT_EQ(rig.line(42), (std::vector<std::string> { "0007", "-------------", "2" }));
    EXPECT_EQ(rig.line(78), (std::vector<std::string> { "----", "-------------", "1" }));
    auto const dashes = std::find_if(rig.sink.texts.begin(), rig.sink.texts.end(),
        [](auto const& t) { return t.y == 42 && t.text == "-------------"; });
    // The dashes start four cells after x 5, and the count ends 16 cells after them, at 165.
    EXPECT_EQ(dashes->x, 5 + 4 * 8);
    EXPECT_EQ(dashes->colour, TextColour::Red);
    EXPECT_EQ(rig.text("2")->x, 5 + 4 * 8 + 16 * 8);
    EXPECT_EQ(rig.text("2")->align, TextAlign::Right);
}

TEST(StatboxDrawing, AScrolledTeamSortShowsNoHeaderInTheMiddleOfATeam)
{
    StatboxRig rig;
    std::vector<player::PlayerId> rows { 1 };
    for (player::PlayerId id = 2; id < 12; ++id) {
        rig.add(id, "P" + std::to_string(id), 3);
        rows.push_back(id);
    }
    rig.show(StatboxMode::TeamSort, rows, 6);
    rig.draw(4, 3);
    EXPECT_EQ(rig.line(18), (std::vector<std::string> { "P5", "0" }));
    EXPECT_FALSE(rig.text("0003"));
    // From the top, the team's first row gets its header.
    rig.draw(0, 3);
    EXPECT_TRUE(rig.text("0003"));
}

TEST(StatboxDrawing, RatingAndAverage)
{
    struct Case {
        int32_t kill_points;
        uint32_t wins;
        uint32_t losses;
        int64_t rating;
        std::string average;
    };
    Case const cases[] = {
        { 0, 0, 0, 0, "0.0" },
        { 1000, 10, 0, 100, "100.0" },
        { 7, 3, 0, 3, "2.3" },
        { 0, 0, 50, 0, "0.0" },
        { 50, 5, 1, 8, "10.0" },
        { -7, 3, 0, 2, "-2.4" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kill_points << " " << c.wins << " " << c.losses);
        // Zero wins gives rating 0 and average "0.0" whatever the losses. The average is kill
        // points per win to one decimal, as in 1000 over 10 giving "100.0" and 7 over 3 giving
        // "2.3".
        EXPECT_EQ(statbox_rating(c.kill_points, c.wins, c.losses), c.rating);
        EXPECT_EQ(statbox_average(c.kill_points, c.wins), c.average);
    }
}

TEST(StatboxDrawing, FullModeColumns)
{
    StatboxRig rig;
    auto& ace = rig.add(2, "Ace", 0);
    ace.kill_points = 1000;
    ace.kills = 10;
    ace.squad = "SquadNameTooLong";
    rig.show(StatboxMode::Full, { 1, 2 });
    rig.draw();
    // The squad column starts 12 cells after x 15. Each later column adds one gap cell plus the
    // width of the column before it.
    int32_t const squad_x = 15 + 12 * 8;
    int32_t const wins_x = squad_x + 11 * 8 + 4 * 8;
    int32_t const losses_x = wins_x + 8 + 4 * 8;
    int32_t const rating_x = losses_x + 8 + 4 * 8;
    int32_t const average_x = rating_x + 8 + 5 * 8;
    EXPECT_EQ(rig.text("Squad")->x, squad_x);
    EXPECT_EQ(rig.text("W")->x, wins_x);
    EXPECT_EQ(rig.text("L")->x, losses_x);
    EXPECT_EQ(rig.text("R")->x, rating_x);
    EXPECT_EQ(rig.text("Ave")->x, average_x);
    // The squad is cut to 10 characters, and W shows the kills.
    EXPECT_EQ(rig.line(30), (std::vector<std::string> { "Ace", "SquadNameT", "10", "0", "100", "100.0" }));
    EXPECT_EQ(rig.text("100.0")->x, average_x);
    // The panel's right edge is one unit past the last column.
    EXPECT_EQ(rig.sink.panels[0].right, average_x + 1);
}

TEST(StatboxDrawing, FrequencyModeSumsGroups)
{
    StatboxRig rig;
    rig.world.player(1).kill_points = 5;
    auto& mate = rig.add(2, "Mate", 0);
    mate.kill_points = 10;
    mate.kills = 2;
    mate.flags_carried = 1;
    auto& seven = rig.add(3, "Seven", 7);
    seven.deaths = 4;
    auto& far = rig.add(4, "Far", 150);
    far.award_points = 3;
    // Each frequency's row sums its members. Frequency 0 has 5 + 10 points, 2 wins and 1 flag;
    // frequency 7 has 4 losses; frequency 150 shows as "----" and its points come from award
    // points. Row 1, frequency 7, is selected.
    rig.show(StatboxMode::Frequency, { 1, 2, 3, 4 }, 1);
    auto const size = rig.draw();
    int32_t const qx = 13 + (8 + 6) * 8;
    EXPECT_EQ(rig.line(4), (std::vector<std::string> { "Freq", "Points", "Win", "Lose", "Flag" }));
    EXPECT_EQ(rig.text("Points")->x, qx);
    EXPECT_EQ(rig.text("Flag")->x, qx + 18 * 8);
    EXPECT_EQ(rig.line(18), (std::vector<std::string> { "0", "15", "2", "0", "1" }));
    EXPECT_EQ(rig.line(30), (std::vector<std::string> { "7", "0", "0", "4", "0" }));
    EXPECT_EQ(rig.line(42), (std::vector<std::string> { "----", "3", "0", "0", "0" }));
    EXPECT_EQ(rig.text("15")->colour, TextColour::Yellow);
    EXPECT_EQ(rig.text("----")->colour, TextColour::Grey);
    // Only the selected group has a marker: frame 0, before its texts.
    auto const markers = rig.sink.of_sheet(render::SheetId::Spectate);
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_EQ(markers[0].frame_index, 0u);
    EXPECT_FLOAT_EQ(markers[0].y, 30 + 8 - 1);
    // The width is the Flag column's x plus 1 for the panel edge and 3 for the outer rim.
    EXPECT_EQ(size->first, static_cast<uint32_t>(qx + 18 * 8 + 1 + 4));
}

TEST(StatboxDrawing, ABoxThatWouldReachTheEnergyBarStandsBelowIt)
{
    // The Full energy bar at 800 x 600: from x 260, 28 high. A box reaching x 260 (its outer edge is 3 pixels right
    // of its panel) is drawn whole 28 lower; any other is drawn as it is.
    render::RectF const bar { 260.0f, 0.0f, 280.0f, 28.0f };
    struct Case {
        char const* name;
        StatboxMode mode;
        std::optional<render::RectF> clear_of;
        int32_t lower;
    };
    Case const cases[] = {
        { "full (the squad column)", StatboxMode::Full, bar, 28 },
        { "frequency", StatboxMode::Frequency, bar, 28 },
        { "points, clear of the bar", StatboxMode::Points, bar, 0 },
        { "team sort, clear of the bar", StatboxMode::TeamSort, bar, 0 },
        { "full, no bar", StatboxMode::Full, std::nullopt, 0 },
        { "full, a bar further right", StatboxMode::Full, render::RectF { 400.0f, 0.0f, 100.0f, 28.0f }, 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        StatboxRig rig;
        rig.add(2, "Buddy", 0);
        rig.add(3, "Enemy", 1, arena_settings::SPECTATOR_SHIP);
        rig.sink.banners[2] = 7;
        rig.show(c.mode, { 1, 2, 3 });
        auto const plain_size = rig.draw();
        struct Commands {
            std::vector<test::RecordedText> texts;
            std::vector<game_view::SpriteCommand> sprites;
            std::vector<game_view::RectCommand> rects;
            std::vector<game_view::PanelCommand> panels;
        };
        // Kept before the second draw, because `draw` clears the sink.
        Commands const plain { rig.sink.texts, rig.sink.sprites, rig.sink.rects, rig.sink.panels };
        auto const size = rig.draw(0, 20, c.clear_of);
        ASSERT_TRUE(plain_size && size);
        EXPECT_EQ(size->first, plain_size->first);
        EXPECT_EQ(size->second, plain_size->second + static_cast<uint32_t>(c.lower));
        ASSERT_EQ(rig.sink.texts.size(), plain.texts.size());
        for (std::size_t i = 0; i < plain.texts.size(); ++i) {
            SCOPED_TRACE(plain.texts[i].text);
            EXPECT_EQ(rig.sink.texts[i].text, plain.texts[i].text);
            EXPECT_EQ(rig.sink.texts[i].x, plain.texts[i].x);
            EXPECT_EQ(rig.sink.texts[i].y, plain.texts[i].y + c.lower);
        }
        ASSERT_EQ(rig.sink.sprites.size(), plain.sprites.size());
        for (std::size_t i = 0; i < plain.sprites.size(); ++i)
            EXPECT_EQ(rig.sink.sprites[i].y, plain.sprites[i].y + static_cast<float>(c.lower));
        ASSERT_EQ(rig.sink.rects.size(), 1u);
        EXPECT_EQ(rig.sink.rects[0].y, plain.rects[0].y + c.lower);
        ASSERT_EQ(rig.sink.panels.size(), 1u);
        EXPECT_EQ(rig.sink.panels[0].top, plain.panels[0].top + c.lower);
        EXPECT_EQ(rig.sink.panels[0].bottom, plain.panels[0].bottom + c.lower);
        if (c.lower != 0)
            EXPECT_GT(rig.sink.panels[0].top, 28) << "the panel starts under the bar";
        else
            EXPECT_LT(size->first, c.clear_of ? static_cast<uint32_t>(c.clear_of->x) + 1 : 10'000u);
    }
}

TEST(StatboxDrawing, RowMarkerFrames)
{
    struct Case {
        char const* what;
        uint8_t ship;
        bool crown;
        bool turret;
        bool selected;
        std::optional<uint32_t> frame;
    };
    // Spectator, turret and crown rows use base frames 1, 3 and 5, and selecting a row adds one. A
    // plain row has a marker only when selected, frame 0.
    Case const cases[] = {
        { "plain", 1, false, false, false, std::nullopt },
        { "plain selected", 1, false, false, true, 0 },
        { "spectator", arena_settings::SPECTATOR_SHIP, false, false, false, 1 },
        { "spectator selected", arena_settings::SPECTATOR_SHIP, false, false, true, 2 },
        { "turret", 1, false, true, false, 3 },
        { "turret selected", 1, false, true, true, 4 },
        { "crowned", 1, true, false, false, 5 },
        { "crowned selected", 1, true, false, true, 6 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        StatboxRig rig;
        auto& other = rig.add(2, "Other", 0, c.ship);
        other.crown = c.crown;
        if (c.turret)
            rig.world.world().players.attach_turret(2, 1);
        rig.show(StatboxMode::Names, { 1, 2 }, c.selected ? 1 : 0);
        rig.draw();
        std::optional<uint32_t> frame;
        for (auto const& sprite : rig.sink.of_sheet(render::SheetId::Spectate)) {
            // Other is on the second row at y 30, so its marker is at 30 + 8 - 1 = 37. The filter
            // drops Me's marker at 18 + 8 - 1 = 25.
            if (sprite.y > 25.0f) {
                frame = sprite.frame_index;
                EXPECT_FLOAT_EQ(sprite.x, 3.0f);
                EXPECT_FLOAT_EQ(sprite.y, 30 + 8 - 1);
                EXPECT_EQ(sprite.layer, Layer::StatboxText);
            }
        }
        EXPECT_EQ(frame, c.frame);
    }
}

TEST(StatboxDrawing, AScreenObjectHungOnTheStatboxStandsUnderTheDrawnBoxInEveryFrame)
{
    test::ViewRig rig;
    rig.world.add_player(1, "Me", 1, 0, 0, 0);
    rig.world.add_player(2, "Other", 2, 0, 0, 0);
    rig.world.flying(1);
    auto& box = rig.world.world().statbox;
    box.mode = StatboxMode::Points;
    box.rows = { 1, 2 };
    rig.sink.lvz["badge.png"] = game_view::TextureInfo { 9, 16, 16 };
    // Anchor 3 on both axes, 5 across and 6 down from the point.
    game_view::LvzDrawObject const badge { "badge.png", 0, 5, 6, 3, 3, 1, 1, 0, 0, Layer::Radar, {} };
    game_view::LvzView const view { 50, {}, { &badge, 1 } };
    rig.frame.lvz = &view;
    TextHud hud;
    // The second frame replays the kept layout, which must set the point again.
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        rig.draw(hud);
        auto const panel = std::find_if(rig.sink.panels.begin(), rig.sink.panels.end(),
            [](auto const& p) { return p.layer == Layer::StatboxPanel; });
        ASSERT_NE(panel, rig.sink.panels.end());
        std::vector<game_view::SpriteCommand> badges;
        std::copy_if(rig.sink.sprites.begin(), rig.sink.sprites.end(), std::back_inserter(badges),
            [](auto const& sprite) { return sprite.source == game_view::SpriteSource::Lvz; });
        ASSERT_EQ(badges.size(), 1u);
        // The panel's bevel ends two units under its bottom edge; the point is the line under that.
        EXPECT_EQ(badges[0].x, 5.0f);
        // The object's point is the panel bottom plus 3, then moved 6 down and 5 across by the
        // object's own offsets.
        EXPECT_EQ(badges[0].y, static_cast<float>(panel->bottom + 3 + 6));
    }
}

}
}
