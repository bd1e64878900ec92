// Statbox rows, order and selection, modes, keys and auto-hide.
#include "statbox/statbox.h"

#include "base/arith.h"
#include "base/game_time.h"
#include "base/unicode.h"
#include "input/input_action.h"
#include "statbox/statbox_log_targets.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>

namespace quellix::statbox {

namespace {

// The labels are indexed by StatboxMode value, so their order must match the enum from Names to
// Off.
constexpr std::array<std::string_view, STATBOX_MODE_COUNT> MODE_LABELS { "Names", "Points", "Point sort", "Team sort",
    "Full", "Frequency", "Off" };

using KeyLess = bool (*)(StatboxSortKey const&, StatboxSortKey const&);

/// Stable sort of `rows` from `first` on; ids without a record sort last, in their order.
void sort_rows(std::vector<PlayerId>& rows, std::size_t first, PlayerTable const& table, KeyLess less)
{
    // A start at or past the end, such as 0 on an empty vector, leaves nothing to sort.
    if (first >= rows.size())
        return;
    std::vector<StatboxSortKey> keys;
    std::vector<PlayerId> missing;
    keys.reserve(rows.size() - first);
    for (auto position = rows.begin() + static_cast<std::ptrdiff_t>(first); position != rows.end(); ++position) {
        if (auto const* player = table.find_player(*position))
            keys.push_back(statbox_sort_key(*player));
        else
            missing.push_back(*position);
    }
    std::stable_sort(keys.begin(), keys.end(), less);
    // The vector is cut back to the unsorted prefix and refilled. For example, [own, A, X, B] from
    // 1, with X gone and names B < A, becomes [own, B, A, X].
    rows.resize(first);
    for (auto const& key : keys)
        rows.push_back(key.id);
    rows.insert(rows.end(), missing.begin(), missing.end());
}

bool listed(Player const& player, PlayerTable const& table, Bots const& bots)
{
    // Only the own player, the bots' representative and players who are not bots get rows. The
    // representative's row stands for the other bots.
    return player.id == table.own_id() || player.id == bots.representative || !player.bot;
}

/// `selected_row` follows `selected_id` to its row; when it left, the row index stays (clamped) and selects
/// whoever is there now.
void find_selection(Statbox& statbox)
{
    auto const& rows = statbox.rows;
    // For example, with rows [5, 7, 9] and id 7 selected, the row becomes 1. If 7 has left, row 4
    // over two rows clamps to 1 and selects id 9.
    auto const found = std::find(rows.begin(), rows.end(), statbox.selected_id);
    if (found != rows.end()) {
        statbox.selected_row = static_cast<std::size_t>(found - rows.begin());
        return;
    }
    // With no rows, both the row and the id are left as they were.
    if (rows.empty())
        return;
    statbox.selected_row = std::min(statbox.selected_row, rows.size() - 1);
    statbox.selected_id = rows[statbox.selected_row];
}

void select_id_at_row(Statbox& statbox)
{
    // A row past the end leaves the selected id unchanged.
    if (statbox.selected_row < statbox.rows.size())
        statbox.selected_id = statbox.rows[statbox.selected_row];
}

/// Runs of consecutive rows on one frequency; rows whose player left are skipped.
std::size_t frequency_groups(Statbox const& statbox, PlayerTable const& table)
{
    std::size_t groups = 0;
    std::optional<uint16_t> previous;
    for (auto const id : statbox.rows) {
        auto const* player = table.find_player(id);
        if (player == nullptr)
            continue;
        // previous starts empty, so the first present player always opens a group. Runs are
        // counted, not distinct frequencies: 0, 0, 1, 0 makes 3 groups.
        if (previous != player->frequency)
            ++groups;
        previous = player->frequency;
    }
    return groups;
}

void turn_on_from_off(Statbox& statbox, PlayerTable const& table)
{
    // The id is taken from the current row before the rows are rebuilt, so the selection then
    // follows that player to its new row.
    select_id_at_row(statbox);
    statbox.mode = StatboxMode::Names;
    statbox_rebuild(statbox, table);
    find_selection(statbox);
}

}

std::string_view statbox_mode_label(StatboxMode mode) { return MODE_LABELS[static_cast<std::size_t>(mode)]; }

int32_t player_points(Player const& player)
{
    // A wrapping add, so a sum beyond the int32 range wraps instead of overflowing.
    return base::wrap_add_i32(static_cast<int32_t>(player.kill_points), static_cast<int32_t>(player.award_points));
}

StatboxSortKey statbox_sort_key(Player const& player)
{
    // The name is case-folded here so that sorting by name ignores case.
    return { player.id, base::simple_case_fold(player.name), player_points(player), player.frequency };
}

bool statbox_less_by_name(StatboxSortKey const& a, StatboxSortKey const& b) { return a.folded_name < b.folded_name; }

// Higher points sort first. With stable_sort, equal points keep the order the rows were collected
// in.
bool statbox_less_by_points(StatboxSortKey const& a, StatboxSortKey const& b) { return a.points > b.points; }

bool statbox_less_by_freq_name(StatboxSortKey const& a, StatboxSortKey const& b)
{
    if (a.frequency != b.frequency)
        return a.frequency < b.frequency;
    return statbox_less_by_name(a, b);
}

std::size_t statbox_team_split(std::vector<PlayerId>& rows, PlayerTable const& table)
{
    auto const* own = table.player();
    if (own == nullptr)
        return 0;
    auto const bots = find_bots(table);
    auto const team_start = rows.size();
    // The own player is always first; teammates follow, sorted by name from the next index. Other
    // teams are appended unsorted for the caller to sort from the returned index. For example, own
    // on 0 with A and B, and C on 1, gives [own, A, B, C] with split 3.
    rows.push_back(own->id);
    for (auto const& player : table.records()) {
        if (player.id != own->id && player.frequency == own->frequency && listed(player, table, bots))
            rows.push_back(player.id);
    }
    sort_rows(rows, team_start + 1, table, statbox_less_by_name);
    auto const split = rows.size();
    for (auto const& player : table.records()) {
        if (player.frequency != own->frequency && listed(player, table, bots))
            rows.push_back(player.id);
    }
    return split;
}

std::vector<PlayerId> statbox_collect_rows(PlayerTable const& table, StatboxMode mode)
{
    std::vector<PlayerId> rows;
    switch (mode) {
    case StatboxMode::Names:
    case StatboxMode::Points:
    case StatboxMode::Full:
        // The rows come from the team split, and the rows after the split are sorted. Names,
        // Points and Full sort them by name; TeamSort and Frequency sort by frequency, then name.
        sort_rows(rows, statbox_team_split(rows, table), table, statbox_less_by_name);
        break;
    case StatboxMode::TeamSort:
    case StatboxMode::Frequency:
        sort_rows(rows, statbox_team_split(rows, table), table, statbox_less_by_freq_name);
        break;
    case StatboxMode::PointSort: {
        // PointSort has no team split: every listed player, the own one included, is ranked by
        // points from row 0.
        auto const bots = find_bots(table);
        for (auto const& player : table.records()) {
            if (listed(player, table, bots))
                rows.push_back(player.id);
        }
        sort_rows(rows, 0, table, statbox_less_by_points);
        break;
    }
    case StatboxMode::Off:
        break;
    }
    return rows;
}

Bots find_bots(PlayerTable const& table)
{
    Bots bots;
    for (auto const& player : table.records()) {
        // The own player is never counted as a bot. The representative is the smallest bot id
        // found.
        if (player.id == table.own_id() || !player.bot)
            continue;
        ++bots.count;
        bots.representative = std::min(bots.representative, player.id);
    }
    return bots;
}

std::string statbox_row_text(Player const& player, Bots const& bots)
{
    // The count is shown only when the representative stands for more than one bot, for example
    // "Name (x3)".
    if (player.id == bots.representative && bots.count > 1)
        return fmt::format("{} (x{})", player.name, bots.count);
    return player.name;
}

void statbox_rebuild(Statbox& statbox, PlayerTable const& table)
{
    STATBOX_LOG.trace("Rebuilding statbox");
    // While nothing is selected, this call only selects the own id and leaves the rows as they
    // were; rows are built on the next call.
    if (statbox.selected_id == NO_PLAYER) {
        statbox.selected_id = table.own_id();
        return;
    }
    statbox.rows = statbox_collect_rows(table, statbox.mode);
    // In Frequency mode selected_row is a group index, not a row, so it is not matched to an id.
    if (statbox.mode == StatboxMode::Frequency)
        return;
    find_selection(statbox);
}

void statbox_set_mode(Statbox& statbox, PlayerTable const& table, StatboxMode mode)
{
    // Entering Frequency saves the row and starts at group 0; leaving it restores the saved row.
    // Other changes refresh the id from the current row so the selection follows that player.
    if (mode == StatboxMode::Frequency) {
        statbox.saved_row = statbox.selected_row;
        statbox.selected_row = 0;
    } else if (statbox.mode == StatboxMode::Frequency) {
        statbox.selected_row = statbox.saved_row;
    } else {
        select_id_at_row(statbox);
    }
    statbox.mode = mode;
    statbox_rebuild(statbox, table);
    if (mode != StatboxMode::Frequency)
        find_selection(statbox);
}

void statbox_cycle_mode(Statbox& statbox, PlayerTable const& table)
{
    // The cycle runs Names, Points, PointSort, TeamSort, Full, Frequency, Off, then back to Names.
    // The +1 relies on the first five enumerators being in that order.
    switch (statbox.mode) {
    case StatboxMode::Names:
    case StatboxMode::Points:
    case StatboxMode::PointSort:
    case StatboxMode::TeamSort:
        statbox_set_mode(statbox, table, static_cast<StatboxMode>(static_cast<uint8_t>(statbox.mode) + 1));
        return;
    case StatboxMode::Full:
        // Full to Frequency saves the row as statbox_set_mode does, but the id is not refreshed
        // from it.
        statbox.saved_row = statbox.selected_row;
        statbox.selected_row = 0;
        statbox.mode = StatboxMode::Frequency;
        statbox_rebuild(statbox, table);
        return;
    case StatboxMode::Frequency:
        // Leaving Frequency restores the row saved on entry. Off collects no rows.
        statbox.selected_row = statbox.saved_row;
        statbox.mode = StatboxMode::Off;
        statbox_rebuild(statbox, table);
        return;
    case StatboxMode::Off:
        turn_on_from_off(statbox, table);
        return;
    }
}

void statbox_move_selection(Statbox& statbox, PlayerTable const& table, int direction, bool page, uint64_t page_size)
{
    if (statbox.select_box) {
        // While a select box is open, the keys move its cursor instead, by SELECT_BOX_PAGE_ROWS
        // when paging.
        select_box::move_select_box_cursor(*statbox.select_box, page ? SELECT_BOX_PAGE_ROWS * direction : direction);
        return;
    }
    if (table.size() == 0)
        return;
    // A move while Off only turns the statbox back on in Names mode; the selection does not move.
    if (statbox.mode == StatboxMode::Off) {
        turn_on_from_off(statbox, table);
        return;
    }
    auto const row_count = statbox.rows.size();
    if (row_count == 0)
        return;
    auto& row = statbox.selected_row;
    if (page) {
        // The page step is clamped to size_t and the row saturates at both ends. For example, with
        // 10 rows: 8 + 5 stops at 9, and 3 - 5 stops at 0.
        auto const step = static_cast<std::size_t>(std::min<uint64_t>(page_size, SIZE_MAX));
        if (direction < 0)
            row = base::sat_sub(row, step);
        else
            row = base::sat_add(row, step) >= row_count ? row_count - 1 : row + step;
    } else if (direction < 0) {
        if (row > 0)
            --row;
    } else if (row + 1 < row_count) {
        ++row;
    }
    // In Frequency mode the row is clamped to the last group, so with 3 groups row 5 becomes 2.
    // The selected id is left untouched.
    if (statbox.mode == StatboxMode::Frequency) {
        auto const groups = frequency_groups(statbox, table);
        if (groups > 0 && row > groups - 1)
            row = groups - 1;
        return;
    }
    select_id_at_row(statbox);
}

void statbox_show(Statbox& statbox, bool auto_hide, uint32_t now_cs)
{
    statbox.hidden = false;
    // The hide time is now plus STATBOX_AUTO_HIDE_CS, added with tick_add. There is no hide time
    // when auto-hide is off.
    statbox.hide_at = auto_hide ? std::optional(base::tick_add(now_cs, STATBOX_AUTO_HIDE_CS)) : std::nullopt;
}

void statbox_handle_input(Statbox& statbox, StatboxInput const& input, PlayerTable const& table,
    persistence::GameSettings const& settings, uint32_t now_cs)
{
    auto const pressed
        = [&](input::InputAction action) { return (input.pressed_actions & input::action_bit(action)) != 0; };
    // A press while hidden only shows the statbox; a press while it is visible also cycles the
    // mode.
    if (pressed(input::InputAction::StatboxCycle) || pressed(input::InputAction::ViewScoreboard)) {
        bool const was_hidden = statbox.hidden;
        statbox_show(statbox, settings.statbox_auto_hide, now_cs);
        if (!was_hidden)
            statbox_cycle_mode(statbox, table);
    }
    int direction = 0;
    if (pressed(input::InputAction::StatboxUp))
        direction = -1;
    else if (pressed(input::InputAction::StatboxDown))
        direction = 1;
    else
        return;
    // Without a select box, up or down on a hidden statbox only shows it. With a select box, the
    // cursor moves every time.
    if (!statbox.select_box) {
        bool const was_hidden = statbox.hidden;
        statbox_show(statbox, settings.statbox_auto_hide, now_cs);
        if (was_hidden)
            return;
    }
    // Either shift key pages by the statbox_visible_count setting.
    bool const page = (input.held_modifiers & (input::MODIFIER_LSHIFT | input::MODIFIER_RSHIFT)) != 0;
    statbox_move_selection(statbox, table, direction, page, settings.statbox_visible_count);
}

void statbox_auto_hide_step(Statbox& statbox, bool auto_hide, uint32_t now_cs)
{
    // With auto-hide off, the statbox stays shown and any pending hide time is dropped.
    if (!auto_hide) {
        statbox.hidden = false;
        statbox.hide_at.reset();
        return;
    }
    if (statbox.hide_at) {
        // A pending hide time, once reached, hides the statbox and is cleared.
        if (base::tick_reached(now_cs, *statbox.hide_at)) {
            statbox.hidden = true;
            statbox.hide_at.reset();
        }
        return;
    }
    // A visible statbox with no pending time starts a new one. A hidden one stays hidden until it
    // is shown again.
    if (!statbox.hidden)
        statbox.hide_at = base::tick_add(now_cs, STATBOX_AUTO_HIDE_CS);
}

void statbox_reset(Statbox& statbox, PlayerTable const& table)
{
    statbox.rows.clear();
    statbox.selected_row = 0;
    statbox.saved_row = 0;
    // With no selection, the rebuild inside statbox_set_mode only selects the own id, so the rows
    // stay empty until the next rebuild.
    statbox.selected_id = NO_PLAYER;
    statbox_set_mode(statbox, table, StatboxMode::Names);
}

}
