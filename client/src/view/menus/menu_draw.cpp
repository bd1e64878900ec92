// The menus' shared drawing.
#include "menus/menu_draw.h"

#include "base/unicode.h"

#include <algorithm>
#include <climits>

namespace quellix::menus {

// Caches the cell size and the interface's centre and height once per drawing, so every later
// position is measured in those units.
MenuPen::MenuPen(game_view::ViewSink& sink)
    : m_sink(sink)
{
    auto const screen = sink.screen();
    m_w = screen.cell_width;
    m_h = screen.cell_height;
    auto const [width, height] = game_view::ui_size(screen);
    m_cx = static_cast<int32_t>(width / 2);
    m_cy = static_cast<int32_t>(height / 2);
    // The height is clamped to INT32_MAX so that the conversion to int32_t cannot wrap.
    m_height = static_cast<int32_t>(std::min<uint32_t>(height, INT32_MAX));
}

void MenuPen::text(std::string_view text, int32_t x, int32_t y, game_view::TextColour colour, render::TextAlign align)
{
    game_view::TextCommand command;
    command.font = 1;
    command.text = text;
    command.x = x;
    command.y = y;
    command.layer = TEXT_LAYER;
    command.colour = colour;
    command.align = align;
    m_sink.text(command);
}

void MenuPen::left(std::string_view text, int32_t x, int32_t y, game_view::TextColour colour)
{
    this->text(text, x, y, colour, render::TextAlign::Left);
}

void MenuPen::centred(std::string_view text, int32_t x, int32_t y, game_view::TextColour colour)
{
    this->text(text, x, y, colour, render::TextAlign::Centre);
}

void MenuPen::right(std::string_view text, int32_t x, int32_t y, game_view::TextColour colour)
{
    this->text(text, x, y, colour, render::TextAlign::Right);
}

void MenuPen::rule(int32_t x, int32_t y, int32_t width, int32_t height)
{
    m_sink.rect({ game_view::Swatch::PanelBorder, x, y, width, height, TEXT_LAYER });
}

void MenuPen::panel(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    m_sink.panel({ left, top, right, bottom, Layer::Panels, 1.0f });
}

// Returns the whole lines of height h that fit between `top` and `below` units from the bottom,
// and at least 1. For example, height 480, top 22, below 52 and h 16 leave 406 units, which is 25
// lines.
std::size_t lines_that_fit(MenuPen const& pen, int32_t top, int32_t below)
{
    int64_t const room = int64_t { pen.height() } - top - below;
    if (pen.h() <= 0 || room < pen.h())
        return 1;
    return static_cast<std::size_t>(room / pen.h());
}

// Returns the first shown index so that the selection stays in view, with the line above it shown
// too when the window holds two or more. For example, window 5, total 20, first 0 and selected 7
// gives first 3. If the selection then moves up to 3, first becomes 2.
std::size_t follow_selection(std::size_t first, std::size_t selected, std::size_t window, std::size_t total)
{
    if (window == 0 || total <= window)
        return 0;
    // This keeps the window from running past the end: with 20 items and a window of 5, first is
    // at most 15.
    first = std::min(first, total - window);
    if (selected >= first + window)
        first = selected + 1 - window;
    std::size_t const above = selected == 0 ? 0 : selected - 1;
    if (window >= 2 && above < first)
        first = above;
    else if (selected < first)
        first = selected;
    return first;
}

// When everything fits, every item is shown from index 0 with no marks. Otherwise two lines go to
// the marks: fit 10, most 14 and total 58 give a window of 8.
ListWindow list_window(std::size_t first, std::size_t selected, std::size_t total, std::size_t fit, std::size_t most)
{
    ListWindow window;
    if (total <= std::min(fit, most)) {
        window.count = total;
        return window;
    }
    // The marks take a line each; a screen too small for them still shows the selected line.
    window.scrolls = true;
    window.count = std::max<std::size_t>(std::min(fit > 2 ? fit - 2 : 1, most), 1);
    window.first = follow_selection(first, selected, window.count, total);
    return window;
}

void draw_scroll_marks(MenuPen& pen, ListWindow const& window, std::size_t total, int32_t top, std::optional<int32_t> x)
{
    if (!window.scrolls)
        return;
    int32_t const centre = x.value_or(pen.cx());
    if (window.first > 0)
        pen.centred("^ more ^", centre, top, COLOUR_SECONDARY);
    // The lower mark sits on the line after the last row, which lies count + 1 lines below `top`
    // because the upper mark's line comes first.
    if (window.first + window.count < total)
        pen.centred("v more v", centre, top + static_cast<int32_t>(window.count + 1) * pen.h(), COLOUR_SECONDARY);
}

// Counts code points by skipping UTF-8 continuation bytes, so a two-byte character counts as one.
std::size_t character_count(std::string_view text)
{
    std::size_t count = 0;
    for (char const c : text) {
        if (!base::is_utf8_continuation(c))
            ++count;
    }
    return count;
}

// Text that fits, or n of 0, is returned unchanged. Otherwise n - 1 whole characters are kept and
// the mark is appended, so "Turn left" with n 5 becomes "Turn" plus the mark.
std::string fit_text(std::string_view text, std::size_t n, char mark)
{
    if (character_count(text) <= n || n == 0)
        return std::string(text);
    // Keeps the first n - 1 characters, whole.
    std::size_t kept = 0;
    std::size_t end = 0;
    while (end < text.size()) {
        std::size_t next = end + 1;
        while (next < text.size() && base::is_utf8_continuation(text[next]))
            ++next;
        // Stops before taking the nth character, so that the mark makes the nth.
        if (kept + 1 > n - 1)
            break;
        ++kept;
        end = next;
    }
    std::string cut(text.substr(0, end));
    cut.push_back(mark);
    return cut;
}

}
