// The select box: a small list the player picks one row from, built from the zone's arena list or from a
// select box the zone sends. It lives in the statbox record; the statbox's up and down keys move its cursor.
#pragma once

#include "net/packet/s2c_extension.h"
#include "net/packet/server_packet.h"
#include "simulation/text_colour.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quellix::select_box {

/// Rows shown at a time.
inline constexpr std::size_t SELECT_BOX_VISIBLE_ROWS = 15;
/// The arena list's title (20 characters).
inline constexpr std::string_view ARENA_LIST_TITLE = " Arena-name    Count";

struct SelectBoxRow {
    std::string text;
    /// The arena number, the zone's row number, or -1.
    int32_t number { -1 };
    simulation::TextColour colour { simulation::TextColour::Grey };
    bool operator==(SelectBoxRow const&) const = default;
};

struct SelectBox {
    /// The row of the arena the player is in (arena list only).
    std::optional<std::size_t> current_row;
    std::string title;
    std::vector<SelectBoxRow> entries;
    /// The first row shown.
    std::size_t top { 0 };
    /// The chosen row.
    std::size_t cursor { 0 };
    /// In characters: the larger of the title's length and each row's length + 1.
    uint32_t width { 0 };
    /// Built from the arena list rather than sent by the zone.
    bool arena_list { false };
    bool operator==(SelectBox const&) const = default;
};

/// The arena list as a box: public arenas (names of digits) as "(Public N)", rows of name and player count
/// sorted by text, the cursor on the current arena.
SelectBox build_arena_select_box(std::span<net::packet::ArenaListEntry const> arenas);

/// A zone's box: cursor and top at the first row, no current row.
SelectBox init_select_box(std::string title, std::vector<SelectBoxRow> rows);

/// The box of a zone's select box packet: each row's number read as signed 16 bits, grey, packet order.
SelectBox zone_select_box(net::packet::SelectBox const& packet);

/// Moves the cursor by `step` rows within the rows (an empty box stays), keeping it among the rows shown.
void move_select_box_cursor(SelectBox& box, int64_t step);

/// What choosing the cursor's row (Enter) does; the caller closes the box in every case.
struct SelectBoxChoice {
    enum class Kind : uint8_t {
        /// The cursor is past the last row.
        Nothing,
        /// The arena list's cursor stands on the arena the player is in: the timed message
        /// "You are already in that arena." in yellow.
        AlreadyInArena,
        /// `text` goes into the chat input line and is submitted as a typed line ("?go ...").
        ChatLine,
        /// `text` is sent at once as a public chat line ("?select ...").
        PublicChat,
    };
    Kind kind { Kind::Nothing };
    std::string text;
    bool operator==(SelectBoxChoice const&) const = default;
};

/// The timed message of `SelectBoxChoice::Kind::AlreadyInArena`.
inline constexpr std::string_view ALREADY_IN_ARENA_MESSAGE = "You are already in that arena.";

/// The choice of the cursor's row.
SelectBoxChoice select_box_row(SelectBox const& box);

}
