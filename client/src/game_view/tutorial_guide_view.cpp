// The tutorial's guide panel and the frame's tutorial controls.
#include "game_view/tutorial_guide_view.h"

#include "base/arith.h"
#include "base/font_text.h"

#include <fmt/format.h>

#include <algorithm>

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

void draw_guide(tutorial::TutorialGuide const& guide, ViewSink& sink)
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
    if (!guide.progress.empty()) {
        for (auto& wrapped : wrap_words(guide.progress, columns))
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
    sink.panel(PanelCommand { left - GUIDE_PADDING, GUIDE_TOP, right + GUIDE_PADDING, y + GUIDE_PADDING - 2,
        GUIDE_PANEL_LAYER, GUIDE_PANEL_OPACITY });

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

    if (guide.marker) {
        int32_t const x = static_cast<int32_t>(guide.marker->x) * TILE_PIXELS - MARKER_MARGIN;
        int32_t const tile_y = static_cast<int32_t>(guide.marker->y) * TILE_PIXELS - MARKER_MARGIN;
        int32_t const side = TILE_PIXELS + 2 * MARKER_MARGIN;
        sink.outline(OutlineCommand { Space::World, x, tile_y, side, side, MARKER_LAYER, 1.0f, true });
    }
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

void draw_tutorial_guide(client::World const& world, input::KeyMap const& keys, ViewSink& sink)
{
    if (!world.tutorial)
        return;
    draw_guide(tutorial::tutorial_guide(*world.tutorial, world.tutorial_progress, keys), sink);
}

}
