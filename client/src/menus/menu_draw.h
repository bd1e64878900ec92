// What every menu's drawing shares: the interface's centre and font cell, text, panel and rule commands on the
// menu layers, and the cutting of a long text to its column.
#pragma once

#include "game_view/view_sink.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace quellix::menus {

/// Menu panels lie on layer 17, their texts and rules on layer 18.
inline constexpr uint8_t PANEL_LAYER = 17;
inline constexpr uint8_t TEXT_LAYER = 18;

/// The text colours of the menus.
inline constexpr uint8_t COLOUR_ROW = 0;
inline constexpr uint8_t COLOUR_TITLE = 1;
inline constexpr uint8_t COLOUR_UNAVAILABLE = 2;
inline constexpr uint8_t COLOUR_SECONDARY = 3;
inline constexpr uint8_t COLOUR_SELECTED = 4;
inline constexpr uint8_t COLOUR_REFUSAL = 6;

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

    void left(std::string_view text, int32_t x, int32_t y, uint8_t colour);
    void centred(std::string_view text, int32_t x, int32_t y, uint8_t colour);
    void right(std::string_view text, int32_t x, int32_t y, uint8_t colour);
    void rule(int32_t x, int32_t y, int32_t width, int32_t height = 1);
    void panel(int32_t left, int32_t top, int32_t right, int32_t bottom);

    game_view::ViewSink& sink() { return m_sink; }

private:
    void text(std::string_view text, int32_t x, int32_t y, uint8_t colour, render::TextAlign align);

    game_view::ViewSink& m_sink;
    int32_t m_w;
    int32_t m_h;
    int32_t m_cx;
    int32_t m_cy;
};

/// The text when it has at most `n` characters, else its first n - 1 and `mark` ("." or "~").
std::string fit_text(std::string_view text, std::size_t n, char mark = '.');

/// The number of UTF-8 characters of a text (so a name is never cut inside one).
std::size_t character_count(std::string_view text);

}
