// Timed centre messages and notification cards.
#include "game_view/messages.h"

#include "base/arith.h"
#include "base/font_text.h"
#include "base/unicode.h"
#include "game_view/view_context.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace quellix::game_view {

namespace {

// The message column and the first message row, in interface units.
std::pair<int32_t, int32_t> message_origin(ViewSink const& sink)
{
    // The column is 20% of the interface width and the first row 60% of its height, both
    // truncated. An 800 × 600 interface gives (160, 360).
    auto const [width, height] = ui_size(sink.screen());
    return { static_cast<int32_t>(std::trunc(static_cast<double>(width) * 0.2)),
        static_cast<int32_t>(std::trunc(static_cast<double>(height) * 0.6)) };
}

// Each row's position is the TextColour value that card_colour_index returns for it, so the rows
// must stay in TextColour order.
constexpr std::array<std::array<int32_t, 3>, 8> REFERENCE_COLOURS { {
    { 255, 255, 255 },
    { 0, 200, 0 },
    { 80, 120, 255 },
    { 128, 0, 0 },
    { 255, 255, 0 },
    { 255, 0, 255 },
    { 255, 0, 0 },
    { 255, 130, 160 },
} };

}

// Slot k always draws on row y0 + k × h, so a message keeps its row while the slots above it are
// empty.
void draw_timed_messages(simulation::TimedMessageList const& list, ViewSink& sink)
{
    auto const [x, y0] = message_origin(sink);
    int32_t const h = sink.screen().cell_height;
    for (std::size_t k = 0; k < list.slots.size(); ++k) {
        auto const& slot = list.slots[k];
        // A timer of 0 marks an empty slot, which draws nothing but keeps its row.
        if (slot.timer == 0)
            continue;
        // A message names players the zone named: a line break in a name would paint over the next slot's row.
        std::string const row = base::one_row_text(slot.text);
        sink.text(TextCommand { .font = 1,
            .text = row,
            .x = x,
            .y = y0 + static_cast<int32_t>(k) * h,
            .layer = Layer::Radar,
            .colour = simulation::drawable_colour(slot.colour),
            .align = render::TextAlign::Left,
            .opacity = 1.0f });
    }
}

TextColour card_colour_index(uint32_t colour)
{
    static_assert(REFERENCE_COLOURS.size() == simulation::TEXT_COLOURS);
    if (colour == 0)
        return TextColour::Yellow;
    // The lowest byte is compared with each row's first component, the next byte with the second
    // and the third byte with the third. The top byte is ignored. For example, 0x0000FF gives
    // {255, 0, 0}, which is distance 0 from row 6.
    std::array<int32_t, 3> const rgb { static_cast<int32_t>(colour & 0xFF), static_cast<int32_t>((colour >> 8) & 0xFF),
        static_cast<int32_t>((colour >> 16) & 0xFF) };
    std::size_t best = 0;
    // The largest possible distance is 3 × 255² = 195075, so the first row always replaces this
    // start value.
    int32_t best_distance = INT32_MAX;
    for (std::size_t i = 0; i < REFERENCE_COLOURS.size(); ++i) {
        int32_t distance = 0;
        for (std::size_t c = 0; c < 3; ++c) {
            int32_t const d = rgb[c] - REFERENCE_COLOURS[i][c];
            distance += d * d;
        }
        // The strict comparison keeps the earlier row when two rows are equally near.
        if (distance < best_distance) {
            best_distance = distance;
            best = i;
        }
    }
    return static_cast<TextColour>(best);
}

namespace {

// The code points of UTF-8 text; a malformed sequence gives one U+FFFD per byte it spoils.
std::vector<char32_t> code_points(std::string_view text)
{
    std::vector<char32_t> points;
    std::size_t i = 0;
    while (i < text.size()) {
        // The lead byte fixes the sequence length: 0xxxxxxx gives 1, 110xxxxx gives 2, 1110xxxx
        // gives 3 and 11110xxx gives 4. A continuation byte or 0xF8 and above gives 0.
        auto const lead = static_cast<uint8_t>(text[i]);
        std::size_t const length = lead < 0x80 ? 1
            : (lead >> 5) == 0x6               ? 2
            : (lead >> 4) == 0xE               ? 3
            : (lead >> 3) == 0x1E              ? 4
                                               : 0;
        // Only one byte is consumed, so the bytes after a bad lead or a cut-off sequence are read
        // again as leads of their own.
        if (length == 0 || i + length > text.size()) {
            points.push_back(0xFFFD);
            ++i;
            continue;
        }
        // The mask 0x7F >> length keeps the lead's payload bits: 0x1F for 2 bytes, 0x0F for 3,
        // 0x07 for 4.
        char32_t c = length == 1 ? lead : static_cast<char32_t>(lead & (0x7F >> length));
        bool valid = true;
        for (std::size_t k = 1; k < length; ++k) {
            auto const next = static_cast<uint8_t>(text[i + k]);
            valid = valid && base::is_utf8_continuation(next);
            c = (c << 6) | (next & 0x3F);
        }
        if (!valid) {
            points.push_back(0xFFFD);
            ++i;
            continue;
        }
        points.push_back(c);
        i += length;
    }
    return points;
}

}

// Every code point becomes exactly one output byte, so `max_chars` limits characters and bytes
// alike.
std::string card_line_text(server_notifications::CardLine const& line, std::size_t max_chars)
{
    std::string text;
    for (auto const& run : line) {
        for (char32_t c : code_points(run.text)) {
            // The check comes before appending, so the result never exceeds `max_chars`, and a
            // limit of 0 gives an empty string.
            if (text.size() >= max_chars)
                return text;
            // U+2010 to U+2015 are the hyphen and dash forms.
            if (c >= 0x2010 && c <= 0x2015)
                text += '-';
            else if (c == 0x2018 || c == 0x2019)
                text += '\'';
            else if (c == 0x201C || c == 0x201D)
                text += '"';
            else if (c == 0x00A0)
                text += ' ';
            else if (c < 0x80)
                text += static_cast<char>(c);
            else
                text += '?';
        }
    }
    return text;
}

void draw_notification_cards(server_notifications::NotificationCards const& cards, uint32_t now, ViewSink& sink)
{
    if (cards.empty())
        return;
    auto const screen = sink.screen();
    auto const [x, y0] = message_origin(sink);
    int64_t const h = screen.cell_height;
    // Only what lies on the screen is laid out: lines above its top edge are skipped and each line is cut at its
    // right edge, so a frame's work follows the screen and not the cards' length.
    int64_t const width = ui_size(screen).first;
    int64_t const cell_width = std::max(screen.cell_width, 1);
    // The column count is the remaining width divided by the cell width and rounded up, so a
    // partly visible last cell still counts. Width 800, x 160 and cell 8 give 80 columns. The
    // clamp at 0 covers a column past the right edge.
    auto const columns = static_cast<std::size_t>(std::max<int64_t>(width - x + cell_width - 1, 0) / cell_width);
    int64_t n = 0;
    for (auto const& card : cards) {
        if (server_notifications::card_presence(card, now) > 0.0f)
            n += static_cast<int64_t>(card.lines.size());
    }
    // The block starts n + 1 lines above y0. With n = 3, h = 12 and y0 = 360, lines fall at 312,
    // 324 and 336, leaving the row at 348 blank above the timed messages.
    int64_t y = y0 - (n + 1) * h;
    for (auto const& card : cards) {
        // The negated test also skips a card whose presence is NaN, matching the count above.
        if (!(server_notifications::card_presence(card, now) > 0.0f))
            continue;
        TextColour const colour = card_colour_index(card.colour);
        for (auto const& line : card.lines) {
            // A line wholly above the top edge is not drawn, but y still advances so the lines
            // below keep their rows.
            if (y + h > 0)
                sink.text(TextCommand { .font = 1,
                    .text = card_line_text(line, columns),
                    .x = x,
                    .y = static_cast<int32_t>(y),
                    .layer = Layer::Radar,
                    .colour = colour,
                    .align = render::TextAlign::Left,
                    .opacity = 1.0f });
            y += h;
        }
    }
}

uint32_t world_clock_tick(session::World const& world, double now_ms)
{
    // When the connection gives no finite server tick for this time, the World's current tick is
    // used instead.
    if (!std::isfinite(world.connection.server_ticks_at(now_ms)))
        return current_tick(world);
    return world.connection.server_tick_at(now_ms);
}

}
