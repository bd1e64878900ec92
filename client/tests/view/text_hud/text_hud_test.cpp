// The text HUD's kept layouts: each part is laid out again exactly when something it shows changed, and what a
// frame draws from the kept layout (with the caret and the selection over it) is what drawing it afresh draws.
#include "text_hud/text_hud.h"

#include "support/recording_view_sink.h"
#include "support/world_builder.h"

#include "base/clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>

namespace quellix::text_hud {
namespace {

using statbox::StatboxMode;

/// One frame's commands as comparable data. Rectangles are sorted: the caret and the selection are drawn after
/// the text they lie over, on levels of their own, so their place in the order changes nothing drawn.
struct FrameCommands {
    // Each text command's font, text, position, layer, colour and alignment, kept in the order the
    // sink recorded them, so the kept and fresh frames must draw their texts in the same order.
    std::vector<std::tuple<uint8_t, std::string, int32_t, int32_t, Layer, game_view::TextColour, render::TextAlign>>
        texts;
    std::vector<std::tuple<Swatch, int32_t, int32_t, int32_t, int32_t, Layer, float>> rects;
    std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t, Layer, float>> panels;
    std::vector<std::tuple<uint32_t, float, float, Layer, float>> sprites;
    render::HudAnchors anchors {};

    // Copies every recorded command of the sink into tuples so that two whole frames compare with
    // one ==. Only rects are sorted; texts, panels and sprites keep their recorded order, so an
    // order change in those still fails the comparison.
    static FrameCommands of(test::RecordingViewSink const& sink)
    {
        FrameCommands drawn;
        for (auto const& t : sink.texts)
            drawn.texts.emplace_back(t.font, t.text, t.x, t.y, t.layer, t.colour, t.align);
        for (auto const& r : sink.rects)
            drawn.rects.emplace_back(r.swatch, r.x, r.y, r.width, r.height, r.layer, r.opacity);
        std::sort(drawn.rects.begin(), drawn.rects.end());
        for (auto const& p : sink.panels)
            drawn.panels.emplace_back(p.left, p.top, p.right, p.bottom, p.layer, p.opacity);
        for (auto const& s : sink.sprites)
            drawn.sprites.emplace_back(s.frame_index, s.x, s.y, s.layer, s.opacity);
        drawn.anchors = sink.hud_anchors();
        return drawn;
    }
    // The defaulted comparison checks every member, the HUD anchors included, so a frame that
    // draws the same commands but reports other anchors is still unequal.
    bool operator==(FrameCommands const&) const = default;
};

/// A recording sink that prepares the glyphs of a kept list that comes to it unprepared, as the renderer's sink does,
/// and counts those: a list comes so once each time it is laid out, and its glyphs then have to be laid out again.
class PreparingSink final : public test::RecordingViewSink {
public:
    void draw_list(game_view::DrawList& list) override
    {
        // A list that the kept HUD laid out again arrives without prepared glyphs and is counted
        // here. A list that is only replayed was prepared on an earlier frame and passes by
        // uncounted.
        if (!list.glyphs_prepared_for(KEY)) {
            ++prepared;
            // The empty callback prepares nothing itself; the call only marks the list as prepared
            // under KEY, which is all the count needs.
            list.prepare_glyphs(KEY, [](game_view::TextCommand const&, render::PreparedSprites&) {});
        }
        RecordingViewSink::draw_list(list);
    }

    uint64_t prepared { 0 };

private:
    // One fixed key serves both the check and the preparing, so a list prepared on one frame reads
    // as prepared on the next.
    static inline game_view::PreparedGlyphsKey const KEY { 1, render::Mat4::identity(), 1.0f };
};

/// How many times each part was laid out (its list prepared afresh), not replayed.
struct Layouts {
    uint64_t chat { 0 };
    uint64_t statbox { 0 };
    uint64_t select_box { 0 };
};

// Draws each frame twice from the same world and settings: through the TextHud's kept layouts into
// kept_sink, and through the free layout functions into fresh_sink. A test changes world, settings
// or now_ms, then calls frame() and compares the two recordings and the layout counts.
struct KeptHudRig {
    test::WorldBuilder world;
    render::GameSprites sprites = test::grid_sprites();
    persistence::GameSettings settings;
    PreparingSink kept_sink;
    test::RecordingViewSink fresh_sink;
    TextHud hud;
    // The cases move time by adding to this, for example 300 ms for a caret blink or 60 s for a
    // partner's mark to run out; frame() turns it into ticks for the fresh overlays and the
    // statbox.
    double now_ms { 1'000'000.0 };

    KeptHudRig()
    {
        world.add_player(1, "Me", 1, 0, 0, 0);
        world.add_player(2, "Friend", 1, 0, 0, 0);
        world.add_player(3, "Stranger", 2, 4, 0, 0);
        world.flying(1);
        auto& w = world.world();
        // The statbox rows are collected once here, so later cases that change a player's points
        // or reverse the rows change what the statbox shows.
        w.statbox.mode = StatboxMode::Full;
        w.statbox.rows = statbox::statbox_collect_rows(w.players, StatboxMode::Full);
        auto& chat = w.chat;
        chat.own_name = "Me";
        // The open input line with text is what "a key is typed" appends to.
        chat.input_open = true;
        chat.input_line = "half a line";
        // Six long messages with a link, their first argument cycling 0, 1, 2 through i % 3, each
        // long enough to wrap over several chat lines.
        for (int i = 0; i < 6; ++i) {
            chat::add_chat_message(chat, static_cast<uint8_t>(i % 3), "Friend",
                "line " + std::to_string(i)
                    + " see http://example.com and a good many words after it to wrap it "
                      "over more than one line of the chat on this screen, or nearly so, at least twice over now",
                0);
        }
        // Twenty arenas with only index 3 flagged true, built into the select box whose cursor one
        // case moves.
        std::vector<net::packet::ArenaListEntry> arenas;
        for (int i = 0; i < 20; ++i)
            arenas.push_back({ "arena " + std::to_string(i), static_cast<uint16_t>(i), i == 3 });
        w.statbox.select_box = select_box::build_arena_select_box(arenas);
    }

    /// One frame through the kept layouts, and the same frame drawn afresh; both recorded.
    void frame()
    {
        // Both recordings start empty each frame, so each comparison sees one frame's commands.
        // The prepared counter is only read as a difference, so whether clear() touches it does
        // not matter.
        kept_sink.clear();
        fresh_sink.clear();
        game_view::HudInputs const inputs { settings, sprites, now_ms };
        auto const& w = world.get();
        // Adds to one part's counter the number of lists prepared while that part alone drew. For
        // example, the chat laid out once raises kept_sink.prepared from 4 to 5, so layouts.chat
        // grows by 1.
        auto const laid_out = [&](uint64_t& count, auto&& draw) {
            auto const before = kept_sink.prepared;
            draw();
            count += kept_sink.prepared - before;
        };
        laid_out(layouts.chat, [&] { kept_chat_top = hud.draw_chat(w, inputs, kept_sink); });
        laid_out(layouts.select_box, [&] { hud.draw_select_box(w, inputs, kept_sink); });
        // The statbox gets the same 0 and 20 as the fresh draw_statbox below, so the two sizes it
        // returns can be compared.
        laid_out(layouts.statbox, [&] { kept_size = hud.draw_statbox(w, inputs, kept_sink, 0, 20); });

        std::vector<chat::DrawnChatLine> lines;
        auto const now_cs = base::ticks_from_ms(now_ms, 0);
        // The fresh chat is laid out first, then the caret and selection overlays are drawn over
        // the lines it produced, using the tick time from now_ms.
        auto const fresh = lay_out_chat(w.chat, settings, fresh_sink, lines);
        draw_chat_overlays(w.chat.selection, fresh, lines, now_cs, fresh_sink);
        // A negative top is clamped to 0 before it becomes unsigned, so -5 gives 0; a chat with no
        // top stays nullopt.
        fresh_chat_top
            = fresh.top ? std::optional<uint32_t>(static_cast<uint32_t>(std::max(*fresh.top, 0))) : std::nullopt;
        fresh_lines = lines.size();
        // The fresh select box is drawn only while the world has one.
        if (w.statbox.select_box)
            draw_select_box(*w.statbox.select_box, fresh_sink);
        fresh_size = draw_statbox(w, sprites, fresh_sink, 0, 20, settings.statbox_opacity, now_cs);
    }

    Layouts layouts;
    std::optional<uint32_t> kept_chat_top;
    std::optional<uint32_t> fresh_chat_top;
    std::size_t fresh_lines { 0 };
    std::optional<std::pair<uint32_t, uint32_t>> kept_size;
    std::optional<std::pair<uint32_t, uint32_t>> fresh_size;
};

// Every case changes one thing on the same rig, so the changes pile up: the selection made in the
// third case is still there in all later ones. Each case checks how many times each part was laid
// out (counted as a difference) and that the kept frame equals the fresh one.
TEST(TextHudLayouts, EachPartIsLaidOutAgainExactlyWhenWhatItShowsChanges)
{
    struct Case {
        char const* name;
        std::function<void(KeptHudRig&)> change;
        bool chat;
        bool statbox;
        bool select_box;
    };
    // The three booleans after each change say whether the chat, the statbox and the select box
    // must be laid out again on the following frame.
    Case const cases[] = {
        { "nothing", [](KeptHudRig&) {}, false, false, false },
        { "the caret blinks", [](KeptHudRig& rig) { rig.now_ms += 300.0; }, false, false, false },
        { "a selection is made",
            [](KeptHudRig& rig) {
                rig.world.world().chat.selection = chat::ChatSelection { { 3, 800 }, { 40, 934 } };
            },
            false, false, false },
        { "a message arrives",
            [](KeptHudRig& rig) { chat::add_chat_message(rig.world.world().chat, 2, "Friend", "hello there", 0); },
            true, false, false },
        { "a key is typed", [](KeptHudRig& rig) { rig.world.world().chat.input_line += "x"; }, true, false, false },
        { "the chat scrolls back", [](KeptHudRig& rig) { rig.world.world().chat.scroll_offset = 2; }, true, false,
            false },
        { "the view mode", [](KeptHudRig& rig) { rig.world.world().chat.view_mode = chat::CHAT_VIEW_EXPANDED; }, true,
            false, false },
        { "the chat font",
            [](KeptHudRig& rig) {
                rig.settings.chat_font_kind = persistence::ChatFontKind::Large;
                // Font cell size 2 is set in both sinks, so both measure the larger chat font
                // alike.
                rig.kept_sink.font_cells[2] = { 12, 18 };
                rig.fresh_sink.font_cells[2] = { 12, 18 };
            },
            true, false, false },
        { "the radar's size narrows the chat", [](KeptHudRig& rig) { rig.settings.radar_size = 2.0f; }, true, false,
            false },
        { "the window's width",
            [](KeptHudRig& rig) {
                // Both sinks get the same new surface. A wider window is expected to lay out the
                // chat and the select box again, but not the statbox.
                rig.kept_sink.set_surface(1024.0f, 960.0f);
                rig.fresh_sink.set_surface(1024.0f, 960.0f);
            },
            true, false, true },
        { "a row's points", [](KeptHudRig& rig) { rig.world.world().players.find_player_mut(3)->kill_points += 5; },
            false, true, false },
        { "the rows' order",
            [](KeptHudRig& rig) {
                auto& rows = rig.world.world().statbox.rows;
                std::reverse(rows.begin(), rows.end());
            },
            false, true, false },
        { "the statbox's opacity", [](KeptHudRig& rig) { rig.settings.statbox_opacity = 0.25f; }, false, true, false },
        { "a private message marks a partner",
            [](KeptHudRig& rig) {
                // Marks the partner 10 ticks before now, so the mark is live on this frame; the
                // next case adds 60 s for it to run out.
                chat::stamp_partner_time(
                    rig.world.world().chat.partner_times, "stranger", base::ticks_from_ms(rig.now_ms, 0) - 10);
            },
            false, true, false },
        { "the partner's mark runs out", [](KeptHudRig& rig) { rig.now_ms += 60'000.0; }, false, true, false },
        { "the select box's cursor", [](KeptHudRig& rig) { ++rig.world.world().statbox.select_box->cursor; }, false,
            false, true },
    };
    // The first frame lays out every part; its counts are not checked, because each case measures
    // only the change from the frame before it.
    KeptHudRig rig;
    rig.frame();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const before = rig.layouts;
        c.change(rig);
        rig.frame();
        auto const after = rig.layouts;
        EXPECT_EQ(after.chat - before.chat, c.chat ? 1u : 0u);
        EXPECT_EQ(after.statbox - before.statbox, c.statbox ? 1u : 0u);
        EXPECT_EQ(after.select_box - before.select_box, c.select_box ? 1u : 0u);
        // Compares the whole frame, text by text and rect by rect, so a kept layout that replays
        // stale positions or colours fails here even when the counts pass.
        EXPECT_TRUE(FrameCommands::of(rig.kept_sink) == FrameCommands::of(rig.fresh_sink));
        EXPECT_EQ(rig.kept_chat_top, rig.fresh_chat_top);
        EXPECT_EQ(rig.kept_size, rig.fresh_size);
        // The kept HUD's chat lines must number the same as the lines the fresh layout produced.
        EXPECT_EQ(rig.hud.chat_lines().size(), rig.fresh_lines);
    }
}

// Turns the caret and the selection on and off while checking that the chat is never laid out
// again for them.
TEST(TextHudLayouts, TheCaretAndTheSelectionComeAndGoWithoutALayout)
{
    KeptHudRig rig;
    rig.frame();
    // Counts the caret rects in the last kept frame: 1 while the caret shows, 0 while it is
    // blinked off.
    auto const caret_rects = [&] {
        return std::count_if(rig.kept_sink.rects.begin(), rig.kept_sink.rects.end(),
            [](RectCommand const& rect) { return rect.swatch == Swatch::Caret; });
    };
    auto const selection_rects = [&] {
        return std::count_if(rig.kept_sink.rects.begin(), rig.kept_sink.rects.end(),
            [](RectCommand const& rect) { return rect.swatch == Swatch::Selection; });
    };
    auto const layouts = rig.layouts.chat;
    // Reads the blink phase from the first frame rather than assuming one; each 300 ms step is
    // then expected to flip it.
    bool const on = caret_rects() == 1;
    rig.now_ms += 300.0;
    rig.frame();
    EXPECT_EQ(caret_rects() == 1, !on);
    rig.now_ms += 300.0;
    rig.frame();
    EXPECT_EQ(caret_rects() == 1, on);

    EXPECT_EQ(selection_rects(), 0);
    // This selection spans more than one chat line, so it draws more than one rect.
    rig.world.world().chat.selection = chat::ChatSelection { { 3, 800 }, { 40, 934 } };
    rig.frame();
    EXPECT_GT(selection_rects(), 1);
    rig.world.world().chat.selection.reset();
    rig.frame();
    EXPECT_EQ(selection_rects(), 0);
    // The chat's layout count is unchanged across all five frames, so the blinks and the selection
    // came only from drawing over the kept layout.
    EXPECT_EQ(rig.layouts.chat, layouts);
}

}
}
