// The statbox in the top left corner: the player count, the mode's header and columns, one line per visible row
// (team header lines in the Team sort mode, one line per frequency in the Frequency mode), row markers, banners,
// the rule under the header and the panel behind it all.
#include "text_hud/text_hud.h"

#include "base/font_text.h"
#include "base/unicode.h"
#include "chat/chat_state.h"
#include "game_view/view_context.h"
#include "statbox/statbox.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quellix::text_hud {

namespace {

using game_view::RectCommand;
using game_view::Space;
using game_view::Swatch;
using game_view::TextColour;
using game_view::TextCommand;
using player::Player;
using player::PlayerId;
using player::PlayerTable;
using render::TextAlign;
using statbox::StatboxMode;

/// Bytes of a name and of a squad the statbox shows (a multi-byte character that would straddle the cut goes).
constexpr std::size_t NAME_BYTES = 12;
constexpr std::size_t SQUAD_BYTES = 10;
/// The banners' column, when one is shown.
constexpr int32_t BANNER_OFFSET = 14;
/// The Team sort mode's points column never stands left of this.
constexpr int32_t TEAM_SORT_MIN_X = 174;

int32_t cells(std::size_t count) { return static_cast<int32_t>(std::min<std::size_t>(count, 1u << 20)); }

/// A frequency as the team header shows it (four digits) or the Frequency mode (plain); "----" from 100 on.
std::string frequency_text(uint16_t frequency, bool padded)
{
    if (frequency >= 100)
        return "----";
    std::string text = std::to_string(frequency);
    if (padded)
        text.insert(0, 4 - text.size(), '0');
    return text;
}

struct FrequencyGroup {
    uint16_t frequency { 0 };
    int64_t points { 0 };
    uint64_t wins { 0 };
    uint64_t losses { 0 };
    uint64_t flags { 0 };
};

/// Runs of consecutive rows of one frequency (rows whose player left are skipped), with their sums.
std::vector<FrequencyGroup> frequency_groups(std::span<PlayerId const> rows, PlayerTable const& table)
{
    std::vector<FrequencyGroup> groups;
    for (PlayerId const id : rows) {
        Player const* player = table.find_player(id);
        if (player == nullptr)
            continue;
        if (groups.empty() || groups.back().frequency != player->frequency)
            groups.push_back(FrequencyGroup { player->frequency });
        auto& group = groups.back();
        group.points += statbox::player_points(*player);
        group.wins += player->kills;
        group.losses += player->deaths;
        group.flags += player->flags_carried;
    }
    return groups;
}

/// Row marker frame of a player line: spectators 2, turrets of the own player 4, else 0; one less when the row is
/// not selected, six more with the crown; none below 0.
std::optional<uint32_t> marker_frame(Player const& player, Player const& own, bool selected)
{
    int32_t frame = 0;
    if (player.ship == arena_settings::SPECTATOR_SHIP)
        frame = 2;
    else if (std::find(own.turrets.begin(), own.turrets.end(), player.id) != own.turrets.end())
        frame = 4;
    if (!selected)
        frame -= 1;
    if (player.crown)
        frame += 6;
    if (frame < 0)
        return std::nullopt;
    return static_cast<uint32_t>(frame);
}

/// What the statbox draws, laid out from the box's own corner: the layout is worked out whole before anything is
/// painted, since the box's width decides whether it must stand lower (clear of the energy bar).
struct StatboxLayout {
    struct Text {
        std::string text;
        int32_t x { 0 };
        int32_t y { 0 };
        TextColour colour { TextColour::Grey };
        TextAlign align { TextAlign::Left };
    };
    /// A row marker of the spectate sheet beside the line at `line_y`.
    struct Marker {
        uint32_t frame { 0 };
        int32_t line_y { 0 };
    };
    /// A player's banner, its top-left corner at (x, y).
    struct Banner {
        uint32_t texture { 0 };
        int32_t x { 0 };
        int32_t y { 0 };
    };
    using Item = std::variant<Text, Marker, Banner>;

    /// In the order they are painted.
    std::vector<Item> items;
    /// The widest drawn line's right edge (0 when no line was drawn).
    int32_t right { 0 };
    /// The y of the line after the last one drawn.
    int32_t bottom { 0 };

    void text(std::string text, int32_t x, int32_t y, TextColour colour, TextAlign align)
    {
        items.emplace_back(Text { std::move(text), x, y, colour, align });
    }
};

/// What the box's layout reads besides the statbox and the table.
struct LayoutInputs {
    Player const& own;
    game_view::ViewSink const& sink;
    int32_t cw { 8 };
    int32_t ch { 12 };
    std::size_t first_row { 0 };
    std::size_t page_rows { 1 };
    uint32_t now_cs { 0 };
};

StatboxLayout lay_out_frequencies(session::World const& world, LayoutInputs const& in)
{
    auto const& box = world.statbox;
    auto const cw = in.cw;
    StatboxLayout layout;
    auto const groups = frequency_groups(box.rows, world.players);
    std::size_t const end = std::min({ in.first_row + in.page_rows, box.rows.size(), groups.size() });
    std::size_t const start = end > in.page_rows ? end - in.page_rows : 0;
    auto const column = [&](auto figure) {
        std::size_t most = 0;
        for (auto const& group : groups)
            most = std::max(most, std::to_string(figure(group)).size());
        return std::max(6, cells(most) + 1);
    };
    int32_t const c_points = column([](FrequencyGroup const& g) { return g.points; });
    int32_t const c_wins = column([](FrequencyGroup const& g) { return g.wins; });
    int32_t const c_losses = column([](FrequencyGroup const& g) { return g.losses; });
    int32_t const c_flags = column([](FrequencyGroup const& g) { return g.flags; });
    int32_t const qx = 13 + (8 + c_points) * cw;
    int32_t const win_x = qx + c_wins * cw;
    int32_t const lose_x = win_x + c_losses * cw;
    int32_t const flag_x = lose_x + c_flags * cw;
    layout.right = flag_x + 1;
    layout.text("Freq", 13, 4, TextColour::Green, TextAlign::Left);
    layout.text("Points", qx, 4, TextColour::Green, TextAlign::Right);
    layout.text("Win", win_x, 4, TextColour::Green, TextAlign::Right);
    layout.text("Lose", lose_x, 4, TextColour::Green, TextAlign::Right);
    layout.text("Flag", flag_x, 4, TextColour::Green, TextAlign::Right);
    int32_t y = in.ch + 6;
    for (std::size_t i = start; i < end; ++i) {
        auto const& group = groups[i];
        if (i == box.selected_row)
            layout.items.emplace_back(StatboxLayout::Marker { 0, y });
        TextColour const colour = group.frequency == in.own.frequency ? TextColour::Yellow : TextColour::Grey;
        layout.text(frequency_text(group.frequency, false), 13, y, colour, TextAlign::Left);
        layout.text(std::to_string(group.points), qx, y, colour, TextAlign::Right);
        layout.text(std::to_string(group.wins), win_x, y, colour, TextAlign::Right);
        layout.text(std::to_string(group.losses), lose_x, y, colour, TextAlign::Right);
        layout.text(std::to_string(group.flags), flag_x, y, colour, TextAlign::Right);
        y += in.ch;
    }
    layout.bottom = y;
    return layout;
}

/// The player modes' columns: where the points (or the Full mode's figures) stand, and the headers over them.
struct PlayerColumns {
    struct Header {
        std::string_view text;
        int32_t x { 0 };
        TextAlign align { TextAlign::Right };
    };
    std::vector<Header> headers;
    int32_t line_right { 0 };
    int32_t points_x { 0 };
    int32_t squad_x { 0 };
    int32_t wins_x { 0 };
    int32_t losses_x { 0 };
    int32_t rating_x { 0 };
    int32_t average_x { 0 };
};

int32_t kill_points(Player const& p) { return static_cast<int32_t>(p.kill_points); }
std::string points_text(Player const& p) { return std::to_string(statbox::player_points(p)); }

PlayerColumns player_columns(StatboxMode mode, PlayerTable const& table, int32_t cw, int32_t bo)
{
    // The widest text of a figure over every player of the table, at least 1.
    auto const widest = [&](auto figure) {
        std::size_t most = 1;
        for (auto const& player : table.records())
            most = std::max(most, figure(player).size());
        return cells(most);
    };
    int32_t const count_right = 5 * cw + 10;
    // A header right-aligned over narrow points would start under the player count ("Point Sort" over short
    // points reaches left of it): its column moves right until one clear cell parts the two.
    auto const clear_of_count = [&](std::string_view header) { return count_right + cw + cells(header.size()) * cw; };

    PlayerColumns columns;
    columns.line_right = 12 * cw + 13;
    columns.points_x = bo + 19 + (widest(points_text) + 12) * cw;
    columns.squad_x = bo + 15 + 12 * cw;
    switch (mode) {
    case StatboxMode::Points:
    case StatboxMode::PointSort: {
        std::string_view const header = mode == StatboxMode::Points ? "Points" : "Point Sort";
        columns.points_x = std::max(columns.points_x, clear_of_count(header));
        columns.headers.push_back({ header, columns.points_x });
        columns.line_right = columns.points_x;
        break;
    }
    case StatboxMode::TeamSort:
        columns.points_x = std::max({ columns.points_x, TEAM_SORT_MIN_X, clear_of_count("Team Sort") });
        columns.headers.push_back({ "Team Sort", columns.points_x });
        columns.line_right = columns.points_x;
        break;
    case StatboxMode::Full: {
        int32_t const w_wins = widest([](Player const& p) { return std::to_string(p.kills); });
        int32_t const w_losses = widest([](Player const& p) { return std::to_string(p.deaths); });
        int32_t const w_rating = widest(
            [&](Player const& p) { return std::to_string(statbox_rating(kill_points(p), p.kills, p.deaths)); });
        int32_t const w_average = widest([&](Player const& p) { return statbox_average(kill_points(p), p.kills); });
        columns.wins_x = columns.squad_x + 11 * cw + std::max(w_wins, 4) * cw;
        columns.losses_x = columns.wins_x + cw + std::max(w_losses, 4) * cw;
        columns.rating_x = columns.losses_x + cw + std::max(w_rating, 4) * cw;
        columns.average_x = columns.rating_x + cw + std::max(w_average, 4) * cw;
        columns.headers.push_back({ "Squad", columns.squad_x, TextAlign::Left });
        columns.headers.push_back({ "W", columns.wins_x });
        columns.headers.push_back({ "L", columns.losses_x });
        columns.headers.push_back({ "R", columns.rating_x });
        columns.headers.push_back({ "Ave", columns.average_x });
        columns.line_right = columns.average_x;
        break;
    }
    case StatboxMode::Names:
    case StatboxMode::Frequency:
    case StatboxMode::Off:
        break;
    }
    return columns;
}

StatboxLayout lay_out_players(session::World const& world, LayoutInputs const& in)
{
    auto const& box = world.statbox;
    auto const& table = world.players;
    auto const& rows = box.rows;
    auto const mode = box.mode;
    auto const cw = in.cw;
    StatboxLayout layout;

    bool const banners
        = std::any_of(rows.begin(), rows.end(), [&](PlayerId id) { return in.sink.banner_texture(id).has_value(); });
    auto const columns = player_columns(mode, table, cw, banners ? BANNER_OFFSET : 0);
    std::size_t const end = std::min(in.first_row + in.page_rows, rows.size());
    std::size_t const start = end > in.page_rows ? end - in.page_rows : 0;
    bool const any_line = std::any_of(rows.begin() + static_cast<std::ptrdiff_t>(std::min(start, end)),
        rows.begin() + static_cast<std::ptrdiff_t>(end), [&](PlayerId id) { return table.find_player(id); });
    layout.right = any_line ? columns.line_right : 0;

    layout.text(std::to_string(table.size()), 5 * cw + 10, 4, TextColour::Green, TextAlign::Right);
    for (auto const& header : columns.headers)
        layout.text(std::string(header.text), header.x, 4, TextColour::Green, header.align);

    auto const row_colour = [&](Player const& player) -> TextColour {
        if (chat::lookup_name_value(world.chat.partner_times, player.name, in.now_cs))
            return TextColour::Blue;
        return player.frequency == in.own.frequency ? TextColour::Yellow : TextColour::Grey;
    };
    auto const bots = statbox::find_bots(table);
    int32_t y = in.ch + 6;
    for (std::size_t row = start; row < end; ++row) {
        Player const* player = table.find_player(rows[row]);
        if (player == nullptr)
            continue;
        if (mode == StatboxMode::TeamSort) {
            // The row above, on screen or just above the window, tells whether a team begins here.
            Player const* above = row > 0 ? table.find_player(rows[row - 1]) : nullptr;
            if (row == 0 || above == nullptr || above->frequency != player->frequency) {
                std::string const frequency = frequency_text(player->frequency, true);
                int32_t const dashes_x = 5 + cells(frequency.size()) * cw;
                auto const members = std::count_if(table.records().begin(), table.records().end(),
                    [&](Player const& p) { return p.frequency == player->frequency; });
                layout.text(frequency, 5, y, TextColour::Red, TextAlign::Left);
                layout.text("-------------", dashes_x, y, TextColour::Red, TextAlign::Left);
                layout.text(std::to_string(members), dashes_x + 13 * cw + 3 * cw, y, TextColour::Red, TextAlign::Right);
                y += in.ch;
            }
        }
        TextColour const colour = row_colour(*player);
        // Names and squads are the zone's: a line break in one would paint its rest over the row below.
        layout.text(
            std::string(base::cut_to_bytes(base::one_row_text(statbox::statbox_row_text(*player, bots)), NAME_BYTES)),
            13, y, colour, TextAlign::Left);
        if (mode != StatboxMode::Names) {
            if (auto const banner = in.sink.banner_texture(player->id))
                layout.items.emplace_back(StatboxLayout::Banner { *banner, 12 * cw + 14, y + 1 });
        }
        if (mode == StatboxMode::Full) {
            int32_t const kp = kill_points(*player);
            layout.text(std::string(base::cut_to_bytes(base::one_row_text(player->squad), SQUAD_BYTES)),
                columns.squad_x, y, colour, TextAlign::Left);
            layout.text(std::to_string(player->kills), columns.wins_x, y, colour, TextAlign::Right);
            layout.text(std::to_string(player->deaths), columns.losses_x, y, colour, TextAlign::Right);
            layout.text(std::to_string(statbox_rating(kp, player->kills, player->deaths)), columns.rating_x, y, colour,
                TextAlign::Right);
            layout.text(statbox_average(kp, player->kills), columns.average_x, y, colour, TextAlign::Right);
        } else if (mode != StatboxMode::Names) {
            layout.text(points_text(*player), columns.points_x, y, colour, TextAlign::Right);
        }
        if (auto const frame = marker_frame(*player, in.own, row == box.selected_row))
            layout.items.emplace_back(StatboxLayout::Marker { *frame, y });
        y += in.ch;
    }
    layout.bottom = y;
    return layout;
}

/// Paints a laid-out box `top` lower than its own corner, with the rule under its header and its panel.
void paint_statbox(StatboxLayout const& layout, int32_t top, int32_t ch, render::SpriteSheet const& marker_sheet,
    float opacity, game_view::ViewSink& sink)
{
    for (auto const& item : layout.items) {
        if (auto const* text = std::get_if<StatboxLayout::Text>(&item)) {
            sink.text(TextCommand {
                1, text->text, text->x, top + text->y, Layer::StatboxText, text->colour, text->align, 1.0f });
        } else if (auto const* marker = std::get_if<StatboxLayout::Marker>(&item)) {
            auto const* found = marker_sheet.frame(marker->frame);
            if (found == nullptr)
                continue;
            int32_t const y = top + marker->line_y + static_cast<int32_t>(found->height) / 2 - 1;
            game_view::push_frame(sink, marker_sheet, render::SheetId::Spectate, marker->frame, Space::Interface, 3.0f,
                static_cast<float>(y), Layer::StatboxText);
        } else if (auto const* banner = std::get_if<StatboxLayout::Banner>(&item)) {
            render::SpriteFrame const frame { 0.0f, 0.0f, 1.0f, 1.0f, 12, 8, banner->texture };
            sink.sprite(game_view::SpriteCommand { Space::Interface, game_view::SpriteSource::Banner,
                render::SheetId::Ships, 0, frame, static_cast<float>(banner->x), static_cast<float>(top + banner->y),
                Layer::StatboxText, 1.0f });
        }
    }
    int32_t const right = layout.right;
    sink.rect(RectCommand { Swatch::PanelBorder, 3, top + ch + 4, right + 1, 1, Layer::StatboxPanel, 1.0f });
    sink.panel(
        game_view::PanelCommand { 2, top + 2, right + 1, top + layout.bottom + 1, Layer::StatboxPanel, opacity });
    // A zone's screen objects that hang on the statbox stand under it, from the screen's left edge: the box grows
    // downwards with its rows and sideways with its columns, so its foot is the point that never lies inside it.
    sink.set_hud_anchor(render::ScreenAnchor::Statbox, 0, top + layout.bottom + 4);
}

}

int64_t statbox_rating(int32_t kill_points, uint32_t wins, uint32_t losses)
{
    int64_t const rating
        = (10 * int64_t { kill_points } + 100 * (int64_t { wins } - int64_t { losses })) / (int64_t { wins } + 100);
    return rating > 0 ? rating : 0;
}

std::string statbox_average(int32_t kill_points, uint32_t wins)
{
    if (wins == 0)
        return "0.0";
    float const ratio = static_cast<float>(kill_points) / static_cast<float>(wins);
    auto const tenths = static_cast<int64_t>(std::floor(ratio * 10.0f));
    std::string text = tenths < 0 ? "-" : "";
    uint64_t const magnitude = tenths < 0 ? static_cast<uint64_t>(-tenths) : static_cast<uint64_t>(tenths);
    text += std::to_string(magnitude / 10);
    text += '.';
    text += std::to_string(magnitude % 10);
    return text;
}

std::optional<std::pair<uint32_t, uint32_t>> draw_statbox(session::World const& world,
    render::GameSprites const& sprites, game_view::ViewSink& sink, std::size_t first_row, std::size_t page,
    float opacity, uint32_t now_cs, std::optional<render::RectF> clear_of)
{
    Player const* own = world.players.player();
    if (own == nullptr)
        return std::nullopt;
    auto const [cw, ch] = sink.font_cell(1);
    LayoutInputs const inputs { *own, sink, cw, ch, first_row, std::max<std::size_t>(page, 1), now_cs };
    auto const layout = world.statbox.mode == StatboxMode::Frequency ? lay_out_frequencies(world, inputs)
                                                                     : lay_out_players(world, inputs);
    // A box that would reach the area it keeps clear of stands below it, every line lower by the same amount.
    int32_t top = 0;
    if (clear_of && static_cast<float>(layout.right + 4) > clear_of->x) {
        float const bottom = clear_of->y + clear_of->height;
        top = bottom > 0.0f ? static_cast<int32_t>(std::ceil(std::min(bottom, 4096.0f))) : 0;
    }
    paint_statbox(layout, top, ch, sprites.sheet(render::SheetId::Spectate), opacity, sink);
    return std::pair<uint32_t, uint32_t> { static_cast<uint32_t>(std::max(layout.right + 4, 0)),
        static_cast<uint32_t>(std::max(top + layout.bottom + 4, 0)) };
}

}
