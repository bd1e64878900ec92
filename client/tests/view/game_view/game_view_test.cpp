// The game view's frame as recorded draw commands: phases, the statbox window, players with their tags, the
// leader, cloak and stale rules, messages under an open menu, the sub-tick filter.
#include "game_view/game_view.h"
#include "game_view/ship_layers.h"
#include "session/client_event.h"
#include "session/client_tick.h"
#include "support/recording_view_sink.h"
#include "support/view_rig.h"
#include "support/world_builder.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <limits>
#include <memory>

namespace quellix::test {
namespace {

using game_view::GameViewState;
using game_view::TextColour;
using game_view::ViewFrame;
using net::ConnectionPhase;
using persistence::GameSettings;
using render::SheetId;

// Records how the view uses the HUD. It counts the chat, classic HUD and radar calls, keeps the
// statbox window the view asked for, and hands back whatever chat top and statbox size a case has
// set.
class RecordingHud final : public NoHud {
public:
    // Each frame's chat draw adds one to the count, so a case can tell that the chat was drawn
    // exactly once. It returns chat_top, which stays empty unless a case sets it.
    std::optional<uint32_t> draw_chat(session::World const&, game_view::HudInputs const&, game_view::ViewSink&) override
    {
        ++chats;
        return chat_top;
    }
    // Keeps the first row and page size the view chose, so the paging cases can read them after
    // the draw. The returned size is what the view builds the statbox feedback from: 200 x 100
    // becomes a feedback width of 198.
    std::optional<std::pair<uint32_t, uint32_t>> draw_statbox(session::World const&, game_view::HudInputs const&,
        game_view::ViewSink&, std::size_t first_row, std::size_t page) override
    {
        statbox_window = { first_row, page };
        return statbox_size;
    }
    // Only counted. Before play and while spectating the count must stay at zero.
    void draw_classic_hud(session::World const&, GameSettings const&, render::GameSprites const&,
        game_view::GameViewState&, game_view::ViewSink&) override
    {
        ++classic;
    }
    void draw_radar(session::World const&, GameSettings const&, render::GameSprites const&, game_view::GameViewState&,
        game_view::ViewSink&) override
    {
        ++radars;
    }

    // The counts start at zero in every rig and grow by one for each call made during draw().
    int chats { 0 };
    int classic { 0 };
    int radars { 0 };
    // Empty by default, so draw_chat reports no chat top.
    std::optional<uint32_t> chat_top;
    // Empty unless a case sets it. The statbox cases set it to 200 x 100 so that a feedback
    // rectangle is produced.
    std::optional<std::pair<uint32_t, uint32_t>> statbox_size;
    // Stays empty until the view calls draw_statbox.
    std::optional<std::pair<std::size_t, std::size_t>> statbox_window;
};

// Extends ViewRig so that every draw goes through the recording HUD. Cases then read the HUD's
// records and the sink's commands together.
struct FrameRig : ViewRig {
    RecordingHud hud;

    void draw() { ViewRig::draw(hud); }
    /// The ships drawn, as (frame, centre x, centre y).
    std::vector<std::array<int64_t, 3>> ships() const
    {
        // Adding 18 on each axis turns a ship sprite's top-left corner into its centre, which can
        // be compared with the world-builder positions. A sprite at x 8022 reports 8040.
        std::vector<std::array<int64_t, 3>> found;
        for (auto const& s : sink.of_sheet(SheetId::Ships))
            found.push_back({ s.frame_index, static_cast<int64_t>(s.x) + 18, static_cast<int64_t>(s.y) + 18 });
        return found;
    }
};

// Covers the phases before play. Each gives one text line, no sprites, no map pass, exactly one
// chat draw and no classic HUD.
TEST(GameView, OutsidePlayOnlyTheStatusLineChatAndStatbox)
{
    struct Case {
        ConnectionPhase phase;
        char const* text;
    };
    Case const cases[] {
        { ConnectionPhase::Initialization, "Entering arena" },
        { ConnectionPhase::EncryptionHandshake, "Entering arena" },
        { ConnectionPhase::MapDownload, "Downloading" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        FrameRig rig;
        rig.world.phase(c.phase);
        // The pilot is set flying so that the missing ship comes from the phase alone.
        rig.world.add_player(1, "Pilot", 1, 0, 8000, 8000);
        rig.world.flying(1);
        rig.draw();
        ASSERT_EQ(rig.sink.texts.size(), 1u);
        auto const& line = rig.sink.texts[0];
        // Text is placed with 8-pixel glyphs. "Entering arena" has 14 glyphs, so it starts at 640
        // - 56 = 584, and y 720 is a quarter of the 960 height above the bottom.
        EXPECT_EQ(line.text, c.text);
        // 1280 x 960: centred on 640 by its glyph count, three quarters down.
        EXPECT_EQ(line.x, 640 - static_cast<int32_t>(std::string_view(c.text).size()) * 8 / 2);
        EXPECT_EQ(line.y, 960 - 240);
        EXPECT_EQ(line.layer, Layer::Top);
        EXPECT_EQ(line.colour, TextColour::Blue);
        EXPECT_TRUE(rig.sink.sprites.empty());
        ASSERT_TRUE(rig.sink.setup);
        // No map pass, so the arena is not drawn before play.
        EXPECT_FALSE(rig.sink.setup->map_pass);
        EXPECT_EQ(rig.hud.chats, 1);
        EXPECT_EQ(rig.hud.classic, 0);
    }
}

TEST(GameView, DisconnectedDrawsTheArenaWithAWarningOnlyWhenTheZoneWentSilent)
{
    struct Case {
        char const* name;
        ConnectionPhase phase;
        bool zone_silent;
        bool warned;
    };
    Case const cases[] {
        { "silent zone", ConnectionPhase::Disconnected, true, true },
        // The zone ordered the client off (or the end had another reason): the chat line and the way back's notice
        // say why, and no warning of a silence that never was lies over the arena.
        { "closed by the zone", ConnectionPhase::Disconnected, false, false },
        { "in play", ConnectionPhase::Playing, false, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FrameRig rig;
        rig.world.phase(c.phase);
        // The silence flag is set straight on the connection. Only the case with both the
        // Disconnected phase and the flag set shows the warning.
        rig.world.world().connection.zone_silent = c.zone_silent;
        rig.world.add_player(1, "Pilot", 1, 0, 8000, 8000);
        rig.world.flying(1);
        rig.draw();
        // Whatever the case, the arena still draws: one ship and a map pass.
        EXPECT_EQ(rig.ships().size(), 1u);
        EXPECT_TRUE(rig.sink.setup->map_pass);
        auto const warning = rig.sink.find_text("WARNING: No data coming from server");
        ASSERT_EQ(warning.has_value(), c.warned);
        if (!warning)
            continue;
        // On the 1280 x 960 surface the warning lies at 256, 384, yellow, on the top layer.
        EXPECT_EQ(warning->x, 256);
        EXPECT_EQ(warning->y, 384);
        EXPECT_EQ(warning->colour, TextColour::Yellow);
        EXPECT_EQ(warning->layer, Layer::Top);
    }
}

// Each case gives a page size (statbox_visible_count), the number of rows, the selected row, and
// the window's first row from the previous frame. It then checks the first row and page the view
// passes to the HUD.
TEST(GameView, StatboxWindowKeepsTheSelectionOnItsPage)
{
    struct Case {
        uint64_t visible_count;
        std::size_t rows;
        std::size_t selected;
        std::size_t first_before;
        std::size_t first;
        std::size_t page;
    };
    // Tracing the cases: a count of 0 gives a page of one row starting at the selection. Window 0
    // to 1 with row 4 selected moves to 3 to 4. Window 3 to 4 with row 1 selected moves to 1 to 2.
    // A page of 20 over 5 rows starts at 0.
    Case const cases[] {
        { 0, 3, 2, 0, 2, 1 }, // a page of 1: the selection is the only row
        { 0, 3, 0, 2, 0, 1 }, { 2, 5, 4, 0, 3, 2 }, // below the window: the selection becomes its last row
        { 2, 5, 1, 3, 1, 2 }, // above it: its first
        { 20, 5, 4, 3, 0, 20 }, // fewer rows than the page
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.visible_count << " " << c.rows << " " << c.selected);
        FrameRig rig;
        rig.settings.statbox_visible_count = c.visible_count;
        for (std::size_t i = 0; i < c.rows; ++i)
            rig.world.world().statbox.rows.push_back(static_cast<player::PlayerId>(i));
        rig.world.world().statbox.selected_row = c.selected;
        // statbox_first_row carries the window from frame to frame. The view reads it as the
        // previous first row and writes back the new one.
        rig.state.statbox_first_row = c.first_before;
        rig.hud.statbox_size = std::pair<uint32_t, uint32_t> { 200, 100 };
        rig.draw();
        ASSERT_TRUE(rig.hud.statbox_window);
        EXPECT_EQ(rig.hud.statbox_window->first, c.first);
        EXPECT_EQ(rig.hud.statbox_window->second, c.page);
        // The statbox's feedback slot is filled from the returned size: 200 wide becomes 198.
        ASSERT_TRUE(rig.state.feedback[tutorial::HudSlot::Statbox]);
        EXPECT_EQ(rig.state.feedback[tutorial::HudSlot::Statbox]->width, 198.0f);
    }
}

// Tags are collected from the Marks layer in drawing order, so the own "Pilot" comes last. With
// anonymous tags, the mate on the own frequency 0 reads "Friendly" and the rival on 1 reads
// "Enemy", while the own name stays.
TEST(GameView, NameModesAndAnonymousNames)
{
    struct Case {
        persistence::RenderNameMode mode;
        bool anonymous;
        std::vector<std::string> tags;
    };
    Case const cases[] {
        { persistence::RenderNameMode::All, false, { "Mate", "Rival", "Pilot" } },
        { persistence::RenderNameMode::Others, false, { "Mate", "Rival" } },
        { persistence::RenderNameMode::Off, false, {} },
        { persistence::RenderNameMode::All, true, { "Friendly", "Enemy", "Pilot" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        FrameRig rig;
        rig.settings.render_name_mode = c.mode;
        rig.settings.anonymize_nametags = c.anonymous;
        rig.world.add_player(1, "Pilot", 1, 0, 8000, 8000);
        rig.world.add_player(2, "Mate", 2, 0, 8100, 8000);
        rig.world.add_player(3, "Rival", 3, 1, 7900, 8000);
        // Flying takes energy and maximum in thousandths: 100 of 1000. That is low enough for the
        // own number "100" to show in every name mode.
        rig.world.flying(1, 100'000, 1'000'000);
        rig.draw();
        std::vector<std::string> tags;
        for (auto const& text : rig.sink.texts)
            if (text.layer == Layer::Marks)
                tags.push_back(text.text);
        EXPECT_EQ(tags, c.tags);
        // The own low energy shows in every mode.
        EXPECT_TRUE(rig.sink.find_text("100"));
    }
}

// Others are drawn in table order and the view target last. Frames follow (ship - 1) * 40 +
// rotation: ship 2 at rotation 39 gives 79, ship 8 gives 280, ship 1 at rotation 5 gives 5.
TEST(GameView, PlayersAreDrawnInTableOrderWithTheViewTargetLast)
{
    FrameRig rig;
    rig.world.add_player(1, "Pilot", 1, 0, 8000, 8000).rotation = 5;
    rig.world.add_player(2, "Two", 2, 0, 8040, 8000).rotation = 39;
    rig.world.add_player(3, "Three", 8, 1, 7960, 8020);
    rig.world.flying(1);
    rig.draw();
    std::vector<std::array<int64_t, 3>> const expected { { 40 + 39, 8040, 8000 }, { 7 * 40, 7960, 8020 },
        { 5, 8000, 8000 } };
    EXPECT_EQ(rig.ships(), expected);
    // The camera sits on the own ship.
    EXPECT_EQ(rig.sink.camera[0], 500.0f);
    EXPECT_EQ(rig.sink.camera[1], 500.0f);
}

// A cloaked enemy disappears from both the sprites and the radar unless the own ship has x-radar;
// a cloaked mate on the own frequency stays. Age counts back from tick 1000: at 199 ticks the
// player is still shown, at 200 it is dropped from both.
TEST(GameView, CloakedEnemiesAndStalePlayers)
{
    struct Case {
        char const* name;
        uint16_t frequency;
        bool cloaked;
        bool xradar;
        int32_t age;
        bool drawn;
        bool marked;
    };
    Case const cases[] {
        { "cloaked enemy", 1, true, false, 0, false, false },
        { "cloaked enemy under x-radar", 1, true, true, 0, true, true },
        { "cloaked mate", 0, true, false, 0, true, true },
        { "199 ticks old", 1, false, false, 199, true, true },
        { "200 ticks old", 1, false, false, 200, false, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FrameRig rig;
        rig.world.add_player(1, "Pilot", 1, 0, 8000, 8000);
        auto& other = rig.world.add_player(2, "Other", 2, c.frequency, 8050, 8000);
        if (c.cloaked)
            other.status = player::STATUS_CLOAK | player::STATUS_STEALTH;
        other.last_update_tick = 1000 - static_cast<uint32_t>(c.age);
        rig.world.flying(1);
        // X-radar is read from the own ship controller's stats, not from the player's status bits.
        if (c.xradar)
            std::get<simulation::ship_controller::ShipController>(rig.world.world().controller).stats.status
                = player::STATUS_XRADAR;
        rig.draw();
        EXPECT_EQ(rig.ships().size(), c.drawn ? 2u : 1u);
        bool const marked = std::any_of(rig.sink.markers.begin(), rig.sink.markers.end(), [](render::Marker const& m) {
            // Marker positions are in thousandths of a pixel, so the other ship at 8050 is found
            // at 8'050'000 with both radar style bits.
            return m.x == 8050 * 1000 && m.style == (session::MARKER_STYLE_RADAR | session::MARKER_STYLE_FULL_MAP);
        });
        EXPECT_EQ(marked, c.marked);
    }
}

TEST(GameView, MenuOpenHidesTimedMessagesAndCards)
{
    FrameRig rig;
    rig.world.add_player(1, "Pilot", 1, 0, 8000, 8000);
    rig.world.flying(1);
    simulation::show_timed_message(rig.world.world().timed_messages, "Cloak available.", TextColour::Yellow);
    server_notifications::NotificationCard card;
    card.lines = { { { "Match soon", false } } };
    card.creation_tick = 900;
    rig.world.world().notifications.push_back(card);
    rig.draw();
    EXPECT_TRUE(rig.sink.find_text("Cloak available."));
    EXPECT_TRUE(rig.sink.find_text("Match soon"));
    // Sprite count with the menu closed. Opening the menu hides only the timed message and the
    // card text, so the sprite count must not change.
    auto const sprites = rig.sink.sprites.size();

    rig.frame.menu_open = true;
    rig.draw();
    EXPECT_FALSE(rig.sink.find_text("Cloak available."));
    EXPECT_FALSE(rig.sink.find_text("Match soon"));
    EXPECT_EQ(rig.sink.sprites.size(), sprites);
}

// The points shield marks the first player in table order with the most kill points. Bee and Cee
// tie at 30 and Bee gets it; with everyone at zero no shield is drawn.
TEST(GameView, TheLeaderIsTheFirstOfTheHighestAndNeedsPoints)
{
    struct Case {
        char const* name;
        uint32_t points_1;
        uint32_t points_2;
        uint32_t points_3;
        std::size_t shields;
    };
    Case const cases[] {
        { "tie goes to the first", 10, 30, 30, 1 },
        { "all zero", 0, 0, 0, 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FrameRig rig;
        rig.world.add_player(1, "Pilot", 1, 0, 8000, 8000).kill_points = c.points_1;
        rig.world.add_player(2, "Bee", 2, 0, 8050, 8000).kill_points = c.points_2;
        rig.world.add_player(3, "Cee", 2, 0, 8050, 8100).kill_points = c.points_3;
        rig.world.flying(1);
        rig.draw();
        auto const shields = rig.sink.of_sheet(SheetId::PointsShield);
        ASSERT_EQ(shields.size(), c.shields);
        if (!shields.empty()) {
            // Beside "Bee"'s tag, which starts at the tag anchor.
            auto const bee = rig.sink.find_text("Bee");
            ASSERT_TRUE(bee);
            // The shield sits three 8-pixel glyphs right of where the tag starts, just past "Bee",
            // and 2 pixels higher.
            EXPECT_EQ(shields[0].x, static_cast<float>(bee->x + 3 * 8));
            EXPECT_EQ(shields[0].y, static_cast<float>(bee->y - 2));
        }
    }
}

TEST(GameView, PresentLeadFilterFollowsJumpsAndKeepsItsValueOnNaN)
{
    GameViewState state;
    struct Step {
        double lead;
        double value;
        int32_t counter;
    };
    double const nan = std::numeric_limits<double>::quiet_NaN();
    // Trace: the first lead, 8, is taken. The close value 12 moves it by (12 - 8) / 32 to 8.125,
    // and NaN leaves it there. Far values hold it while the counter climbs 1, 2; the opposite
    // direction restarts the count at -1. The sixth far value in a row sets the lead to 30 and
    // clears the counter.
    Step const steps[] {
        { 8.0, 8.0, 0 }, // the first value is taken
        { 12.0, 8.125, 0 }, // within 6 ms: 1/32 of the way
        { nan, 8.125, 0 }, // not finite: kept
        { 20.0, 8.125, 1 }, { 20.0, 8.125, 2 }, { 0.0, 8.125, -1 }, // the other way restarts the count
        { 30.0, 8.125, 1 }, { 30.0, 8.125, 2 }, { 30.0, 8.125, 3 }, { 30.0, 8.125, 4 }, { 30.0, 8.125, 5 },
        { 30.0, 30.0, 0 }, // the sixth in a row jumps
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        game_view::filter_present_lead(state, steps[i].lead);
        ASSERT_TRUE(state.lead_filter);
        EXPECT_DOUBLE_EQ(*state.lead_filter, steps[i].value);
        EXPECT_EQ(state.lead_counter, steps[i].counter);
    }
}

// Ticks here are 10 ms and the world is at tick 1000. Display time 15 less the 10 ms gives 5 ms,
// which is half a tick: 0.5. A base of 998 puts it two ticks lower at -1.5, 999 at -0.5. "Far
// ahead" is held at 1.0, while -1.5 passes unchanged.
TEST(GameView, SubTickOffsetIsClampedAndZeroWithoutSmoothing)
{
    struct Case {
        char const* name;
        double display_ms;
        int32_t clock_base;
        bool smoothing;
        bool prediction;
        float offset;
    };
    // The tick clock reads its base at time 0; the display time minus the filtered lead minus 10 ms counts.
    Case const cases[] {
        { "half a tick ahead", 15.0, 1000, true, false, 0.5f },
        { "far ahead", 1000.0, 1000, true, false, 1.0f },
        { "behind", 15.0, 998, true, false, -1.5f },
        { "a little behind", 15.0, 999, true, false, -0.5f },
        { "smoothing off", 15.0, 1000, false, false, 0.0f },
        { "local prediction", 15.0, 1000, true, true, 0.0f },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FrameRig rig;
        rig.settings.motion_smoothing = c.smoothing;
        // Local input prediction forces an offset of zero, just as turning smoothing off does.
        rig.frame.local_input_prediction = c.prediction;
        rig.frame.display_time_ms = c.display_ms;
        rig.frame.now_ms = c.display_ms;
        rig.world.world().connection.clock_offset = c.clock_base;
        rig.draw();
        EXPECT_FLOAT_EQ(rig.state.sub_tick_offset, c.offset);
        // The renderer holds back the frame's queued animations by the offset it is given.
        ASSERT_TRUE(rig.sink.started);
        ASSERT_TRUE(rig.sink.setup);
        EXPECT_FLOAT_EQ(rig.sink.started->first, c.offset);
        EXPECT_EQ(rig.sink.started->second, rig.sink.setup->tick);
    }
}

TEST(GameView, SpectatorHudFollowsItsTarget)
{
    FrameRig rig;
    rig.world.add_player(1, "Watcher", arena_settings::SPECTATOR_SHIP, 0, 0, 0);
    auto& target = rig.world.add_player(2, "Flyer", 3, 0, 6000, 6000);
    // The target's reported block shows as "Engy:900  S2CLatency:30ms": the 900 is the energy and
    // the 3 appears as 30ms.
    target.extra_block = player::ReceivedExtraBlock { { 900, 3, 0, 0 }, 1000 };
    rig.world.spectating(1, 2);
    rig.draw();
    EXPECT_EQ(rig.hud.classic, 0);
    auto const line = rig.sink.find_text("Engy:900  S2CLatency:30ms");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->x, 640);
    EXPECT_EQ(line->y, 0);
    EXPECT_EQ(line->layer, Layer::Hud);
    // The camera follows the spectated ship.
    EXPECT_EQ(rig.sink.camera[0], 375.0f);
    EXPECT_EQ(rig.sink.anchors[render::ScreenAnchor::EnergyBar], (std::array<int32_t, 2> { 640, 60 }));
    EXPECT_EQ(rig.sink.of_sheet(SheetId::Icons).size(), 1u);
}

// The spectator's five figure lines must lie on a single fully opaque shade. Its x starts at half
// the surface width on both sizes. Without a fresh extra block, neither the figures nor the shade
// are drawn.
TEST(GameView, TheSpectatorsFiguresLieOnTheShade)
{
    struct Case {
        char const* name;
        float width;
        float height;
        bool fresh;
    };
    Case const cases[] {
        { "800 x 600", 800.0f, 600.0f, true },
        { "1280 x 960", 1280.0f, 960.0f, true },
        { "no fresh figures", 800.0f, 600.0f, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FrameRig rig;
        rig.sink.set_surface(c.width, c.height);
        rig.world.add_player(1, "Watcher", arena_settings::SPECTATOR_SHIP, 0, 0, 0);
        auto& target = rig.world.add_player(2, "Flyer", 3, 0, 6000, 6000);
        if (c.fresh)
            target.extra_block = player::ReceivedExtraBlock { { 900, 3, 0, 0 }, 1000 };
        rig.world.spectating(1, 2);
        rig.draw();
        std::vector<game_view::RectCommand> shades;
        std::copy_if(rig.sink.rects.begin(), rig.sink.rects.end(), std::back_inserter(shades),
            [](auto const& r) { return r.layer == Layer::Hud && r.swatch == render::Swatch::Shade; });
        std::vector<RecordedText> figures;
        std::copy_if(rig.sink.texts.begin(), rig.sink.texts.end(), std::back_inserter(figures),
            [](auto const& t) { return t.layer == Layer::Hud; });
        if (!c.fresh) {
            EXPECT_TRUE(figures.empty());
            EXPECT_TRUE(shades.empty());
            continue;
        }
        ASSERT_EQ(figures.size(), 5u);
        ASSERT_EQ(shades.size(), 1u);
        auto const& shade = shades[0];
        EXPECT_EQ(shade.opacity, 1.0f);
        // Every glyph cell of every figure lies on it: nothing of the world shows through them.
        for (auto const& line : figures) {
            SCOPED_TRACE(line.text);
            EXPECT_LE(shade.x, line.x);
            EXPECT_GE(shade.x + shade.width, line.x + static_cast<int32_t>(line.text.size()) * 8);
            EXPECT_LE(shade.y, line.y);
            EXPECT_GE(shade.y + shade.height, line.y + 12);
        }
        EXPECT_EQ(shade.x, static_cast<int32_t>(c.width) / 2);
    }
}

// The gunner is attached to Host, and Host's turret list also names 77, which has no player. Only
// one turret sprite is drawn, and the gunner gets no ship sprite of its own.
TEST(GameView, TurretsRideWithTheirCarrierAndTagBelowIt)
{
    FrameRig rig;
    rig.world.add_player(1, "Pilot", 1, 0, 8000, 8000);
    rig.world.add_player(2, "Host", 2, 0, 8100, 8000);
    auto& gunner = rig.world.add_player(3, "Gunner", 3, 0, 0, 0);
    gunner.rotation = 45;
    gunner.attached_to = 2;
    rig.world.player(2).turrets = { 3, 77 };
    rig.world.flying(1);
    rig.draw();
    auto const turrets = rig.sink.of_sheet(SheetId::TeamTurret);
    ASSERT_EQ(turrets.size(), 1u);
    EXPECT_EQ(turrets[0].frame_index, 5u);
    // Adding 8 to the turret sprite's left edge gives the host's x of 8100.
    EXPECT_EQ(turrets[0].x + 8.0f, 8100.0f);
    // Only the carrier's ship is drawn; the turret's tag lies one line below the carrier's.
    EXPECT_EQ(rig.ships().size(), 2u);
    auto const host = rig.sink.find_text("Host");
    auto const tag = rig.sink.find_text("Gunner");
    ASSERT_TRUE(host && tag);
    EXPECT_EQ(tag->x, host->x);
    // The turret's tag is one 12-pixel line below the host's tag, with the same x.
    EXPECT_EQ(tag->y, host->y + 12);
}

// Every energy number under a ship follows one colour rule against its maximum: the own number under the own tag
// (from the setting's share of the maximum down), the own number under the turret the own ship rides as (from half
// down, whatever the setting), and a pilot's reported energy against its ship's maximum in the arena.
TEST(GameView, EnergyNumbersUnderShips)
{
    // Each case says whose number it is and gives the energy threshold setting (50 means from half
    // down, 100 always, 0 never). Energy is given as a per-mille share of the maximum. An empty
    // colour means no number is drawn.
    struct Case {
        char const* what;
        enum class Whose { Own, OwnTurret, Reported } whose;
        uint8_t threshold;
        uint32_t per_mille;
        std::optional<TextColour> colour;
    };
    using Whose = Case::Whose;
    Case const cases[] {
        { "own, above the setting", Whose::Own, 50, 600, std::nullopt },
        { "own, at half", Whose::Own, 50, 500, TextColour::Yellow },
        { "own, at a quarter", Whose::Own, 50, 250, TextColour::Red },
        { "own, always", Whose::Own, 100, 900, TextColour::Grey },
        { "a turret, above half though the setting says always", Whose::OwnTurret, 100, 600, std::nullopt },
        { "a turret, at half though the setting says never", Whose::OwnTurret, 0, 500, TextColour::Yellow },
        { "a turret, at a quarter", Whose::OwnTurret, 50, 250, TextColour::Red },
        { "reported, above half", Whose::Reported, 0, 502, TextColour::Grey },
        { "reported, at half", Whose::Reported, 0, 500, TextColour::Yellow },
        { "reported, at a quarter", Whose::Reported, 0, 250, TextColour::Red },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        FrameRig rig;
        rig.settings.ship_energy_threshold = c.threshold;
        rig.world.add_player(1, "Pilot", 1, 0, 8000, 8000);
        rig.world.add_player(2, "Host", 2, 0, 8100, 8000);
        // Maximum energy is read from the arena's ship table at index 1. The own cases pass it to
        // flying, and the reported case is judged against it.
        uint32_t const maximum = rig.world.world().settings->ships[1].maximum_energy;
        ASSERT_GT(maximum, 4u);
        // Rounded down per mille: 502 per mille of the maximum sits just above half, so the
        // reported number is still grey.
        uint32_t const energy = maximum * c.per_mille / 1000;
        std::string shown;
        switch (c.whose) {
        case Whose::Own:
            // Flying takes thousandths, so energy and maximum are scaled by 1000.
            rig.world.flying(1, energy * 1000, maximum * 1000);
            shown = "Pilot";
            break;
        case Whose::OwnTurret:
            // The own player rides Host as its turret. The own number then follows the half rule
            // under Host's tag, whatever the threshold setting says.
            rig.world.player(1).attached_to = 2;
            rig.world.player(2).turrets = { 1 };
            rig.world.flying(1, energy * 1000, maximum * 1000);
            shown = "Host";
            break;
        case Whose::Reported:
            rig.world.player(2).extra_block
                = player::ReceivedExtraBlock { { static_cast<uint16_t>(energy), 0, 0, 0 }, 1000 };
            rig.world.flying(1);
            shown = "Host";
            break;
        }
        rig.draw();
        // The number is found by its text. If no energy number was drawn, the lookup comes back
        // empty, which matches an empty expected colour.
        auto const number = rig.sink.find_text(fmt::format("{}", energy));
        ASSERT_EQ(number.has_value(), c.colour.has_value());
        if (!number)
            continue;
        EXPECT_EQ(number->colour, *c.colour);
        EXPECT_EQ(number->layer, game_view::SHIP_TEXT_LAYER);
        // The own number stands under the tag of the ship it rides; a reported one left of that ship.
        auto const tag = rig.sink.find_text(shown);
        ASSERT_TRUE(tag);
        if (c.whose == Whose::Reported) {
            EXPECT_LT(number->x, tag->x);
        } else {
            EXPECT_EQ(number->x, tag->x);
        }
    }
}

TEST(GameView, BallCarryCountdownAboveTheOwnTag)
{
    FrameRig rig;
    // Because the own player carries a ball, the tag reads "Pilot (Ball)".
    rig.world.add_player(1, "Pilot", 1, 0, 8000, 8000).ball_carrier = true;
    rig.world.flying(1);
    auto& own_catch = rig.world.world().arena.balls.own_catch;
    own_catch.caught = true;
    // A hold of 346 ticks (10 ms each) shows as "3.5" in orange, one 12-pixel line above the tag.
    own_catch.hold_ticks = 346;
    rig.draw();
    auto const countdown = rig.sink.find_text("3.5");
    auto const tag = rig.sink.find_text("Pilot (Ball)");
    ASSERT_TRUE(countdown && tag);
    EXPECT_EQ(countdown->colour, TextColour::Orange);
    EXPECT_EQ(countdown->layer, game_view::SHIP_TEXT_LAYER);
    EXPECT_EQ(tag->y, countdown->y + 12);
}

TEST(GameView, TheWorldsShakeForecastAndCosmeticsReachTheDrawCommands)
{
    // Builds a rig for one combination of shake, forecast pose and cosmetics, draws it, and
    // returns it. The unique_ptr lets the whole rig leave the lambda without being copied or
    // moved.
    auto const frame_of = [](bool shake, bool pose, bool cosmetics) {
        auto rig = std::make_unique<FrameRig>();
        rig->world.add_player(1, "Pilot", 1, 0, 8000, 8000).rotation = 3;
        rig->world.add_player(2, "Burner", 1, 1, 8100, 8000);
        rig->world.flying(1);
        auto& world = rig->world.world();
        if (shake)
            world.shake_ticks = 40;
        if (pose)
            world.own_pose = session::OwnPosePair { 8'000'000, 8'000'000, 8'020'000, 7'990'000, 10'000, 2'000, 1 };
        if (cosmetics)
            rig->world.player(2).cosmetics = session::demo_cosmetic();
        rig->settings.motion_smoothing = false;
        rig->frame.now_ms = 5.0;
        rig->frame.display_time_ms = 5.0;
        // Carries the world's shake, pose and cosmetics into the frame before drawing. The cases
        // rely on this step for those values to reach the draw commands.
        game_view::take_world_frame_inputs(rig->frame, rig->world.get());
        rig->draw();
        return rig;
    };
    auto const still = frame_of(false, false, false);
    EXPECT_EQ(still->sink.camera[0], 500.0f);
    EXPECT_TRUE(still->sink.particles.empty());

    auto const shaken = frame_of(true, false, false);
    // A shake changes the camera but leaves every ship sprite where it was.
    EXPECT_NE(shaken->sink.camera, still->sink.camera) << "the shake moves the camera";
    EXPECT_EQ(shaken->ships(), still->ships()) << "and nothing else";

    auto const posed = frame_of(false, true, false);
    ASSERT_TRUE(posed->state.own_pose);
    // Burner keeps frame 0 at 8100. The own ship comes last, at the halfway pose 8010, 7995 with
    // frame 11.
    std::vector<std::array<int64_t, 3>> const at_pose { { 0, 8100, 8000 }, { 11, 8010, 7995 } };
    EXPECT_EQ(posed->ships(), at_pose) << "the own ship is drawn at its forecast pose, on top";

    auto const burning = frame_of(false, false, true);
    EXPECT_FALSE(burning->sink.particles.empty()) << "the burning name's flames";
    EXPECT_TRUE(burning->sink.find_text("Burner"));
}

TEST(GameView, FlagsLieAtTheTopOfLayerFourAndBallsMarkTheRadarByTheArenasSetting)
{
    // A ball_marker setting of 0 puts the loose ball (colour 24) on the small radar only. A
    // setting of 1 adds the full-map style.
    for (uint8_t const setting : { 0, 1 }) {
        SCOPED_TRACE(int { setting });
        FrameRig rig;
        rig.world.add_player(1, "Pilot", 1, 0, 8000, 8000);
        rig.world.flying(1);
        rig.world.settings().ball_marker = setting;
        auto& world = rig.world.world();
        world.flags.push_back(
            simulation::flag::FlagState { simulation::flag::FlagStatus::AtSpot, 0, 0, 0, 500, 500, 0 });
        auto& ball = world.arena.balls.balls[0];
        ball.motion = simulation::BallMotion::Moving;
        ball.x = 8000 * 1000;
        ball.y = 8040 * 1000;
        rig.draw();
        auto const flags = rig.sink.of_sheet(SheetId::Flag);
        ASSERT_EQ(flags.size(), 1u);
        EXPECT_EQ(flags[0].layer, Layer::Items);
        // The flag sits on the Items layer at 0.9 within it, so it is drawn above the other items.
        EXPECT_FLOAT_EQ(flags[0].within_layer, 0.9f);
        auto const ball_marker = std::find_if(rig.sink.markers.begin(), rig.sink.markers.end(),
            [](render::Marker const& marker) { return marker.colour == 24; });
        ASSERT_NE(ball_marker, rig.sink.markers.end());
        EXPECT_EQ(ball_marker->style,
            setting != 0 ? session::MARKER_STYLE_RADAR | session::MARKER_STYLE_FULL_MAP : session::MARKER_STYLE_RADAR);
    }
}

// A crowded arena's prizes cost sprites only on the screen: those off the view are drawn on the radar alone.
TEST(GameView, PrizesOffTheViewEmitNoSprite)
{
    // 2002 prizes in all: two beside the ship, and 1000 each along row 400 and column 600, which
    // are 100 tiles away. Only the two near ones get Prize sprites, but all 2002 get colour-23
    // marks.
    FrameRig rig;
    rig.world.add_player(1, "Pilot", 1, 0, 8000, 8000);
    rig.world.flying(1);
    auto& prizes = rig.world.world().prizes.prizes;
    // Tile 500 is under the ship; the screen reaches 40 tiles each way (48 with the margin), far less than 100.
    prizes.push_back({ 100, 3, 500, 500 });
    prizes.push_back({ 100, 3, 503, 498 });
    for (uint16_t tile = 0; tile < 1000; ++tile) {
        prizes.push_back({ 100, 3, tile, 400 });
        prizes.push_back({ 100, 3, 600, tile });
    }
    rig.draw();
    EXPECT_EQ(rig.sink.of_sheet(SheetId::Prize).size(), 2u);
    auto const marks = std::count_if(rig.sink.markers.begin(), rig.sink.markers.end(),
        [](render::Marker const& marker) { return marker.colour == 23; });
    EXPECT_EQ(static_cast<std::size_t>(marks), prizes.size()) << "every prize stays on the radar";
}

// The override is taken from the frame, not the world. The forecast pose is halfway at 5 ms with
// smoothing off.
TEST(GameView, OwnPoseOverrideMovesTheOwnShipAndTheCamera)
{
    FrameRig rig;
    rig.world.add_player(1, "Pilot", 1, 0, 8000, 8000).rotation = 3;
    rig.world.flying(1);
    // Half way between the two poses at time 5 ms (the tick clock reads tick 1000.5).
    rig.frame.own_pose = game_view::OwnPosePair { 8'000'000, 8'000'000, 8'020'000, 7'990'000, 10'000, 2'000, 1 };
    rig.frame.now_ms = 5.0;
    rig.frame.display_time_ms = 5.0;
    rig.settings.motion_smoothing = false;
    rig.draw();
    ASSERT_TRUE(rig.state.own_pose);
    EXPECT_EQ(*rig.state.own_pose, (game_view::OwnPoseOverride { 1, 8'010'000, 7'995'000, 11 }));
    std::vector<std::array<int64_t, 3>> const expected { { 11, 8010, 7995 } };
    EXPECT_EQ(rig.ships(), expected);
    // The camera follows the posed ship, not the table position: 8010 / 16 = 500.625 and 7995 / 16
    // = 499.6875.
    EXPECT_EQ(rig.sink.camera[0], 8010.0f / 16.0f);
    EXPECT_EQ(rig.sink.camera[1], 7995.0f / 16.0f);
}

}
}
