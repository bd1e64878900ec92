// The tutorial's guide panel, the marks on the pads it names, and the frame's tutorial controls.
#include "game_view/tutorial_guide_view.h"

#include "base/arith.h"
#include "base/font_text.h"
#include "base/windows_1252.h"
#include "simulation/ship_controller/ship_controller.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <span>

namespace quellix::game_view {

namespace {

/// The guide's text column, in glyphs: wide enough for every lesson's lines on one row each at 800 pixels.
constexpr std::size_t GUIDE_COLUMNS = 72;
/// The space kept free at each side of the screen, interface units.
constexpr int32_t SCREEN_MARGIN = 8;
/// Extra space under the title row, interface units.
constexpr int32_t TITLE_GAP = 4;
/// The lesson's target tile is outlined this far outside the tile, world pixels.
constexpr int32_t MARKER_MARGIN = 2;
constexpr int32_t TILE_PIXELS = 16;
constexpr uint8_t MARKER_LAYER = 9;
/// The marks on the pads lie above the map and below the ships.
constexpr uint8_t PAD_MARK_LAYER = 9;
/// Space kept between an edge tag and the edge of the field it stays in, interface units.
constexpr int32_t EDGE_MARGIN = 6;
/// Space between an edge tag's text and its border, interface units.
constexpr int32_t TAG_PADDING = 4;

struct Row {
    std::string left;
    uint8_t left_colour { GUIDE_TEXT_COLOUR };
    std::string right;
    uint8_t right_colour { GUIDE_TEXT_COLOUR };
    int32_t gap_after { 0 };
};

int32_t glyphs(std::string_view text) { return static_cast<int32_t>(base::glyph_count(text)); }

}

std::optional<TutorialView> tutorial_view_of(client::World const& world)
{
    if (!world.tutorial)
        return std::nullopt;
    auto const& pace = world.tutorial->pace;
    return TutorialView { pace.paused, pace.done, pace.speed, world.tutorial->hud_mask };
}

std::vector<std::string> wrap_words(std::string_view text, std::size_t columns)
{
    columns = std::max<std::size_t>(columns, 1);
    std::vector<std::string> lines;
    std::string line;
    std::size_t line_glyphs = 0;
    auto flush = [&] {
        lines.push_back(std::move(line));
        line.clear();
        line_glyphs = 0;
    };
    while (!text.empty()) {
        auto const space = text.find(' ');
        auto word = text.substr(0, space);
        text.remove_prefix(space == std::string_view::npos ? text.size() : space + 1);
        if (word.empty())
            continue;
        std::size_t const word_glyphs = base::glyph_count(word);
        if (line_glyphs > 0 && line_glyphs + 1 + word_glyphs > columns)
            flush();
        if (line_glyphs > 0) {
            line += ' ';
            ++line_glyphs;
        }
        // A word wider than the column is cut at the column, byte-wise for the rare non-ASCII one.
        while (word.size() > columns && line_glyphs == 0) {
            line.assign(word.substr(0, columns));
            word.remove_prefix(columns);
            flush();
        }
        line += word;
        line_glyphs += base::glyph_count(word);
    }
    if (!line.empty() || lines.empty())
        flush();
    return lines;
}

namespace {

// A tag at the edge of the field (the screen below the guide's panel) on the way from the ship, at the screen's
// middle, to the interface point (x, y) that lies outside the field: the pad's mark and an arrow pointing on.
void draw_edge_tag(std::string_view mark, int32_t x, int32_t y, int32_t field_top, ViewSink& sink)
{
    ViewScreen const screen = sink.screen();
    int32_t const cell_width = std::max(screen.cell_width, 1);
    int32_t const cell_height = std::max(screen.cell_height, 1);
    auto const [width, height] = ui_size(screen);
    float const origin_x = static_cast<float>(width) / 2.0f;
    float const origin_y = static_cast<float>(height) / 2.0f;
    float const dx = static_cast<float>(x) - origin_x;
    float const dy = static_cast<float>(y) - origin_y;
    // Wide enough for the mark and an arrow.
    int32_t const half_width = (glyphs(mark) + 2) * cell_width / 2 + TAG_PADDING;
    int32_t const half_height = cell_height / 2 + TAG_PADDING;
    // The tag's centre stays where the whole tag is inside the field.
    float const min_x = static_cast<float>(EDGE_MARGIN + half_width);
    float const max_x = static_cast<float>(static_cast<int32_t>(width) - EDGE_MARGIN - half_width);
    float const min_y = static_cast<float>(field_top + EDGE_MARGIN + half_height);
    float const max_y = static_cast<float>(static_cast<int32_t>(height) - EDGE_MARGIN - half_height);
    if (!(min_x < max_x && min_y < max_y))
        return;
    // The edge the way out meets first: the arrow points through it, the tag's place along it says the rest.
    float scale = 1.0f;
    bool sideways = std::fabs(dx) >= std::fabs(dy);
    auto const limit = [&](float delta, float origin, float low, float high, bool horizontal) {
        float const reach = delta > 0.0f ? (high - origin) / delta : delta < 0.0f ? (low - origin) / delta : scale;
        if (reach < scale) {
            scale = reach;
            sideways = horizontal;
        }
    };
    limit(dx, origin_x, min_x, max_x, true);
    limit(dy, origin_y, min_y, max_y, false);
    scale = std::max(scale, 0.0f);
    std::string const tag = sideways ? (dx > 0.0f ? fmt::format("{} >", mark) : fmt::format("< {}", mark))
                                     : (dy > 0.0f ? fmt::format("{} v", mark) : fmt::format("^ {}", mark));
    auto const centre_x = static_cast<int32_t>(std::clamp(origin_x + dx * scale, min_x, max_x));
    auto const centre_y = static_cast<int32_t>(std::clamp(origin_y + dy * scale, min_y, max_y));
    sink.panel(PanelCommand { centre_x - half_width, centre_y - half_height, centre_x + half_width,
        centre_y + half_height, GUIDE_PANEL_LAYER, GUIDE_PANEL_OPACITY });
    sink.text(TextCommand { 1, tag, centre_x, centre_y - cell_height / 2, GUIDE_TEXT_LAYER, GUIDE_KEY_COLOUR,
        render::TextAlign::Centre, 1.0f });
}

}

void draw_guide_pads(tutorial::TutorialGuide const& guide, int32_t field_top, ViewSink& sink)
{
    ViewScreen const screen = sink.screen();
    int32_t const cell_height = std::max(screen.cell_height, 1);
    auto const [width, height] = ui_size(screen);
    for (auto const& pad : guide.pads) {
        int32_t const tile_x = static_cast<int32_t>(pad.tile.x) * TILE_PIXELS;
        int32_t const tile_y = static_cast<int32_t>(pad.tile.y) * TILE_PIXELS;
        if (pad.next) {
            int32_t const side = TILE_PIXELS + 2 * MARKER_MARGIN;
            sink.outline(OutlineCommand {
                Space::World, tile_x - MARKER_MARGIN, tile_y - MARKER_MARGIN, side, side, MARKER_LAYER, 1.0f, true });
        }
        auto const [x, y] = sink.world_to_interface(
            static_cast<float>(tile_x + TILE_PIXELS / 2), static_cast<float>(tile_y + TILE_PIXELS / 2));
        bool const on_screen
            = x >= 0 && x < static_cast<int32_t>(width) && y >= field_top && y < static_cast<int32_t>(height);
        if (on_screen) {
            // Above the pad, where neither the pad's own marking nor a ship on it hides the mark.
            auto const top = sink.world_to_interface(static_cast<float>(tile_x + TILE_PIXELS / 2),
                                     static_cast<float>(tile_y - MARKER_MARGIN))
                                 .second;
            sink.text(TextCommand { 1, pad.mark, x, top - cell_height, PAD_MARK_LAYER,
                pad.next ? GUIDE_KEY_COLOUR : GUIDE_TEXT_COLOUR, render::TextAlign::Centre, 1.0f });
        } else if (pad.next) {
            draw_edge_tag(pad.mark, x, y, field_top, sink);
        }
    }
}

int32_t draw_guide(tutorial::TutorialGuide const& guide, ViewSink& sink)
{
    ViewScreen const screen = sink.screen();
    int32_t const cell_width = std::max(screen.cell_width, 1);
    int32_t const row_height = std::max(screen.cell_height, 1) + 2;
    auto const [width, height] = ui_size(screen);
    (void)height;
    int32_t const room = (static_cast<int32_t>(width) - 2 * (SCREEN_MARGIN + GUIDE_PADDING)) / cell_width;
    auto const columns = static_cast<std::size_t>(std::clamp<int32_t>(room, 16, GUIDE_COLUMNS));

    std::vector<Row> rows;
    // A row's right-hand text that would run into its left one goes on a row of its own below it.
    auto const add_pair = [&](Row row) {
        if (row.left.empty() || row.right.empty()
            || glyphs(row.left) + 2 + glyphs(row.right) <= static_cast<int32_t>(columns)) {
            rows.push_back(std::move(row));
            return;
        }
        int32_t const gap = row.gap_after;
        rows.push_back(Row { std::move(row.left), row.left_colour, {}, GUIDE_TEXT_COLOUR, 0 });
        rows.push_back(Row { {}, GUIDE_TEXT_COLOUR, std::move(row.right), row.right_colour, gap });
    };
    add_pair(Row { guide.title, GUIDE_TITLE_COLOUR, guide.lesson, GUIDE_LESSON_COLOUR, TITLE_GAP });
    for (auto const& line : guide.lines) {
        if (line.empty())
            continue;
        for (auto& wrapped : wrap_words(line, columns))
            rows.push_back(Row { std::move(wrapped), GUIDE_TEXT_COLOUR, {}, GUIDE_TEXT_COLOUR, 0 });
    }
    for (auto const* text : { &guide.progress, &guide.complete_note }) {
        if (text->empty())
            continue;
        for (auto& wrapped : wrap_words(*text, columns))
            rows.push_back(Row { std::move(wrapped), GUIDE_PROGRESS_COLOUR, {}, GUIDE_TEXT_COLOUR, 0 });
    }
    if (guide.advance || guide.skip) {
        Row prompts;
        if (guide.advance) {
            prompts.left = fmt::format("Press {} to {}", guide.advance->key_label, guide.advance->text);
            prompts.left_colour = GUIDE_KEY_COLOUR;
        }
        if (guide.skip)
            prompts.right = fmt::format("{}: {}", guide.skip->key_label, guide.skip->text);
        rows.back().gap_after = TITLE_GAP;
        add_pair(std::move(prompts));
    }

    int32_t const content_width = static_cast<int32_t>(columns) * cell_width;
    int32_t const left = (static_cast<int32_t>(width) - content_width) / 2;
    int32_t const right = left + content_width;
    int32_t const top = GUIDE_TOP + GUIDE_PADDING;
    int32_t y = top;
    for (auto const& row : rows)
        y += row_height + row.gap_after;
    int32_t const bottom = y + GUIDE_PADDING - 2;
    sink.panel(PanelCommand {
        left - GUIDE_PADDING, GUIDE_TOP, right + GUIDE_PADDING, bottom, GUIDE_PANEL_LAYER, GUIDE_PANEL_OPACITY });

    y = top;
    for (auto const& row : rows) {
        if (!row.left.empty())
            sink.text(
                TextCommand { 1, row.left, left, y, GUIDE_TEXT_LAYER, row.left_colour, render::TextAlign::Left, 1.0f });
        if (!row.right.empty())
            sink.text(TextCommand {
                1, row.right, right, y, GUIDE_TEXT_LAYER, row.right_colour, render::TextAlign::Right, 1.0f });
        y += row_height + row.gap_after;
    }
    // Below the panel's bevel.
    return bottom + 2;
}

bool guide_visible(client::World const& world, uint32_t tick, std::optional<uint32_t>& end_tick)
{
    if (!world.tutorial)
        return false;
    if (!world.tutorial->pace.done) {
        end_tick.reset();
        return true;
    }
    if (!end_tick)
        end_tick = tick;
    return base::tick_diff(tick, *end_tick) < GUIDE_TICKS_AFTER_END;
}

tutorial::GuideFacts guide_facts(client::World const& world)
{
    tutorial::GuideFacts facts;
    facts.tick = current_tick(world);
    if (auto const* ship = client::own_ship_controller(world))
        facts.energy = ship->stats.energy;
    if (world.chat.input_open) {
        auto const& line = world.chat.input_line;
        facts.typing = base::decode_windows_1252(std::span(reinterpret_cast<uint8_t const*>(line.data()), line.size()));
    }
    return facts;
}

void draw_tutorial_guide(client::World const& world, input::KeyMap const& keys, ViewSink& sink)
{
    if (!world.tutorial)
        return;
    auto const guide = tutorial::tutorial_guide(*world.tutorial, world.tutorial_progress, keys, guide_facts(world));
    draw_guide_pads(guide, draw_guide(guide, sink), sink);
}

}
