// The select box: the title, a rule, up to 15 rows from the first shown with a ">" before the cursor's row, and
// the panel behind them, centred at the top of the interface (below the spectated pilot's figures, which stand
// there too).
#include "text_hud/text_hud.h"

#include "base/font_text.h"
#include "base/unicode.h"
#include "game_view/view_context.h"

#include <algorithm>
#include <cmath>

namespace quellix::text_hud {

namespace {

using game_view::TextCommand;
using render::TextAlign;

void box_text(game_view::ViewSink& sink, std::string_view text, int32_t x, int32_t y, game_view::TextColour colour)
{
    sink.text(TextCommand {
        1, text, x, y, SELECT_BOX_TEXT_LAYER, simulation::drawable_colour(colour), TextAlign::Left, 1.0f });
}

/// One of the zone's texts on its row, cut to `columns` characters: a line break in it would paint its rest over
/// the row below.
void zone_text(game_view::ViewSink& sink, std::string_view text, std::size_t columns, int32_t x, int32_t y,
    game_view::TextColour colour)
{
    std::string const row = base::one_row_text(text);
    box_text(sink, base::cut_to_characters(row, columns), x, y, colour);
}

}

void draw_select_box(select_box::SelectBox const& box, game_view::ViewSink& sink, std::optional<render::RectF> clear_of)
{
    auto const [w, h] = sink.font_cell(1);
    if (w <= 0 || h <= 0)
        return;
    auto const [ui_width, ui_height] = game_view::ui_size(sink.screen());
    (void)ui_height;
    // The zone chooses the title and the rows: the box is as wide as its widest text but never wider than the
    // interface, and each text is cut (at a character boundary) to the characters that fit in it.
    int64_t const fitting = std::max<int64_t>((int64_t { ui_width } - 4) / w, 2);
    auto const columns = static_cast<int32_t>(std::min<int64_t>(box.width, fitting));
    int32_t const box_width = columns * w + 4;
    int32_t const left = static_cast<int32_t>(ui_width / 2) - box_width / 2;
    // A box that would reach the area it keeps clear of stands below it, every line lower by the same amount: its
    // panel's rim (two units above the panel) starts under the area's last line.
    int32_t top = 0;
    if (clear_of && static_cast<float>(left - 2) < clear_of->x + clear_of->width
        && clear_of->x < static_cast<float>(left + box_width + 2)) {
        float const bottom = clear_of->y + clear_of->height;
        top = bottom > 0.0f ? static_cast<int32_t>(std::ceil(std::min(bottom, 4096.0f))) : 0;
    }
    zone_text(sink, box.title, static_cast<std::size_t>(columns), left + 2, top + 3, game_view::TextColour::Green);
    sink.rect(game_view::RectCommand {
        game_view::Swatch::PanelBorder, left, top + h + 3, box_width, 1, SELECT_BOX_TEXT_LAYER, 1.0f });
    std::size_t const row_columns = columns > 1 ? static_cast<std::size_t>(columns - 1) : 0;
    int32_t y = top + h + 6;
    std::size_t const end = std::min(box.top + select_box::SELECT_BOX_VISIBLE_ROWS, box.entries.size());
    for (std::size_t row = box.top; row < end; ++row) {
        auto const& entry = box.entries[row];
        if (row == box.cursor)
            box_text(sink, ">", left + 2, y, entry.colour);
        zone_text(sink, entry.text, row_columns, left + 2 + w, y, entry.colour);
        y += h;
    }
    sink.panel(game_view::PanelCommand { left, top + 2, left + box_width, y, SELECT_BOX_PANEL_LAYER, 1.0f });
}

}
