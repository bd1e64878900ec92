// What every menu's drawing shares: the interface's centre and font cell, text, panel and rule commands on the
// menu layers, and the cutting of a long text to its column.
#pragma once

#include "game_view/view_sink.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quellix::menus {

using base::Layer;

/// Menu panels lie on the panels' level, their texts and rules on the top level.
inline constexpr Layer TEXT_LAYER = Layer::Top;

/// The text colours of the menus.
inline constexpr game_view::TextColour COLOUR_ROW = game_view::TextColour::Grey;
inline constexpr game_view::TextColour COLOUR_TITLE = game_view::TextColour::Green;
inline constexpr game_view::TextColour COLOUR_UNAVAILABLE = game_view::TextColour::Blue;
inline constexpr game_view::TextColour COLOUR_SECONDARY = game_view::TextColour::Red;
inline constexpr game_view::TextColour COLOUR_SELECTED = game_view::TextColour::Yellow;
inline constexpr game_view::TextColour COLOUR_REFUSAL = game_view::TextColour::Orange;

/// A menu's drawing: the sink and the screen's font-1 cell and centre, read once per frame.
class MenuPen {
public:
    explicit MenuPen(game_view::ViewSink& sink);

    /// Font 1's cell width and line height.
    int32_t w() const { return m_w; }
    int32_t h() const { return m_h; }
    /// Half the interface width and height in whole units.
    int32_t cx() const { return m_cx; }
    int32_t cy() const { return m_cy; }
    /// The interface height in whole units.
    int32_t height() const { return m_height; }

    void left(std::string_view text, int32_t x, int32_t y, game_view::TextColour colour);
    void centred(std::string_view text, int32_t x, int32_t y, game_view::TextColour colour);
    void right(std::string_view text, int32_t x, int32_t y, game_view::TextColour colour);
    void rule(int32_t x, int32_t y, int32_t width, int32_t height = 1);
    void panel(int32_t left, int32_t top, int32_t right, int32_t bottom);

    game_view::ViewSink& sink() { return m_sink; }

private:
    void text(std::string_view text, int32_t x, int32_t y, game_view::TextColour colour, render::TextAlign align);

    game_view::ViewSink& m_sink;
    int32_t m_w;
    int32_t m_h;
    int32_t m_cx;
    int32_t m_cy;
    int32_t m_height;
};

/// The lines of a menu's list that the screen shows: all of them when they fit, else a window that follows the
/// selected line, with a line above and one below it for the marks of the lines hidden there.
struct ListWindow {
    /// The first line shown and how many are shown.
    std::size_t first { 0 };
    std::size_t count { 0 };
    /// The list is longer than its window: the lines above and below the window hold the marks.
    bool scrolls { false };

    bool shows(std::size_t line) const { return line >= first && line < first + count; }
    /// The lines the list takes on screen, its marks' lines included.
    std::size_t height_lines() const { return count + (scrolls ? 2 : 0); }
};

/// The lines of height `h` between `top` and the screen's bottom edge when `below` units under them stay free (at
/// least one).
std::size_t lines_that_fit(MenuPen const& pen, int32_t top, int32_t below);

/// The first line of a window of `window` lines over `total` that shows `selected` and, when there is room, the
/// line above it (a heading); it moves from `first` only as far as it must.
std::size_t follow_selection(std::size_t first, std::size_t selected, std::size_t window, std::size_t total);

/// The window of a list of `total` lines with room for `fit` lines on screen, at most `most` of them shown.
ListWindow list_window(std::size_t first, std::size_t selected, std::size_t total, std::size_t fit,
    std::size_t most = static_cast<std::size_t>(-1));

/// The marks of a scrolled window whose marks' lines start at `top`: "^ more ^" over it while lines are hidden
/// above, "v more v" under it while lines are hidden below, both centred on `x` (the screen's centre when none).
void draw_scroll_marks(
    MenuPen& pen, ListWindow const& window, std::size_t total, int32_t top, std::optional<int32_t> x = std::nullopt);

/// The text when it has at most `n` characters, else its first n - 1 and `mark` ("." or "~").
std::string fit_text(std::string_view text, std::size_t n, char mark = '.');

/// The number of UTF-8 characters of a text (so a name is never cut inside one).
std::size_t character_count(std::string_view text);

}
