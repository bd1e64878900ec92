// The radar's pictures and its drawing.
#include "hud/radar.h"

#include "base/arith.h"
#include "map/map.h"
#include "map/tile_rules.h"
#include "session/client_event.h"
#include "simulation/ball.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace quellix::hud {

namespace {

using Rgba = std::array<uint8_t, 4>;
using base::Layer;
using render::ScreenAnchor;
constexpr uint32_t GRID_SPACING_TILES = 51;
constexpr uint32_t SIDE_TILES = map::MAP_SIDE_TILES;

// A tile's own colour, or none where the background shows.
std::optional<Rgba> tile_colour(uint8_t tile, uint32_t x, uint32_t y, RadarPictureInputs const& inputs)
{
    if (tile == 0 || tile == map::TILE_OPEN_DOOR || tile >= 242)
        return std::nullopt;
    if (tile == map::TILE_SAFE_ZONE)
        return RADAR_SAFE_ZONE;
    if (tile == map::TILE_GOAL) {
        bool const own = simulation::in_map_region(inputs.goal_mode, static_cast<int32_t>(x) * map::TILE_UNITS,
            static_cast<int32_t>(y) * map::TILE_UNITS, inputs.frequency);
        return own ? RADAR_GOAL_OWN : RADAR_GOAL_OTHER;
    }
    if (tile >= map::TILE_FIRST_DOOR && tile <= map::TILE_LAST_DOOR)
        return RADAR_DOOR;
    return RADAR_WALL;
}

// The first pixel of tile row or column `tile` in a picture of side `side`.
uint32_t first_pixel(uint32_t tile, uint32_t side)
{
    uint64_t const scaled = uint64_t { tile } * side;
    return static_cast<uint32_t>(side < SIDE_TILES ? scaled / SIDE_TILES : (scaled + SIDE_TILES - 1) / SIDE_TILES);
}

// A pixel as the word that holds its four bytes in memory order (red first).
uint32_t pixel_word(Rgba colour)
{
    uint32_t word = 0;
    std::memcpy(&word, colour.data(), sizeof word);
    return word;
}

render::SpriteFrame swatch_square(render::Colors const& colors, uint8_t value, uint32_t side)
{
    auto const rows = static_cast<float>(colors.sheet_height);
    return render::SpriteFrame { colors.column_u, static_cast<float>(value) / rows + 1.0f / (2.0f * rows), 0.0f, 0.0f,
        side, side, colors.sheet_texture };
}

void draw_marker(
    game_view::ViewSink& sink, render::Colors const& colors, render::Marker const& marker, double left, double top)
{
    uint32_t const side = radar_marker_side(marker.colour);
    float const half = static_cast<float>(side) / 2.0f;
    game_view::SpriteCommand command { game_view::Space::Interface, game_view::SpriteSource::Sheet,
        render::SheetId::Colors, marker.colour, swatch_square(colors, marker.colour, side),
        static_cast<float>(left) - half, static_cast<float>(top) - half, Layer::Radar, 1.0f };
    sink.sprite(command);
}

void draw_label(session::RadarLayout const& layout, game_view::ViewSink& sink, int64_t left, int64_t bottom)
{
    auto const text = map::sector_label(map::units_to_tiles(layout.x), map::units_to_tiles(layout.y));
    auto const screen = sink.screen();
    sink.text(game_view::TextCommand { .font = 1,
        .text = text,
        .x = base::sat_cast<int32_t>(left + 5),
        .y = base::sat_cast<int32_t>(bottom - screen.cell_height - 3),
        .layer = Layer::Radar,
        .colour = game_view::TextColour::Grey,
        .align = render::TextAlign::Left,
        .opacity = 0.45f });
}

// The radar's opacity lets what lies under it show through its empty parts; that is the star-free backdrop, never
// the world: the shade, laid first on the radar's level, keeps ships, prizes and tiles from showing through it.
void shade_under(game_view::ViewSink& sink, int64_t x0, int64_t y0, int64_t side)
{
    sink.rect(game_view::RectCommand { .swatch = game_view::Swatch::Shade,
        .x = base::sat_cast<int32_t>(x0),
        .y = base::sat_cast<int32_t>(y0),
        .width = base::sat_cast<int32_t>(side),
        .height = base::sat_cast<int32_t>(side),
        .layer = Layer::Radar,
        .opacity = 1.0f });
}

// A picture of `side` units at (x0, y0) over its shade, framed by a panel from one unit before its top-left corner
// to (right, bottom).
void draw_picture(game_view::ViewSink& sink, render::SpriteFrame const& frame, int64_t x0, int64_t y0, int64_t side,
    int64_t right, int64_t bottom)
{
    shade_under(sink, x0, y0, side);
    sink.sprite(game_view::SpriteCommand { .space = game_view::Space::Interface,
        .source = game_view::SpriteSource::Radar,
        .sheet = render::SheetId::Colors,
        .frame_index = 0,
        .frame = frame,
        .x = static_cast<float>(x0),
        .y = static_cast<float>(y0),
        .layer = Layer::Radar,
        .opacity = 1.0f });
    sink.panel(game_view::PanelCommand { .left = base::sat_cast<int32_t>(x0 - 1),
        .top = base::sat_cast<int32_t>(y0 - 1),
        .right = base::sat_cast<int32_t>(right),
        .bottom = base::sat_cast<int32_t>(bottom),
        .layer = Layer::Radar,
        .opacity = 0.0f });
}

render::StarFreeRect star_free(int64_t left, int64_t top, int64_t right, int64_t bottom)
{
    auto const edge = [](int64_t value) { return static_cast<uint32_t>(std::clamp<int64_t>(value, 0, UINT32_MAX)); };
    return { edge(left), edge(top), edge(right), edge(bottom) };
}

}

void render_radar_image(
    uint32_t side, map::TileGrid const& tiles, RadarPictureInputs const& inputs, render::RgbaImage& image)
{
    side = std::clamp<uint32_t>(side, 1, RADAR_IMAGE_MAX_SIDE);
    uint32_t const background = pixel_word(radar_background(inputs.alpha));
    uint32_t const grid = pixel_word(RADAR_GRID);

    // Every tile but the goal has one colour wherever it lies; 0 (no colour has alpha 0) lets the background show.
    std::array<uint32_t, 256> colours {};
    for (uint32_t tile = 1; tile < colours.size(); ++tile) {
        if (auto const colour = tile_colour(static_cast<uint8_t>(tile), 0, 0, inputs))
            colours[tile] = pixel_word(*colour);
    }
    auto const colour_of = [&](uint8_t tile, uint32_t x, uint32_t y) {
        auto const colour = tile_colour(tile, x, y, inputs);
        return colour ? pixel_word(*colour) : 0u;
    };

    // The grid's lines: whole pixel rows and columns at the sector boundaries, and column 0 below the first row.
    std::vector<uint32_t> line_columns;
    std::vector<bool> line_rows(side, false);
    if (inputs.grid) {
        for (uint32_t tile = GRID_SPACING_TILES; tile < SIDE_TILES; tile += GRID_SPACING_TILES) {
            uint32_t const line = first_pixel(tile, side);
            if (line < side) {
                line_columns.push_back(line);
                line_rows[line] = true;
            }
        }
    }

    // The picture is built a pixel row at a time; a large picture's rows that show the same tile row share their
    // tiles' colours.
    std::vector<uint32_t> tiles_row(side);
    std::vector<uint32_t> row(side);
    std::vector<uint32_t> tile_of_column(side);
    for (uint32_t c = 0; c < side; ++c)
        tile_of_column[c] = static_cast<uint32_t>(uint64_t { c } * SIDE_TILES / side);
    std::array<uint32_t, SIDE_TILES> pixel_of_tile {};
    for (uint32_t j = 0; j < SIDE_TILES; ++j)
        pixel_of_tile[j] = static_cast<uint32_t>(uint64_t { j } * side / SIDE_TILES);
    image.width = side;
    image.height = side;
    image.pixels.clear();
    image.pixels.reserve(std::size_t { side } * side * 4);
    uint32_t next_tile_row = 0;
    std::optional<uint32_t> shown_tile_row;
    // The last row laid out still holds in `row` a row of the same tiles, without a grid line.
    bool row_current = false;
    for (uint32_t r = 0; r < side; ++r) {
        // The loops below avoid branches on the tiles: a map's tiles are as good as random to a branch predictor.
        if (side < SIDE_TILES) {
            // Every tile row that lands on this pixel row, in order: the last coloured tile of a pixel wins.
            std::fill(tiles_row.begin(), tiles_row.end(), 0u);
            for (; next_tile_row < SIDE_TILES && next_tile_row * side / SIDE_TILES == r; ++next_tile_row) {
                uint8_t const* tile_row = tiles.data() + map::tile_index(0, next_tile_row);
                for (uint32_t j = 0; j < SIDE_TILES; ++j) {
                    uint8_t const tile = tile_row[j];
                    uint32_t const colour = tile == map::TILE_GOAL ? colour_of(tile, j, next_tile_row) : colours[tile];
                    uint32_t& pixel = tiles_row[pixel_of_tile[j]];
                    pixel = colour != 0 ? colour : pixel;
                }
            }
        } else if (uint32_t const ty = static_cast<uint32_t>(uint64_t { r } * SIDE_TILES / side);
                   shown_tile_row != ty) {
            shown_tile_row = ty;
            row_current = false;
            uint8_t const* tile_row = tiles.data() + map::tile_index(0, ty);
            for (uint32_t c = 0; c < side; ++c) {
                uint8_t const tile = tile_row[tile_of_column[c]];
                tiles_row[c] = tile == map::TILE_GOAL ? colour_of(tile, tile_of_column[c], ty) : colours[tile];
            }
        }
        // A row of a large picture that shows the same tiles as the row before it, neither of them a grid line
        // (nor the first row, whose column 0 differs), is that row again.
        bool const same_row = row_current && !line_rows[r] && r > 1;
        row_current = side >= SIDE_TILES && !line_rows[r];
        if (same_row) {
            auto const* bytes = reinterpret_cast<uint8_t const*>(row.data());
            image.pixels.insert(image.pixels.end(), bytes, bytes + std::size_t { side } * 4);
            continue;
        }
        for (uint32_t c = 0; c < side; ++c)
            row[c] = tiles_row[c] != 0 ? tiles_row[c] : background;
        // The grid never covers a wall or a special tile.
        if (line_rows[r]) {
            for (auto& pixel : row)
                pixel = pixel == background ? grid : pixel;
        } else if (inputs.grid) {
            for (uint32_t const c : line_columns)
                row[c] = row[c] == background ? grid : row[c];
        }
        if (inputs.grid && r > 0 && row[0] == background)
            row[0] = grid;
        auto const* bytes = reinterpret_cast<uint8_t const*>(row.data());
        image.pixels.insert(image.pixels.end(), bytes, bytes + std::size_t { side } * 4);
    }
}

std::pair<uint32_t, uint32_t> radar_picture_sides(session::RadarKey const& key)
{
    // A width of exactly 129 leaves the full map no pixel: it is skipped, not made.
    uint32_t const full_side = key.width / 2 >= 64 ? key.width / 2 - 64 : 0;
    uint64_t const scaled = uint64_t { key.size } * 8;
    uint32_t const radar_side
        = scaled < key.zoom ? 1 : static_cast<uint32_t>(std::min<uint64_t>(scaled / key.zoom, UINT32_MAX));
    return { full_side, radar_side };
}

uint32_t radar_marker_side(uint8_t value)
{
    constexpr std::array<uint32_t, 7> SIDES { 1, 2, 3, 2, 2, 3, 3 };
    return value >= 25 && value <= 31 ? SIDES[value - 25u] : 2;
}

std::pair<int64_t, int64_t> radar_marker_point(render::Marker const& marker, int64_t side)
{
    auto const ceil_div = [](int64_t a, int64_t b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); };
    auto const floor_div = [](int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    if ((marker.style & session::MARKER_STYLE_TILE_CENTRED) == 0)
        return { floor_div(int64_t { marker.x / map::PIXEL_UNITS } * side, map::MAP_SIDE_PIXELS),
            floor_div(int64_t { marker.y / map::PIXEL_UNITS } * side, map::MAP_SIDE_PIXELS) };
    auto const m = static_cast<int64_t>(radar_marker_side(marker.colour));
    constexpr int64_t map_tiles = map::MAP_SIDE_TILES;
    auto const centre = [&](int32_t position) {
        int64_t const tile = floor_div(position, map::TILE_UNITS);
        int64_t const start = side < map_tiles ? floor_div(tile * side, map_tiles) : ceil_div(tile * side, map_tiles);
        int64_t const end = side < map_tiles ? start + 1 : ceil_div((tile + 1) * side, map_tiles);
        return start + m / 2 + floor_div(end - m - start, 2);
    };
    return { centre(marker.x), centre(marker.y) };
}

void draw_radar(RadarCache const& cache, session::RadarLayout const& layout, render::GameSprites const& sprites,
    game_view::GameViewState& state, game_view::ViewSink& sink)
{
    // Pictures of an earlier layout stand in for the layout's own while those are built: the window is placed by
    // fractions of the picture and the full map is drawn at the layout's side, so either shows the same part of
    // the map at the same place, only from a picture of another size (or another opacity) for a few frames.
    if (!layout.visible || !cache.valid)
        return;
    auto const screen = sink.screen();
    auto const [ui_width, ui_height] = game_view::ui_size(screen);
    int64_t const width = ui_width;
    int64_t const height = ui_height;
    auto const& colors = sprites.colors;
    bool const swatches = colors.sheet_texture != render::NO_TEXTURE && colors.sheet_height > 0;
    auto const markers = sink.radar_markers();

    if (layout.full_map) {
        auto const& picture = cache.full_map;
        int64_t const side = radar_picture_sides(layout.key).first;
        if (side == 0 || picture.side == 0 || picture.texture_id == render::NO_TEXTURE)
            return;
        int64_t const x0 = std::max<int64_t>(width - 6 - side, 0);
        int64_t const y0 = std::max<int64_t>(height - 6 - side, 0);
        sink.set_hud_anchor(ScreenAnchor::RadarLeft, base::sat_cast<int32_t>(x0 - 4), base::sat_cast<int32_t>(y0 - 4));
        sink.set_hud_anchor(ScreenAnchor::RadarRight, base::sat_cast<int32_t>(x0 - 4), base::sat_cast<int32_t>(y0 - 4));
        sink.set_star_free_rect(
            star_free(std::max<int64_t>(x0 - 1, 0), std::max<int64_t>(y0 - 1, 0), width - 5, height - 5));
        auto const shown = static_cast<uint32_t>(side);
        render::SpriteFrame const frame { 0.0f, 0.0f, 1.0f, 1.0f, shown, shown, picture.texture_id };
        draw_picture(sink, frame, x0, y0, side, width - 6, height - 6);
        if (swatches) {
            for (auto const& marker : markers) {
                if ((marker.style & session::MARKER_STYLE_FULL_MAP) == 0)
                    continue;
                auto const [px, py] = radar_marker_point(marker, side);
                draw_marker(sink, colors, marker, static_cast<double>(x0 + px), static_cast<double>(y0 + py));
            }
        }
        draw_label(layout, sink, x0, height - 6);
        return;
    }

    auto const& picture = cache.radar;
    if (picture.texture_id == render::NO_TEXTURE)
        return;
    int64_t const side = layout.window_side;
    int64_t const x0 = std::max<int64_t>(width - 6 - side, 0);
    int64_t const y0 = std::max<int64_t>(height - 6 - side, 0);
    sink.set_hud_anchor(ScreenAnchor::RadarLeft, base::sat_cast<int32_t>(x0 - 4), base::sat_cast<int32_t>(y0 - 4));
    sink.set_hud_anchor(ScreenAnchor::RadarRight, base::sat_cast<int32_t>(x0 + side + 4),
        base::sat_cast<int32_t>(y0 - 4 - screen.cell_height));
    sink.set_star_free_rect(
        star_free(std::max<int64_t>(x0 - 1, 0), std::max<int64_t>(y0 - 1, 0), x0 + side + 1, y0 + side + 1));
    state.feedback[tutorial::HudSlot::Radar] = render::RectF { static_cast<float>(x0), static_cast<float>(y0),
        static_cast<float>(side), static_cast<float>(side) };
    auto const& uv = layout.window_uv;
    auto const window = static_cast<uint32_t>(side);
    render::SpriteFrame const frame { uv[0], uv[1], uv[2] - uv[0], uv[3] - uv[1], window, window, picture.texture_id };
    draw_picture(sink, frame, x0, y0, side, x0 + side, y0 + side);
    if (swatches) {
        for (auto const& marker : markers) {
            if ((marker.style & session::MARKER_STYLE_RADAR) == 0)
                continue;
            auto const [px, py] = radar_marker_point(marker, layout.image_side);
            int64_t const dx = px - layout.window_x;
            int64_t const dy = py - layout.window_y;
            if (dx < 0 || dx >= side || dy < 0 || dy >= side)
                continue;
            draw_marker(sink, colors, marker, static_cast<double>(x0 + dx), static_cast<double>(y0 + dy));
        }
    }
    draw_label(layout, sink, x0, y0 + side);
}

}
