// The statbox: the in-game scoreboard's model. The rows (players in display order) of seven modes, the selected
// row and player, the mode changes, the keys, auto-hide, and the select box that borrows its keys while open.
// Changed only on the simulation side; the view draws it from the world snapshot.
#pragma once

#include "input/modifiers.h"
#include "persistence/game_settings.h"
#include "player/player.h"
#include "select_box/select_box.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quellix::statbox {

using player::NO_PLAYER;
using player::Player;
using player::PlayerId;
using player::PlayerTable;

enum class StatboxMode : uint8_t {
    /// Own player, own team by name, the others by name.
    Names = 0,
    /// As Names, with points.
    Points = 1,
    /// Everyone by points, highest first.
    PointSort = 2,
    /// Own player, own team by name, the others by frequency then name.
    TeamSort = 3,
    /// As Names, with squad, wins, losses and ratios.
    Full = 4,
    /// As TeamSort, drawn one line per frequency; the selection indexes the frequency groups.
    Frequency = 5,
    /// No rows; nothing is drawn.
    Off = 6,
};

inline constexpr uint8_t STATBOX_MODE_COUNT = 7;

/// The mode's label in the settings menu ("Names", "Point sort", "Off").
std::string_view statbox_mode_label(StatboxMode mode);

/// Centisecond ticks after the last show at which an auto-hiding statbox hides itself (10 seconds).
inline constexpr uint32_t STATBOX_AUTO_HIDE_CS = 1000;
/// Rows a paging key moves the select box's cursor.
inline constexpr int64_t SELECT_BOX_PAGE_ROWS = 15;

struct Statbox {
    /// The players shown, in display order.
    std::vector<PlayerId> rows;
    /// Centisecond tick (31 bits) at which the box hides itself; only while auto-hide is on.
    std::optional<uint32_t> hide_at;
    /// Index into `rows`; in the Frequency mode, into the frequency groups.
    std::size_t selected_row { 0 };
    /// The selected row of the other modes, kept while the Frequency mode is shown.
    std::size_t saved_row { 0 };
    /// Open select box; it takes the up and down keys while it exists.
    std::optional<select_box::SelectBox> select_box;
    PlayerId selected_id { NO_PLAYER };
    /// Set by auto-hide; a hidden box is not drawn.
    bool hidden { false };
    StatboxMode mode { StatboxMode::Names };
    bool operator==(Statbox const&) const = default;
};

/// The statbox keys of one simulated tick.
struct StatboxInput {
    /// Pressed action bits (`input::action_bit`) of this tick.
    uint64_t pressed_actions { 0 };
    /// Held modifier bits; either Shift pages.
    input::ModifierBits held_modifiers { 0 };
};

/// A player's points: kill points plus awarded points, as 32-bit signed values with wrap-around.
int32_t player_points(Player const& player);

/// What the sorts compare, taken once per player so that a sort folds each name once.
struct StatboxSortKey {
    PlayerId id { NO_PLAYER };
    std::string folded_name;
    int32_t points { 0 };
    uint16_t frequency { 0 };
};
StatboxSortKey statbox_sort_key(Player const& player);

// Comparators of two players' sort keys (each answers whether `a` sorts before `b`).
/// Names after Unicode case folding, byte by byte; a prefix first.
bool statbox_less_by_name(StatboxSortKey const& a, StatboxSortKey const& b);
/// Higher points first.
bool statbox_less_by_points(StatboxSortKey const& a, StatboxSortKey const& b);
/// Lower frequency first, then name order.
bool statbox_less_by_freq_name(StatboxSortKey const& a, StatboxSortKey const& b);

/// Appends the own player, then the own team by name, then everyone else in table order, and returns the number
/// of leading rows that are the own team (0, with nothing appended, without an own player record). Of the bots
/// (players with the zone's bot flag) other than the own player only the one with the lowest id is listed.
std::size_t statbox_team_split(std::vector<PlayerId>& rows, PlayerTable const& table);

/// The rows of a mode, in display order. Sorts are stable: equal players keep their table order.
std::vector<PlayerId> statbox_collect_rows(PlayerTable const& table, StatboxMode mode);

/// The bots other than the own player: how many, and the one with the lowest id that stands for them all.
struct Bots {
    std::size_t count { 0 };
    PlayerId representative { NO_PLAYER };
};
Bots find_bots(PlayerTable const& table);

/// The name shown for a player: the bot that stands for several bots (`bots`, found once for a drawing of many
/// rows) shows " (xN)" after its name.
std::string statbox_row_text(Player const& player, Bots const& bots);

/// Recomputes the rows of the current mode and finds the selected player again (or keeps the row index,
/// clamped, when it left). The first rebuild without a selection only selects the own player.
void statbox_rebuild(Statbox& statbox, PlayerTable const& table);

/// Switches to a mode, keeping the selection of the other modes while the Frequency mode is shown.
void statbox_set_mode(Statbox& statbox, PlayerTable const& table, StatboxMode mode);

/// The next mode, 0 to 6 and round.
void statbox_cycle_mode(Statbox& statbox, PlayerTable const& table);

/// Moves the selection one row (`direction` -1 up, +1 down) or a page of `page_size` rows, or the select box's
/// cursor while one is open. In the Off mode the key turns the box back on instead.
void statbox_move_selection(Statbox& statbox, PlayerTable const& table, int direction, bool page, uint64_t page_size);

/// Shows the box: clears `hidden` and, with auto-hide, sets the hiding time 10 seconds after `now_cs`.
void statbox_show(Statbox& statbox, bool auto_hide, uint32_t now_cs);

/// The statbox keys of one simulated tick: cycle (a hidden box is only shown), then up or down (a hidden box
/// without a select box is only shown).
void statbox_handle_input(Statbox& statbox, StatboxInput const& input, PlayerTable const& table,
    persistence::GameSettings const& settings, uint32_t now_cs);

/// Once per client tick: hides an auto-hiding box when its time has come. `now_cs` is the centisecond clock
/// before the 31-bit cut.
void statbox_auto_hide_step(Statbox& statbox, bool auto_hide, uint32_t now_cs);

/// Arena entry: no rows, no selection, mode Names.
void statbox_reset(Statbox& statbox, PlayerTable const& table);

}
