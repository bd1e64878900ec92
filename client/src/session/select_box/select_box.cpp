// Building the arena list and zone boxes, moving the cursor, and the command a chosen row gives.
#include "select_box/select_box.h"

#include "base/parse_int.h"
#include "base/unicode.h"

#include <algorithm>
#include <fmt/format.h>

namespace quellix::select_box {

namespace {

// Builds select boxes from a zone's arena list or select box packet, moves their cursor and turns
// the cursor's row into a command. Arena entries become padded rows of name and count, sorted by
// text, with the cursor and current_row on the player's arena. A zone's rows keep packet order.
// Each builder takes the width from the title and rows, and both cursor moves end in follow_cursor
// so that top keeps the cursor in view.
constexpr std::size_t ARENA_NAME_COLUMN = 16;
constexpr std::size_t COUNT_COLUMN = 3;

/// The number of a public arena's name: decimal digits, optionally after one "+", that fit 16 bits.
std::optional<uint16_t> public_arena_number(std::string_view name)
{
    auto const number = base::parse_decimal<uint16_t>(name);
    if (!number.has_value())
        return std::nullopt;
    return number.value();
}

// Cuts the name to 16 bytes, then pads by characters, so a multi-byte name still fills 16 columns.
// The count is right-aligned in three columns, and a longer count is kept whole. "(Public 3)" with
// 7 players gives 10 characters, 6 spaces and "  7", 19 in all.
std::string arena_row_text(std::string_view display_name, uint16_t player_count)
{
    std::string text(base::cut_to_bytes(display_name, ARENA_NAME_COLUMN));
    auto const characters = base::character_count(text);
    if (characters < ARENA_NAME_COLUMN)
        text.append(ARENA_NAME_COLUMN - characters, ' ');
    auto const count = std::to_string(player_count);
    if (count.size() < COUNT_COLUMN)
        text.append(COUNT_COLUMN - count.size(), ' ');
    text += count;
    return text;
}

// The + 1 leaves a column beside each row: with the 20-character arena title and a 19-character
// row, the width is max(20, 19 + 1) = 20.
uint32_t box_width(std::string_view title, std::span<SelectBoxRow const> rows)
{
    std::size_t width = base::character_count(title);
    for (auto const& row : rows)
        width = std::max(width, base::character_count(row.text) + 1);
    return static_cast<uint32_t>(std::min<std::size_t>(width, UINT32_MAX));
}

/// Keeps the cursor among the rows shown.
void follow_cursor(SelectBox& box)
{
    // Scrolls only as far as needed: with 15 rows shown, top 0 and the cursor moved to 15, top
    // becomes 15 - 14 = 1.
    if (box.cursor < box.top)
        box.top = box.cursor;
    else if (box.cursor >= box.top + SELECT_BOX_VISIBLE_ROWS)
        box.top = box.cursor - (SELECT_BOX_VISIBLE_ROWS - 1);
}

}

SelectBox build_arena_select_box(std::span<net::packet::ArenaListEntry const> arenas)
{
    // Attacker-controlled: the zone's list. Each entry costs one row of at most 16 bytes of name and 5 digits of
    // count, so the box holds no more than the packet did.
    std::vector<SelectBoxRow> rows;
    rows.reserve(arenas.size());
    std::optional<std::string> current_text;
    for (auto const& arena : arenas) {
        SelectBoxRow row;
        std::string display_name;
        if (auto const number = public_arena_number(arena.name)) {
            row.number = *number;
            display_name = fmt::format("(Public {})", *number);
        } else {
            display_name = arena.name;
        }
        row.text = arena_row_text(display_name, arena.player_count);
        row.colour = arena.current ? simulation::TextColour::Yellow : simulation::TextColour::Grey;
        if (arena.current)
            current_text = row.text;
        rows.push_back(std::move(row));
    }
    // This is byte order, so "(Public N)" rows, starting with "(", come before names starting with
    // a letter or digit. The stable sort keeps equal texts in packet order.
    std::stable_sort(
        rows.begin(), rows.end(), [](SelectBoxRow const& a, SelectBoxRow const& b) { return a.text < b.text; });

    SelectBox box;
    box.title = std::string(ARENA_LIST_TITLE);
    box.width = box_width(box.title, rows);
    box.arena_list = true;
    box.entries = std::move(rows);
    // The current arena is found again by its text after the sort, at the first equal row. With no
    // current entry, cursor and top stay 0 and current_row stays empty.
    if (current_text) {
        auto const found = std::find_if(
            box.entries.begin(), box.entries.end(), [&](SelectBoxRow const& row) { return row.text == *current_text; });
        if (found != box.entries.end()) {
            box.cursor = static_cast<std::size_t>(found - box.entries.begin());
            box.current_row = box.cursor;
            follow_cursor(box);
        }
    }
    return box;
}

SelectBox init_select_box(std::string title, std::vector<SelectBoxRow> rows)
{
    SelectBox box;
    // The width must be taken before title is moved from.
    box.width = box_width(title, rows);
    box.title = std::move(title);
    box.entries = std::move(rows);
    return box;
}

SelectBox zone_select_box(net::packet::SelectBox const& packet)
{
    std::vector<SelectBoxRow> rows;
    rows.reserve(packet.rows.size());
    for (auto const& row : packet.rows)
        rows.push_back(SelectBoxRow { row.text, static_cast<int16_t>(row.value), simulation::TextColour::Grey });
    return init_select_box(packet.title, std::move(rows));
}

void move_select_box_cursor(SelectBox& box, int64_t step)
{
    // Without this, size() - 1 would wrap. The sum is clamped in 64 bits, so a step of -5 from row
    // 2 stops at row 0.
    if (box.entries.empty())
        return;
    int64_t const last = static_cast<int64_t>(box.entries.size() - 1);
    box.cursor = static_cast<std::size_t>(std::clamp(static_cast<int64_t>(box.cursor) + step, int64_t { 0 }, last));
    follow_cursor(box);
}

SelectBoxChoice select_box_row(SelectBox const& box)
{
    using Kind = SelectBoxChoice::Kind;
    if (box.cursor >= box.entries.size())
        return {};
    auto const& row = box.entries[box.cursor];
    if (!box.arena_list)
        return { Kind::PublicChat, fmt::format("?select {} {}", row.number, row.text) };
    // An unset current_row never equals the cursor.
    if (box.current_row == box.cursor)
        return { Kind::AlreadyInArena, {} };
    if (row.number >= 0)
        return { Kind::ChatLine, fmt::format("?go {}", row.number) };
    // This takes the text up to its first space, dropping padding and count. When there is no
    // space, find gives npos and the whole text is used.
    return { Kind::ChatLine, fmt::format("?go {}", std::string_view(row.text).substr(0, row.text.find(' '))) };
}

}
