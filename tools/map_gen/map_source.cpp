// The map source reader: directives, legend, regions of grid rows and objects; then the tile records.
#include "map_source.h"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace quellix::map_gen {

namespace {

constexpr std::uint32_t MAP_SIDE = 1024;

// Strips spaces and tabs from both ends and a carriage return from the end, so files with CRLF
// line ends read the same as LF files.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Splits on runs of spaces and tabs; empty or blank input gives no words.
std::vector<std::string_view> words(std::string_view s)
{
    std::vector<std::string_view> out;
    s = trim(s);
    while (!s.empty()) {
        std::size_t end = s.find_first_of(" \t");
        out.push_back(s.substr(0, end));
        s = end == std::string_view::npos ? std::string_view {} : trim(s.substr(end));
    }
    return out;
}

// from_chars must use the whole word, and the value must be below limit. A sign, trailing text or
// overflow gives nothing. For example, number("1023", 1024) gives 1023 and number("1024", 1024)
// gives nothing.
std::optional<std::uint32_t> number(std::string_view word, std::uint32_t limit)
{
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc {} || end != word.data() + word.size() || value >= limit)
        return std::nullopt;
    return value;
}

std::string at_line(int line, std::string const& message) { return "line " + std::to_string(line) + ": " + message; }

// "'c' kind [value]" after the word legend.
std::optional<std::string> parse_legend(std::string_view rest, MapSource& source)
{
    rest = trim(rest);
    // The character is whatever sits at rest[1] between the quotes, so a space or '#' can be given
    // a legend.
    if (rest.size() < 3 || rest[0] != '\'' || rest[2] != '\'')
        return "legend wants a character in single quotes";
    auto c = static_cast<unsigned char>(rest[1]);
    // '|' is refused because grid rows use it as their delimiter.
    if (c == '|' || c < 0x20 || c > 0x7E)
        return "a legend character must be printable and not '|'";
    // A second legend for a character is an error, not an override.
    if (source.legend[c])
        return std::string("the character '") + rest[1] + "' has a legend already";
    std::string_view tail = rest.substr(3);
    // Anything after a '#' that follows the quoted character is a comment.
    tail = tail.substr(0, tail.find('#'));
    auto w = words(tail);
    if (w.empty())
        return "legend wants a kind: open, wall, door, safe or tile";
    LegendEntry entry;
    // with_value wants exactly one number after the kind, at least low and below limit, and stores
    // kind and value in entry only on success. For door, limit 8 allows 0 to 7.
    auto with_value = [&](CellKind kind, std::uint32_t limit, std::uint32_t low = 0) -> std::optional<std::string> {
        std::optional<std::uint32_t> v = w.size() == 2 ? number(w[1], limit) : std::nullopt;
        if (!v || *v < low)
            return std::string(w[0]) + " wants one number from " + std::to_string(low) + " to "
                + std::to_string(limit - 1);
        entry = { kind, static_cast<std::uint8_t>(*v) };
        return std::nullopt;
    };
    std::optional<std::string> problem;
    // open and safe take no number. With a trailing word they fall through to the unknown-kind
    // message, so "open 3" reports unknown legend kind 'open'.
    if (w[0] == "open" && w.size() == 1)
        entry = { CellKind::Open, 0 };
    else if (w[0] == "safe" && w.size() == 1)
        entry = { CellKind::Tile, 171 };
    else if (w[0] == "wall")
        problem = with_value(CellKind::Wall, 10);
    else if (w[0] == "door")
        problem = with_value(CellKind::Door, 8);
    else if (w[0] == "tile") {
        // If with_value fails, entry.value keeps its default 0, which is in no refused set, so the
        // message returned is with_value's own.
        problem = with_value(CellKind::Tile, 256, 1);
        // Objects fill squares and have their own directive; doors have theirs.
        bool object = entry.value == 170 || entry.value == 172 || (entry.value >= 216 && entry.value <= 220)
            || entry.value == 252 || entry.value == 253;
        // Tiles 162 to 169 must be given with door, and the object numbers with the object
        // directive.
        if (!problem && (object || (entry.value >= 162 && entry.value <= 169)))
            problem = "tile " + std::to_string(entry.value) + " is a door or an object; use door or object";
    } else
        problem = "unknown legend kind '" + std::string(w[0]) + "'";
    if (problem)
        return problem;
    // The entry is stored only after every check passes, so a refused legend leaves the slot
    // empty.
    source.legend[c] = entry;
    return std::nullopt;
}

}

std::optional<MapSource> parse_map_source(std::string_view text, std::string& error)
{
    MapSource source;
    // Points into source.regions while a region is open. regions only grows when no region is
    // open, so the pointer is not invalidated while set.
    Region* open_region = nullptr;
    int line_number = 0;
    // Sets error to the message prefixed with its line; the nullopt it returns converts to an
    // empty optional<MapSource> at each call.
    auto fail = [&](int line, std::string const& message) {
        error = at_line(line, message);
        return std::nullopt;
    };
    while (!text.empty()) {
        ++line_number;
        std::size_t end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        // The last line need not end in a newline. line_number counts every raw line, including
        // blank and comment lines, so messages match the file's own numbering.
        text = end == std::string_view::npos ? std::string_view {} : text.substr(end + 1);
        std::string_view line = trim(raw);
        // Blank lines and '#' lines are skipped inside regions as well as outside.
        if (line.empty() || line.front() == '#')
            continue;
        if (open_region) {
            if (line == "end") {
                if (open_region->rows.empty())
                    return fail(line_number, "region '" + open_region->name + "' has no rows");
                // The extent check runs at end, when the width and height are known, but it
                // reports the region's own line. For example, x 1020 with 5 columns reaches 1025.
                if (open_region->x + open_region->width() > MAP_SIDE
                    || open_region->y + open_region->height() > MAP_SIDE)
                    return fail(open_region->line, "region '" + open_region->name + "' reaches past the map");
                open_region = nullptr;
                continue;
            }
            // Inside a region only grid rows and end are read; a directive here is an error.
            if (line.front() != '|')
                return fail(line_number, "a grid row begins with '|' (or the region ends with 'end')");
            // Text after the closing bar is ignored, and a '#' between the bars is an ordinary
            // cell character.
            std::size_t close = line.find('|', 1);
            if (close == std::string_view::npos)
                return fail(line_number, "a grid row ends with '|'");
            std::string_view cells = line.substr(1, close - 1);
            // The first row sets the width and later rows must match it. Because this check runs
            // before the empty check, an empty row after a wider one reports a width mismatch.
            if (!open_region->rows.empty() && cells.size() != open_region->rows.front().size())
                return fail(line_number,
                    "row of " + std::to_string(cells.size()) + " cells in a region "
                        + std::to_string(open_region->rows.front().size()) + " wide");
            if (cells.empty())
                return fail(line_number, "an empty grid row");
            // Each character must already have a legend, so legends have to come before the
            // regions that use them.
            for (std::size_t i = 0; i < cells.size(); ++i)
                if (!source.legend[static_cast<unsigned char>(cells[i])])
                    return fail(line_number,
                        std::string("the character '") + cells[i] + "' in column " + std::to_string(i + 1)
                            + " has no legend");
            open_region->rows.emplace_back(cells);
            continue;
        }
        // Words are cut at the first '#' only to recognise the directive. A legend line is then
        // re-read from the full line, so a quoted '#' survives.
        auto w = words(line.substr(0, line.find('#')));
        if (!w.empty() && w[0] == "legend") {
            // line is trimmed and its first word is legend, so find lands at the start and rest
            // begins right after the word.
            std::string_view rest = line.substr(line.find("legend") + 6);
            if (auto problem = parse_legend(rest, source))
                return fail(line_number, *problem);
            continue;
        }
        if (w.empty())
            return fail(line_number, "a directive wants words");
        if (w[0] == "region") {
            // region wants exactly a name and two coordinates, each below 1024.
            auto x = w.size() == 4 ? number(w[2], MAP_SIDE) : std::nullopt;
            auto y = w.size() == 4 ? number(w[3], MAP_SIDE) : std::nullopt;
            if (!x || !y)
                return fail(line_number, "region wants a name and the tile x and y of its first cell (0 to 1023)");
            // Region names must be unique; they identify regions in error messages.
            for (Region const& r : source.regions)
                if (r.name == w[1])
                    return fail(line_number, "a second region named '" + std::string(w[1]) + "'");
            // rows stays empty here and is filled by the grid lines that follow.
            source.regions.push_back({ std::string(w[1]), *x, *y, {}, line_number });
            open_region = &source.regions.back();
        } else if (w[0] == "object") {
            // Only four-word lines are looked up, and the name must match an OBJECT_NAMES entry
            // exactly.
            auto named = w.size() == 4
                ? std::find_if(OBJECT_NAMES.begin(), OBJECT_NAMES.end(), [&](auto const& o) { return o.name == w[1]; })
                : OBJECT_NAMES.end();
            auto x = w.size() == 4 ? number(w[2], MAP_SIDE) : std::nullopt;
            auto y = w.size() == 4 ? number(w[3], MAP_SIDE) : std::nullopt;
            if (named == OBJECT_NAMES.end() || !x || !y)
                return fail(line_number,
                    "object wants a name (small-asteroid, rock, large-asteroid or station) and the tile x and y of "
                    "its top-left tile");
            // The whole square must fit. A station of side 6 at x 1020 ends at 1026, past 1024.
            if (*x + named->square > MAP_SIDE || *y + named->square > MAP_SIDE)
                return fail(line_number, "the object reaches past the map");
            source.objects.push_back({ named->tile, *x, *y, line_number });
        } else {
            return fail(line_number, "unknown directive '" + std::string(w[0]) + "'");
        }
    }
    // Running out of text inside a region is reported at the region's line.
    if (open_region)
        return fail(open_region->line, "region '" + open_region->name + "' has no 'end'");
    return source;
}

std::optional<std::uint8_t> cell_tile(MapSource const& source, Region const& region, std::uint32_t x, std::uint32_t y)
{
    auto entry_at = [&](std::int64_t cx, std::int64_t cy) -> std::optional<LegendEntry> {
        if (cx < 0 || cy < 0 || cx >= region.width() || cy >= region.height())
            return std::nullopt;
        return source.legend[static_cast<unsigned char>(
            region.rows[static_cast<std::size_t>(cy)][static_cast<std::size_t>(cx)])];
    };
    // Dereferenced without a check, so x and y must lie inside the region.
    LegendEntry entry = *entry_at(x, y);
    switch (entry.kind) {
    case CellKind::Open:
        return std::nullopt;
    case CellKind::Door:
        // Door d becomes tile 162 + d, so doors 0 to 7 give 162 to 169.
        return static_cast<std::uint8_t>(162 + entry.value);
    case CellKind::Tile:
        return entry.value;
    case CellKind::Wall:
        break;
    }
    // A neighbour joins only if it is in this region and is a wall of the same material. Cells
    // past the region's edge never join, even when another region has a wall there.
    auto joins = [&](std::int64_t dx, std::int64_t dy) {
        auto other = entry_at(x + dx, y + dy);
        return other && other->kind == CellKind::Wall && other->value == entry.value;
    };
    // Bits: up 1, right 2, down 4, left 8. With walls up and left, mask is 9, and material 2 gives
    // wall_tile 32 + 9 + 1 = 42.
    auto mask = static_cast<std::uint8_t>(
        (joins(0, -1) ? 1 : 0) | (joins(1, 0) ? 2 : 0) | (joins(0, 1) ? 4 : 0) | (joins(-1, 0) ? 8 : 0));
    return wall_tile(entry.value, mask);
}

std::optional<std::vector<std::uint32_t>> tile_records(MapSource const& source, std::string& error)
{
    // Which cells are taken: 1 by a region cell, 2 by a placed (non-open) cell, 3 by an object.
    std::vector<std::uint8_t> taken(std::size_t { MAP_SIDE } * MAP_SIDE, 0);
    // Row-major index into the 1024 by 1024 taken grid.
    auto index = [](std::uint32_t x, std::uint32_t y) { return std::size_t { y } * MAP_SIDE + x; };
    std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint8_t>> cells;
    // Regions are marked in source order. A cell that an earlier region already marked, open or
    // placed, is an overlap reported at the later region's line.
    for (Region const& region : source.regions)
        for (std::uint32_t y = 0; y < region.height(); ++y)
            for (std::uint32_t x = 0; x < region.width(); ++x) {
                std::uint8_t& mark = taken[index(region.x + x, region.y + y)];
                if (mark != 0) {
                    error = at_line(region.line,
                        "region '" + region.name + "' overlaps another at tile (" + std::to_string(region.x + x) + ", "
                            + std::to_string(region.y + y) + ")");
                    return std::nullopt;
                }
                auto tile = cell_tile(source, region, x, y);
                // Open cells get 1, so objects may still cover them; placed cells get 2.
                mark = tile ? 2 : 1;
                if (tile)
                    cells.emplace_back(region.y + y, region.x + x, *tile);
            }
    // Tuples order by (y, x, tile), so sorting yields row by row, left to right, across all
    // regions.
    std::sort(cells.begin(), cells.end());
    std::vector<std::uint32_t> records;
    for (auto [y, x, tile] : cells)
        records.push_back((x & 0xFFF) | ((y & 0xFFF) << 12) | (std::uint32_t { tile } << 24));
    for (MapObject const& object : source.objects) {
        // The side of the square comes from the OBJECT_NAMES entry with this tile, or is 1 if none
        // has it.
        std::uint32_t square = 1;
        for (ObjectName const& o : OBJECT_NAMES)
            if (o.tile == object.tile)
                square = o.square;
        for (std::uint32_t y = object.y; y < object.y + square; ++y)
            for (std::uint32_t x = object.x; x < object.x + square; ++x) {
                std::uint8_t& mark = taken[index(x, y)];
                // An object may cover open region cells (1) but not placed cells (2) or cells of
                // earlier objects (3). The first clash in row order is the one reported.
                if (mark >= 2) {
                    error = at_line(object.line,
                        "the object covers tile (" + std::to_string(x) + ", " + std::to_string(y) + "), which "
                            + (mark == 2 ? "a region places" : "another object covers"));
                    return std::nullopt;
                }
                mark = 3;
            }
        // Objects follow all cell records, unsorted and in source order, with one record at each
        // object's top-left tile.
        records.push_back((object.x & 0xFFF) | ((object.y & 0xFFF) << 12) | (std::uint32_t { object.tile } << 24));
    }
    return records;
}

}
