// The tutorial's guide panel, the marks on the pads it names, and the frame's tutorial controls.
#include "game_view/tutorial_guide_view.h"

#include "base/font_text.h"
#include "base/game_time.h"
#include "base/windows_1252.h"
#include "map/map.h"
#include "simulation/ship_controller/ship_controller.h"
#include "simulation/timed_messages.h"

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
constexpr Layer MARKER_LAYER = Layer::Marks;
/// The marks on the pads lie on the target outline's level, above the map and the ships, so a ship parked on a pad
/// does not hide its mark.
constexpr Layer PAD_MARK_LAYER = Layer::Marks;
/// Space kept between an edge tag and the edge of the field it stays in, interface units.
constexpr int32_t EDGE_MARGIN = 6;
/// Space between an edge tag's text and its border, interface units.
constexpr int32_t TAG_PADDING = 4;

struct Row {
    std::string left;
    TextColour left_colour { GUIDE_TEXT_COLOUR };
    std::string right;
    TextColour right_colour { GUIDE_TEXT_COLOUR };
    int32_t gap_after { 0 };
    /// A row of the lesson's instructions: where the screen has no room for every row, these are left out first.
    bool instruction { false };
};

int32_t glyphs(std::string_view text) { return static_cast<int32_t>(base::glyph_count(text)); }

}

std::optional<TutorialView> tutorial_view_of(session::World const& world)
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

/// The ship at the middle of the screen keeps this much room on either side of its row, interface units.
constexpr int32_t SHIP_CLEARANCE = 24;
/// What the lesson asks the player to watch counts as under the panel this close to it, interface units: a
/// ship's size, and a pad's mark above its pad.
constexpr int32_t WATCH_MARGIN = 24;
/// Once the panel has stepped down, it returns only when what it made room for is this much further clear, so
/// that a target moving along the panel's edge does not make it jump back and forth.
constexpr int32_t RETURN_MARGIN = 32;

struct Layers {
    Layer panel { GUIDE_PANEL_LAYER };
    Layer text { GUIDE_TEXT_LAYER };
};

Layers layers_for(bool menu_open)
{
    return menu_open ? Layers { GUIDE_PANEL_LAYER_UNDER_MENU, GUIDE_TEXT_LAYER_UNDER_MENU } : Layers {};
}

// A tag at the edge of the field on the way from the ship, at the screen's middle, to the interface point (x, y)
// that lies outside the field: the mark and an arrow pointing on.
void draw_edge_tag(std::string_view mark, int32_t x, int32_t y, GuideField field, Layers layers, ViewSink& sink)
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
    float const min_y = static_cast<float>(field.top + EDGE_MARGIN + half_height);
    float const max_y = static_cast<float>(field.bottom - EDGE_MARGIN - half_height);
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
    auto centre_x = static_cast<int32_t>(std::clamp(origin_x + dx * scale, min_x, max_x));
    auto const centre_y = static_cast<int32_t>(std::clamp(origin_y + dy * scale, min_y, max_y));
    // Never on the own ship: where the field's edge passes close by the ship (a small window, or a guide that
    // leaves the ship its rows only), the tag stands aside, on the side of what it points to.
    auto const middle_x = static_cast<int32_t>(origin_x);
    auto const middle_y = static_cast<int32_t>(origin_y);
    if (std::abs(centre_y - middle_y) < half_height + SHIP_CLEARANCE
        && std::abs(centre_x - middle_x) < half_width + SHIP_CLEARANCE) {
        int32_t const aside = half_width + SHIP_CLEARANCE;
        centre_x = dx < 0.0f ? middle_x - aside : middle_x + aside;
        if (static_cast<float>(centre_x) < min_x || static_cast<float>(centre_x) > max_x)
            return;
    }
    sink.panel(PanelCommand { .left = centre_x - half_width,
        .top = centre_y - half_height,
        .right = centre_x + half_width,
        .bottom = centre_y + half_height,
        .layer = layers.panel,
        .opacity = GUIDE_PANEL_OPACITY });
    sink.text(TextCommand { .font = 1,
        .text = tag,
        .x = centre_x,
        .y = centre_y - cell_height / 2,
        .layer = layers.text,
        .colour = GUIDE_KEY_COLOUR,
        .align = render::TextAlign::Centre,
        .opacity = 1.0f });
}

struct Point {
    int32_t x { 0 };
    int32_t y { 0 };
};

Point pad_centre(tutorial::GuidePad const& pad, ViewSink& sink)
{
    auto const [x, y]
        = sink.world_to_interface(static_cast<float>(pad.tile.x * map::TILE_PIXELS + map::TILE_PIXELS / 2),
            static_cast<float>(pad.tile.y * map::TILE_PIXELS + map::TILE_PIXELS / 2));
    return { x, y };
}

Point target_centre(tutorial::GuideTarget const& target, ViewSink& sink)
{
    auto const [x, y]
        = sink.world_to_interface(static_cast<float>(target.position.x) / static_cast<float>(map::PIXEL_UNITS),
            static_cast<float>(target.position.y) / static_cast<float>(map::PIXEL_UNITS));
    return { x, y };
}

// Where the lesson asks the player to look in the play field: the next pad, the targets and the ships it
// watches.
std::vector<Point> watched_points(tutorial::TutorialGuide const& guide, ViewSink& sink)
{
    std::vector<Point> points;
    for (auto const& pad : guide.pads) {
        if (pad.next)
            points.push_back(pad_centre(pad, sink));
    }
    for (auto const& target : guide.targets)
        points.push_back(target_centre(target, sink));
    for (auto const& ship : guide.watched)
        points.push_back(target_centre(ship, sink));
    return points;
}

// The height of a panel around `rows`, interface units: its padding, and each row with the space after it but the
// last's.
int32_t panel_height(std::span<Row const> rows, int32_t row_height)
{
    int32_t text_height = 0;
    for (auto const& row : rows)
        text_height += row_height + row.gap_after;
    if (!rows.empty())
        text_height -= rows.back().gap_after;
    return GUIDE_PADDING + text_height + GUIDE_PADDING - 2;
}

// How many of `rows`, from the first, a panel no taller than `room` holds.
std::size_t rows_fitting(std::span<Row const> rows, int32_t row_height, int32_t room)
{
    std::size_t count = 0;
    while (count < rows.size() && panel_height(rows.first(count + 1), row_height) <= room)
        ++count;
    return count;
}

// The guide's rows and the width of its text column, before the panel is placed.
struct GuideBox {
    std::vector<Row> rows;
    int32_t left { 0 };
    int32_t right { 0 };
    /// The panel's height, interface units.
    int32_t height { 0 };
    int32_t row_height { 0 };
};

GuideBox lay_out_guide(tutorial::TutorialGuide const& guide, ViewScreen const& screen)
{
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
            rows.push_back(Row { std::move(wrapped), GUIDE_TEXT_COLOUR, {}, GUIDE_TEXT_COLOUR, 0, true });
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

    GuideBox box;
    int32_t const content_width = static_cast<int32_t>(columns) * cell_width;
    box.left = (static_cast<int32_t>(width) - content_width) / 2;
    box.right = box.left + content_width;
    box.row_height = row_height;
    box.height = panel_height(rows, row_height);
    box.rows = std::move(rows);
    return box;
}

// Paints a panel from `top` around `rows` of the box, and the rows on it.
void paint_guide(GuideBox const& box, std::span<Row const> rows, int32_t top, Layers layers, ViewSink& sink)
{
    if (rows.empty())
        return;
    sink.panel(PanelCommand { .left = box.left - GUIDE_PADDING,
        .top = top,
        .right = box.right + GUIDE_PADDING,
        .bottom = top + panel_height(rows, box.row_height),
        .layer = layers.panel,
        .opacity = GUIDE_PANEL_OPACITY });
    int32_t y = top + GUIDE_PADDING;
    for (auto const& row : rows) {
        if (!row.left.empty())
            sink.text(TextCommand { .font = 1,
                .text = row.left,
                .x = box.left,
                .y = y,
                .layer = layers.text,
                .colour = row.left_colour,
                .align = render::TextAlign::Left,
                .opacity = 1.0f });
        if (!row.right.empty())
            sink.text(TextCommand { .font = 1,
                .text = row.right,
                .x = box.right,
                .y = y,
                .layer = layers.text,
                .colour = row.right_colour,
                .align = render::TextAlign::Right,
                .opacity = 1.0f });
        y += box.row_height + row.gap_after;
    }
}

// What a window too small for the whole guide above or below the own ship shows: the first rows above the ship's
// rows and the rest below them.
struct SplitGuide {
    int32_t top { 0 };
    std::size_t above { 0 };
    std::size_t below { 0 };
};

// The guide split around the own ship's rows, [ship_top, ship_bottom). The upper part stands below the HUD along
// the top (`below_top_hud`) where the title and a row more fit there, else at the top of the screen; the lower part
// stands under the ship, clear of the HUD at the bottom (above `low_bottom`) where it fits there, else over it.
// Where even so the screen has no room for every row, the instructions are left out from the last: the lesson's
// title, its progress and the keys stay. Returns the field between the two parts.
GuideField draw_split_guide(GuideBox box, int32_t below_top_hud, int32_t low_bottom, int32_t screen_height,
    int32_t middle, Layers layers, ViewSink& sink)
{
    int32_t const ship_top = middle - SHIP_CLEARANCE;
    int32_t const ship_bottom = middle + SHIP_CLEARANCE;
    // The panels' bevel reaches two units past their edges.
    int32_t const screen_bottom = screen_height - 2;
    auto const split_from = [&](int32_t top) {
        SplitGuide split { top, rows_fitting(box.rows, box.row_height, ship_top - top), 0 };
        auto const rest = std::span<Row const>(box.rows).subspan(split.above);
        split.below = rows_fitting(rest, box.row_height, low_bottom - ship_bottom);
        if (split.below < rest.size())
            split.below = rows_fitting(rest, box.row_height, screen_bottom - ship_bottom);
        return split;
    };
    auto const shown = [](SplitGuide const& split) { return split.above + split.below; };
    SplitGuide split;
    for (;;) {
        split = split_from(std::max(below_top_hud, GUIDE_TOP));
        auto const from_top = split_from(GUIDE_TOP);
        bool const cramped = split.above < std::min<std::size_t>(2, box.rows.size());
        if (shown(from_top) > shown(split) || (cramped && shown(from_top) == shown(split)))
            split = from_top;
        auto const last_instruction
            = std::find_if(box.rows.rbegin(), box.rows.rend(), [](Row const& row) { return row.instruction; });
        if (shown(split) == box.rows.size() || last_instruction == box.rows.rend())
            break;
        // The space after the row left out stays, before the rows that follow it.
        auto const left_out = std::next(last_instruction).base();
        if (left_out != box.rows.begin())
            std::prev(left_out)->gap_after = std::max(std::prev(left_out)->gap_after, left_out->gap_after);
        box.rows.erase(left_out);
    }
    std::span<Row const> const rows(box.rows);
    auto const upper = rows.first(split.above);
    auto const lower = rows.subspan(split.above, split.below);
    paint_guide(box, upper, split.top, layers, sink);
    paint_guide(box, lower, ship_bottom, layers, sink);
    return GuideField { upper.empty() ? 0 : split.top + panel_height(upper, box.row_height) + 2,
        lower.empty() ? screen_height : ship_bottom - 2 };
}

}

void draw_guide_marks(tutorial::TutorialGuide const& guide, GuideField field, bool menu_open, ViewSink& sink)
{
    ViewScreen const screen = sink.screen();
    int32_t const cell_height = std::max(screen.cell_height, 1);
    auto const [width, height] = ui_size(screen);
    (void)height;
    Layers const layers = layers_for(menu_open);
    auto const in_field = [&](Point p) {
        return p.x >= 0 && p.x < static_cast<int32_t>(width) && p.y >= field.top && p.y < field.bottom;
    };
    for (auto const& pad : guide.pads) {
        int32_t const tile_x = static_cast<int32_t>(pad.tile.x) * map::TILE_PIXELS;
        int32_t const tile_y = static_cast<int32_t>(pad.tile.y) * map::TILE_PIXELS;
        if (pad.next) {
            int32_t const side = map::TILE_PIXELS + 2 * MARKER_MARGIN;
            sink.outline(OutlineCommand { .space = Space::World,
                .x = tile_x - MARKER_MARGIN,
                .y = tile_y - MARKER_MARGIN,
                .width = side,
                .height = side,
                .layer = MARKER_LAYER,
                .opacity = 1.0f,
                .solid = true });
        }
        Point const centre = pad_centre(pad, sink);
        if (in_field(centre)) {
            // Above the pad, where neither the pad's own marking nor a ship on it hides the mark.
            auto const top = sink.world_to_interface(static_cast<float>(tile_x + map::TILE_PIXELS / 2),
                                     static_cast<float>(tile_y - MARKER_MARGIN))
                                 .second;
            sink.text(TextCommand { .font = 1,
                .text = pad.mark,
                .x = centre.x,
                .y = top - cell_height,
                .layer = PAD_MARK_LAYER,
                .colour = pad.next ? GUIDE_KEY_COLOUR : GUIDE_TEXT_COLOUR,
                .align = render::TextAlign::Centre,
                .opacity = 1.0f });
        } else if (pad.next) {
            draw_edge_tag(pad.mark, centre.x, centre.y, field, layers, sink);
        }
    }
    // A target in the field is in plain sight, its name tag beside it.
    for (auto const& target : guide.targets) {
        Point const centre = target_centre(target, sink);
        if (!in_field(centre))
            draw_edge_tag(target.mark, centre.x, centre.y, field, layers, sink);
    }
}

GuideField draw_guide(
    tutorial::TutorialGuide const& guide, GuideSurroundings const& around, GuidePlace& place, ViewSink& sink)
{
    ViewScreen const screen = sink.screen();
    auto const [width, height] = ui_size(screen);
    auto const screen_height = static_cast<int32_t>(height);
    GuideBox const box = lay_out_guide(guide, screen);
    int32_t const panel_left = box.left - GUIDE_PADDING;
    int32_t const panel_right = box.right + GUIDE_PADDING;
    int32_t const middle = screen_height / 2;

    // The HUD elements above the screen's middle push the top place down, those below push the bottom place up,
    // where they share the panel's columns. The play field below a stepped-down panel starts under those along
    // the top edge; the item counts at the left edge reach down near the ship's row and leave its rows to it.
    int32_t top_hud_bottom = 0;
    int32_t high = GUIDE_TOP;
    int32_t low_bottom = screen_height - GUIDE_TOP;
    for (auto const& rect : around.hud) {
        if (!(rect.width > 0.0f && rect.height > 0.0f))
            continue;
        auto const rect_top = static_cast<int32_t>(std::floor(rect.y));
        auto const rect_bottom = static_cast<int32_t>(std::ceil(rect.y + rect.height));
        bool const above_middle = rect.y + rect.height / 2.0f < static_cast<float>(middle);
        if (above_middle && rect_top <= GUIDE_TOP)
            top_hud_bottom = std::max(top_hud_bottom, rect_bottom);
        if (rect.x >= static_cast<float>(panel_right) || rect.x + rect.width <= static_cast<float>(panel_left))
            continue;
        if (above_middle)
            high = std::max(high, rect_bottom + GUIDE_HUD_GAP);
        else
            low_bottom = std::min(low_bottom, rect_top - GUIDE_HUD_GAP);
    }
    // An edge tag pointing up stands below the field's top edge: never down onto the ship.
    int32_t const tag_height = std::max(screen.cell_height, 1) + 2 * TAG_PADDING;
    top_hud_bottom = std::min(top_hud_bottom, middle - SHIP_CLEARANCE - tag_height - EDGE_MARGIN);
    int32_t const low = low_bottom - box.height;
    bool const low_fits = low >= middle + SHIP_CLEARANCE;
    // A window too small for the whole panel above the ship, and below it, leaves the ship its rows between the
    // panel's two parts.
    bool const fits_above = GUIDE_TOP + box.height <= middle - SHIP_CLEARANCE;
    Layers const layers = layers_for(around.menu_open);
    if (!fits_above && !low_fits) {
        place = GuidePlace::Split;
        return draw_split_guide(box, high, low_bottom, screen_height, middle, layers, sink);
    }
    // Never down onto the ship.
    high = std::max(GUIDE_TOP, std::min(high, middle - SHIP_CLEARANCE - box.height));

    auto const watched = watched_points(guide, sink);
    auto const covers = [&](int32_t top, int32_t margin) {
        return std::any_of(watched.begin(), watched.end(), [&](Point p) {
            return p.x >= panel_left - margin && p.x <= panel_right + margin && p.y >= top - margin
                && p.y <= top + box.height + margin;
        });
    };
    int32_t const margin = WATCH_MARGIN + (place == GuidePlace::Bottom ? RETURN_MARGIN : 0);
    // Where the top has no room for it, the panel stands under the ship.
    bool stepped_down = low_fits && (!fits_above || (covers(high, margin) && !covers(low, WATCH_MARGIN)));
    // A menu covers the top place: the panel steps down out of its way, unless what the lesson points to is in
    // sight. Then it keeps its place in play rather than lie on the pad, the target or the drone the lesson is about
    // (a drone in a duel circles the ship, through the bottom place), and the menu reads whole over it.
    bool const pointed_in_sight = std::any_of(watched.begin(), watched.end(),
        [&](Point p) { return p.x >= 0 && p.x < static_cast<int32_t>(width) && p.y >= 0 && p.y < screen_height; });
    if (around.menu_open && !pointed_in_sight)
        stepped_down = low_fits;
    place = stepped_down ? GuidePlace::Bottom : GuidePlace::Top;

    int32_t const top = stepped_down ? low : high;
    paint_guide(box, box.rows, top, layers, sink);
    // Below or above the panel's bevel.
    if (stepped_down)
        return GuideField { top_hud_bottom, top - 2 };
    return GuideField { top + box.height + 2, screen_height };
}

bool guide_visible(session::World const& world, uint32_t tick, std::optional<uint32_t>& end_tick)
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

tutorial::GuideFacts guide_facts(session::World const& world)
{
    tutorial::GuideFacts facts;
    facts.tick = current_tick(world);
    if (auto const* ship = session::own_ship_controller(world))
        facts.energy = ship->stats.energy;
    auto const add_ship = [&](player::PlayerId id) {
        auto const* ship = world.players.find_player(id);
        if (ship != nullptr && ship->position_valid != 0 && ship->respawn_countdown == 0)
            facts.ships.push_back({ id, ship->position });
    };
    if (world.tutorial) {
        for (auto const& dummy : world.tutorial->dummies)
            add_ship(dummy.id);
        add_ship(tutorial::COMPANION_ID);
    }
    // As the chat draws its input line: open, or holding text. With the default keys nothing opens the line: the
    // first letter typed starts it.
    if (world.chat.input_open || !world.chat.input_line.empty()) {
        auto const& line = world.chat.input_line;
        facts.typing = base::decode_windows_1252(std::span(reinterpret_cast<uint8_t const*>(line.data()), line.size()));
    }
    // The newest is the one with the most time left; the first of equals, as the slots fill in order.
    simulation::TimedMessage const* newest = nullptr;
    for (auto const& slot : world.timed_messages.slots) {
        if (slot.timer > 0 && (newest == nullptr || slot.timer > newest->timer))
            newest = &slot;
    }
    if (newest != nullptr)
        facts.answer = newest->text;
    return facts;
}

void draw_tutorial_guide(session::World const& world, input::KeyMap const& keys, GuideSurroundings const& around,
    GuidePlace& place, ViewSink& sink)
{
    if (!world.tutorial)
        return;
    auto const guide = tutorial::tutorial_guide(*world.tutorial, world.tutorial_progress, keys, guide_facts(world));
    draw_guide_marks(guide, draw_guide(guide, around, place, sink), around.menu_open, sink);
}

}
