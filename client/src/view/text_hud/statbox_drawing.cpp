// The statbox in the top left corner: the player count, the mode's header and columns, one line per visible row
// (team header lines in the Team sort mode, one line per frequency in the Frequency mode), row markers, banners,
// the rule under the header and the panel behind it all.
#include "text_hud/text_hud.h"

#include "base/unicode.h"
#include "chat/chat_state.h"
#include "game_view/view_context.h"
#include "statbox/statbox.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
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

/// Draws the box's texts, every line `top` lower than the box's own layout puts it.
struct Painter {
    game_view::ViewSink& sink;
    int32_t cw { 8 };
    int32_t ch { 12 };
    int32_t top { 0 };

    void text(std::string_view text, int32_t x, int32_t y, TextColour colour, TextAlign align) const
    {
        sink.text(TextCommand { 1, text, x, top + y, STATBOX_TEXT_LAYER, colour, align, 1.0f });
    }
};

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

void draw_marker(game_view::ViewSink& sink, render::SpriteSheet const& sheet, uint32_t frame, int32_t line_y)
{
    auto const* found = sheet.frame(frame);
    if (found == nullptr)
        return;
    int32_t const y = line_y + static_cast<int32_t>(found->height) / 2 - 1;
    game_view::push_frame(sink, sheet, render::SheetId::Spectate, frame, Space::Interface, 3.0f, static_cast<float>(y),
        STATBOX_TEXT_LAYER);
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
    auto const& box = world.statbox;
    auto const& table = world.players;
    Player const* own = table.player();
    if (own == nullptr)
        return std::nullopt;
    auto const [cw, ch] = sink.font_cell(1);
    auto const& marker_sheet = sprites.sheet(render::SheetId::Spectate);
    auto const mode = box.mode;
    auto const& rows = box.rows;

    bool const banners = mode != StatboxMode::Frequency
        && std::any_of(rows.begin(), rows.end(), [&](PlayerId id) { return sink.banner_texture(id).has_value(); });
    int32_t const bo = banners ? BANNER_OFFSET : 0;
    std::size_t const page_rows = std::max<std::size_t>(page, 1);

    auto const row_colour = [&](Player const& player) -> TextColour {
        if (chat::lookup_name_value(world.chat.partner_times, player.name, now_cs))
            return TextColour::Blue;
        return player.frequency == own->frequency ? TextColour::Yellow : TextColour::Grey;
    };
    auto const bots = statbox::find_bots(table);
    auto const name_text = [&](Player const& player) {
        return std::string(base::cut_to_bytes(statbox::statbox_row_text(player, bots), NAME_BYTES));
    };
    // The widest text of a figure over every player of the table, at least 1.
    auto const widest = [&](auto figure) {
        std::size_t most = 1;
        for (auto const& player : table.records())
            most = std::max(most, figure(player).size());
        return cells(most);
    };
    // The box's width is worked out before anything is drawn: a box that would reach the area it keeps clear of
    // stands below it, every line lower by the same amount.
    auto const top_for = [&](int32_t right) -> int32_t {
        if (!clear_of || !(static_cast<float>(right + 4) > clear_of->x))
            return 0;
        float const bottom = clear_of->y + clear_of->height;
        return bottom > 0.0f ? static_cast<int32_t>(std::ceil(std::min(bottom, 4096.0f))) : 0;
    };

    int32_t right = 0;
    int32_t y = 0;
    int32_t top = 0;
    if (mode == StatboxMode::Frequency) {
        auto const groups = frequency_groups(rows, table);
        std::size_t const end = std::min({ first_row + page_rows, rows.size(), groups.size() });
        std::size_t const start = end > page_rows ? end - page_rows : 0;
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
        right = flag_x + 1;
        top = top_for(right);
        Painter const paint { sink, cw, ch, top };
        paint.text("Freq", 13, 4, TextColour::Green, TextAlign::Left);
        paint.text("Points", qx, 4, TextColour::Green, TextAlign::Right);
        paint.text("Win", win_x, 4, TextColour::Green, TextAlign::Right);
        paint.text("Lose", lose_x, 4, TextColour::Green, TextAlign::Right);
        paint.text("Flag", flag_x, 4, TextColour::Green, TextAlign::Right);
        y = ch + 6;
        for (std::size_t i = start; i < end; ++i) {
            auto const& group = groups[i];
            if (i == box.selected_row)
                draw_marker(sink, marker_sheet, 0, top + y);
            TextColour const colour = group.frequency == own->frequency ? TextColour::Yellow : TextColour::Grey;
            paint.text(frequency_text(group.frequency, false), 13, y, colour, TextAlign::Left);
            paint.text(std::to_string(group.points), qx, y, colour, TextAlign::Right);
            paint.text(std::to_string(group.wins), win_x, y, colour, TextAlign::Right);
            paint.text(std::to_string(group.losses), lose_x, y, colour, TextAlign::Right);
            paint.text(std::to_string(group.flags), flag_x, y, colour, TextAlign::Right);
            y += ch;
        }
    } else {
        std::size_t const end = std::min(first_row + page_rows, rows.size());
        std::size_t const start = end > page_rows ? end - page_rows : 0;
        int32_t const count_right = 5 * cw + 10;
        // A header right-aligned over narrow points would start under the player count ("Point Sort" over short
        // points reaches left of it): its column moves right until one clear cell parts the two.
        auto const clear_of_count
            = [&](std::string_view header) { return count_right + cw + cells(header.size()) * cw; };

        auto const points_text = [](Player const& p) { return std::to_string(statbox::player_points(p)); };
        auto const kill_points = [](Player const& p) { return static_cast<int32_t>(p.kill_points); };
        int32_t const w_points = widest(points_text);
        int32_t line_right = 12 * cw + 13;
        int32_t points_x = bo + 19 + (w_points + 12) * cw;
        int32_t const squad_x = bo + 15 + 12 * cw;
        int32_t wins_x = 0;
        int32_t losses_x = 0;
        int32_t rating_x = 0;
        int32_t average_x = 0;
        struct Header {
            std::string_view text;
            int32_t x { 0 };
            TextAlign align { TextAlign::Right };
        };
        std::vector<Header> headers;
        switch (mode) {
        case StatboxMode::Points:
        case StatboxMode::PointSort: {
            std::string_view const header = mode == StatboxMode::Points ? "Points" : "Point Sort";
            points_x = std::max(points_x, clear_of_count(header));
            headers.push_back({ header, points_x });
            line_right = points_x;
            break;
        }
        case StatboxMode::TeamSort:
            points_x = std::max({ points_x, TEAM_SORT_MIN_X, clear_of_count("Team Sort") });
            headers.push_back({ "Team Sort", points_x });
            line_right = points_x;
            break;
        case StatboxMode::Full: {
            int32_t const w_wins = widest([](Player const& p) { return std::to_string(p.kills); });
            int32_t const w_losses = widest([](Player const& p) { return std::to_string(p.deaths); });
            int32_t const w_rating = widest(
                [&](Player const& p) { return std::to_string(statbox_rating(kill_points(p), p.kills, p.deaths)); });
            int32_t const w_average = widest([&](Player const& p) { return statbox_average(kill_points(p), p.kills); });
            wins_x = squad_x + 11 * cw + std::max(w_wins, 4) * cw;
            losses_x = wins_x + cw + std::max(w_losses, 4) * cw;
            rating_x = losses_x + cw + std::max(w_rating, 4) * cw;
            average_x = rating_x + cw + std::max(w_average, 4) * cw;
            headers.push_back({ "Squad", squad_x, TextAlign::Left });
            headers.push_back({ "W", wins_x });
            headers.push_back({ "L", losses_x });
            headers.push_back({ "R", rating_x });
            headers.push_back({ "Ave", average_x });
            line_right = average_x;
            break;
        }
        case StatboxMode::Names:
        case StatboxMode::Frequency:
        case StatboxMode::Off:
            break;
        }
        bool const any_line = std::any_of(rows.begin() + static_cast<std::ptrdiff_t>(std::min(start, end)),
            rows.begin() + static_cast<std::ptrdiff_t>(end), [&](PlayerId id) { return table.find_player(id); });
        right = any_line ? line_right : 0;
        top = top_for(right);
        Painter const paint { sink, cw, ch, top };
        paint.text(std::to_string(table.size()), count_right, 4, TextColour::Green, TextAlign::Right);
        for (auto const& header : headers)
            paint.text(header.text, header.x, 4, TextColour::Green, header.align);

        y = ch + 6;
        for (std::size_t row = start; row < end; ++row) {
            Player const* player = table.find_player(rows[row]);
            if (player == nullptr)
                continue;
            if (mode == StatboxMode::TeamSort) {
                Player const* above = nullptr;
                if (row > 0) {
                    // The row above, on screen or just above the window, tells whether a team begins here.
                    above = table.find_player(rows[row - 1]);
                }
                bool const new_team = row == 0 || above == nullptr || above->frequency != player->frequency;
                if (new_team) {
                    std::string const frequency = frequency_text(player->frequency, true);
                    int32_t const dashes_x = 5 + cells(frequency.size()) * cw;
                    auto const members = std::count_if(table.records().begin(), table.records().end(),
                        [&](Player const& p) { return p.frequency == player->frequency; });
                    paint.text(frequency, 5, y, TextColour::Red, TextAlign::Left);
                    paint.text("-------------", dashes_x, y, TextColour::Red, TextAlign::Left);
                    paint.text(
                        std::to_string(members), dashes_x + 13 * cw + 3 * cw, y, TextColour::Red, TextAlign::Right);
                    y += ch;
                }
            }
            TextColour const colour = row_colour(*player);
            paint.text(name_text(*player), 13, y, colour, TextAlign::Left);
            if (mode != StatboxMode::Names) {
                if (auto const banner = sink.banner_texture(player->id)) {
                    render::SpriteFrame const frame { 0.0f, 0.0f, 1.0f, 1.0f, 12, 8, *banner };
                    sink.sprite(game_view::SpriteCommand { Space::Interface, game_view::SpriteSource::Banner,
                        render::SheetId::Ships, 0, frame, static_cast<float>(12 * cw + 14),
                        static_cast<float>(top + y + 1), STATBOX_TEXT_LAYER, 1.0f });
                }
            }
            if (mode == StatboxMode::Full) {
                int32_t const kp = kill_points(*player);
                paint.text(base::cut_to_bytes(player->squad, SQUAD_BYTES), squad_x, y, colour, TextAlign::Left);
                paint.text(std::to_string(player->kills), wins_x, y, colour, TextAlign::Right);
                paint.text(std::to_string(player->deaths), losses_x, y, colour, TextAlign::Right);
                paint.text(std::to_string(statbox_rating(kp, player->kills, player->deaths)), rating_x, y, colour,
                    TextAlign::Right);
                paint.text(statbox_average(kp, player->kills), average_x, y, colour, TextAlign::Right);
            } else if (mode != StatboxMode::Names) {
                paint.text(points_text(*player), points_x, y, colour, TextAlign::Right);
            }
            if (auto const frame = marker_frame(*player, *own, row == box.selected_row))
                draw_marker(sink, marker_sheet, *frame, top + y);
            y += ch;
        }
    }

    sink.rect(RectCommand { Swatch::PanelBorder, 3, top + ch + 4, right + 1, 1, STATBOX_PANEL_LAYER, 1.0f });
    sink.panel(game_view::PanelCommand { 2, top + 2, right + 1, top + y + 1, STATBOX_PANEL_LAYER, opacity });
    // A zone's screen objects that hang on the statbox stand under it, from the screen's left edge: the box grows
    // downwards with its rows and sideways with its columns, so its foot is the point that never lies inside it.
    int32_t const bottom = top + y + 4;
    sink.set_hud_anchor(render::ScreenAnchor::Statbox, 0, bottom);
    return std::pair<uint32_t, uint32_t> { static_cast<uint32_t>(std::max(right + 4, 0)),
        static_cast<uint32_t>(std::max(bottom, 0)) };
}

}
